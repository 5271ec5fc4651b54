// The message keys the program asks for, read from its sources, against the
// catalogues that must answer them: every key a call names is in every
// catalogue of its kind (the framework's for "vesk_" keys, the
// application's for the rest), and every variable its message uses is one
// the call passes. A misspelt key shows "⟨key⟩" and a variable passed under
// another name shows "{$name}", in whichever window reaches that call,
// including the ones no test renders (the inline city search).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/app/app_state.h"
#include "vesk/app/catalogs.h"
#include "vesk/app/cities.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/menu/menus.h"
#include "vesk/localization/fluent.h"
#include "vesk/localization/localization.h"

namespace vesk_app {
namespace {

namespace fs = std::filesystem;
using namespace vesk_localization;

// One request as the source writes it: the key and the names of the
// arguments the call hands over.
struct Request {
    std::string file;
    std::string key;
    std::set<std::string> args;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> sources_under(const std::vector<std::string>& folders) {
    std::vector<fs::path> out;
    for (const std::string& folder : folders) {
        const fs::path root = fs::path(VESK_SOURCE_DIR) / folder;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& path = entry.path();
            if (entry.is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".h")) out.push_back(path);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The calls that name a key as a literal: a localized source, a request, a
// plain translation, a request with one named argument, and a translation
// with an argument list.
std::vector<Request> requests_in(const std::vector<fs::path>& files) {
    static const std::regex plain(R"re(\b(?:localized|Tr|tr|status_text)\(\s*"([^"]*)"\s*\)(?!\s*\.arg\())re");
    static const std::regex with_one(R"re(\brequest_with\(\s*"([^"]*)"\s*,\s*"([^"]*)\")re");
    static const std::regex chained(R"re(\bTr\(\s*"([^"]*)"\s*\)\s*\.arg\(\s*"([^"]*)\")re");
    static const std::regex with_list(R"re(\btr_args\([^,()]*,\s*"([^"]*)"\s*,\s*\{([^;]*?)\}\s*\))re");
    static const std::regex arg_name(R"re(\{\s*"([^"]*)\")re");
    std::vector<Request> out;
    for (const fs::path& path : files) {
        const std::string text = read_file(path);
        const std::string file = fs::relative(path, VESK_SOURCE_DIR).string();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), plain); it != std::sregex_iterator(); ++it)
            out.push_back({file, (*it)[1], {}});
        for (const std::regex* one : {&with_one, &chained})
            for (auto it = std::sregex_iterator(text.begin(), text.end(), *one); it != std::sregex_iterator(); ++it)
                out.push_back({file, (*it)[1], {(*it)[2]}});
        for (auto it = std::sregex_iterator(text.begin(), text.end(), with_list); it != std::sregex_iterator(); ++it) {
            Request request{file, (*it)[1], {}};
            const std::string list = (*it)[2];
            for (auto a = std::sregex_iterator(list.begin(), list.end(), arg_name); a != std::sregex_iterator(); ++a)
                request.args.insert((*a)[1]);
            out.push_back(std::move(request));
        }
    }
    return out;
}

// A value of the kind each argument name carries in this program.
fluent::Args args_named(const std::set<std::string>& names) {
    fluent::Args args;
    for (const std::string& name : names) {
        if (name == "count") args.set(name, fluent::Value(3.0));
        else if (name == "date") args.set(name, fluent::Value("2025-03-02"));
        else args.set(name, fluent::Value("Lisboa"));
    }
    return args;
}

// What is wrong with `key` in one bundle given the arguments `names`, or
// nothing: a missing message, or a variable it reads that is not passed.
std::string fault_of(const fluent::Bundle& bundle, const std::string& key, const std::set<std::string>& names) {
    const fluent::Message* message = bundle.message(key);
    if (message == nullptr || !message->value) return "no such key";
    const fluent::Args args = args_named(names);
    std::vector<fluent::FormatError> errors;
    static_cast<void>(bundle.format_pattern(*message->value, &args, errors));
    std::string fault;
    for (const fluent::FormatError& error : errors)
        fault += (error.kind == fluent::FormatError::Kind::UnknownVariable ? "a variable not passed: " : "") +
                 error.detail + "; ";
    return fault;
}

// Every bundle of the kind that serves `key`: the framework's for its own
// prefix, the application's for the rest.
void expect_served(const BundleMap& app, const BundleMap& framework, const Request& request) {
    const BundleMap& bundles = request.key.starts_with("vesk_") ? framework : app;
    for (const auto& [tag, bundle] : bundles)
        EXPECT_EQ(fault_of(*bundle, request.key, request.args), "")
            << tag << " " << request.key << " (asked in " << request.file << ")";
}

TEST(RequestedKeys, EveryKeyTheSourcesNameIsInEveryCatalogueWithTheVariablesTheyPass) {
    const BundleMap app = build_bundles(app_catalogs());
    const BundleMap framework = build_bundles(framework_catalogs());
    // The application asks for its own texts and the framework's; the
    // framework's pieces and backend ask for theirs.
    const std::vector<Request> application = requests_in(sources_under({"app/src", "app/include"}));
    const std::vector<Request> library = requests_in(sources_under({"core/src", "pieces/src", "toolkit-gtk/src"}));

    std::set<std::string> seen;
    for (const Request& request : application) {
        seen.insert(request.key);
        expect_served(app, framework, request);
    }
    for (const Request& request : library) {
        if (!request.key.starts_with("vesk_")) continue;
        seen.insert(request.key);
        expect_served(app, framework, request);
    }
    // The reading finds the calls of every form: a plain key, a key with one
    // argument, a key with an argument list, and the framework's own.
    for (const char* key : {"map_heading", "search_cities", "no_cities", "trip_name_hint", "city_map_label",
                            "stay_length", "departing_on", "app_title", "vesk_toggle_sidebar", "vesk_back"})
        EXPECT_TRUE(seen.count(key)) << key;
}

// Keys the code picks from tables rather than naming them in a call.
TEST(RequestedKeys, TabledKeysAreInEveryCatalogue) {
    std::vector<Request> tabled;
    for (std::uint32_t n = 0; n < kCityCount; ++n) {
        tabled.push_back({"cities", city_key(n).key, {}});
        tabled.push_back({"cities", std::string(caption_key(n)), {}});
    }
    for (ChoiceIndex i = 0; i < 3; ++i) {
        tabled.push_back({"interests", std::string(interest_key(i)), {}});
        tabled.push_back({"tickets", std::string(ticket_key(i)), {}});
    }
    for (std::size_t role = 0; role < vesk_core::kMenuRoleCount; ++role)
        tabled.push_back(
            {"menu roles", std::string(vesk_core::menu_role_label_key(static_cast<vesk_core::MenuRole>(role))), {}});

    const BundleMap app = build_bundles(app_catalogs());
    const BundleMap framework = build_bundles(framework_catalogs());
    for (const Request& request : tabled) expect_served(app, framework, request);
}

}  // namespace
}  // namespace vesk_app
