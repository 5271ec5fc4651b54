/*
 * Draws SVG documents as a GdkPaintable and decides what a GtkPicture shows for given image
 * content. load_image_content tries a vector asset first, then a tinted texture when a colour
 * applies, then the plain image. One Refusal travels through those attempts: a helper that fails
 * notes its reason there and returns null or false, and the reason reaches the log if nothing
 * could be shown. VeskSvgPaintable::load parses and measures a document before it creates the
 * paintable; GTK then calls svg_snapshot and the size functions, which read the SvgData kept with
 * the instance. rasterize_svg is a separate path from SVG bytes to a GdkPixbuf, with no paintable
 * involved.
 */
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

#include <adwaita.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "../lib/toolkit_state.h"
#include "svg_references.h"
#include "vesk/core/image/images.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/image_format.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::vector";
constexpr const char* kRenderTarget = "vesk_toolkit_gtk::vector::imp";
// The target of the image lookups' own records (shell/image_assets.cpp).
constexpr const char* kImageTarget = "vesk_toolkit_gtk";
// Beyond this a side, a raster is no icon or picture anyone asks for.
constexpr double kMaxRasterSide = 8192;

// The C++ state of one paintable, living in GObject's private instance memory: svg_instance_init
// constructs it, svg_finalize destroys it, and load fills it in between.
struct SvgData {
    // Kept exactly as given to load, because paintable_has_path compares it as text.
    std::string path;
    // Owned once load has stored it. Null until then, which svg_snapshot treats as nothing to
    // draw.
    RsvgHandle* handle = nullptr;
    // The size after any fitting, in pixels and possibly fractional. load stores finite, positive
    // values here, and svg_snapshot divides by them.
    double width = 0;
    double height = 0;
    // Empty means the document keeps its own colours.
    std::optional<vesk_core::Color> recolour;
    // librsvg refused to render the document (its limits on referenced
    // elements, say): it would refuse on every frame again, after seconds
    // of work each time, so it is neither rendered nor warned about again.
    bool render_failed = false;
    ~SvgData() {
        if (handle) g_object_unref(handle);
    }
};

struct SvgObject {
    GObject parent;
};
struct SvgObjectClass {
    GObjectClass parent_class;
};

// Holds two different values in turn: svg_type stores what g_type_add_instance_private returns,
// and svg_class_init lets GLib replace that with the real offset. data_of gives a valid address
// only after the second step.
gint private_offset = 0;
GObjectClass* parent_class = nullptr;

// Does not check the type, so the object must be an instance of svg_type(). The public functions
// ask VeskSvgPaintable::is first.
SvgData& data_of(gpointer object) { return *static_cast<SvgData*>(G_STRUCT_MEMBER_P(object, private_offset)); }

void svg_finalize(GObject* object) {
    // GObject frees the memory but knows nothing of C++ members, so the destructor is called by
    // hand, before the parent's finalize.
    data_of(object).~SvgData();
    parent_class->finalize(object);
}

void svg_class_init(gpointer klass, gpointer) {
    parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    // Has to happen before the first instance exists, since svg_instance_init already uses the
    // offset.
    g_type_class_adjust_private_offset(klass, &private_offset);
    G_OBJECT_CLASS(klass)->finalize = svg_finalize;
}

// Constructs SvgData in place: zeroed memory from GObject is not a live std::string or
// std::optional, and load later assigns to these members.
void svg_instance_init(GTypeInstance* instance, gpointer) { new (G_STRUCT_MEMBER_P(instance, private_offset)) SvgData(); }

// Rounds up so a fractional document is not cut off: 23.2 becomes 24, and 0.4 becomes 1 instead of
// the 0 that GDK reads as no intrinsic size. A value too large for int saturates.
int rounded_up(double value) { return vesk_process::saturating_cast<int>(std::ceil(value)); }

