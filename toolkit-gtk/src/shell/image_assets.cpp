/*
 * Turns image and vector names into file paths, reports pictures that cannot be found or shown,
 * and prepares the folder for symbolic icons. The lookups rebuild their root lists on each call,
 * environment variables first and the program's resource bases after them, and the first regular
 * file wins. What has been reported and the icon folder are kept per thread. symbolic_icon_cache
 * reaches the icon theme through display_icon_theme, which first waits for a preload under way.
 */
#include "vesk/toolkit_gtk/shell/image_assets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vesk/process/log.h"
#include "vesk/process/program_resources.h"

#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"
#include "vesk/toolkit_gtk/shell/symbols.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

// Text that is not valid UTF-8 counts as unset, while a variable set to nothing still counts as a
// value.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
}

bool is_regular(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A root given as an empty text is the current directory.
fs::path root_of(const std::string& text) { return text.empty() ? fs::path(".") : fs::path(text); }

// The bundle, installed and build-tree layouts of vesk/process/program_resources.h.
std::vector<fs::path> image_roots() {
    // The order is the priority: environment roots come before the program's, and within one base
    // images comes before vectors/raster and assets.
    std::vector<fs::path> roots;
    for (const char* name : {"VESK_IMAGE_ROOT", "VESK_VECTOR_RASTER_ROOT", "VESK_ASSET_ROOT"})
        if (auto value = env_text(name)) roots.push_back(root_of(*value));
    for (const fs::path& base : vesk_process::program_resource_bases())
        for (const char* sub : {"images", "vectors/raster", "assets"}) roots.push_back(base / sub);
    return roots;
}

std::vector<fs::path> vector_roots() {
    std::vector<fs::path> roots;
    if (auto value = env_text("VESK_VECTOR_SVG_ROOT")) roots.push_back(root_of(*value));
    for (const fs::path& base : vesk_process::program_resource_bases()) roots.push_back(base / "vectors/svg");
    return roots;
}

bool any_folder(const std::vector<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(), [](const fs::path& root) {
        std::error_code error;
        return fs::is_directory(root, error);
    });
}

std::string joined(const std::vector<fs::path>& roots) {
    std::string text;
    // lexically_normal works on the text alone, so folders that do not exist can be printed too.
    for (const fs::path& root : roots) text += (text.empty() ? "" : ", ") + root.lexically_normal().string();
    return text;
}

// The name without a weight suffix, when it has one and more than it.
std::optional<std::string> without_weight_suffix(std::string_view name) {
    for (std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return std::string(name.substr(0, name.size() - suffix.size()));
    }
    return std::nullopt;
}

// A name that is no usable relative path element (empty, or with a NUL)
// finds nothing.
bool usable_name(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

// A 64-bit FNV-1a hash: stable for one executable path, which is all the
// cache directory's name needs.
std::uint64_t path_hash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        // FNV-1a mixes the byte in before it multiplies, and relies on unsigned overflow wrapping.
        // Any change here gives the same executable a different cache folder.
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// What has been reported missing, so that each is said once per thread
// (the lookups run on the user-interface thread).
struct MissingNotes {
    bool vector_folder = false;
    bool image_folder = false;
    std::set<std::string> names;
    std::set<std::string> unreadable_files;
};

thread_local MissingNotes t_missing;
// Limits each of the two sets on its own, so names made up at run time cannot grow them without
// end.
constexpr std::size_t kMissingNamesNoted = 1024;

struct IconCache {
    // True once a display was there and the set-up was tried, whether or not it gave a folder.
    bool prepared = false;
    std::optional<fs::path> directory;
};

thread_local IconCache t_icon_cache;

constexpr const char* kTarget = "vesk_toolkit_gtk";

}  // namespace

std::optional<fs::path> resolve_image_asset(std::string_view name) {
    if (!usable_name(name)) return std::nullopt;
    // The full name is tried in every root before the stripped one: for "star__bold", a
    // star__bold.png in the last root beats a star.png in the first.
    std::vector<std::string> candidates{std::string(name)};
    if (auto stripped = without_weight_suffix(name)) candidates.push_back(*stripped);
    // A name that has an extension is looked for only as written, so "photo.png" never leads to
    // photo.png.png.
    const bool has_extension = fs::path(std::string(name)).has_extension();
    static constexpr std::array<const char*, 8> kExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp", "pdf", "svg"};
    const std::vector<fs::path> roots = image_roots();
    for (const std::string& candidate : candidates) {
        for (const fs::path& root : roots) {
            const fs::path path = root / candidate;
            if (is_regular(path)) return path;
            if (has_extension) continue;
            // The list order decides when one root holds several formats: icon.png is found before
            // icon.svg.
            for (const char* extension : kExtensions) {
                fs::path with = root / (candidate + "." + extension);
                if (is_regular(with)) return with;
            }
        }
    }
    return std::nullopt;
}

