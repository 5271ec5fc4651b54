/*
 * Builds the list of documents to open from the process's own command line, at most once per
 * process. The raw arguments come from procfs, are split at NUL bytes, lose the program name and
 * then pass a filter. The filter keeps the values of the three open flags, texts holding "://" and
 * names of existing regular files.
 */
#include "vesk/core/documents/command_line.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vesk_core {
namespace {

constinit std::atomic<bool> g_arguments_read{false};

bool names_regular_file(const std::string& argument) {
    std::error_code error;
    // The overload with an error code returns false when the path cannot be examined, where the
    // other one would throw.
    return std::filesystem::is_regular_file(std::filesystem::path(argument), error);
}

}  // namespace

std::vector<std::string> documents_from_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> documents;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--vesk-open-url" || argument == "--vesk-open-file") {
            // The value is taken unchecked, even when empty or starting with a dash; a flag with
            // nothing after it adds nothing.
            if (i + 1 < arguments.size()) documents.push_back(arguments[++i]);
            continue;
        }
        if (argument == "--vesk-open-files") {
            // Everything after this flag is a document, including texts that look like flags.
            documents.insert(documents.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             arguments.end());
            break;
        }
        if (argument.empty() || argument.front() == '-') continue;
        if (std::string_view(argument).find("://") != std::string_view::npos || names_regular_file(argument)) {
            documents.push_back(argument);
        }
    }
    return documents;
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    std::FILE* file = std::fopen("/proc/self/cmdline", "re");
    if (file == nullptr) return arguments;
    std::string content;
    char buffer[4096];
    std::size_t length = 0;
    while ((length = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, length);
    std::fclose(file);
    // Each argument ends with a NUL byte.
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        // Empty arguments are kept, so "a\0\0b\0" gives "a", "" and "b".
        arguments.emplace_back(content, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::vector<std::string> open_documents_from_args() {
    // The flag is set before reading, so a failed read is not tried again.
    if (g_arguments_read.exchange(true)) return {};
    const std::vector<std::string> arguments = process_arguments();
    if (arguments.empty()) return {};
    return documents_from_arguments(std::span<const std::string>(arguments).subspan(1));
}

}  // namespace vesk_core