// Draws the document stretched to the requested size. When recoloured, the drawing is recorded
// between a colour matrix push and its pop.
void svg_snapshot(GdkPaintable* paintable, GdkSnapshot* gdk_snapshot, double width, double height) {
    SvgData& data = data_of(paintable);
    // Written as !(x > 0) so that NaN is turned away along with zero and negative sizes.
    if (data.handle == nullptr || data.render_failed || !(width > 0) || !(height > 0)) return;
    GtkSnapshot* snapshot = GTK_SNAPSHOT(gdk_snapshot);
    const bool recoloured = data.recolour.has_value();
    if (recoloured) {
        const vesk_core::Color& c = *data.recolour;
        graphene_matrix_t matrix;
        // The matrix drops the drawn red, green and blue and keeps alpha times c.a; the offset
        // then supplies the new colour. With c = (1, 0, 0, 0.5), a pixel of alpha 0.8 becomes red
        // with alpha 0.4, whatever its colour was.
        const float alpha_only[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<float>(c.a)};
        graphene_matrix_init_from_float(&matrix, alpha_only);
        graphene_vec4_t offset;
        graphene_vec4_init(&offset, static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 0);
        gtk_snapshot_push_color_matrix(snapshot, &matrix, &offset);
    }
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    // The two axes scale separately while the viewport keeps the stored size. A 24 x 24 document
    // asked for at 48 x 12 is drawn into a 24 x 24 viewport under scales of 2 and 0.5.
    cairo_scale(cr, width / data.width, height / data.height);
    const RsvgRectangle viewport{0, 0, data.width, data.height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(data.handle, cr, &viewport, &error)) {
        data.render_failed = true;
        VESK_WARN(kRenderTarget, "SVG render failed: {}", error ? error->message : "");
        g_clear_error(&error);
    }
    // Reached after a failed render too: the context must be released and the pushed matrix
    // popped, or the snapshot would be left unbalanced.
    cairo_destroy(cr);
    if (recoloured) gtk_snapshot_pop(snapshot);
}

// Promises a fixed size but not fixed contents: load sets the size once, while set_recolour may
// change the look later.
GdkPaintableFlags svg_flags(GdkPaintable*) { return GDK_PAINTABLE_STATIC_SIZE; }
int svg_intrinsic_width(GdkPaintable* paintable) { return rounded_up(data_of(paintable).width); }
int svg_intrinsic_height(GdkPaintable* paintable) { return rounded_up(data_of(paintable).height); }
// Uses the unrounded size, so 10.5 x 21 gives exactly 0.5 where the rounded width of 11 would not.
// The 1.0 covers an instance whose size is still zero.
double svg_aspect_ratio(GdkPaintable* paintable) {
    const SvgData& data = data_of(paintable);
    return data.height > 0 ? data.width / data.height : 1.0;
}

void svg_paintable_init(gpointer iface, gpointer) {
    auto* paintable = static_cast<GdkPaintableInterface*>(iface);
    paintable->snapshot = svg_snapshot;
    paintable->get_flags = svg_flags;
    paintable->get_intrinsic_width = svg_intrinsic_width;
    paintable->get_intrinsic_height = svg_intrinsic_height;
    paintable->get_intrinsic_aspect_ratio = svg_aspect_ratio;
}

// Registers the type on the first call and returns the same GType afterwards; the function-local
// static makes this happen once, as GLib does not accept the same type name twice.
GType svg_type() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, "VeskSvgPaintable", sizeof(SvgObjectClass), svg_class_init, sizeof(SvgObject),
            svg_instance_init, GTypeFlags(0));
        // Private data and the interface are added before the type is returned, and so before
        // g_object_new can initialise the class or create an instance.
        private_offset = g_type_add_instance_private(registered, sizeof(SvgData));
        const GInterfaceInfo paintable{svg_paintable_init, nullptr, nullptr};
        g_type_add_interface_static(registered, GDK_TYPE_PAINTABLE, &paintable);
        return registered;
    }();
    return type;
}

