#include "vesk/process/program_resources.h"

#include <string>
#include <string_view>
#include <system_error>

namespace vesk_process {

namespace fs = std::filesystem;

std::optional<fs::path> program_path_of_link(const fs::path& link) {
    std::error_code error;
    fs::path exe = fs::read_symlink(link, error);
    if (error || exe.empty()) return std::nullopt;
    // Once the file it was started from is gone (a package upgrade replaces
    // it while it runs), the kernel names it "<path> (deleted)": that path
    // names no folder beside the resources, while the one without the mark
    // is where the program was installed.
    static constexpr std::string_view kDeleted = " (deleted)";
    const std::string& text = exe.native();
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
        std::error_code missing;
        if (!fs::exists(exe, missing)) return fs::path(text.substr(0, text.size() - kDeleted.size()));
    }
    return exe;
}

std::optional<fs::path> program_path() { return program_path_of_link("/proc/self/exe"); }

std::vector<fs::path> resource_bases_of(const fs::path& program) {
    const fs::path dir = program.parent_path();
    return {dir / ".." / "Resources", dir / ".." / "share" / program.filename(), dir};
}

std::vector<fs::path> program_resource_bases() {
    if (const std::optional<fs::path> program = program_path()) return resource_bases_of(*program);
    return {};
}

std::optional<fs::path> find_resource_folder(const std::vector<fs::path>& bases, std::string_view sub) {
    for (const fs::path& base : bases) {
        std::error_code error;
        fs::path folder = base / sub;
        if (fs::is_directory(folder, error)) return folder.lexically_normal();
    }
    return std::nullopt;
}

std::string looked_for_text(const std::vector<fs::path>& bases, std::string_view sub) {
    std::string text;
    for (const fs::path& base : bases) {
        if (!text.empty()) text += ", ";
        text += (base / sub).lexically_normal().string();
    }
    return text.empty() ? std::string("(the program's own path is unknown)") : text;
}

}  // namespace vesk_process
