// style_expression_conformance <corpus directory> [--differences <file>] [--print-actual]
//
// --print-actual writes "ACTUAL <case> <json>" for every case, the result
// this system produces, for reviewing and updating the differences file.
//
// Runs every <case>/test.json under the directory and ends with the line
// "N passed, M failed". A case listed in the differences file passes only
// when this system's result differs from the case's expectation exactly as
// the list says (its "expected" replaces the named members of the case's);
// a listed case that matches the original expectation fails, so stale
// entries show up.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "runner.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::optional<Json> read_json(const fs::path& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path.string();
        return std::nullopt;
    }
    Json json = Json::parse(in, nullptr, false);
    if (json.is_discarded()) {
        error = "malformed JSON in " + path.string();
        return std::nullopt;
    }
    return json;
}

constexpr const char* kUsage =
    "usage: style_expression_conformance <corpus directory> [--differences <file>] [--print-actual]\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    fs::path root = argv[1];
    std::map<std::string, Json> differences;
    bool print_actual = false;
    std::vector<std::string> difference_files;
    // A misspelt option, or --differences without its file, ran the corpus
    // without the list and reported every listed case as a failure.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--print-actual") {
            print_actual = true;
        } else if (arg == "--differences" && i + 1 < argc) {
            difference_files.push_back(argv[++i]);
        } else {
            std::cerr << (arg == "--differences" ? "--differences needs a file" : "unknown argument: " + arg) << "\n"
                      << kUsage;
            return 2;
        }
    }
    for (const std::string& file : difference_files) {
        std::string error;
        auto list = read_json(file, error);
        if (!list || !list->is_array()) {
            std::cerr << (error.empty() ? "the differences file must hold an array" : error) << "\n";
            return 2;
        }
        for (const Json& entry : *list) {
            if (!entry.is_object() || !entry.contains("case") || !entry.contains("reason") ||
                !entry.contains("expected")) {
                std::cerr << "a difference needs \"case\", \"reason\" and \"expected\": " << entry.dump() << "\n";
                return 2;
            }
            // The case is looked up by its name; anything else would abort the
            // run at the lookup instead of saying which entry is wrong.
            if (!entry["case"].is_string()) {
                std::cerr << "a difference's \"case\" must be a text: " << entry.dump() << "\n";
                return 2;
            }
            differences[entry["case"].get<std::string>()] = entry;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::cerr << "not a directory: " << root << "\n";
        return 2;
    }
    std::vector<fs::path> cases;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (entry.is_regular_file() && entry.path().filename() == "test.json") cases.push_back(entry.path());
    }
    std::sort(cases.begin(), cases.end());

    int passed = 0;
    int failed = 0;
    for (const fs::path& path : cases) {
        std::string name = fs::relative(path.parent_path(), root).generic_string();
        std::string error;
        auto test = read_json(path, error);
        if (!test) {
            std::cout << "FAIL " << name << ": " << error << "\n";
            ++failed;
            continue;
        }
        // A case without an expression, or too deep to run, has no result
        // to print; the judgement below says why.
        if (print_actual && test->is_object() && test->contains("expression") &&
            vesk_piece_map_canvas::conformance::nesting_depth(*test) <=
                vesk_piece_map_canvas::conformance::kMaxCaseDepth) {
            Json actual = vesk_piece_map_canvas::conformance::run_case(*test);
            std::cout << "ACTUAL " << name << " " << actual.dump() << "\n";
        }
        auto listed = differences.find(name);
        const Json* entry = listed == differences.end() ? nullptr : &listed->second;
        if (auto failure = vesk_piece_map_canvas::conformance::judge_case(*test, entry)) {
            std::cout << "FAIL " << name << ": " << *failure << "\n";
            ++failed;
        } else {
            ++passed;
        }
        if (listed == differences.end()) continue;
        differences.erase(listed);
    }
    for (const auto& [name, entry] : differences) {
        std::cout << "FAIL " << name << ": listed as a deliberate difference but no such case\n";
        ++failed;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