// The document's size in pixels, else its view box; (0, 0) when neither.
std::pair<double, double> document_size(RsvgHandle* handle) {
    double width = 0, height = 0;
    // Fails for sizes in percent, among others. A document with width and height of 100% and a
    // view box of 0 0 24 24 thus measures 24 x 24. A zero height passes here and is caught by
    // usable_size.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0) return {width, height};
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    if (has_viewbox) return {viewbox.width, viewbox.height};
    return {0, 0};
}

// Keeps later divisions by the width, the height or the longer side finite. NaN, infinity, zero
// and negative sizes all fail.
bool usable_size(std::pair<double, double> size) {
    return std::isfinite(size.first) && std::isfinite(size.second) && size.first > 0 && size.second > 0;
}

// Rounds to the nearest byte: 0.5 becomes 127.5 and then 128. NaN is replaced by 0 first, since
// neither the clamp nor the rounding gives it a useful value.
std::uint8_t colour_byte(double channel) {
    const double clamped = std::isnan(channel) ? 0 : std::clamp(channel, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0));
}

// --- Picture content -------------------------------------------------------------

// Why content showed nothing: the first refusal met on the way, and the
// asset file it came from, when a file was found.
struct Refusal {
    std::string reason;
    std::optional<fs::path> file;
    // Later notes are ignored, so a failed fallback cannot hide why the first choice failed. An
    // empty text does not count as a reason, and a later note may still replace it.
    void note(std::string text, std::optional<fs::path> at = std::nullopt) {
        if (!reason.empty()) return;
        reason = std::move(text);
        file = std::move(at);
    }
};

// A loader's message without the line end some of them carry.
std::string error_text(const GError* error) {
    // A null error, a null message and an empty message all give the same stand-by text.
    std::string text = error && error->message && *error->message ? error->message : "no reason given";
    while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
    return text;
}

// Returns a reference of the caller's own, so the texture outlives the removal of its registry
// entry. An unknown id and an entry without a texture are refused alike.
GdkTexture* registered_texture(std::uint64_t id, Refusal& refusal) {
    auto images = detail::toolkit_state().images.borrow();
    auto entry = images->find(id);
    if (entry == images->end() || entry->second.texture == nullptr) {
        refusal.note(fmt::format("image {} is no decoded image (released, or never decoded)", id));
        return nullptr;
    }
    return GDK_TEXTURE(g_object_ref(entry->second.texture));
}

// Image data as a texture, refused (and noted, as coming from `from` when
// it came from somewhere) when it does not decode or declares too much.
GdkTexture* texture_from_data(GBytes* data, Refusal& refusal, const std::optional<fs::path>& from = std::nullopt) {
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size));
    // A few bytes may declare gigabytes of pixels: beyond the largest raster
    // the core renders itself, none are made.
    if (declares_too_many_pixels({bytes, size})) {
        refusal.note(fmt::format("{} bytes of image data declare more than {} pixels", size,
                                 vesk_core::kMaxRasterPixels),
                     from);
        return nullptr;
    }
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
    if (texture == nullptr) {
        refusal.note(fmt::format("{} bytes of image data do not decode: {}", size, error_text(error)), from);
        g_clear_error(&error);
    }
    return texture;
}

GdkTexture* texture_from_bytes(const std::string& bytes, Refusal& refusal) {
    // g_bytes_new copies, so the texture does not depend on the lifetime of the string.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GdkTexture* texture = texture_from_data(data, refusal);
    g_bytes_unref(data);
    return texture;
}

// An image the application bundles under "/vesk/images/": decoded from its
// bytes like any other image data, since GDK's own resource loader ends the
// program on a resource that is no picture. None when no bundle has it.
GdkTexture* texture_from_resource(const std::string& name, Refusal& refusal) {
    const std::string resource = "/vesk/images/" + name;
    GBytes* data = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // Notes nothing, unlike a resource that exists but does not decode. With no file in the
    // refusal, load_image_content can report the name as missing.
    if (data == nullptr) return nullptr;
    GdkTexture* texture = texture_from_data(data, refusal, fs::path(resource));
    g_bytes_unref(data);
    return texture;
}

