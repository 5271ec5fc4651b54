/*
 * Turns draw items into a stream of equal-sized number records, with texts and geometry numbers
 * kept in two side lists. The encoder visits the items in order, and an item's gradient, stroke
 * style, text style and instance records come before the shape or text they belong to. No record
 * holds an index into the side lists, so their order is the sole link between a record and its
 * data. The free functions below it do the number, colour and SVG formatting, and hash a shape's
 * coordinates into one number.
 */
#include "vesk/spec/draw_commands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "vesk/process/numeric.h"

namespace vesk_spec {

namespace {

using vesk_core::Palette;

// Joins several lambdas into one visitor. An alternative that none of the lambdas accepts fails to
// compile, so a new shape or item kind shows every visit that must learn it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// FNV-1a over the bit patterns of doubles, low byte first by shifting, so the result does not
// depend on the machine's byte order. As bits are hashed and not values, 0.0 and -0.0 give
// different results.
class Fnv1a {
public:
    void add(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (bits >> (8 * i)) & 0xff;
            hash_ *= 0x100000001b3ull;
        }
    }
    // A double holds every integer below 2^53 exactly, so just the low 53 bits are kept. Zero
    // becomes 1, which leaves 0 free to mean that there is no fingerprint.
    double finish() const {
        const std::uint64_t low = hash_ & ((1ull << 53) - 1);
        return low == 0 ? 1.0 : static_cast<double>(low);
    }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Writes a value without an exponent, for numbers too large to be counted in millionths. For
// 12345678901.5 the digits are 123456789015 and the exponent is 10, so the point goes after digit
// 11.
void append_shortest_fixed(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest round-trip digits, then written out with zeros in place
    // of the exponent (1e300 is a one and 300 zeros).
    std::array<char, 64> buffer;
    // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308, so
    // the buffer cannot run out and the error code needs no check.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.') digits.push_back(ch);
    // The exponent comes with a sign and at least two digits. A plus is stepped over and a minus
    // is kept, so "e+10" is parsed from "10" and "e-07" from "-07".
    const int exponent = vesk_process::parse_integer<int>(sci.substr(e + 1 + (sci[e + 1] == '+'))).value_or(0);
    // The decimal point sits after digit number exponent + 1.
    const int point = exponent + 1;
    // A value below one: 2.5e-3 has digits 25 and point -2, which gives "0.", two zeros and then
    // 25.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // No digits are left for a fraction: 1e16 has the one digit 1 and point 17, so 16 zeros
        // follow it.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
}

// One encoding call: the stream being built and the palette it resolves
// against.
class Encoder {
public:
    // Reserves one record per item, which is a starting size and no limit, since gradients, styles
    // and instances add records. The palette is kept by reference and must outlive the encoder.
    Encoder(std::size_t items, const Palette& palette, GeometryForm form) : palette_(palette), form_(form) {
        stream_.commands.reserve(items * kRecordSlots);
    }

    // Moves the stream out, so this is the last call on an encoder.
    DrawCommandStream finish() { return std::move(stream_); }

    // A solid filled rectangle takes one record. A dashed stroke with a gradient takes three:
    // stroke style, gradient, shape. The style and paint calls therefore have to stay ahead of
    // shape_record.
    void item(const DrawItem& item) {
        std::visit(Overloaded{
                       [&](const Fill& fill) {
                           const std::uint32_t colour = paint(fill.paint);
                           shape_record(fill.shape, Stroking::No, 0.0, colour);
                       },
                       [&](const Stroke& stroke) {
                           stroke_style(stroke.style);
                           const std::uint32_t colour = paint(stroke.paint);
                           shape_record(stroke.shape, Stroking::Yes, stroke.style.width, colour);
                       },
                       [&](const Text& text) { this->text(text); },
                       [&](const Instanced& instanced) { this->instanced(instanced); },
                       [&](const Image& image) {
                           if (image.has_source != 0)
                               record(DrawOp::ImageSource, {image.source.x, image.source.y,
                                                            image.source.width, image.source.height});
                           record(DrawOp::Image,
                                  {image.dest.x, image.dest.y, image.dest.width, image.dest.height,
                                   static_cast<double>(image.image_id), image.opacity});
                       },
                       [&](const Clip& clip) { this->clip(clip.shape); },
                       [&](const Shadow& shadow) {
                           // A shadow without a colour still takes a record, with every operand
                           // zero, where an opaque colour would put a nonzero number in the last
                           // operand.
                           if (!shadow.color) {
                               record(DrawOp::Shadow, {});
                               return;
                           }
                           // The NaN test is needed because std::max(NaN, 0.0) returns its first
                           // argument, NaN. Negative blurs become 0.
                           const double blur = std::isnan(shadow.blur) ? 0.0 : std::max(shadow.blur, 0.0);
                           record(DrawOp::Shadow, {shadow.dx, shadow.dy, blur, 0, 0, 0, 0,
                                                   static_cast<double>(resolve(*shadow.color))});
                       },
                       [&](const Blend& blend) {
                           record(DrawOp::BlendMode, {static_cast<double>(blend.mode)});
                       },
                       [&](const Save&) { record(DrawOp::Save, {}); },
                       [&](const Restore&) { record(DrawOp::Restore, {}); },
                       [&](const Transform& t) {
                           record(DrawOp::Transform, {t.xx, t.yx, t.xy, t.yy, t.x0, t.y0});
                       },
                   },
                   item);
    }

private:
    enum class Stroking : bool { No, Yes };