std::optional<fs::path> resolve_vector_asset(std::string_view name) {
    if (!usable_name(name)) return std::nullopt;
    const std::vector<fs::path> roots = vector_roots();
    for (const fs::path& root : roots)
        if (fs::path path = root / (std::string(name) + ".svg"); is_regular(path)) return path;
    // Symbols come after the roots, so a file of the same name in a root takes precedence over
    // symbol_file.
    if (name.starts_with("vesk_symbol_")) {
        for (std::size_t i = 0; i < kSymbolCount; ++i) {
            const auto symbol = static_cast<Symbol>(i);
            // The first match settles the answer; the weight suffix step below is then not
            // reached.
            if (symbol_icon_name_of(symbol) == name) return symbol_file(symbol);
        }
    }
    if (auto stripped = without_weight_suffix(name)) {
        for (const fs::path& root : roots)
            if (fs::path path = root / (*stripped + ".svg"); is_regular(path)) return path;
    }
    return std::nullopt;
}

void note_missing_image(std::string_view name) {
    MissingNotes& notes = t_missing;
    // Each name once, and no more names than an application has pictures.
    if (!usable_name(name) || notes.names.size() >= kMissingNamesNoted) return;
    // insert reports false for a name already in the set, so the folder checks below run only for
    // new names.
    if (!notes.names.insert(std::string(name)).second) return;
    const std::vector<fs::path> vectors = vector_roots();
    // The flag is tested first, so the folders are no longer probed once this warning has been
    // given.
    if (!notes.vector_folder && !any_folder(vectors)) {
        notes.vector_folder = true;
        VESK_WARN(kTarget, "no folder of vector images; looked for {}", joined(vectors));
    }
    const std::vector<fs::path> images = image_roots();
    if (!notes.image_folder && !any_folder(images)) {
        notes.image_folder = true;
        VESK_WARN(kTarget, "no folder of images; looked for {}", joined(images));
    }
    VESK_WARN(kTarget, "image \"{}\" not found in {}, {}", name, joined(vectors), joined(images));
}

void note_unreadable_image(std::string_view name, const fs::path& file, std::string_view reason) {
    MissingNotes& notes = t_missing;
    if (notes.unreadable_files.size() >= kMissingNamesNoted) return;
    // Keyed by file and not by name: two names that lead to the same file give one warning.
    if (!notes.unreadable_files.insert(file.native()).second) return;
    VESK_WARN(kTarget, "image \"{}\" could not be shown from {}: {}", name, file.string(), reason);
}

std::optional<fs::path> symbolic_icon_cache() {
    IconCache& cache = t_icon_cache;
    if (cache.prepared) return cache.directory;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;  // asked again once there is one
    // Set before the steps that can fail, so a missing home folder or a failed mkdir is not
    // retried, and the search path is added at most once per thread.
    cache.prepared = true;
    // Both count only as absolute paths, as for the application's own
    // folders (vesk/core/app_dirs.h): a relative one would put the cache
    // under whatever folder the program was started from.
    const auto absolute = [](const std::optional<std::string>& text) { return text && text->starts_with('/'); };
    fs::path base;
    if (auto xdg = env_text("XDG_CACHE_HOME"); absolute(xdg)) {
        base = *xdg;
    } else if (auto home = env_text("HOME"); absolute(home)) {
        base = fs::path(*home) / ".cache";
    } else {
        return std::nullopt;
    }
    const std::optional<fs::path> exe = vesk_process::program_path();
    const fs::path directory = base / "vesk" / "symbolic" / fmt::format("{:016x}", path_hash(exe ? exe->native() : ""));
    // Returns 0 for a folder that already exists too, so later runs pass here. The process umask
    // narrows the 0777.
    if (g_mkdir_with_parents(directory.c_str(), 0777) != 0) return std::nullopt;
    // display_icon_theme joins the preload worker first, so the theme is not changed here while
    // that worker is still reading it.
    gtk_icon_theme_add_search_path(display_icon_theme(display), directory.c_str());
    cache.directory = directory;
    return cache.directory;
}

}  // namespace vesk_toolkit_gtk