// Leaves the caller's reference to the pixbuf alone and returns a new texture. The macros silence
// the deprecation warning for this one call.
GdkTexture* texture_of_pixbuf(GdkPixbuf* pixbuf) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return texture;
}

// Takes the texture; answers a new recoloured one.
GdkTexture* recoloured(GdkTexture* texture, const vesk_core::Color& color) {
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    // Four bytes a pixel, computed in gsize so large images do not overflow int.
    // gdk_texture_download writes Cairo's ARGB32 layout, which is B, G, R, A in memory on
    // little-endian machines; recolour_premultiplied and the memory format below count on that
    // order.
    const gsize stride = static_cast<gsize>(width) * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<gsize>(height));
    gdk_texture_download(texture, pixels.data(), stride);
    // Gives up the reference passed in; the pixels are already copied out. Callers must not use
    // their texture afterwards.
    g_object_unref(texture);
    recolour_premultiplied(pixels, color);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* out = gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
    g_bytes_unref(bytes);
    return out;
}

// A raster asset file whose header declares more pixels than a raster may
// have is refused before its loader makes room for them: a few hundred
// bytes of JPEG may declare gigabytes, which libjpeg fills in.
bool refuse_oversized(const fs::path& file, Refusal& refusal) {
    // An SVG among them decodes the rasters its data: URLs hold.
    auto why = detail::image_file_refusal(file);
    if (!why) return false;
    refusal.note(std::move(*why), file);
    return true;
}

// Untinted content as it is: bytes and registered images as textures, a
// name as a raster asset file or a bundled resource.
bool show_plain(GtkPicture* picture, const vesk_core::ImageContent& source, Refusal& refusal) {
    GdkTexture* texture = nullptr;
    if (const auto* name = std::get_if<std::string>(&source.value)) {
        // Leaves without a note, so an empty name shows nothing and logs nothing.
        if (name->empty()) return false;
        if (const auto file = resolve_image_asset(*name); file && !refuse_oversized(*file, refusal)) {
            GError* error = nullptr;
            texture = gdk_texture_new_from_filename(file->c_str(), &error);
            if (texture == nullptr) {
                refusal.note(error_text(error), *file);
                g_clear_error(&error);
            }
        }
        // Also reached when an asset file was found but refused or failed to load: a bundled
        // resource of the same name may still stand in for it.
        if (texture == nullptr) texture = texture_from_resource(*name, refusal);
    } else if (const auto* data = std::get_if<std::shared_ptr<const std::string>>(&source.value)) {
        if (*data && !(*data)->empty()) texture = texture_from_bytes(**data, refusal);
        else refusal.note("the image data is empty");
    } else if (const auto* id = std::get_if<std::uint64_t>(&source.value)) {
        texture = registered_texture(*id, refusal);
    }
    // The picture keeps whatever it showed before.
    if (texture == nullptr) return false;
    gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture));
    // The picture holds its own reference by now, so the one from loading is dropped.
    g_object_unref(texture);
    return true;
}