    // Pads with zeros up to kRecordSlots, counting the op itself. The longest lists here have
    // eight operands; one longer than kRecordSlots - 1 would make the unsigned subtraction wrap
    // round to a huge size.
    void record(DrawOp op, std::initializer_list<double> operands) {
        auto& commands = stream_.commands;
        commands.push_back(static_cast<double>(op));
        commands.insert(commands.end(), operands.begin(), operands.end());
        commands.resize(commands.size() + (kRecordSlots - 1 - operands.size()), 0.0);
    }

    void push_text(std::string text) { stream_.texts.push_back(std::move(text)); }

    // Theme colours become concrete numbers here, so a stream stays tied to its palette and has to
    // be encoded again to follow another one.
    std::uint32_t resolve(const ThemeColor& colour) const {
        return pack_argb(vesk_core::resolve_theme_color(colour, palette_));
    }

    // Emits a gradient record when the paint is one; returns the colour the
    // shape record carries.
    std::uint32_t paint(const Paint& paint) {
        // Solid colours leave here. The ThemeColor lambda in the visit below does nothing and is
        // there because std::visit needs a case for each alternative.
        if (const auto* colour = std::get_if<ThemeColor>(&paint)) return resolve(*colour);
        std::visit(Overloaded{
                       [](const ThemeColor&) {},
                       [&](const LinearGradient& g) { gradient(g.stops, g.a, g.b, g.c, g.d, 0); },
                       [&](const RadialGradient& g) { gradient(g.stops, g.a, g.b, g.c, 0, 1); },
                       [&](const ConicGradient& g) { gradient(g.stops, g.a, g.b, g.c, 0, 2); },
                   },
                   paint);
        // With a gradient the shape record carries opaque white, whatever the stops are.
        return 0xffffffffu;
    }

    // The kind is 0 for linear, 1 for radial and 2 for conic. Linear gradients alone use the
    // fourth number; the others pass 0.
    void gradient(const std::vector<GradientStop>& stops, double a, double b, double c, double d,
                  int kind) {
        record(DrawOp::Gradient,
               {a, b, c, d, static_cast<double>(stops.size()), static_cast<double>(kind)});
        std::string text;
        text.reserve(stops.size() * 16);
        // Each stop is its offset, a comma and eight hex digits of ARGB, as in "0.5,ff0000ff" for
        // opaque blue halfway. The fixed width keeps the leading zeros of a transparent colour.
        for (const GradientStop& stop : stops) {
            if (!text.empty()) text.push_back(' ');
            text += vesk_process::format_shortest(stop.offset);
            fmt::format_to(std::back_inserter(text), ",{:08x}", resolve(stop.color));
        }
        push_text(std::move(text));
    }

