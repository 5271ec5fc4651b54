// The city illustrations as the build ships them beside the application:
// one SVG per photo name, 16:9, drawn edge to edge, distinct from each other,
// and self-contained (nothing fetched, embedded, scripted or written).
#include <librsvg/rsvg.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The shipped directory must match this list exactly, so adding or removing a drawing means
// changing it here too. The order matters only for naming pictures in failure messages.
const char* const kPhotoNames[] = {
    "photo_paris",     "photo_tokyo",      "photo_new_york",     "photo_london",       "photo_rome",
    "photo_barcelona", "photo_sydney",     "photo_moscow",       "photo_cape_town",    "photo_bangkok",
    "photo_toronto",   "photo_lisbon",     "photo_dubai",        "photo_singapore",    "photo_hong_kong",
    "photo_melbourne", "photo_berlin",     "photo_amsterdam",    "photo_vancouver",    "photo_buenos_aires",
    "photo_sao_paulo", "photo_taipei",     "photo_istanbul",     "photo_mexico_city",  "photo_dublin",
    "photo_las_vegas", "photo_rio_de_janeiro", "photo_cairo",
};

// Small renders keep the pairwise comparison quick; 16:9 like the frames.
constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 90;

// A file that cannot be opened yields an empty string, not an error. The shipping test therefore
// checks that the file exists before it compares contents, as two unreadable files would compare
// equal.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path shipped(const std::string& name) { return fs::path(VESK_APP_ARTWORK_DIR) / (name + ".svg"); }

// Rows lie one after another without padding. The size is not stored, so two thumbs are comparable
// only when rendered at the same width and height.
struct Thumb {
    std::vector<std::uint32_t> pixels;  // premultiplied ARGB, as cairo writes them
};

// Parses and renders an SVG document; an empty result when librsvg refuses it.
std::optional<Thumb> render(const std::string& svg, int width, int height) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        // The error belongs to the caller and has to be freed before returning; no handle exists
        // to release on this path.
        g_clear_error(&error);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // The document is scaled to fit this viewport, so a drawing with a 16 by 9 view box fills a
    // 160 by 90 surface at 10 pixels per unit.
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly, as drawing may still be pending.
    cairo_surface_flush(surface);
    Thumb thumb;
    if (ok) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Cairo may pad its rows, so each row's start is found from the stride, while only width
        // pixels are copied from it.
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            thumb.pixels.insert(thumb.pixels.end(), row, row + width);
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    // Checked after the surface and handle are released, so a failed render frees the same things
    // as a good one.
    if (!ok) return std::nullopt;
    return thumb;
}

// Mean absolute difference per colour channel, 0 (equal) to 255.
double mean_difference(const Thumb& a, const Thumb& b) {
    // Both thumbs must have the same, non-zero number of pixels: the size of the first one bounds
    // the index into both and is also the divisor.
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16}) {
            // Shifts 0, 8 and 16 pick blue, green and red from the native-endian word; alpha is
            // left out.
            int ca = static_cast<int>((a.pixels[i] >> shift) & 0xFF);
            int cb = static_cast<int>((b.pixels[i] >> shift) & 0xFF);
            sum += std::abs(ca - cb);
        }
    return sum / (static_cast<double>(a.pixels.size()) * 3);
}