// Returns a new texture in the tint colour, or null. On null load_image_content goes on to
// show_plain, so an image that cannot be tinted may still appear untinted.
GdkTexture* tinted_texture(const vesk_core::ImageContent& source, const vesk_core::Color& tint, Refusal& refusal) {
    if (const auto* data = std::get_if<std::shared_ptr<const std::string>>(&source.value)) {
        // No note is needed here, as show_plain runs next and records that the data is empty.
        if (!*data || (*data)->empty()) return nullptr;
        GdkTexture* texture = texture_from_bytes(**data, refusal);
        return texture ? recoloured(texture, tint) : nullptr;
    }
    if (const auto* id = std::get_if<std::uint64_t>(&source.value)) {
        GdkTexture* texture = registered_texture(*id, refusal);
        return texture ? recoloured(texture, tint) : nullptr;
    }
    const auto* name = std::get_if<std::string>(&source.value);
    if (name == nullptr || name->empty()) return nullptr;
    if (const auto file = resolve_image_asset(*name); file && !refuse_oversized(*file, refusal)) {
        GError* error = nullptr;
        if (GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file->c_str(), &error)) {
            // Both branches yield a separate reference, so `loaded` can be released right after.
            // The FALSE means no colour is turned transparent: an image without alpha becomes
            // fully opaque.
            GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(loaded) ? GDK_PIXBUF(g_object_ref(loaded))
                                                                  : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
            g_object_unref(loaded);
            if (pixbuf != nullptr) {
                // Truncates where colour_byte rounds: 0.5 gives 127 here and 128 there.
                const auto byte = [](double v) {
                    return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::trunc(std::clamp(v * 255, 0.0, 255.0)));
                };
                tint_pixbuf(pixbuf, byte(tint.r), byte(tint.g), byte(tint.b));
                GdkTexture* texture = texture_of_pixbuf(pixbuf);
                g_object_unref(pixbuf);
                return texture;
            }
        } else {
            refusal.note(error_text(error), *file);
            g_clear_error(&error);
        }
    }
    // The fallback when no file was found, or when the file was refused or could not be loaded.
    GdkTexture* texture = texture_from_resource(*name, refusal);
    return texture ? recoloured(texture, tint) : nullptr;
}

}  // namespace

// Returns a new reference owned by the caller, or null. With `fit`, the longer side becomes `size`
// and the proportions stay; without it, `size` is ignored. Most failures go to `refusal` when it
// is given, so that the caller can log them with its own context.
GdkPaintable* VeskSvgPaintable::load(const fs::path& path, std::optional<vesk_core::Color> recolour, bool fit,
                                     double size, std::string* refusal) {
    const std::string& text = path.native();
    // Said, when asked: the caller logs a file it found and could not show
    // with this reason, and a program started from a folder named in
    // another codeset meets this refusal for every picture it has.
    if (text.find('\0') != std::string::npos) {
        // librsvg receives a C string, which would end at the NUL and name a different file.
        if (refusal) *refusal = "its path holds a NUL byte";
        return nullptr;
    }
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        if (refusal) *refusal = "its path is not valid UTF-8";
        return nullptr;
    }
    // Null without a reason, since the fault lies in the arguments and not in the document. Tested
    // before any file is read.
    if (fit && !(std::isfinite(size) && size > 0)) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(text.c_str(), &error);
    if (handle == nullptr) {
        if (refusal) *refusal = fmt::format("librsvg refuses it: {}", error_text(error));
        else VESK_WARN(kTarget, "SVG load failed for {}: {}", text, error_text(error));
        g_clear_error(&error);
        return nullptr;
    }
    // librsvg decodes the rasters the document refers to when it first
    // draws it, each at the size its header declares.
    if (const auto refused = detail::svg_reference_refusal(path)) {
        if (refusal) *refusal = *refused;
        else VESK_WARN(kTarget, "SVG load failed for {}: {}", text, *refused);
        // Until the paintable takes the handle over, each early return has to release it.
        g_object_unref(handle);
        return nullptr;
    }
    const auto [width, height] = document_size(handle);
    if (!usable_size({width, height})) {
        if (refusal) *refusal = "the document has neither a size nor a view box";
        g_object_unref(handle);
        return nullptr;
    }
    // For a 48 x 24 document and a size of 96, the factor is 2 and the result 96 x 48.
    const double factor = fit ? size / std::max(width, height) : 1.0;
    auto* object = static_cast<GObject*>(g_object_new(svg_type(), nullptr));
    SvgData& data = data_of(object);
    // Ownership moves to the paintable; ~SvgData releases the handle from here on.
    data.handle = handle;
    data.width = width * factor;
    data.height = height * factor;
    data.path = text;
    data.recolour = recolour;
    return GDK_PAINTABLE(object);
}