    void stroke_style(const StrokeStyle& style) {
        // The dash offset is not compared, because without dashes it has nothing to shift. A style
        // that differs from the defaults in that field alone writes no record.
        if (style.cap == LineCap::Butt && style.join == LineJoin::Miter && style.dashes.empty() &&
            style.miter_limit == 10.0)
            return;  // the player's defaults
        // Numbers outside the known range are mapped to known ones: a cap of 7 is sent as 0 and a
        // join of 7 as 1.
        const auto cap_number = static_cast<std::uint8_t>(style.cap);
        const double cap = cap_number <= 2 ? cap_number : 0;
        const auto join_number = static_cast<std::uint8_t>(style.join);
        const double join = join_number == 0 ? 0 : join_number == 2 ? 2 : 1;
        record(DrawOp::StrokeStyle, {cap, join, style.miter_limit, style.dash_offset,
                                     static_cast<double>(style.dashes.size())});
        // The text is pushed even when there are no dashes, so that every stroke style record has
        // exactly one text. Dashes of 4.5 and 2.5 give "4.5 2.5".
        std::string text;
        for (double dash : style.dashes) {
            if (!text.empty()) text.push_back(' ');
            text += vesk_process::format_shortest(dash);
        }
        push_text(std::move(text));
    }

    // Every shape record has the stroke width as its seventh operand and the colour as its eighth;
    // the first six depend on the shape. Fills pass width 0.
    void shape_record(const Shape& shape, Stroking stroking, double width, std::uint32_t colour) {
        const bool stroke = stroking == Stroking::Yes;
        const auto c = static_cast<double>(colour);
        std::visit(Overloaded{
                       [&](const Rect& r) {
                           record(stroke ? DrawOp::StrokeRect : DrawOp::FillRect,
                                  {r.x, r.y, r.width, r.height, 0, 0, width, c});
                       },
                       [&](const RoundedRect& r) {
                           record(stroke ? DrawOp::StrokeRoundedRect : DrawOp::FillRoundedRect,
                                  {r.x, r.y, r.width, r.height, r.radius, 0, width, c});
                       },
                       [&](const Ellipse& e) {
                           record(stroke ? DrawOp::StrokeEllipse : DrawOp::FillEllipse,
                                  {e.x, e.y, e.width, e.height, 0, 0, width, c});
                       },
                       // Arcs and lines are always strokes; filled, width 0 shows nothing.
                       [&](const Arc& a) {
                           record(DrawOp::StrokeArc, {a.x, a.y, a.width, a.height, a.start, a.sweep, width, c});
                       },
                       [&](const Line& l) { record(DrawOp::StrokeLine, {l.x1, l.y1, l.x2, l.y2, 0, 0, width, c}); },
                       [&](const Points& p) {
                           const DrawOp op = stroke ? DrawOp::StrokePolygon : DrawOp::FillPolygon;
                           // In binary form the operands start with 0, 1 and the count of numbers
                           // appended, so a triangle gives 0, 1, 6. In text form they start with
                           // the fingerprint, which is never 0 here, and then 0, so the two forms
                           // can be told apart.
                           if (binary()) {
                               record(op, {0, 1, points_numbers(p.points), 0, 0, 0, width, c});
                               return;
                           }
                           record(op, {geometry_fingerprint(shape), 0, 0, 0, 0, 0, width, c});
                           push_text(svg_points_text(p.points));
                       },
                       [&](const Path& p) {
                           const DrawOp op = stroke ? DrawOp::StrokePath : DrawOp::FillPath;
                           // Any nonzero flag is sent as 1. The rule sits in the sixth operand
                           // here but in the fifth of a clip record, whose sixth is the clip kind.
                           const double even_odd = p.even_odd != 0 ? 1.0 : 0.0;
                           if (binary()) {
                               record(op, {0, 1, path_numbers(p.elements), 0, 0, even_odd, width, c});
                               return;
                           }
                           record(op, {geometry_fingerprint(shape), 0, 0, 0, 0, even_odd, width, c});
                           push_text(svg_path_data(p.elements));
                       },
                   },
                   shape);
    }

    void text(const Text& text) {
        // Written just for text that sets a slant, family or weight. A weight of 255 is sent as 0,
        // and others as hundreds: 3 gives 400 and 6 gives 700.
        if (text.italic != 0 || text.family || text.weight != 255) {
            const double weight = text.weight == 255 ? 0.0 : 100.0 * text.weight + 100.0;
            record(DrawOp::TextStyle, {weight, static_cast<double>(text.italic)});
            std::string family = text.family.value_or(std::string());
            // The separators of font lists would split the family name.
            std::replace_if(family.begin(), family.end(), [](char ch) { return ch == '\x1e' || ch == '\x1f'; },
                            ' ');
            // A missing family is pushed as an empty text, so the style record still has its own
            // entry ahead of the text that is drawn.
            push_text(std::move(family));
        }
        // Packs two choices into one number: align 2 with baseline 1 gives 9. They can be
        // separated again as long as the baseline stays below 4.
        const double anchor = static_cast<double>(text.align) * 4 + static_cast<double>(text.baseline);
        // The text's colour is already concrete and is packed without consulting the palette.
        record(DrawOp::Text, {text.x, text.y, 0, 0, text.size, anchor, 0, static_cast<double>(pack_argb(text.color))});
        push_text(text.text);
    }