// What an illustration may contain: plain shapes, gradients and paint
// attributes. No text, no images, no links, no styles (CSS can fetch), no
// event attributes, no entities; a paint reference only to an id in the file.
std::vector<std::string> self_containment_faults(const std::string& svg) {
    // These are lists of what is allowed, so a name nobody thought of is reported instead of
    // slipping through. A drawing that uses a new element or attribute needs it added here. Names
    // are compared with case.
    static const std::set<std::string> kElements = {"svg",  "defs",    "linearGradient", "radialGradient", "stop",
                                                    "rect", "circle",  "ellipse",        "path",           "g",
                                                    "polygon"};
    static const std::set<std::string> kAttributes = {
        "xmlns", "viewBox", "width", "height", "id",   "x1", "y1", "x2", "y2", "offset", "stop-color",
        "d",     "fill",    "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap",
        "stroke-opacity", "cx", "cy", "r", "rx", "ry", "x", "y"};
    std::vector<std::string> faults;
    // A closing tag does not match, because a slash cannot start the name. Comments, declarations
    // and doctypes do match, with names such as "?xml", and are reported as unknown elements.
    static const std::regex element(R"(<\s*([^\s/>]+))");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        if (!kElements.count(name)) faults.push_back("element " + name);
    }
    // The name runs up to the equals sign and keeps its prefix, so "xlink:href" is looked up whole
    // and reported.
    static const std::regex attribute(R"#(\s([^\s=<>"]+)\s*=\s*")#");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), attribute); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        if (!kAttributes.count(name)) faults.push_back("attribute " + name);
    }
    // The attribute list admits xmlns by name, so its value is checked separately here.
    static const std::regex xmlns(R"#(xmlns="([^"]*)")#");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), xmlns); it != std::sregex_iterator(); ++it)
        if ((*it)[1] != "http://www.w3.org/2000/svg") faults.push_back("namespace " + std::string((*it)[1]));
    // The whole target must be a hash and a plain name: "#sky" passes, while "a.svg#g" is reported
    // because it starts with a file.
    static const std::regex url(R"(url\(\s*([^)]*)\))");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), url); it != std::sregex_iterator(); ++it) {
        std::string target = (*it)[1];
        if (!std::regex_match(target, std::regex(R"(#[A-Za-z_][\w-]*)"))) faults.push_back("reference " + target);
    }
    // Every ampersand counts, even in a predefined entity, since an entity could expand to
    // something the patterns above never see.
    if (svg.find('&') != std::string::npos) faults.push_back("entity");
    return faults;
}

TEST(TravelArtwork, OneShippedSvgPerPhotoNameAndNothingElse) {
    std::set<std::string> expected;
    for (const char* name : kPhotoNames) {
        expected.insert(std::string(name) + ".svg");
        // Stops the test at the first missing file, before its contents are read.
        ASSERT_TRUE(fs::is_regular_file(shipped(name))) << shipped(name);
        // The build ships the committed drawing unchanged.
        EXPECT_EQ(read_file(shipped(name)),
                  read_file(fs::path(VESK_SOURCE_DIR) / "app/artwork/svg" / (std::string(name) + ".svg")))
            << name;
    }
    // Collects every directory entry, whatever its type or extension, so the set comparison fails
    // on a stray file as well as on a missing one.
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(VESK_APP_ARTWORK_DIR)) found.insert(entry.path().filename());
    EXPECT_EQ(found, expected);
}

TEST(TravelArtwork, EachIsSixteenByNineAndPaintsTheWholeFrame) {
    for (const char* name : kPhotoNames) {
        SCOPED_TRACE(name);
        std::string svg = read_file(shipped(name));
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
        ASSERT_NE(handle, nullptr) << (error != nullptr ? error->message : "");
        gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox, &viewbox);
        // The dimensions were copied into local variables, so the handle can go now; a failing
        // assertion below returns early and would otherwise leak it.
        g_object_unref(handle);
        ASSERT_TRUE(has_viewbox);
        // Cross-multiplying compares the ratio without a division: 1600 by 900 gives 14400 on both
        // sides.
        EXPECT_DOUBLE_EQ(viewbox.width * 9, viewbox.height * 16);
        ASSERT_TRUE(has_width && has_height);
        EXPECT_DOUBLE_EQ(width.length * 9, height.length * 16);

        auto thumb = render(svg, kThumbWidth, kThumbHeight);
        ASSERT_TRUE(thumb);
        std::set<std::uint32_t> colours;
        std::size_t transparent = 0;
        for (std::uint32_t p : thumb->pixels) {
            // The top byte is alpha, so a pixel that is only partly covered counts as transparent
            // too. The colour set drops alpha and compares colour channels alone.
            if ((p >> 24) != 0xFF) ++transparent;
            colours.insert(p & 0xFFFFFF);
        }
        EXPECT_EQ(transparent, 0u) << "the picture leaves part of its frame uncovered";
        EXPECT_GE(colours.size(), 64u) << "the picture is nearly flat";
    }
}

