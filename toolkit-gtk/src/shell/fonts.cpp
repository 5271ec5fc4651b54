/*
 * Finds the program's font folder, lists the font files in it, and reads family and PostScript
 * names out of a font's bytes. application_fonts asks font_directory for the folder and returns a
 * sorted list; font_file_names loads one file and hands its bytes to font_names, which walks the
 * table directory to the name table. Failures come back as an empty optional or a shorter list,
 * and no state is kept between calls.
 */
#include "vesk/toolkit_gtk/shell/fonts.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "vesk/process/program_resources.h"
#include "vesk/process/safe_replace.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFontFileLimit = 64u << 20;

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool has_font_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Big-endian reads that answer none past the end; offsets are 64-bit so
// that no sum of 32-bit fields wraps.
struct Bytes {
    std::span<const std::uint8_t> data;
    // Subtracts only once at is known to lie within the data, so nothing wraps: with 10 bytes, at
    // 8 and length 4 compares 4 <= 2 and fails.
    bool has(std::uint64_t at, std::uint64_t length) const { return at <= data.size() && length <= data.size() - at; }
    std::optional<std::uint32_t> u16(std::uint64_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return static_cast<std::uint32_t>(data[at]) << 8 | data[at + 1];
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (!has(at, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
               static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
    }
};

void append_utf8(std::string& out, std::uint32_t code) {
    // g_unichar_to_utf8 writes up to 6 bytes and no ending NUL, so the returned length must bound
    // the append.
    char buffer[6];
    const int length = g_unichar_to_utf8(code, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string decode_utf16be(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;  // an odd last byte is ignored
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = static_cast<std::uint32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = static_cast<std::uint32_t>(bytes[2 * i + 2]) << 8 | bytes[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // The low half is used up as well, so the loop has to step over it.
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no valid UTF-8 form and becomes U+FFFD.
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
}

std::string decode_mac_roman_as_latin(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Each byte becomes the code point of the same number: 0x41 gives A, and 0xE9 gives U+00E9 as
    // in Latin-1.
    for (std::uint8_t byte : bytes) append_utf8(out, byte);
    return out;
}

std::string trimmed(std::string text) {
    const auto space = [](unsigned char c) { return g_ascii_isspace(c); };
    while (!text.empty() && space(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && space(text[start])) ++start;
    return text.substr(start);
}

struct Found {
    std::string text;
    // -1 means that no record has been taken yet; the ranks given to records start at 0.
    int rank = -1;
};

}  // namespace

std::optional<fs::path> font_directory() {
    // A value that is not valid UTF-8 or names no folder is passed over, and the search goes on
    // with the program's own folders.
    if (const char* root = std::getenv("VESK_FONT_ROOT"); root != nullptr && g_utf8_validate(root, -1, nullptr)) {
        if (is_folder(root)) return fs::path(root);
    }
    // The program's resource bases, with Resources/fonts beside the
    // executable kept between the bundle's and the others.
    const std::optional<fs::path> program = vesk_process::program_path();
    if (!program) return std::nullopt;
    std::vector<fs::path> bases = vesk_process::resource_bases_of(*program);
    bases.insert(bases.begin() + 1, program->parent_path() / "Resources");
    for (const fs::path& base : bases)
        if (is_folder(base / "fonts")) return base / "fonts";
    return std::nullopt;
}

std::vector<fs::path> application_fonts() {
    std::vector<fs::path> files;
    const std::optional<fs::path> directory = font_directory();
    if (!directory) return files;
    std::error_code error;
    // The constructor and increment both report through error, so a folder that cannot be read
    // ends the loop with the files found so far instead of throwing.
    for (fs::directory_iterator it(*directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_regular_file(kind) && has_font_extension(it->path())) files.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting by native path makes the result repeatable.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

std::optional<FontNames> font_names(std::span<const std::uint8_t> data) {
    const Bytes bytes{data};
    if (data.size() < 4) return std::nullopt;
    std::uint64_t start = 0;
    if (data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f') {
        if (data.size() < 16) return std::nullopt;
        // For a collection only the first font is read; its offset follows the 12-byte header. The
        // size test above guarantees that this read has a value.
        start = *bytes.u32(12);
    }
    const std::optional<std::uint32_t> version = bytes.u32(start);
    const std::optional<std::uint32_t> tables = bytes.u16(start + 4);
    if (!version || !tables) return std::nullopt;
    if (*version != 0x00010000u && *version != 0x4F54544Fu /* OTTO */ && *version != 0x74727565u /* true */)
        return std::nullopt;

    std::optional<std::pair<std::uint64_t, std::uint64_t>> name_table;
    for (std::uint64_t i = 0; i < *tables; ++i) {
        // Records are 16 bytes each after a 12-byte header, so record 2 of a single font starts at
        // 12 + 32 = 44.
        const std::uint64_t record = start + 12 + 16 * i;
        if (!bytes.has(record, 16)) return std::nullopt;
        if (*bytes.u32(record) != 0x6E616D65u /* name */) continue;
        // The table offset counts from the start of the file even inside a collection, so start is
        // not added to it.
        name_table = std::pair<std::uint64_t, std::uint64_t>{*bytes.u32(record + 8), *bytes.u32(record + 12)};
        break;
    }
    if (!name_table) return std::nullopt;
    const auto [table_at, table_length] = *name_table;
    if (!bytes.has(table_at, table_length) || table_length < 6) return std::nullopt;
    // Offsets from here on are relative to the name table. The minimum length of 6 covers the two
    // header reads below.
    const Bytes table{data.subspan(table_at, table_length)};
    const std::uint32_t count = *table.u16(2);
    const std::uint32_t storage = *table.u16(4);
    if (count == 0) return std::nullopt;

    std::array<Found, 3> found;  // family (1), PostScript (6), typographic family (16)
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + 12 * i;
        if (!table.has(at, 12)) return std::nullopt;
        const std::uint32_t platform = *table.u16(at);
        const std::uint32_t encoding = *table.u16(at + 2);
        const std::uint32_t language = *table.u16(at + 4);
        const std::uint32_t id = *table.u16(at + 6);
        const std::uint32_t length = *table.u16(at + 8);
        const std::uint64_t offset = static_cast<std::uint64_t>(storage) + *table.u16(at + 10);
        const int slot = id == 1 ? 0 : id == 6 ? 1 : id == 16 ? 2 : -1;
        // A record with another id, or with text outside the table, is skipped, while a record
        // list that runs past the table fails the whole font.
        if (slot < 0 || !table.has(offset, length)) continue;
        int rank = -1;
        // US English (0x0409) on the Windows platform ranks 3, other Windows languages 2, the
        // Unicode platform 1 and Mac Roman 0.
        if (platform == 3) rank = language == 0x0409 ? 3 : 2;
        else if (platform == 0) rank = 1;
        else if (platform == 1 && encoding == 0) rank = 0;
        // On a tie the earlier record stays, so among several Windows names in other languages the
        // first one wins.
        if (rank < 0 || rank <= found[slot].rank) continue;
        const auto text = table.data.subspan(offset, length);
        found[slot] = {trimmed(rank == 0 ? decode_mac_roman_as_latin(text) : decode_utf16be(text)), rank};
    }
    FontNames names;
    // The typographic family is preferred to the plain one. A font with neither gives no names at
    // all, even if it has a PostScript name.
    if (found[2].rank >= 0) names.family = found[2].text;
    else if (found[0].rank >= 0) names.family = found[0].text;
    else return std::nullopt;
    if (found[1].rank >= 0) names.postscript = found[1].text;
    return names;
}

std::optional<FontNames> font_file_names(const fs::path& path) {
    auto contents = vesk_process::read_regular_file(path, kFontFileLimit);
    if (!contents) return std::nullopt;
    const std::string& text = contents.value();
    return font_names(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vesk_toolkit_gtk