    void instanced(const Instanced& item) {
        // Leaving before paint matters: a gradient or stroke style written for no instances would
        // stand in front of the next item's shape.
        if (item.offsets.empty()) return;
        const std::uint32_t colour = paint(item.paint);
        if (item.stroke) stroke_style(*item.stroke);
        record(DrawOp::InstanceCount, {static_cast<double>(item.offsets.size())});
        // Offsets go four to a record, and the last one is filled with zero pairs. Six offsets
        // give two records, the second with two real pairs; the count written before tells padding
        // from a real offset of 0, 0.
        for (std::size_t i = 0; i < item.offsets.size(); i += 4) {
            auto& commands = stream_.commands;
            // These nine numbers, the op and four pairs, bypass the padding in record, so they
            // must fill exactly kRecordSlots or every later record is out of step.
            commands.push_back(static_cast<double>(DrawOp::InstanceOffsets));
            for (std::size_t k = i; k < i + 4; ++k) {
                if (k < item.offsets.size()) {
                    commands.push_back(item.offsets[k].x);
                    commands.push_back(item.offsets[k].y);
                } else {
                    commands.push_back(0.0);
                    commands.push_back(0.0);
                }
            }
        }
        // The shape is written once, after the offsets, however many instances there are.
        if (item.stroke)
            shape_record(item.shape, Stroking::Yes, item.stroke->width, colour);
        else
            shape_record(item.shape, Stroking::No, 0.0, colour);
    }

    void clip(const Shape& shape) {
        const auto kind = [](ClipKind k) { return static_cast<double>(k); };
        std::visit(Overloaded{
                       [&](const Rect& r) {
                           record(DrawOp::Clip, {r.x, r.y, r.width, r.height, 0, kind(ClipKind::Rect)});
                       },
                       [&](const RoundedRect& r) {
                           record(DrawOp::Clip,
                                  {r.x, r.y, r.width, r.height, r.radius, kind(ClipKind::RoundedRect)});
                       },
                       [&](const Ellipse& e) {
                           record(DrawOp::Clip, {e.x, e.y, e.width, e.height, 0, kind(ClipKind::Ellipse)});
                       },
                       [&](const Arc& a) {
                           // An arc clips to its whole box; the start and sweep angles are
                           // dropped.
                           record(DrawOp::Clip, {a.x, a.y, a.width, a.height, 0, kind(ClipKind::Rect)});
                       },
                       [&](const Line& l) {
                           // A line clips to the box around its ends, in whichever direction it
                           // runs: from (10, 4) to (2, 9) gives x 2, y 4, width 8, height 5.
                           record(DrawOp::Clip, {std::min(l.x1, l.x2), std::min(l.y1, l.y2),
                                                 std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1), 0,
                                                 kind(ClipKind::Rect)});
                       },
                       [&](const Points& p) {
                           if (binary()) {
                               record(DrawOp::Clip, {0, 1, points_numbers(p.points), 0, 0, kind(ClipKind::Polygon)});
                               return;
                           }
                           record(DrawOp::Clip, {geometry_fingerprint(shape), 0, 0, 0, 0, kind(ClipKind::Polygon)});
                           push_text(svg_points_text(p.points));
                       },
                       [&](const Path& p) {
                           const double even_odd = p.even_odd != 0 ? 1.0 : 0.0;
                           if (binary()) {
                               record(DrawOp::Clip,
                                      {0, 1, path_numbers(p.elements), 0, even_odd, kind(ClipKind::Path)});
                               return;
                           }
                           record(DrawOp::Clip, {geometry_fingerprint(shape), 0, 0, 0, even_odd, kind(ClipKind::Path)});
                           push_text(svg_path_data(p.elements));
                       },
                   },
                   shape);
    }

    bool binary() const { return form_ == GeometryForm::Binary; }