bool VeskSvgPaintable::is(GdkPaintable* paintable) {
    return paintable != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(paintable, svg_type());
}

void VeskSvgPaintable::set_recolour(GdkPaintable* paintable, std::optional<vesk_core::Color> recolour) {
    if (!is(paintable)) return;
    data_of(paintable).recolour = recolour;
    // Tells the widgets showing the paintable to draw it again. The document is not parsed anew,
    // as the colour is applied at snapshot time.
    gdk_paintable_invalidate_contents(paintable);
}

std::optional<vesk_core::Color> VeskSvgPaintable::recolour(GdkPaintable* paintable) {
    // A foreign paintable and an SVG without a recolour give the same empty answer; ask is() to
    // tell them apart.
    if (!is(paintable)) return std::nullopt;
    return data_of(paintable).recolour;
}

std::pair<double, double> VeskSvgPaintable::intrinsic_size(GdkPaintable* paintable) {
    if (!is(paintable)) return {0, 0};
    return {data_of(paintable).width, data_of(paintable).height};
}

// Compares spelling, not file identity: two different paths to one file do not match. The type
// test comes first because data_of relies on it.
bool paintable_has_path(GdkPaintable* paintable, const fs::path& path) {
    return VeskSvgPaintable::is(paintable) && data_of(paintable).path == path.native();
}

// Replaces the colour and keeps each pixel's alpha; color.a is not used. Channels are stored
// multiplied by alpha, so a channel of 200 at alpha 128 becomes (25600 + 127) / 255 = 100, and
// transparent pixels become zero. Adding 127 rounds to nearest.
void recolour_premultiplied(std::span<std::uint8_t> bgra, const vesk_core::Color& color) {
    const unsigned red = colour_byte(color.r), green = colour_byte(color.g), blue = colour_byte(color.b);
    // Bytes after the last whole pixel are left untouched.
    for (std::size_t at = 0; at + 4 <= bgra.size(); at += 4) {
        const unsigned alpha = bgra[at + 3];
        bgra[at] = static_cast<std::uint8_t>((blue * alpha + 127) / 255);
        bgra[at + 1] = static_cast<std::uint8_t>((green * alpha + 127) / 255);
        bgra[at + 2] = static_cast<std::uint8_t>((red * alpha + 127) / 255);
    }
}

void load_image_content(GtkPicture* picture, const vesk_core::ImageContent& source,
                        const std::optional<vesk_core::ThemeColor>& tint, bool symbolic) {
    if (picture == nullptr) return;
    std::optional<vesk_core::Color> effective;
    // An explicit tint wins over the default one for symbolic images. With neither, `effective`
    // stays empty and the image keeps its own colours.
    if (tint) effective = resolve_color(*tint);
    else if (symbolic) effective = default_tint();

    Refusal refusal;
    const auto* name = std::get_if<std::string>(&source.value);
    if (name && name->empty()) name = nullptr;
    if (name) {
        if (const auto svg = resolve_vector_asset(*name)) {
            GdkPaintable* shown = gtk_picture_get_paintable(picture);
            // The picture already shows this SVG, so changing its colour is enough, and the file
            // is neither read nor parsed again.
            if (paintable_has_path(shown, *svg)) {
                VeskSvgPaintable::set_recolour(shown, effective);
                return;
            }
            std::string why;
            if (GdkPaintable* paintable = VeskSvgPaintable::load(*svg, effective, false, 0, &why)) {
                gtk_picture_set_paintable(picture, paintable);
                g_object_unref(paintable);
                return;
            }
            // Not final: the same name may still resolve to a raster file or a resource below. The
            // reason is kept in case those fail as well.
            refusal.note(std::move(why), *svg);
        }
    }
    if (effective) {
        if (GdkTexture* texture = tinted_texture(source, *effective, refusal)) {
            gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture));
            g_object_unref(texture);
            return;
        }
    }
    // Repeats some of the tinted attempts after a failure, but the first refusal stays in place.
    if (show_plain(picture, source, refusal)) return;
    // What was found and refused says why; only a name that found no file
    // at all is missing.
    if (name && refusal.file) note_unreadable_image(*name, *refusal.file, refusal.reason);
    else if (name) note_missing_image(*name);
    else if (!refusal.reason.empty()) VESK_WARN(kImageTarget, "an image shows nothing: {}", refusal.reason);
}

