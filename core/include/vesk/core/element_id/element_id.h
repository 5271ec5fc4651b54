#pragma once
// Declared element ids: the stable automation ids of nodes.
//
// A package declares each id it uses once, as an ElementIdDeclaration with
// static storage, and registers it in the link-time list DECLARATIONS by a
// DeclarationRegistration at namespace scope:
//
//   constexpr vesk_core::ElementIdDeclaration kSaveTrip{"save_trip", "vesk-travel", "0.2.0"};
//   const vesk_core::DeclarationRegistration kSaveTripRegistration{kSaveTrip};
//
// Static libraries drop object files nobody references, so a library with
// registrations is linked with --whole-archive into the programs that need
// its declarations. The list's order is unspecified; `declarations` sorts.
//
// An ElementId is formed from a declaration: the static id is the name
// itself, a keyed id adds one colon and the escaped key
// (vesk/process/element_id_text.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/process/element_id_text.h"
#include "vesk/process/result.h"

namespace vesk_core {

using vesk_process::DeclarationEntry;

struct ElementIdDeclaration {
    const char* name = "";
    const char* package = "";
    const char* version = "";
    const char* file = "";  // empty: no site
    std::uint32_t line = 0;
    bool keyed = false;
};

// The link-time list of every registered declaration, in registration
// order. Read it only after static initialisation.
std::span<const ElementIdDeclaration* const> DECLARATIONS();

class DeclarationRegistration {
public:
    explicit DeclarationRegistration(const ElementIdDeclaration& declaration);
};

class ElementId {
public:
    // The static id (`ElementId::new`): its text borrows the declaration's
    // name.
    explicit ElementId(const ElementIdDeclaration& declaration)
        : text_(declaration.name), declaration_(&declaration) {}
    // The keyed id: name, ":" and the escaped key.
    static ElementId keyed(const ElementIdDeclaration& declaration, std::string_view key);

    std::string_view text() const;
    const ElementIdDeclaration& declaration() const { return *declaration_; }

    friend bool operator==(const ElementId& a, const ElementId& b) { return a.text() == b.text(); }

private:
    ElementId(std::string text, const ElementIdDeclaration& declaration)
        : text_(std::move(text)), declaration_(&declaration) {}

    std::variant<const char*, std::string> text_;
    const ElementIdDeclaration* declaration_;
};

// The declared-name part of an id text: the text before the first colon
// outside a "::" pair ("a:::b" gives "a::", ":x" gives ""), else the whole
// text.
inline std::string_view element_id_name(std::string_view id) { return vesk_process::element_id_name(id); }

// The table of declarations: one entry per name, ordered by name, or the
// message of the first conflict.
using DeclarationTable = vesk_process::Result<std::vector<DeclarationEntry>, std::string>;

// Builds a table from `records`, in their order: equal declarations of one
// name merge their sites; a name declared with another keyed flag, package
// or version fails with "conflicting element ID declaration: {} ({}; {})".
DeclarationTable build_declaration_table(std::span<const ElementIdDeclaration* const> records);

// The table of DECLARATIONS, built on the first call and the same for the
// rest of the process.
const DeclarationTable& declarations();

}  // namespace vesk_core