    // Appends the points' numbers to the geometry; answers how many.
    double points_numbers(std::span<const Point> points) {
        // Coordinates are rounded as the text form rounds them, so both forms describe the same
        // shape. The count returned covers this call's numbers alone, not those of earlier shapes.
        std::vector<double>& out = stream_.geometry;
        const std::size_t before = out.size();
        out.reserve(before + points.size() * 2);
        for (const Point& p : points) {
            out.push_back(decimal_trimmed_value(p.x));
            out.push_back(decimal_trimmed_value(p.y));
        }
        return static_cast<double>(out.size() - before);
    }

    // Appends the elements as tags and numbers; answers how many numbers.
    double path_numbers(std::span<const PathElement> elements) {
        std::vector<double>& out = stream_.geometry;
        const std::size_t before = out.size();
        // Most elements are a tag and two numbers.
        out.reserve(before + elements.size() * 3);
        // The tag takes a place in the list and is counted too: a move, a line and a close give 3
        // + 3 + 1 = 7 numbers.
        const auto put = [&out](GeometryTag tag, std::initializer_list<double> numbers) {
            out.push_back(static_cast<double>(tag));
            for (double n : numbers) out.push_back(decimal_trimmed_value(n));
        };
        for (const PathElement& element : elements) {
            std::visit(Overloaded{
                           [&](const MoveTo& e) { put(GeometryTag::Move, {e.x, e.y}); },
                           [&](const LineTo& e) { put(GeometryTag::Line, {e.x, e.y}); },
                           [&](const QuadTo& e) { put(GeometryTag::Quad, {e.x1, e.y1, e.x, e.y}); },
                           [&](const CubicTo& e) { put(GeometryTag::Cubic, {e.x1, e.y1, e.x2, e.y2, e.x, e.y}); },
                           [&](const Close&) { put(GeometryTag::Close, {}); },
                       },
                       element);
        }
        return static_cast<double>(out.size() - before);
    }

    const Palette& palette_;
    GeometryForm form_;
    DrawCommandStream stream_;
};

}  // namespace

DrawCommandStream encode_draw_commands(std::span<const DrawItem> items) {
    return encode_draw_commands(items, vesk_core::theme_palette());
}

// Without a form argument the geometry goes out as text; binary has to be asked for.
DrawCommandStream encode_draw_commands(std::span<const DrawItem> items, const vesk_core::Palette& palette) {
    return encode_draw_commands(items, palette, GeometryForm::Text);
}

DrawCommandStream encode_draw_commands(std::span<const DrawItem> items, const vesk_core::Palette& palette,
                                       GeometryForm form) {
    Encoder encoder(items.size(), palette, form);
    for (const DrawItem& item : items) encoder.item(item);
    return encoder.finish();
}

// Rounds to six decimals: 0.1234567 scales to 123456.7, rounds to 123457 and gives 0.123457.
double decimal_trimmed_value(double value) {
    // format_decimal_trimmed writes units / 10^6 exactly; reading that back
    // gives the double nearest to it, which is what this correctly rounded
    // division gives too.
    const double scaled = std::round(value * 1'000'000.0);
    // Below 9e15, which is under 2^53, the rounded count of millionths is exact. Larger values,
    // from about 9e9 upwards, infinities and NaN come back unchanged.
    if (std::isnan(scaled) || std::abs(scaled) >= 9e15) return value;
    // Adding 0.0 turns -0.0 into 0.0, so -0.0000001 ends up as the plain 0 that the text form
    // writes.
    return scaled / 1'000'000.0 + 0.0;
}

// Channels are cut down to whole numbers, not rounded: 0.5 gives 127. NaN is caught first, since
// converting it to an integer is undefined; values beyond 0 to 1 are clamped.
std::uint32_t pack_argb(const Color& color) {
    const auto channel = [](double c) -> std::uint32_t {
        if (std::isnan(c)) return 0;
        if (c > 1.0) return 255;
        return static_cast<std::uint32_t>(std::max(c, 0.0) * 255.0);
    };
    return channel(color.a) << 24 | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}