// Two pictures count as near-identical when their colours differ on average
// by less than 12 of 255 per channel: well below what one palette swap
// makes, well above antialiasing noise.
TEST(TravelArtwork, NoTwoAreNearIdentical) {
    constexpr double kThreshold = 12.0;
    std::vector<Thumb> thumbs;
    for (const char* name : kPhotoNames) {
        auto thumb = render(read_file(shipped(name)), kThumbWidth, kThumbHeight);
        // Returning here also keeps thumbs and kPhotoNames in step, which the failure message
        // below needs to name the right pair.
        ASSERT_TRUE(thumb) << name;
        thumbs.push_back(*thumb);
    }
    // Starting j after i visits each pair once and never compares a picture with itself, which
    // would give 0.
    for (std::size_t i = 0; i < thumbs.size(); ++i)
        for (std::size_t j = i + 1; j < thumbs.size(); ++j)
            EXPECT_GT(mean_difference(thumbs[i], thumbs[j]), kThreshold) << kPhotoNames[i] << " vs " << kPhotoNames[j];
}

TEST(TravelArtwork, ComparisonSeesASmallChange) {
    // The measure itself: a shifted landmark is a real difference, a copy none.
    const std::string a = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 9"><rect width="16" height="9" fill="#222"/><rect x="2" y="2" width="4" height="5" fill="#eee"/></svg>)";
    const std::string b = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 9"><rect width="16" height="9" fill="#222"/><rect x="10" y="2" width="4" height="5" fill="#eee"/></svg>)";
    auto ta = render(a, kThumbWidth, kThumbHeight);
    auto tb = render(b, kThumbWidth, kThumbHeight);
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(mean_difference(*ta, *ta), 0.0);
    // The light rectangle covers 40 by 50 pixels and moves clear of its old place, so 4000 of
    // 14400 pixels change by 204 per channel, a mean of about 56.7.
    EXPECT_GT(mean_difference(*ta, *tb), 12.0);
}

TEST(TravelArtwork, HoldNoTextImageReferenceOrScript) {
    for (const char* name : kPhotoNames) {
        std::vector<std::string> faults = self_containment_faults(read_file(shipped(name)));
        // Only the first fault is printed; the conditional avoids calling front() on an empty
        // list, as the message is evaluated on its own.
        EXPECT_TRUE(faults.empty()) << name << ": " << (faults.empty() ? "" : faults.front());
    }
}

TEST(TravelArtwork, SelfContainmentCheckRefusesWhatMustNotShip) {
    // This opening has no fault itself, as the last check of the test confirms, so any fault found
    // comes from the body added to it.
    const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 9">)";
    // Some cases can be caught by one check alone: onclick by the attribute list, the external
    // paint by the reference pattern, the foreign namespace by the xmlns value and "&red;" by the
    // ampersand search. Dropping a check thus fails its case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", "<text x=\"1\" y=\"5\">Paris</text>"},
        {"embedded image", "<image href=\"data:image/png;base64,AAAA\" width=\"16\" height=\"9\"/>"},
        {"linked image", "<image xlink:href=\"http://example.com/p.jpg\"/>"},
        {"external paint", "<rect width=\"16\" height=\"9\" fill=\"url(http://example.com/a.svg#g)\"/>"},
        {"script", "<script>fetch('x')</script>"},
        {"event attribute", "<rect width=\"16\" height=\"9\" onclick=\"go()\"/>"},
        {"style sheet", "<style>@import url(x.css);</style>"},
        {"inline style", "<rect width=\"16\" height=\"9\" style=\"fill:url(x.svg#a)\"/>"},
        {"use of another file", "<use href=\"other.svg#a\"/>"},
        {"foreign namespace", "<rect xmlns=\"http://www.w3.org/1999/xhtml\" width=\"1\" height=\"1\"/>"},
        {"entity", "<rect width=\"16\" height=\"9\" fill=\"&red;\"/>"},
    };
    for (const auto& [name, body] : cases)
        EXPECT_FALSE(self_containment_faults(head + body + "</svg>").empty()) << name;
    // The counterpart to the refusals: a local paint reference must pass, or a check that refused
    // everything would satisfy the loop above.
    EXPECT_TRUE(self_containment_faults(head + "<rect width=\"16\" height=\"9\" fill=\"url(#sky)\"/></svg>").empty());
}

}  // namespace