// Returns a new pixbuf owned by the caller, with its longer side at `size` rounded to whole
// pixels, or null.
GdkPixbuf* rasterize_svg(std::span<const std::uint8_t> svg, double size) {
    if (!(size > 0) || !std::isfinite(size)) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
    if (handle == nullptr) {
        VESK_WARN(kTarget, "SVG decode failed: {}", error ? error->message : "");
        g_clear_error(&error);
        return nullptr;
    }
    // Without a file, librsvg follows only the document's data: URLs.
    if (const auto refused = detail::svg_reference_refusal(svg)) {
        VESK_WARN(kTarget, "SVG not drawn: {}", *refused);
        g_object_unref(handle);
        return nullptr;
    }
    const auto [width, height] = document_size(handle);
    if (!usable_size({width, height})) {
        g_object_unref(handle);
        return nullptr;
    }
    const double factor = size / std::max(width, height);
    // The floor of 1 keeps very flat documents drawable: 1000 x 10 at size 16 gives a height of
    // 0.16, which rounds to 0 and is raised to 1.
    const double pixel_width = std::max(std::round(width * factor), 1.0);
    const double pixel_height = std::max(std::round(height * factor), 1.0);
    // Checked while the sides are still doubles, so the casts to int below stay in range and no
    // huge surface is requested.
    if (pixel_width > kMaxRasterSide || pixel_height > kMaxRasterSide) {
        g_object_unref(handle);
        return nullptr;
    }
    const int w = static_cast<int>(pixel_width), h = static_cast<int>(pixel_height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, pixel_width, pixel_height};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn) {
        VESK_WARN(kTarget, "SVG render failed: {}", error ? error->message : "");
        g_clear_error(&error);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Output rows are packed at four bytes a pixel, while input rows are stepped by Cairo's own
    // stride. The two need not be equal.
    const gsize row = static_cast<gsize>(w) * 4;
    // Must come from g_malloc, because g_bytes_new_take later frees it with g_free.
    auto* straight = static_cast<std::uint8_t*>(g_malloc(row * static_cast<gsize>(h)));
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<gsize>(y) * stride);
        std::uint8_t* out = straight + static_cast<gsize>(y) * row;
        for (int x = 0; x < w; ++x) {
            // Cairo stores a pixel as one native 32-bit number, so shifts find the channels on any
            // byte order. The output is written as R, G, B, A bytes, the order GdkPixbuf expects.
            const std::uint32_t argb = in[x];
            const unsigned a = argb >> 24;
            const unsigned channels[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
            // Undoes the multiplication by alpha, which GdkPixbuf does not use: a channel of 64 at
            // alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing
            // by zero, and the cap holds a channel larger than its alpha at 255.
            for (int k = 0; k < 3; ++k)
                out[4 * x + k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min((channels[k] * 255 + a / 2) / a, 255u));
            out[4 * x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    // Only now, since `pixels` points into the surface.
    cairo_surface_destroy(surface);
    // Takes over `straight` without copying. The pixbuf then holds its own reference to the bytes,
    // so the local one can go.
    GBytes* bytes = g_bytes_new_take(straight, row * static_cast<gsize>(h));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w, h, static_cast<int>(row));
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace vesk_toolkit_gtk
