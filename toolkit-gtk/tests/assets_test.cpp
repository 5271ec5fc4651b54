// Assets beside the executable or under the VESK_*_ROOT folders, the
// built-in symbols and their files, and the names read from font files.
#include <librsvg/rsvg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "vesk/toolkit_gtk/shell/fonts.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/symbols.h"

namespace vesk_toolkit_gtk {
namespace {

namespace fs = std::filesystem;

// Sets (or, for a null value, unsets) variables for one test and restores
// them afterwards; this program runs its tests on one thread.
using Vars = std::map<std::string, const char*>;
// The destructor puts back what the constructor found, so objects that overlap must end in reverse
// order, as block scope makes them do. setenv copies its text, so the pointers passed in need to
// live only until the constructor returns.
class ScopedEnv {
public:
    explicit ScopedEnv(std::map<std::string, const char*> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before the change, because setenv may spoil the pointer
            // getenv gave. nullopt keeps a variable that was unset apart from one set to the empty
            // text.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value) ::setenv(name.c_str(), value, 1);
            else ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Scratch {
    fs::path root;
    Scratch() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/vesk-assets-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code error;
        // Deleting the content needs write and search rights on the root, so they are added back
        // in case a test took them away. The error_code overloads keep an exception from leaving
        // the destructor.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(root, error);
    }
    fs::path write(const std::string& relative, std::string_view text = "x") const {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// A file that cannot be opened gives an empty string and not an error, so only a comparison with
// expected text reveals that it is missing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string relative_to(const std::optional<fs::path>& path, const fs::path& root) {
    if (!path) return "NONE";
    return fs::relative(*path, root).string();
}

TEST(ImageAssets, ResolvesByCandidateThenRootThenExtension) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // under a/ (VESK_IMAGE_ROOT) and c/ (VESK_ASSET_ROOT)
        const char* expected;
    };
    // The full name is tried in both roots before the name without its "__" suffix, so
    // c/icon__bold.webp beats a/icon.png. An earlier root beats a better extension, so a/photo.jpg
    // beats c/photo.png, while within one root png comes before jpg. A name that already has an
    // extension gets no second one, and a directory is no match. "" and "__bold", which is empty
    // once its suffix is cut, find nothing even though a/.png exists.
    const Case cases[] = {
        {"photo", {"a/photo.jpg", "a/photo.png"}, "a/photo.png"},
        {"photo", {"a/photo.jpg", "c/photo.png"}, "a/photo.jpg"},
        {"photo", {"c/photo"}, "c/photo"},
        {"photo.png", {"a/photo.png.jpg"}, "NONE"},
        {"photo.png", {"c/photo.png"}, "c/photo.png"},
        {"icon__bold", {"c/icon__bold.webp", "a/icon.png"}, "c/icon__bold.webp"},
        {"icon__light", {"a/icon.svg"}, "a/icon.svg"},
        {"__bold", {"a/.png"}, "NONE"},
        {"deep/name", {"c/deep/name.gif"}, "c/deep/name.gif"},
        {"", {"a/.png"}, "NONE"},
        {"folder", {"a/folder/inner"}, "NONE"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        for (const char* file : c.files) scratch.write(file);
        const std::string a = (scratch.root / "a").string(), c_root = (scratch.root / "c").string();
        ScopedEnv env(Vars{{"VESK_IMAGE_ROOT", a.c_str()}, {"VESK_VECTOR_RASTER_ROOT", nullptr}, {"VESK_ASSET_ROOT", c_root.c_str()}});
        EXPECT_EQ(relative_to(resolve_image_asset(c.name), scratch.root), c.expected) << c.name;
    }
}

TEST(ImageAssets, AnEmptyRootIsTheCurrentDirectory) {
    Scratch scratch;
    scratch.write("here.png");
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it has to be moved back before the
    // scratch folder is deleted and before another test runs.
    fs::current_path(scratch.root);
    ScopedEnv env(Vars{{"VESK_IMAGE_ROOT", ""}, {"VESK_VECTOR_RASTER_ROOT", nullptr}, {"VESK_ASSET_ROOT", nullptr}});
    const auto found = resolve_image_asset("here");
    // The answer may be a relative path, so it is compared while the scratch folder is still
    // current. equivalent asks whether both name the same file, not whether the texts match.
    const bool same = found && fs::equivalent(*found, scratch.root / "here.png");
    fs::current_path(before);
    EXPECT_TRUE(same);
}

TEST(VectorAssets, RootsThenSymbolsThenTheUnsuffixedName) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // under svg/
        const char* expected;            // relative to the scratch root, or "SYMBOL <file>"
    };
    // A file in svg/ wins over a built-in symbol of the same name. vesk_symbol_text names a symbol
    // without a drawing, so it resolves only through such a file. "__bold" shortens to an empty
    // name, which svg/.svg must not satisfy.
    const Case cases[] = {
        {"icon__bold", {"svg/icon__bold.svg", "svg/icon.svg"}, "svg/icon__bold.svg"},
        {"icon__bold", {"svg/icon.svg"}, "svg/icon.svg"},
        {"__bold", {"svg/.svg"}, "NONE"},
        {"vesk_symbol_zoom_in", {}, "SYMBOL ZoomIn.svg"},
        {"vesk_symbol_zoom_in", {"svg/vesk_symbol_zoom_in.svg"}, "svg/vesk_symbol_zoom_in.svg"},
        {"vesk_symbol_text", {}, "NONE"},
        {"vesk_symbol_text", {"svg/vesk_symbol_text.svg"}, "svg/vesk_symbol_text.svg"},
        {"vesk_symbol_nothing", {}, "NONE"},
        {"missing", {}, "NONE"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::create_directories(scratch.root / "svg");
        fs::create_directories(scratch.root / "run");
        fs::permissions(scratch.root / "run", fs::perms::owner_all, fs::perm_options::replace);
        for (const char* file : c.files) scratch.write(file);
        const std::string svg = (scratch.root / "svg").string(), run = (scratch.root / "run").string();
        ScopedEnv env(Vars{{"VESK_VECTOR_SVG_ROOT", svg.c_str()}, {"XDG_RUNTIME_DIR", run.c_str()}});
        const auto found = resolve_vector_asset(c.name);
        std::string shown = relative_to(found, scratch.root);
        // A built-in symbol is answered as a file below the runtime directory; the SYMBOL mark
        // keeps it apart from a hit in svg/.
        if (found && found->parent_path() == scratch.root / "run" / "vesk-symbols")
            shown = "SYMBOL " + found->filename().string();
        EXPECT_EQ(shown, c.expected) << c.name;
    }
}

// An image found nowhere is told once per name with the folders looked in,
// and a kind of folder of which none exists once, with its paths.
TEST(MissingImages, ToldOncePerNameAndOncePerMissingFolder) {
    LogCapture& logger = LogCapture::fresh();
    Scratch scratch;
    const std::string svg_root = (scratch.root / "no-svg").string();
    const std::string image_root = (scratch.root / "images").string();
    scratch.write("images/present.png");
    ScopedEnv env({{"VESK_VECTOR_SVG_ROOT", svg_root.c_str()},
                   {"VESK_IMAGE_ROOT", image_root.c_str()},
                   {"VESK_VECTOR_RASTER_ROOT", nullptr},
                   {"VESK_ASSET_ROOT", nullptr}});
    for (const char* name : {"photo_a", "photo_b", "photo_a", "", "photo_b"}) note_missing_image(name);
    const std::vector<std::string> lines = logger.take();
    const auto count = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    // One line is for the absent vector folder, one for photo_a and one for photo_b; the repeats
    // and the empty name add nothing. The total catches extra lines that the prefix counts would
    // miss.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(count("vesk_toolkit_gtk: no folder of vector images; looked for " + svg_root + ", "), 1);
    EXPECT_EQ(count("vesk_toolkit_gtk: no folder of images"), 0) << "the image root exists";
    EXPECT_EQ(count("vesk_toolkit_gtk: image \"photo_a\" not found in " + svg_root + ", "), 1);
    EXPECT_EQ(count("vesk_toolkit_gtk: image \"photo_b\" not found in " + svg_root + ", "), 1);
}

TEST(Symbols, NamesIconNamesAndDocuments) {
    struct Case {
        Symbol symbol;
        const char* name;
        const char* icon;
    };
    const Case cases[] = {
        {Symbol::Add, "Add", "vesk_symbol_add"},
        {Symbol::ZoomIn, "ZoomIn", "vesk_symbol_zoom_in"},
        {Symbol::OpenExternal, "OpenExternal", "vesk_symbol_open_external"},
        {Symbol::CircleFilled, "CircleFilled", "vesk_symbol_circle_filled"},
        {Symbol::History, "History", "vesk_symbol_history"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbol_name(c.symbol), c.name);
        EXPECT_EQ(symbol_icon_name_of(c.symbol), c.icon);
    }
    EXPECT_EQ(symbol_from_index(58), Symbol::OpenExternal);
    EXPECT_EQ(symbol_from_index(59), std::nullopt);
    EXPECT_EQ(symbol_svg(Symbol::Add),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill-rule=\"evenodd\" "
              "d=\"M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z\"/></svg>");
    EXPECT_EQ(symbol_path_data(Symbol::Check), "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z");
    // The whole set is compared, so a symbol that loses its drawing fails here, and so does one of
    // these four that gains one. The unchecked dereference relies on each index below kSymbolCount
    // having a symbol.
    std::set<Symbol> without;
    for (std::uint8_t i = 0; i < kSymbolCount; ++i)
        if (!symbol_svg(*symbol_from_index(i))) without.insert(*symbol_from_index(i));
    EXPECT_EQ(without, (std::set<Symbol>{Symbol::Text, Symbol::Tabs, Symbol::Book, Symbol::History}));
}

// Every drawing parses, leaves ink inside the 24 × 24 grid and differs from
// every other drawing.
TEST(Symbols, EveryDrawingRendersInsideItsGrid) {
    std::map<std::string, std::string> seen;
    for (std::uint8_t i = 0; i < kSymbolCount; ++i) {
        const Symbol symbol = *symbol_from_index(i);
        const auto svg = symbol_svg(symbol);
        if (!svg) continue;
        const std::string name(symbol_name(symbol));
        EXPECT_TRUE(seen.emplace(std::string(symbol_path_data(symbol)), name).second) << name << " repeats a drawing";
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg->data()), svg->size(), &error);
        ASSERT_NE(handle, nullptr) << name;
        // The viewport has the size of the 24 by 24 viewBox, so the scale is 1 and the ink
        // rectangle comes back in grid units. The null id below asks for the whole document.
        const RsvgRectangle grid{0, 0, 24, 24};
        RsvgRectangle ink{}, logical{};
        ASSERT_TRUE(rsvg_handle_get_geometry_for_layer(handle, nullptr, &grid, &ink, &logical, &error)) << name;
        // The ink box must cover more than 20 of the grid's 576 square units, which catches a
        // drawing that parses but shows next to nothing.
        EXPECT_GT(ink.width * ink.height, 20.0) << name;
        EXPECT_GE(ink.x, 0.0) << name;
        EXPECT_GE(ink.y, 0.0) << name;
        EXPECT_LE(ink.x + ink.width, 24.0) << name;
        EXPECT_LE(ink.y + ink.height, 24.0) << name;
        g_object_unref(handle);
    }
}

