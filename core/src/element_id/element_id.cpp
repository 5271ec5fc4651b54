/*
 * Gathers element ID declarations as their registration objects are constructed and merges them
 * into one table, ordered by name. Registrations append pointers to a shared list; the table is
 * built from that list on first request and kept. Element IDs themselves are either a
 * declaration's name or that name with a key appended.
 */
#include "vesk/core/element_id/element_id.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace vesk_core {
namespace {

std::vector<const ElementIdDeclaration*>& declaration_list() {
    // Being local, the list is constructed on first use, so registrations in static initialisers
    // find it ready whatever order they run in.
    static std::vector<const ElementIdDeclaration*> list;
    return list;
}

DeclarationEntry entry_of(const ElementIdDeclaration& d) {
    DeclarationEntry entry;
    entry.name = d.name;
    entry.package = d.package;
    entry.version = d.version;
    if (d.file != nullptr && *d.file != '\0') entry.sites.push_back(fmt::format("{}:{}", d.file, d.line));
    entry.keyed = d.keyed;
    return entry;
}

std::string describe(const DeclarationEntry& e) {
    const char* shape = e.keyed ? "keyed" : "static";
    if (e.sites.empty()) return fmt::format("{} in {} {}", shape, e.package, e.version);
    return fmt::format("{} in {} {} at {}", shape, e.package, e.version, e.sites.front());
}

}  // namespace

std::span<const ElementIdDeclaration* const> DECLARATIONS() { return declaration_list(); }

DeclarationRegistration::DeclarationRegistration(const ElementIdDeclaration& declaration) {
    // Only the address is stored, so the declaration must outlive every use of the list.
    declaration_list().push_back(&declaration);
}

ElementId ElementId::keyed(const ElementIdDeclaration& declaration, std::string_view key) {
    std::string text(declaration.name);
    text.reserve(text.size() + 1 + key.size());
    text += ':';
    vesk_process::append_element_key(text, key);
    return ElementId(std::move(text), declaration);
}

std::string_view ElementId::text() const {
    // The text is either a borrowed C string or an owned one; in the owned case the view lasts
    // only as long as this ID is neither changed nor destroyed.
    if (const auto* borrowed = std::get_if<const char*>(&text_)) return *borrowed;
    return std::get<std::string>(text_);
}

DeclarationTable build_declaration_table(std::span<const ElementIdDeclaration* const> records) {
    std::map<std::string, DeclarationEntry, std::less<>> by_name;
    for (const ElementIdDeclaration* record : records) {
        DeclarationEntry entry = entry_of(*record);
        auto it = by_name.find(entry.name);
        if (it == by_name.end()) {
            // Copied first, because the same call moves the entry that holds the name.
            std::string name = entry.name;
            by_name.emplace(std::move(name), std::move(entry));
            continue;
        }
        DeclarationEntry& present = it->second;
        // One name may be declared at several sites if shape, package and version agree. The first
        // disagreement ends the build with an error instead of a partial table.
        if (present.keyed != entry.keyed || present.package != entry.package || present.version != entry.version) {
            return vesk_process::Err(fmt::format("conflicting element ID declaration: {} ({}; {})", entry.name,
                                                 describe(present), describe(entry)));
        }
        present.sites.insert(present.sites.end(), entry.sites.begin(), entry.sites.end());
        // Equal sites are equal texts, so a plain sort is as good as a stable one.
        std::sort(present.sites.begin(), present.sites.end());
        // Only neighbours are compared, hence the sort: a.cpp:3, b.cpp:9, a.cpp:3 ends as a.cpp:3,
        // b.cpp:9.
        present.sites.erase(std::unique(present.sites.begin(), present.sites.end()), present.sites.end());
    }
    std::vector<DeclarationEntry> table;
    table.reserve(by_name.size());
    for (auto& [name, entry] : by_name) table.push_back(std::move(entry));
    return table;
}

const DeclarationTable& declarations() {
    // Built once, error included; declarations registered after the first call do not appear.
    static const DeclarationTable table = build_declaration_table(DECLARATIONS());
    return table;
}

}  // namespace vesk_core
