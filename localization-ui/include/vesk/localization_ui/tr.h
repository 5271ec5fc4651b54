#pragma once
// Localized-text requests: a message key with its arguments and, for a
// library's texts, its catalogue set. Pieces are given a request rather than
// a translated text so that what they show follows every switch of locale.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/core/text.h"
#include "vesk/localization/localization.h"

namespace vesk_localization_ui {

struct Tr {
    std::string key;
    vesk_localization::NamedArgs args;
    const vesk_localization::CatalogSet* set = nullptr;  // static data

    explicit Tr(std::string_view message_key) : key(message_key) {}
    static Tr make(std::string_view message_key) { return Tr(message_key); }

    // Appends an argument; a repeated name is allowed and the later wins.
    Tr&& arg(std::string name, vesk_localization::ArgValue value) && {
        args.emplace_back(std::move(name), std::move(value));
        return std::move(*this);
    }
    Tr& arg(std::string name, vesk_localization::ArgValue value) & {
        args.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    Tr&& in_set(const vesk_localization::CatalogSet& catalog_set) && {
        set = &catalog_set;
        return std::move(*this);
    }
};

// The request's text in the current locale. The current locale is read
// tracked in every case, so the caller depends on it even for a set's text.
std::string render_localized(const Tr& request);

// Configures the application's catalogues (set_locale) and sets the layout
// direction from the locale chosen, not from `tag`.
void switch_locale_and_notify(std::string_view tag, std::span<const vesk_localization::Catalog> catalogs);

}  // namespace vesk_localization_ui