TEST(SymbolFiles, FolderChoiceFollowsTheRuntimeDirectory) {
    {
        // A runtime directory belongs to one user, so the folder name carries no user id. The
        // temporary directory is shared, and there the effective user id is part of the name.
        ScopedEnv env(Vars{{"XDG_RUNTIME_DIR", "/run/user/7"}});
        EXPECT_EQ(symbol_folder(), fs::path("/run/user/7/vesk-symbols"));
    }
    const std::string own = "vesk-symbols-" + std::to_string(geteuid());
    struct Case {
        const char* runtime;
        const char* tmpdir;
        std::string expected;
    };
    // A relative XDG_RUNTIME_DIR is passed over in favour of TMPDIR. Empty values count like unset
    // ones, which leaves /tmp.
    const Case cases[] = {
        {"relative/run", "/scratch", "/scratch/" + own},
        {nullptr, nullptr, "/tmp/" + own},
        {"", "", "/tmp/" + own},
    };
    for (const Case& c : cases) {
        ScopedEnv env(Vars{{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", c.tmpdir}});
        EXPECT_EQ(symbol_folder(), fs::path(c.expected));
    }
}

// A runtime directory that cannot hold the folder (a file, one that
// another user's folder already sits in) leaves the temporary directory's.
TEST(SymbolFiles, AnUnusableRuntimeDirectoryFallsBackToTheTemporaryOne) {
    Scratch scratch;
    const fs::path not_a_folder = scratch.write("runtime-file", "x");
    fs::create_directories(scratch.root / "shared" / "vesk-symbols");
    // Mode 0777 is what rules this folder out: it is our own, but others may write to it.
    fs::permissions(scratch.root / "shared" / "vesk-symbols", fs::perms::all, fs::perm_options::replace);
    const fs::path tmp = scratch.root / "tmp";
    fs::create_directory(tmp);
    const fs::path expected = tmp / ("vesk-symbols-" + std::to_string(geteuid())) / "Add.svg";
    // No folder can be created under the plain file, and the second directory already holds the
    // open folder. Both rounds expect one path, so the second also meets the Add.svg the first one
    // left.
    for (const fs::path& runtime : {not_a_folder, scratch.root / "shared"}) {
        ScopedEnv env(Vars{{"XDG_RUNTIME_DIR", runtime.c_str()}, {"TMPDIR", tmp.c_str()}});
        EXPECT_EQ(symbol_file(Symbol::Add), expected) << runtime;
        EXPECT_EQ(symbol_file(Symbol::Text), std::nullopt) << "a symbol without a drawing has no file";
    }
    EXPECT_EQ(read_text(expected), *symbol_svg(Symbol::Add));
    EXPECT_TRUE(fs::is_empty(scratch.root / "shared" / "vesk-symbols"));
}

TEST(SymbolFiles, WritesOnceAndReusesOwnFiles) {
    Scratch scratch;
    const fs::path folder = scratch.root / "made" / "vesk-symbols";
    const auto written = symbol_file_in(Symbol::ZoomIn, folder);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, folder / "ZoomIn.svg");
    EXPECT_EQ(read_text(*written), *symbol_svg(Symbol::ZoomIn));
    // The mask drops the set-id and sticky bits, which a folder may inherit from its parent; the
    // rest must be exactly 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A stale file of ours is returned as it is.
    std::ofstream(folder / "Add.svg") << "stale";
    // Reuse does not compare the content, so after a drawing changes, an existing folder keeps
    // serving the old text.
    EXPECT_EQ(symbol_file_in(Symbol::Add, folder), folder / "Add.svg");
    EXPECT_EQ(read_text(folder / "Add.svg"), "stale");
    EXPECT_EQ(symbol_file_in(Symbol::Text, folder), std::nullopt);
    // directory_iterator gives entries in no set order, hence the sort. The exact list also shows
    // that asking for Text left no file.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Add.svg", "ZoomIn.svg"})) << "no temporary file is left";
}

TEST(SymbolFiles, APlantedFolderOrLinkIsNeverWrittenThrough) {
    Scratch scratch;
    const fs::path victim = scratch.write("victim/Add.svg", "mine");
    // With 0700 and our own ownership, the link in front of this folder is the only ground for the
    // refusals below.
    fs::permissions(scratch.root / "victim", fs::perms::owner_all, fs::perm_options::replace);

    // The folder itself a link to another folder of ours.
    fs::create_directory_symlink(scratch.root / "victim", scratch.root / "linked");
    // Add.svg exists behind the link and Remove.svg does not, so the two calls cover both reusing
    // a file and writing one.
    EXPECT_EQ(symbol_file_in(Symbol::Add, scratch.root / "linked"), std::nullopt);
    EXPECT_EQ(symbol_file_in(Symbol::Remove, scratch.root / "linked"), std::nullopt);
    EXPECT_FALSE(fs::exists(scratch.root / "victim" / "Remove.svg"));

    // A folder others may write.
    fs::create_directory(scratch.root / "open");
    fs::permissions(scratch.root / "open", fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(symbol_file_in(Symbol::Add, scratch.root / "open"), std::nullopt);
    EXPECT_TRUE(fs::is_empty(scratch.root / "open"));

    // A link planted as the file in our own folder is replaced, never
    // followed.
    fs::create_directory(scratch.root / "own");
    fs::permissions(scratch.root / "own", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(victim, scratch.root / "own" / "Add.svg");
    const auto file = symbol_file_in(Symbol::Add, scratch.root / "own");
    ASSERT_TRUE(file);
    // is_symlink looks at the entry itself without following it, so this shows that the link is
    // gone and not merely that its target is a file.
    EXPECT_FALSE(fs::is_symlink(*file));
    EXPECT_EQ(read_text(*file), *symbol_svg(Symbol::Add));
    EXPECT_EQ(read_text(victim), "mine");
}

// --- Fonts -----------------------------------------------------------------------

std::vector<std::uint8_t> fixture(const char* name) {
    const std::string text = read_text(fs::path(VESK_SOURCE_DIR) / "toolkit-gtk/tests/data/fonts" / name);
    return {text.begin(), text.end()};
}

// One entry of a name table, with the text already encoded by the caller, so a test can supply
// broken text too. Id 1 is the family, 6 the PostScript name and 16 the typographic family;
// platform 0 is Unicode, 1 Macintosh and 3 Windows.
struct NameRecord {
    std::uint16_t platform, encoding, language, id;
    std::string bytes;
};

// Font files store the high byte first, so 0x0409 becomes 04 09. Bits above the low 16 are dropped
// silently.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A font of one name table holding `records`.
std::vector<std::uint8_t> font_with(const std::vector<NameRecord>& records) {
    std::vector<std::uint8_t> table;
    put16(table, 0);
    put16(table, static_cast<std::uint32_t>(records.size()));
    put16(table, static_cast<std::uint32_t>(6 + 12 * records.size()));
    std::string storage;
    for (const NameRecord& r : records) {
        for (std::uint32_t v : {r.platform, r.encoding, r.language, r.id}) put16(table, v);
        put16(table, static_cast<std::uint32_t>(r.bytes.size()));
        // The offset counts from the start of the texts, so it is taken before this record's bytes
        // are appended. "First" and "Second" take 10 and 12 bytes in UTF-16 and get offsets 0 and
        // 10.
        put16(table, static_cast<std::uint32_t>(storage.size()));
        storage += r.bytes;
    }
    table.insert(table.end(), storage.begin(), storage.end());
    std::vector<std::uint8_t> font;
    put32(font, 0x00010000);
    put16(font, 1);
    // These fields serve a binary search over the tables and stay 0, as does the checksum below.
    // The tests expect names from such a font, so the reader must not insist on them.
    put16(font, 0), put16(font, 0), put16(font, 0);
    put32(font, 0x6E616D65);
    put32(font, 0);
    // The table starts at 28, after a 12-byte font header and one 16-byte table record.
    // RefusesWhatIsNoFont counts its positions from this layout, so a change here shifts them.
    put32(font, 28);
    put32(font, static_cast<std::uint32_t>(table.size()));
    font.insert(font.end(), table.begin(), table.end());
    return font;
}

std::string utf16(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

std::string shown(const std::optional<FontNames>& names) {
    if (!names) return "NONE";
    return names->family + "|" + names->postscript.value_or("-");
}

TEST(FontNames, RealFontsAgreeWithFontconfig) {
    EXPECT_EQ(shown(font_names(fixture("DejaVuSans-Bold.names.ttf"))), "DejaVu Sans|DejaVuSans-Bold");
    EXPECT_EQ(shown(font_names(fixture("NotoSansCJK-Regular.names.ttc"))), "Noto Sans CJK JP|NotoSansCJKjp-Regular");
}

TEST(FontNames, RanksDecodingAndTrimming) {
    struct Case {
        const char* what;
        std::vector<NameRecord> records;
        const char* expected;
    };
    // The name id counts before the platform: the Macintosh id 16 "Face" beats the Windows id 1
    // "Face Bold". Between equals the earlier record stays. Macintosh byte E9 is read as U+00E9
    // and comes out as C3 A9. In the surrogate row a proper pair joins to U+1F600, the lone D800
    // becomes U+FFFD, and the byte 41 at the end is dropped as half a code unit. Without a family
    // there is no answer, even when a PostScript name exists.
    const Case cases[] = {
        {"Windows en-US wins over an earlier Macintosh name",
         {{1, 0, 0, 1, "Mac Family"}, {3, 1, 0x0409, 1, utf16(u"Win Family")}}, "Win Family|-"},
        {"a second Windows en-US record does not replace the first",
         {{3, 1, 0x0409, 1, utf16(u"First")}, {3, 1, 0x0409, 1, utf16(u"Second")}}, "First|-"},
        {"other Windows languages beat Unicode, en-US beats them",
         {{0, 3, 0, 1, utf16(u"Uni")}, {3, 1, 0x040C, 1, utf16(u"Fr")}, {0, 4, 0, 1, utf16(u"Uni2")}}, "Fr|-"},
        {"the typographic family wins over the family",
         {{3, 1, 0x0409, 1, utf16(u"Face Bold")}, {1, 0, 0, 16, "Face"}, {1, 0, 0, 6, "Face-Bold"}},
         "Face|Face-Bold"},
        {"Macintosh bytes are code points, other encodings skipped",
         {{1, 0, 0, 1, "Caf\xE9"}, {1, 1, 0, 6, "skipped"}, {2, 0, 0, 6, "skipped"}}, "Caf\xC3\xA9|-"},
        {"surrogates, a lone surrogate and an odd last byte",
         {{3, 1, 0x0409, 1, utf16(u"\U0001F600\xD800x") + "\x41"}}, "\xF0\x9F\x98\x80\xEF\xBF\xBDx|-"},
        {"white space trimmed", {{3, 1, 0x0409, 1, utf16(u"  Spaced \t")}}, "Spaced|-"},
        {"no family", {{3, 1, 0x0409, 6, utf16(u"Only-PS")}}, "NONE"},
        {"no records", {}, "NONE"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(font_names(font_with(c.records))), c.expected) << c.what;
}

TEST(FontNames, RefusesWhatIsNoFont) {
    std::vector<std::uint8_t> good = font_with({{3, 1, 0x0409, 1, utf16(u"Ok")}});
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    // The good font has 50 bytes, 22 of them its table. Position 20 holds the table's offset, 24
    // its length, 30 the record count and 42 the length of the text. Offset FFFFFFF0 plus 22 would
    // wrap to 6 in 32-bit arithmetic and slip through a bounds check made that way. Nine records
    // would need 6 + 108 bytes. Skipping the overlong text loses the only family, hence NONE.
    const Case cases[] = {
        {"unknown version", 0, {0, 2, 0, 0}},
        {"OTTO is a font", 0, {'O', 'T', 'T', 'O'}},
        {"table past the end", 24, {0, 0, 0x10, 0}},
        {"table offset past the end", 20, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"table shorter than 6", 24, {0, 0, 0, 5}},
        {"name record past the table", 30, {0, 9}},
        {"a string past the table is skipped", 28 + 6 + 8, {0x7F, 0xFF}},
    };
    const char* expected[] = {"NONE", "Ok|-", "NONE", "NONE", "NONE", "NONE", "NONE"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::uint8_t> bytes = good;
        std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), bytes.begin() + cases[i].at);
        EXPECT_EQ(shown(font_names(bytes)), expected[i]) << cases[i].what;
    }
    // This collection announces one font but ends before its offset; the next one has an offset
    // far past its 16 bytes.
    EXPECT_EQ(shown(font_names(std::vector<std::uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1})), "NONE");
    const std::vector<std::uint8_t> far_collection{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(shown(font_names(far_collection)), "NONE");
}

// Cut and scrambled copies of a real font answer a name or none; the
// sanitizer build catches any read past the copy.
TEST(FontNames, CutAndCorruptedCopiesStayInBounds) {
    for (const char* name : {"DejaVuSans-Bold.names.ttf", "NotoSansCJK-Regular.names.ttc"}) {
        const std::vector<std::uint8_t> font = fixture(name);
        for (std::size_t cut = 0; cut <= std::min<std::size_t>(font.size(), 4096); ++cut) {
            std::vector<std::uint8_t> copy(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto names = font_names(copy);
            if (names) {
                EXPECT_FALSE(names->family.empty());
            }
        }
        std::mt19937 random(7);
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::uint8_t> copy = font;
            // The four random bytes land in the first 16 + 12 + 384 = 412 bytes, or anywhere in a
            // shorter copy. Headers and table records stand there, so offsets and counts get
            // damaged. The fixed seed repeats the same damage on each run.
            const std::size_t directory_end = std::min<std::size_t>(copy.size(), 16 + 12 + 16 * 24);
            for (int k = 0; k < 4; ++k) copy[random() % directory_end] = static_cast<std::uint8_t>(random());
            (void)font_names(copy);
        }
    }
}

TEST(FontFiles, ListedInPathOrderOfTheFontDirectory) {
    Scratch scratch;
    // Three of these count: the extension is matched without regard to case, .woff is refused,
    // sub/ is not entered, and f.ttf is a folder although its name fits.
    for (const char* file : {"a.otf", "B.TTF", "c.woff", "d.Ttc", "sub/e.ttf"}) scratch.write(std::string("fonts/") + file);
    fs::create_directory(scratch.root / "fonts" / "f.ttf");
    const std::string root = (scratch.root / "fonts").string();
    {
        ScopedEnv env(Vars{{"VESK_FONT_ROOT", root.c_str()}});
        EXPECT_EQ(font_directory(), scratch.root / "fonts");
        std::vector<std::string> names;
        for (const fs::path& path : application_fonts()) names.push_back(path.filename().string());
        // Paths sort by character value, so the capital B comes before the small a.
        EXPECT_EQ(names, (std::vector<std::string>{"B.TTF", "a.otf", "d.Ttc"}));
    }
    const std::string missing = (scratch.root / "missing").string();
    ScopedEnv env(Vars{{"VESK_FONT_ROOT", missing.c_str()}});
    EXPECT_NE(font_directory(), scratch.root / "missing");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