void format_decimal_trimmed(std::string& out, double value) {
    const double scaled = std::round(value * 1'000'000.0);
    // The same limit as in decimal_trimmed_value, and the two must stay equal for the text and
    // binary forms to agree. It also keeps the cast to a 64-bit integer in range.
    if (std::isnan(scaled) || std::abs(scaled) >= 9e15) {
        append_shortest_fixed(out, value);
        return;
    }
    auto units = static_cast<std::int64_t>(scaled);
    // The sign is written on its own because the whole part of -0.5 is 0, which would lose it.
    if (units < 0) {
        out.push_back('-');
        units = -units;
    }
    fmt::format_to(std::back_inserter(out), "{}", units / 1'000'000);
    std::int64_t fraction = units % 1'000'000;
    // Whole numbers end here without a point. The loop below also relies on it, as a zero fraction
    // would never stop dividing evenly by ten.
    if (fraction == 0) return;
    int digits = 6;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    // Padding to the digits left keeps leading zeros: 0.05 has fraction 50000, trimmed to 5 with
    // two digits, which gives ".05".
    fmt::format_to(std::back_inserter(out), ".{:0{}}", fraction, digits);
}

// Points (0, 0) and (10, 5.5) give "0,0 10,5.5"; no points give an empty text.
std::string svg_points_text(std::span<const Point> points) {
    std::string out;
    out.reserve(points.size() * 12);
    for (const Point& p : points) {
        if (!out.empty()) out.push_back(' ');
        format_decimal_trimmed(out, p.x);
        out.push_back(',');
        format_decimal_trimmed(out, p.y);
    }
    return out;
}

// Uses the upper-case, absolute commands with spaces between all parts, as in "M 0 0 L 10 5.5 Z".
std::string svg_path_data(std::span<const PathElement> elements) {
    std::string out;
    out.reserve(elements.size() * 16);
    const auto command = [&out](char letter, std::initializer_list<double> numbers) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(letter);
        for (double n : numbers) {
            out.push_back(' ');
            format_decimal_trimmed(out, n);
        }
    };
    for (const PathElement& element : elements) {
        std::visit(Overloaded{
                       [&](const MoveTo& e) { command('M', {e.x, e.y}); },
                       [&](const LineTo& e) { command('L', {e.x, e.y}); },
                       [&](const QuadTo& e) { command('Q', {e.x1, e.y1, e.x, e.y}); },
                       [&](const CubicTo& e) { command('C', {e.x1, e.y1, e.x2, e.y2, e.x, e.y}); },
                       [&](const Close&) { command('Z', {}); },
                   },
                   element);
    }
    return out;
}

// Hashes the coordinates unrounded, so shapes that differ past the sixth decimal get different
// fingerprints though their texts may match. Different first numbers keep point lists and paths
// apart. Other shapes give 0.
double geometry_fingerprint(const Shape& shape) {
    Fnv1a hash;
    if (const auto* points = std::get_if<Points>(&shape)) {
        hash.add(11);
        for (const Point& p : points->points) {
            hash.add(p.x);
            hash.add(p.y);
        }
        return hash.finish();
    }
    const auto* path = std::get_if<Path>(&shape);
    if (path == nullptr) return 0.0;
    hash.add(15);
    hash.add(path->even_odd != 0 ? 1.0 : 0.0);
    for (const PathElement& element : path->elements) {
        // The element's place in the variant is hashed with its numbers, so a move and a line to
        // the same point differ. Reordering the variant's types changes the fingerprints.
        hash.add(static_cast<double>(element.index()));
        std::visit(Overloaded{
                       [&](const MoveTo& e) { hash.add(e.x), hash.add(e.y); },
                       [&](const LineTo& e) { hash.add(e.x), hash.add(e.y); },
                       [&](const QuadTo& e) {
                           for (double v : {e.x1, e.y1, e.x, e.y}) hash.add(v);
                       },
                       [&](const CubicTo& e) {
                           for (double v : {e.x1, e.y1, e.x2, e.y2, e.x, e.y}) hash.add(v);
                       },
                       [](const Close&) {},
                   },
                   element);
    }
    return hash.finish();
}

// Keeps the number, order and offsets of the stops and replaces each colour by a fixed one, so the
// result no longer depends on a palette.
std::vector<GradientStop> resolve_gradient_stops(std::span<const GradientStop> stops,
                                                 const vesk_core::Palette& palette) {
    std::vector<GradientStop> resolved;
    resolved.reserve(stops.size());
    for (const GradientStop& stop : stops)
        resolved.push_back({stop.offset, ThemeColor::fixed(vesk_core::resolve_theme_color(stop.color, palette))});
    return resolved;
}

}  // namespace vesk_spec
