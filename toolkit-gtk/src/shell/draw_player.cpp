#include "vesk/toolkit_gtk/shell/draw_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include "../lib/toolkit_state.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/capture_scale.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"
#include "vesk/toolkit_gtk/shell/draw_shadow.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::shell";
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kSlots = 9;

// Opcodes as the stream writes them.
enum Op : int {
    kFillRect = 0,
    kStrokeRect = 1,
    kFillRoundedRect = 2,
    kFillEllipse = 3,
    kStrokeEllipse = 4,
    kStrokeArc = 5,
    kStrokeLine = 6,
    kText = 7,
    kSave = 8,
    kRestore = 9,
    kTransform = 10,
    kFillPolygon = 11,
    kStrokePolygon = 12,
    kStrokeRoundedRect = 13,
    kGradient = 14,
    kFillPath = 15,
    kStrokePath = 16,
    kClip = 17,
    kStrokeStyle = 18,
    kFont = 19,
    kInstances = 20,
    kInstanceOffsets = 21,
    kImage = 22,
    kImageSource = 23,
    kShadow = 24,
    kBlendMode = 25,
};

int as_int(double v) { return vesk_process::saturating_cast<std::int32_t>(v); }
bool flag(double v) { return v > 0.5; }
// Clamps to [lo, hi]; NaN gives lo.
double clamp_or_low(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

// Whether cairo takes `m` as a transform: it checks that the determinant
// is finite and not 0, of the matrix given and of the context's matrix
// after it, and answers a matrix that fails by putting the context into an
// error state that ends the whole drawing.
bool cairo_takes_matrix(const cairo_matrix_t& m) {
    const double determinant = m.xx * m.yy - m.yx * m.xy;
    return std::isfinite(determinant) && determinant != 0;
}

// Whether `current` followed by `m` is one cairo takes.
bool transform_taken(const cairo_matrix_t& current, const cairo_matrix_t& m) {
    cairo_matrix_t product;
    cairo_matrix_multiply(&product, &m, &current);
    return cairo_takes_matrix(m) && cairo_takes_matrix(product);
}

bool transform_taken(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t current;
    cairo_get_matrix(cr, &current);
    return transform_taken(current, m);
}

// Whether an image's placement, its source of `sw` x `sh` pixels moved to
// the record's box at (s[1], s[2]) and scaled to its size, is one cairo
// takes after `current`; cairo refuses a move by a number that is not
// finite as well. Refused, the context would draw nothing more.
bool image_placement_taken(const cairo_matrix_t& current, const double* s, double sw, double sh) {
    cairo_matrix_t placed;
    cairo_matrix_init(&placed, s[3] / sw, 0, 0, s[4] / sh, s[1], s[2]);
    return std::isfinite(s[1]) && std::isfinite(s[2]) && transform_taken(current, placed);
}

bool is_drawing(int op) {
    return (op >= kFillRect && op <= kText) || op == kFillPolygon || op == kStrokePolygon ||
           op == kStrokeRoundedRect || op == kFillPath || op == kStrokePath || op == kImage;
}

bool is_stroke(int op) {
    return op == kStrokeRect || op == kStrokeEllipse || op == kStrokeArc || op == kStrokeLine ||
           op == kStrokePolygon || op == kStrokeRoundedRect || op == kStrokePath;
}

bool takes_side(int op) {
    return op == kText || op == kFillPolygon || op == kStrokePolygon || op == kFillPath || op == kStrokePath;
}

bool has_geometry(int op) {
    return op == kFillPolygon || op == kStrokePolygon || op == kFillPath || op == kStrokePath;
}

// Slot 2 of a path or polygon record (or clip) marks binary geometry.
bool binary_geometry(const double* s) { return flag(s[2]); }

std::uint32_t colour_of(double slot) {
    return static_cast<std::uint32_t>(clamp_or_low(slot, 0.0, 4294967295.0));
}

void set_source_argb(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

thread_local std::uint64_t t_gradient_stops_added = 0;

void add_stops(cairo_pattern_t* pattern, const std::vector<ParsedGradientStop>& stops) {
    t_gradient_stops_added += stops.size();
    for (const ParsedGradientStop& stop : stops) {
        const std::uint32_t c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
    }
}

// --- Side texts -------------------------------------------------------------------

// One UTF-8 sequence at `i` is Unicode White_Space: answers its length, or
// 0 when it is not.
std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && i + 1 < text.size() && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
    if (i + 2 >= text.size()) return 0;
    const unsigned c1 = byte(i + 1), c2 = byte(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Tokens of path data, split on any run of Unicode white space.
class PathTokens {
public:
    explicit PathTokens(std::string_view text) : text_(text) {}

    bool next(std::string_view& token) {
        while (pos_ < text_.size()) {
            const std::size_t ws = white_space_at(text_, pos_);
            if (ws == 0) break;
            pos_ += ws;
        }
        if (pos_ >= text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && white_space_at(text_, pos_) == 0) ++pos_;
        token = text_.substr(start, pos_ - start);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Grows a box over points; empty until the first point.
struct BoxBuilder {
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    void add(double x, double y) {
        if (!any) {
            x1 = x2 = x;
            y1 = y2 = y;
            any = true;
            return;
        }
        x1 = std::fmin(x1, x);
        y1 = std::fmin(y1, y);
        x2 = std::fmax(x2, x);
        y2 = std::fmax(y2, y);
    }
    PathBox box() const { return any ? PathBox{x1, y1, x2 - x1, y2 - y1} : PathBox{}; }
};

// --- Paths beyond cairo's reach ---------------------------------------------------------

// cairo turns each device coordinate into a 24.8 fixed-point number without
// a check, so one beyond about 8.4 million pixels wraps round: a rectangle
// 1e7 wide filled nothing, a line to 1e8 ended behind its start, a clip
// 1e30 wide clipped away everything drawn after it, and a shape far off
// could land in view. A path with a point past half that range is cut, in
// user space, to a window around what the clip leaves before cairo sees
// it; every other path reaches cairo as it came.
constexpr double kLargestPlaced = 4194304;
// Halvings of a curve that crosses the window, and pieces in all per
// path, before what is left is taken as a line between its ends.
constexpr int kCurveDepth = 110;
constexpr int kCurvePieces = 8192;

struct UserPoint {
    double x = 0, y = 0;
};

// The box a path is cut to.
struct Window {
    double x0, y0, x1, y1;
};

// User space to the target surface's pixels: the matrix, then the group
// target's device scale and offset.
class BackendMap {
public:
    explicit BackendMap(cairo_t* cr) {
        cairo_get_matrix(cr, &m_);
        cairo_surface_t* target = cairo_get_group_target(cr);
        cairo_surface_get_device_scale(target, &sx_, &sy_);
        cairo_surface_get_device_offset(target, &ox_, &oy_);
    }
    // Whether (x, y) lands within kLargestPlaced of the target's origin;
    // false for a number that is not finite.
    bool placed(double x, double y) const {
        cairo_matrix_transform_point(&m_, &x, &y);
        return std::fabs(x * sx_ + ox_) <= kLargestPlaced && std::fabs(y * sy_ + oy_) <= kLargestPlaced;
    }

    // The user-space box over the target's pixels within `reach` of its
    // origin; none when the matrix has no inverse.
    std::optional<Window> user_box(double reach) const {
        cairo_matrix_t inverse = m_;
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS || sx_ == 0 || sy_ == 0) return std::nullopt;
        BoxBuilder box;
        for (const auto& [bx, by] : {std::pair{-reach, -reach}, {reach, -reach}, {-reach, reach}, {reach, reach}}) {
            double x = (bx - ox_) / sx_, y = (by - oy_) / sy_;
            cairo_matrix_transform_point(&inverse, &x, &y);
            box.add(x, y);
        }
        return Window{box.x1, box.y1, box.x2, box.y2};
    }

private:
    cairo_matrix_t m_;
    double sx_ = 1, sy_ = 1, ox_ = 0, oy_ = 0;
};

// One vertex of a sub-path and the edge that reaches it: a line, or a
// cubic through two control points.
struct Vertex {
    Vertex(UserPoint end) : at(end) {}
    Vertex(UserPoint end, UserPoint control1, UserPoint control2) : at(end), curve(true), c1(control1), c2(control2) {}
    UserPoint at;
    bool curve = false;
    UserPoint c1, c2;
};

struct SubPath {
    std::vector<Vertex> vertices;
    bool closed = false;
};

// One side of the window: the points whose x (or y) is at least (or at
// most) `bound`.
struct HalfPlane {
    bool vertical;  // compares x
    bool above;     // keeps what is at least the bound
    double bound;
    double along(const UserPoint& p) const { return vertical ? p.x : p.y; }
    bool keeps(const UserPoint& p) const { return above ? along(p) >= bound : along(p) <= bound; }
    UserPoint crossing(const UserPoint& p, const UserPoint& q) const {
        const double t = (bound - along(p)) / (along(q) - along(p));
        if (vertical) return {bound, p.y + t * (q.y - p.y)};
        return {p.x + t * (q.x - p.x), bound};
    }
};

// Cuts a sub-path to one side, as Sutherland and Hodgman cut a polygon:
// what leaves the side is replaced by a line along its edge to where the
// path comes back, which adds no area on the kept side and, far outside
// what shows, no stroke that shows. Curves reach here only inside the
// window, so an edge that crosses is a line.
SubPath cut_to(const SubPath& path, const HalfPlane& side) {
    SubPath out;
    out.closed = path.closed;
    const std::vector<Vertex>& v = path.vertices;
    const std::size_t n = v.size();
    if (n == 0) return out;
    const auto edge = [&](const UserPoint& from, const Vertex& to) {
        const bool from_in = side.keeps(from), to_in = side.keeps(to.at);
        if (from_in && to_in) {
            out.vertices.push_back(to);
        } else if (from_in) {
            out.vertices.push_back({side.crossing(from, to.at)});
        } else if (to_in) {
            out.vertices.push_back({side.crossing(from, to.at)});
            out.vertices.push_back({to.at});
        }
    };
    if (path.closed) {
        // The closing line reaches the first vertex.
        edge(v[n - 1].at, Vertex{v[0].at});
        for (std::size_t i = 1; i < n; ++i) edge(v[i - 1].at, v[i]);
    } else {
        if (side.keeps(v[0].at)) out.vertices.push_back({v[0].at});
        for (std::size_t i = 1; i < n; ++i) edge(v[i - 1].at, v[i]);
    }
    return out;
}

// Appends the cubic from `p0` as curves inside the window and lines: a
// piece whose control points lie inside stays a curve, one wholly beyond a
// side of the window becomes the line between its ends (which is beyond
// it too), and one across an edge is halved until it is either.
void add_curve(std::vector<Vertex>& out, const Window& w, UserPoint p0, UserPoint c1, UserPoint c2, UserPoint p3,
               int depth, int& pieces) {
    const double x0 = std::fmin(std::fmin(p0.x, c1.x), std::fmin(c2.x, p3.x));
    const double x1 = std::fmax(std::fmax(p0.x, c1.x), std::fmax(c2.x, p3.x));
    const double y0 = std::fmin(std::fmin(p0.y, c1.y), std::fmin(c2.y, p3.y));
    const double y1 = std::fmax(std::fmax(p0.y, c1.y), std::fmax(c2.y, p3.y));
    if (x0 >= w.x0 && x1 <= w.x1 && y0 >= w.y0 && y1 <= w.y1) {
        out.push_back(Vertex(p3, c1, c2));
        return;
    }
    if (x1 < w.x0 || x0 > w.x1 || y1 < w.y0 || y0 > w.y1 || depth >= kCurveDepth || pieces >= kCurvePieces) {
        out.push_back({p3});
        return;
    }
    ++pieces;
    const auto mid = [](UserPoint a, UserPoint b) { return UserPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const UserPoint a = mid(p0, c1), b = mid(c1, c2), c = mid(c2, p3);
    const UserPoint ab = mid(a, b), bc = mid(b, c);
    const UserPoint m = mid(ab, bc);
    add_curve(out, w, p0, a, ab, m, depth + 1, pieces);
    add_curve(out, w, m, bc, c, p3, depth + 1, pieces);
}

// A path recorded in user space, appended to cairo as it came or, when it
// reaches beyond cairo's range, cut to the window first.
class ShapePath {
public:
    // Paths come one after another, thousands to a map tile: the elements'
    // room is handed from one to the next.
    ShapePath() : elements_(std::move(spare_elements())) { elements_.clear(); }
    ~ShapePath() {
        if (elements_.capacity() > spare_elements().capacity()) spare_elements() = std::move(elements_);
    }
    ShapePath(const ShapePath&) = delete;
    ShapePath& operator=(const ShapePath&) = delete;

    void move(double x, double y) { elements_.push_back({Kind::Move, {x, y}}); }
    void line(double x, double y) { elements_.push_back({Kind::Line, {x, y}}); }
    void curve(double x1, double y1, double x2, double y2, double x, double y) {
        elements_.push_back({Kind::Curve, {x1, y1, x2, y2, x, y}});
    }
    void close() { elements_.push_back({Kind::Close, {}}); }

    void append_to(cairo_t* cr, PathUse use) const {
        const std::optional<Window> window = needs_cut(cr) ? window_for(cr, use) : std::nullopt;
        if (!window) {
            append_as_given(cr);
            return;
        }
        for (const SubPath& sub : sub_paths(*window, use)) {
            SubPath cut = sub;
            for (const HalfPlane& side : {HalfPlane{true, true, window->x0}, HalfPlane{true, false, window->x1},
                                          HalfPlane{false, true, window->y0}, HalfPlane{false, false, window->y1}})
                cut = cut_to(cut, side);
            if (cut.vertices.empty()) continue;
            const std::vector<Vertex>& v = cut.vertices;
            cairo_move_to(cr, v[0].at.x, v[0].at.y);
            const auto to = [cr](const Vertex& p) {
                if (p.curve)
                    cairo_curve_to(cr, p.c1.x, p.c1.y, p.c2.x, p.c2.y, p.at.x, p.at.y);
                else
                    cairo_line_to(cr, p.at.x, p.at.y);
            };
            for (std::size_t i = 1; i < v.size(); ++i) to(v[i]);
            // The line that closes it reaches the first vertex.
            if (cut.closed) cairo_close_path(cr);
        }
    }

private:
    enum class Kind : std::uint8_t { Move, Line, Curve, Close };
    struct Element {
        Kind kind;
        double p[6];
    };

    static std::vector<Element>& spare_elements() {
        thread_local std::vector<Element> spare;
        return spare;
    }

    void append_as_given(cairo_t* cr) const {
        for (const Element& e : elements_) {
            switch (e.kind) {
                case Kind::Move: cairo_move_to(cr, e.p[0], e.p[1]); break;
                case Kind::Line: cairo_line_to(cr, e.p[0], e.p[1]); break;
                case Kind::Curve: cairo_curve_to(cr, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5]); break;
                case Kind::Close: cairo_close_path(cr); break;
            }
        }
    }

    // Whether a point lies beyond cairo's reach. A path with a number that
    // is not finite is left as it is: it has no place to be cut at.
    bool needs_cut(cairo_t* cr) const {
        const BackendMap map(cr);
        bool beyond = false;
        for (const Element& e : elements_) {
            const int numbers = e.kind == Kind::Curve ? 6 : e.kind == Kind::Close ? 0 : 2;
            for (int i = 0; i < numbers; i += 2) {
                if (!std::isfinite(e.p[i]) || !std::isfinite(e.p[i + 1])) return false;
                beyond = beyond || !map.placed(e.p[i], e.p[i + 1]);
            }
        }
        return beyond;
    }

    // The clip's extents, and for a stroke its reach beyond them, and a
    // pixel more; none when that window itself lies beyond cairo's reach
    // (a stroke millions of pixels wide). A surface without bounds (the
    // recording a shadow is drawn into) has a clip beyond reach: what shows
    // of it lies near its origin, and the path is cut to a quarter of the
    // range around it.
    static std::optional<Window> window_for(cairo_t* cr, PathUse use) {
        const BackendMap map(cr);
        const auto placed = [&map](const Window& w) {
            for (const auto& [x, y] : {std::pair{w.x0, w.y0}, {w.x1, w.y0}, {w.x0, w.y1}, {w.x1, w.y1}})
                if (!map.placed(x, y)) return false;
            return w.x0 < w.x1 && w.y0 < w.y1;
        };
        Window w{};
        cairo_clip_extents(cr, &w.x0, &w.y0, &w.x1, &w.y1);
        if (!placed(w)) {
            const std::optional<Window> near = map.user_box(kLargestPlaced / 4);
            return near && placed(*near) ? near : std::nullopt;
        }
        double ux = 1, uy = 0, vx = 0, vy = 1;
        cairo_device_to_user_distance(cr, &ux, &uy);
        cairo_device_to_user_distance(cr, &vx, &vy);
        double pad = std::fmax(std::hypot(ux, uy), std::hypot(vx, vy));
        if (use == PathUse::Stroke)
            pad += std::fabs(cairo_get_line_width(cr)) / 2 * std::fmax(cairo_get_miter_limit(cr), std::sqrt(2.0));
        w = {w.x0 - pad, w.y0 - pad, w.x1 + pad, w.y1 + pad};
        if (!placed(w)) return std::nullopt;
        return w;
    }

    // The sub-paths as cairo reads the elements (a line or curve with no
    // current point starts one, one after a close starts at the closed
    // one's start), the curves made lines wherever they leave the window.
    // What a fill encloses is closed.
    std::vector<SubPath> sub_paths(const Window& window, PathUse use) const {
        std::vector<SubPath> subs;
        // Where a close left the current point, when it did.
        bool closed_before = false;
        UserPoint restart;
        bool open = false;
        int pieces = 0;
        const auto start = [&](UserPoint at) {
            subs.push_back({{Vertex(at)}, use == PathUse::Fill});
            open = true;
        };
        for (const Element& e : elements_) {
            switch (e.kind) {
                case Kind::Move:
                    start({e.p[0], e.p[1]});
                    closed_before = false;
                    break;
                case Kind::Line:
                    if (!open) start(closed_before ? restart : UserPoint{e.p[0], e.p[1]});
                    subs.back().vertices.push_back({{e.p[0], e.p[1]}});
                    break;
                case Kind::Curve: {
                    if (!open) start(closed_before ? restart : UserPoint{e.p[0], e.p[1]});
                    std::vector<Vertex>& v = subs.back().vertices;
                    add_curve(v, window, v.back().at, {e.p[0], e.p[1]}, {e.p[2], e.p[3]}, {e.p[4], e.p[5]}, 0,
                              pieces);
                    break;
                }
                case Kind::Close:
                    if (open) {
                        subs.back().closed = true;
                        restart = subs.back().vertices.front().at;
                        closed_before = true;
                        open = false;
                    }
                    break;
            }
        }
        return subs;
    }

    std::vector<Element> elements_;
};

// --- Shapes -----------------------------------------------------------------------

// cairo cuts an arc into more segments the larger it is on the device, and
// strokes round caps and joins with a pen of more vertices the wider the
// line; beyond what the device can place (fits_device, an ellipse 1e308
// wide never finishes) such arcs and strokes are skipped.

// cairo cuts an arc by the major axis of its circle under the matrix, which
// it works out from the squares of the matrix's entries. An entry beyond
// about 1e154 squares to infinity, the axis comes out infinite however small
// the circle, and the search for the angle of a cut never ends (unless the
// matrix keeps areas, which cairo takes as no scale at all). The same sum
// worked out here must stay finite as well.
bool arc_fits_device(cairo_t* cr, double radius, double largest = kLargestDeviceLength) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double i = m.xx * m.xx + m.yx * m.yx;
    const double j = m.xy * m.xy + m.yy * m.yy;
    const double g = 0.5 * (i - j);
    const double h = m.xx * m.xy + m.yx * m.yy;
    return std::isfinite(0.5 * (i + j) + std::hypot(g, h)) && fits_device(cr, radius, largest);
}

// An angular gradient is painted as a fan of patches (or wedges) around its
// centre, and cairo's work on a patch grows with its size on the device: a
// tenth of a second at 1e5 pixels, seconds at 1e7, without end far beyond.
// Each ray from the centre keeps its colour however far the fan reaches, so
// the fan stops where the clip's farthest corner lies; only a centre this
// far from everything that can show still needs a larger one, and such a
// shape is left out, as an arc too large to place is.
constexpr double kLargestConicReach = 1e5;

bool set_conic_source(cairo_t* cr, const PendingGradient& g, const PathBox& box, bool stroke) {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    const double cx = x + g.a * w;
    const double cy = y + g.b * h;
    const double pad = stroke ? std::fmax(cairo_get_miter_limit(cr), 1.0) * cairo_get_line_width(cr) / 2 : 0.0;
    double left, top, right, bottom;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    const double radius = std::fmin(farthest_corner(cx, cy, x, y, x + w, y + h) + pad,
                                    farthest_corner(cx, cy, left, top, right, bottom)) +
                          2;
    if (!arc_fits_device(cr, radius, kLargestConicReach)) return false;
    paint_conic_gradient(cr, g.stops, cx, cy, radius, g.c);
    return true;
}

bool rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double radius,
                       PathUse use = PathUse::Fill) {
    double r = std::fmin(radius, std::fmin(w / 2, h / 2));
    r = std::fmax(r, 0.0);
    if (!arc_fits_device(cr, r)) return false;
    const BackendMap map(cr);
    if (!map.placed(x, y) || !map.placed(x + w, y) || !map.placed(x, y + h) || !map.placed(x + w, y + h)) {
        // Each corner a quarter circle as one cubic, as cairo's arc draws
        // one of a size that shows; the path is cut to what shows.
        const double k = r * 0.5522847498307936;  // 4/3 (sqrt 2 - 1)
        ShapePath path;
        path.move(x + w - r, y);
        path.curve(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
        path.line(x + w, y + h - r);
        path.curve(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
        path.line(x + r, y + h);
        path.curve(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
        path.line(x, y + r);
        path.curve(x, y + r - k, x + r - k, y, x + r, y);
        path.close();
        path.append_to(cr, use);
        return true;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    return true;
}

// The unit circle mapped onto the box. A box without width or height, or
// one whose matrix cairo cannot invert (non-finite numbers, sizes whose
// product underflows), would put the context into an error state: such an
// ellipse is skipped, and so is one too large to place.
bool ellipse_path(cairo_t* cr, double x, double y, double w, double h) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_matrix_translate(&m, x + w / 2, y + h / 2);
    cairo_matrix_scale(&m, w / 2, h / 2);
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS || !std::isfinite(m.x0) || !std::isfinite(m.y0))
        return false;
    double ax = 1, ay = 0, bx = 0, by = 1;
    cairo_matrix_transform_distance(&m, &ax, &ay);
    cairo_matrix_transform_distance(&m, &bx, &by);
    if (!(std::hypot(ax, ay) + std::hypot(bx, by) <= kLargestDeviceLength)) return false;
    cairo_save(cr);
    cairo_set_matrix(cr, &m);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    return true;
}

// A linear or radial gradient; the angular one paints its source itself.
cairo_pattern_t* gradient_pattern(const PendingGradient& g, const PathBox& box) {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    if (g.kind == 1) {
        cairo_pattern_t* radial = cairo_pattern_create_radial(g.a, g.b, 0, g.a, g.b, g.c);
        add_stops(radial, g.stops);
        cairo_matrix_t unit;
        cairo_matrix_init(&unit, 1 / w, 0, 0, 1 / h, -x / w, -y / h);
        cairo_pattern_set_matrix(radial, &unit);
        return radial;
    }
    cairo_pattern_t* linear = cairo_pattern_create_linear(x + g.a * w, y + g.b * h, x + g.c * w, y + g.d * h);
    add_stops(linear, g.stops);
    return linear;
}

void paint_shape(cairo_t* cr, const DrawRecord& record, const PathBox& box, bool stroke) {
    if (const PendingGradient* gradient = record.gradient) {
        if (gradient->kind == 2) {
            if (!set_conic_source(cr, *gradient, box, stroke)) {
                cairo_new_path(cr);
                return;
            }
        } else {
            cairo_pattern_t* pattern = gradient_pattern(*gradient, box);
            if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS) cairo_set_source(cr, pattern);
            cairo_pattern_destroy(pattern);
        }
    }
    if (stroke)
        cairo_stroke(cr);
    else
        cairo_fill(cr);
}

// Before it strokes, cairo bounds the stroke by the path's box grown by
// the longest a miter may reach, the line width times the miter limit
// times the square root of 2 on the device, in its 24.8 fixed-point
// numbers. Past about 8.4 million pixels that bound wraps round and the
// whole stroke is left out: a map line 10 px wide with a miter limit of
// 1e6 drew nothing at all, nor did a circle's outline 1e6 px wide at the
// usual limit of 10. A miter reaching that far lies beyond what cairo
// can place anyway, so the limit is lowered until the reach stays within
// half of kLargestPlaced; only joins whose miter would reach farther are
// bevelled.
double miter_limit_within_reach(cairo_t* cr, double limit, double width) {
    double ax = width, ay = 0, bx = 0, by = width;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &sx, &sy);
    const double reach = std::sqrt(2.0) * std::fmax(std::hypot(ax * sx, ay * sy), std::hypot(bx * sx, by * sy));
    const double largest = kLargestPlaced / 2 / reach;
    return limit > largest ? largest : limit;
}

void apply_stroke_style(cairo_t* cr, const DrawRecord& record) {
    const double width = std::fabs(record.s[7]);
    if (const PendingStrokeStyle* style = record.stroke_style) {
        const int cap = as_int(style->cap);
        const int join = as_int(style->join);
        cairo_set_line_cap(cr, cap == 1 ? CAIRO_LINE_CAP_ROUND : cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, join == 1   ? CAIRO_LINE_JOIN_ROUND
                                : join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                            : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, miter_limit_within_reach(cr, style->miter_limit, width));
        // cairo refuses negative, non-finite and all-zero dashes by putting
        // the context into an error state, which would end the whole
        // drawing: such a list strokes solid instead.
        bool usable = std::isfinite(style->dash_offset);
        bool any_length = false;
        for (double dash : style->dashes) {
            usable = usable && std::isfinite(dash) && dash >= 0;
            any_length = any_length || dash > 0;
        }
        if (usable && any_length)
            cairo_set_dash(cr, style->dashes.data(), static_cast<int>(std::min<std::size_t>(style->dashes.size(), INT32_MAX)),
                           style->dash_offset);
        else
            cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, miter_limit_within_reach(cr, 10, width));
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_set_line_width(cr, record.s[7]);
}

// --- Text and images -------------------------------------------------------------

// Text larger than kLargestTextSize cannot be drawn, so it is skipped.
bool text_fits(cairo_t* cr, double size) {
    double ax = size, ay = 0, bx = 0, by = size;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    return std::fmax(std::hypot(ax, ay), std::hypot(bx, by)) <= kLargestTextSize;  // false for NaN
}

bool same_matrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// A text record's anchor: its horizontal part times four plus its vertical.
int text_anchor_code(const double* s) { return static_cast<int>(clamp_or_low(std::round(s[6]), 0, 11)); }

void draw_text(cairo_t* cr, const DrawRecord& record) {
    const double* s = record.s;
    if (!text_fits(cr, std::fabs(s[5]))) return;
    const PendingFont none;
    const PendingFont& font = record.font ? *record.font : none;
    const int code = text_anchor_code(s);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    TextLayoutMemo* memo = record.text_layout != nullptr && record.text_layout->context == cr ? record.text_layout
                                                                                              : nullptr;
    if (memo != nullptr && memo->holds(matrix, s[5], code, record.side, font)) {
        cairo_move_to(cr, s[1] + memo->dx, s[2] + memo->dy);
        pango_cairo_show_layout(cr, memo->layout);
        cairo_new_path(cr);
        return;
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = font_description_from(font.family, font.weight, font.italic, s[5]);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    set_layout_text(layout, record.side);
    const int h = code / 4;
    const int v = code % 4;
    double dx = 0, dy = 0;
    if (h != 0 || v != 0) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double width = logical.width / 1024.0;
        const double height = logical.height / 1024.0;
        const double baseline = pango_layout_get_baseline(layout) / 1024.0;
        dx = h == 1 ? -width / 2 : h == 2 ? -width : 0;
        dy = v == 1 ? -height / 2 : v == 2 ? -baseline : v == 3 ? -height : 0;
    }
    cairo_move_to(cr, s[1] + dx, s[2] + dy);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
    if (memo == nullptr) {
        g_object_unref(layout);
        return;
    }
    if (memo->layout != nullptr) g_object_unref(memo->layout);
    memo->layout = layout;
    memo->matrix = matrix;
    memo->text.assign(record.side);
    memo->font = font;
    memo->size = s[5];
    memo->anchor = code;
    memo->dx = dx;
    memo->dy = dy;
    memo->has_ink = false;
}

struct ImageBox {
    double x, y, width, height;
};

// The box an image is clipped to. While the transform only scales and
// moves, its edges are rounded to whole device pixels: images that meet
// at a fractional position (the tiles of a map) then share each edge pixel
// exactly, where two half-covered pixels would let the ground show through
// as a seam. Under a rotation, or for a box thinner than a pixel, the
// exact box.
ImageBox image_clip_box(cairo_t* cr, double x, double y, double width, double height) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const ImageBox exact{x, y, width, height};
    if (m.xy != 0 || m.yx != 0) return exact;
    double x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    x0 = std::round(x0);
    y0 = std::round(y0);
    x1 = std::round(x1);
    y1 = std::round(y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || x0 == x1 ||
        y0 == y1)
        return exact;
    cairo_device_to_user(cr, &x0, &y0);
    cairo_device_to_user(cr, &x1, &y1);
    return {std::fmin(x0, x1), std::fmin(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

// Whether the context maps one unit onto one device pixel, unrotated: a
// picture drawn at unit scale then reaches at most a pixel beyond its
// drawn pixels, however its corner falls between pixels.
bool one_device_pixel_per_pixel(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &dx, &dy);
    return m.xy == 0 && m.yx == 0 && std::fabs(m.xx * dx - 1) < 1e-9 && std::fabs(m.yy * dy - 1) < 1e-9;
}

// Clips to the boxes of a sparse picture whose pixel (0, 0) lands on the
// device point (ox, oy) at one device pixel per pixel: each box widened by
// two pixels (the filter's reach at a fractional position, and a margin)
// and rounded out to whole device pixels, so the clip is a set of whole
// pixels and outside it the filtered picture is fully transparent.
void clip_to_drawn(cairo_t* cr, const std::vector<PixelBox>& boxes, double ox, double oy) {
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    for (const PixelBox& b : boxes) {
        double x0 = std::floor(ox + b.x0 - 2), y0 = std::floor(oy + b.y0 - 2);
        double x1 = std::ceil(ox + b.x1 + 2), y1 = std::ceil(oy + b.y1 + 2);
        cairo_device_to_user(cr, &x0, &y0);
        cairo_device_to_user(cr, &x1, &y1);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
    cairo_clip(cr);
    cairo_set_matrix(cr, &saved);
}

void draw_image(cairo_t* cr, const DrawRecord& record) {
    const double* s = record.s;
    cairo_surface_t* picture = image_surface_by_id(vesk_process::saturating_cast<std::uint64_t>(s[5]));
    if (picture == nullptr) return;
    const double iw = cairo_image_surface_get_width(picture);
    const double ih = cairo_image_surface_get_height(picture);
    double sx = 0, sy = 0, sw = iw, sh = ih;
    bool usable = true;
    if (const SourceRect* source = record.source_rect) {
        sx = source->x;
        sy = source->y;
        sw = source->width;
        sh = source->height;
        usable = sw > 0 && sh > 0 && std::fmax(sx, 0.0) < std::fmin(sx + sw, iw) &&
                 std::fmax(sy, 0.0) < std::fmin(sy + sh, ih);
    }
    cairo_matrix_t current;
    cairo_get_matrix(cr, &current);
    if (usable && s[3] > 0 && s[4] > 0 && iw >= 1 && ih >= 1 && image_placement_taken(current, s, sw, sh)) {
        cairo_save(cr);
        const ImageBox box = image_clip_box(cr, s[1], s[2], s[3], s[4]);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
        cairo_translate(cr, s[1], s[2]);
        cairo_scale(cr, s[3] / sw, s[4] / sh);
        cairo_set_source_surface(cr, picture, -sx, -sy);
        // The edge texels carry on to the box's edge instead of fading into
        // transparency, so the picture covers its box fully.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        bool blank = false;
        const RasterCoverage* coverage = raster_coverage(picture);
        if (coverage != nullptr && coverage->bounded && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
            one_device_pixel_per_pixel(cr)) {
            // OVER with a fully transparent pixel leaves the one beneath as
            // it is, so composing the boxes alone changes no pixel.
            blank = coverage->boxes.empty();
            double ox = -sx, oy = -sy;
            cairo_user_to_device(cr, &ox, &oy);
            if (!blank) clip_to_drawn(cr, coverage->boxes, ox, oy);
        }
        if (!blank) cairo_paint_with_alpha(cr, clamp_or_low(s[6], 0, 1));
        cairo_restore(cr);
    }
    cairo_surface_destroy(picture);
}

// --- Playback ----------------------------------------------------------------------

cairo_operator_t blend_operator(int mode) {
    switch (mode) {
        case 1: return CAIRO_OPERATOR_MULTIPLY;
        case 2: return CAIRO_OPERATOR_SCREEN;
        case 3: return CAIRO_OPERATOR_OVERLAY;
        case 4: return CAIRO_OPERATOR_DARKEN;
        case 5: return CAIRO_OPERATOR_LIGHTEN;
        case 6: return CAIRO_OPERATOR_ADD;
        case 7: return CAIRO_OPERATOR_DEST_OUT;
        default: return CAIRO_OPERATOR_OVER;
    }
}

// --- Records an opaque picture paints over -----------------------------------------

// A box in device pixels, [x0, x1) x [y0, y1).
struct DeviceBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x0 < x1 && y0 < y1); }
};

DeviceBox intersect(const DeviceBox& a, const DeviceBox& b) {
    return {std::fmax(a.x0, b.x0), std::fmax(a.y0, b.y0), std::fmin(a.x1, b.x1), std::fmin(a.y1, b.y1)};
}
DeviceBox rounded_out(const DeviceBox& b) {
    return {std::floor(b.x0), std::floor(b.y0), std::ceil(b.x1), std::ceil(b.y1)};
}
DeviceBox rounded_in(const DeviceBox& b) { return {std::ceil(b.x0), std::ceil(b.y0), std::floor(b.x1), std::floor(b.y1)}; }

// The device box over the rectangle (x, y, width, height) under `m`;
// nothing when a number is not finite.
std::optional<DeviceBox> device_box(const cairo_matrix_t& m, double x, double y, double width, double height) {
    BoxBuilder box;
    for (const auto& [px, py] : {std::pair{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}}) {
        double dx = px, dy = py;
        cairo_matrix_transform_point(&m, &dx, &dy);
        if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
        box.add(dx, dy);
    }
    return DeviceBox{box.x1, box.y1, box.x2, box.y2};
}

// The context's whole user-to-device transform (its matrix and the target's
// device offset and scale), as cairo_user_to_device applies it.
cairo_matrix_t user_to_device_matrix(cairo_t* cr) {
    double ox = 0, oy = 0, ux = 1, uy = 0, vx = 0, vy = 1;
    cairo_user_to_device(cr, &ox, &oy);
    cairo_user_to_device(cr, &ux, &uy);
    cairo_user_to_device(cr, &vx, &vy);
    cairo_matrix_t m;
    cairo_matrix_init(&m, ux - ox, uy - oy, vx - ox, vy - oy, ox, oy);
    return m;
}

// Whether `covers[from..]` together cover `box`: what each leaves of it,
// in at most four pieces, must be covered by the rest. `budget` bounds the
// pieces tried; spent, the answer is no.
bool covered_by(const DeviceBox& box, std::span<const DeviceBox> covers, std::size_t from, int& budget) {
    if (box.empty()) return true;
    if (--budget < 0) return false;
    for (std::size_t i = from; i < covers.size(); ++i) {
        const DeviceBox& c = covers[i];
        if (intersect(box, c).empty()) continue;
        const DeviceBox middle = intersect(box, c);
        const DeviceBox pieces[] = {
            {box.x0, box.y0, box.x1, middle.y0},
            {box.x0, middle.y1, box.x1, box.y1},
            {box.x0, middle.y0, middle.x0, middle.y1},
            {middle.x1, middle.y0, box.x1, middle.y1},
        };
        for (const DeviceBox& piece : pieces)
            if (!covered_by(piece, covers, i + 1, budget)) return false;
        return true;
    }
    return false;
}

// Which records an opaque picture drawn after them paints over (see
// records_painted_over): the ground of a map under its tiles. Playing them
// could change nothing the stream leaves, so the player passes them over.
std::vector<char> hidden_records(cairo_t* cr, std::span<const double> commands) {
    const std::size_t records = commands.size() / kSlots;
    bool images = false;
    for (std::size_t k = 0; k < records; ++k) {
        const int op = as_int(commands[k * kSlots]);
        if (op == kBlendMode || op == kShadow || op == kInstances || op == kInstanceOffsets) return {};
        images = images || op == kImage;
    }
    if (!images) return {};

    const cairo_matrix_t base = user_to_device_matrix(cr);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const std::optional<DeviceBox> target = device_box(base, cx0, cy0, cx1 - cx0, cy1 - cy0);
    if (!target) return {};

    struct State {
        cairo_matrix_t m;
        DeviceBox clip;  // holds what the stream's clips leave
        bool exact;      // and is what they leave: rectangles only
    };
    std::vector<State> stack;
    State state{base, *target, true};
    SourceRect source;  // the pending one, when `sourced`
    bool sourced = false;
    struct Note {
        std::size_t record;
        std::optional<DeviceBox> reach;  // where it may paint
        std::optional<DeviceBox> paints;  // what it paints opaque
    };
    std::vector<Note> notes;
    for (std::size_t k = 0; k < records; ++k) {
        const double* s = commands.data() + k * kSlots;
        const int op = as_int(s[0]);
        if (op != kImage && op != kImageSource) sourced = false;
        const bool axis_aligned = state.m.xy == 0 && state.m.yx == 0;
        switch (op) {
            case kSave: stack.push_back(state); break;
            case kRestore:
                if (!stack.empty()) {
                    state = stack.back();
                    stack.pop_back();
                }
                break;
            case kTransform: {
                cairo_matrix_t m;
                cairo_matrix_init(&m, s[1], s[2], s[3], s[4], s[5], s[6]);
                // The player draws nothing under a transform cairo would
                // refuse, up to its Restore: nothing is judged past it.
                if (!transform_taken(state.m, m)) return {};
                cairo_matrix_multiply(&state.m, &m, &state.m);
                break;
            }
            case kClip: {
                const int kind = as_int(s[6]);
                const bool rect = kind < 1 || kind > 4;
                if (rect) {
                    const std::optional<DeviceBox> box = device_box(state.m, s[1], s[2], s[3], s[4]);
                    if (!box) return {};
                    state.clip = intersect(state.clip, *box);
                }
                state.exact = state.exact && rect && axis_aligned;
                break;
            }
            case kImageSource:
                source = SourceRect{s[1], s[2], s[3], s[4]};
                sourced = true;
                break;
            case kFillRect:
            case kFillRoundedRect:
            case kFillEllipse:
            case kImage: {
                Note note{k, std::nullopt, std::nullopt};
                if (const std::optional<DeviceBox> box = device_box(state.m, s[1], s[2], s[3], s[4]))
                    note.reach = intersect(rounded_out(*box), rounded_out(state.clip));
                if (op == kImage && note.reach && state.exact && axis_aligned && s[3] > 0 && s[4] > 0 &&
                    clamp_or_low(s[6], 0, 1) == 1) {
                    cairo_surface_t* picture =
                        image_surface_by_id(vesk_process::saturating_cast<std::uint64_t>(s[5]));
                    const RasterCoverage* coverage = picture ? raster_coverage(picture) : nullptr;
                    bool opaque = coverage != nullptr && coverage->opaque;
                    if (opaque) {
                        const double iw = cairo_image_surface_get_width(picture);
                        const double ih = cairo_image_surface_get_height(picture);
                        if (sourced)
                            opaque = source.width > 0 && source.height > 0 &&
                                     std::fmax(source.x, 0.0) < std::fmin(source.x + source.width, iw) &&
                                     std::fmax(source.y, 0.0) < std::fmin(source.y + source.height, ih);
                        // An image draw_image leaves out covers nothing.
                        opaque = opaque && image_placement_taken(state.m, s, sourced ? source.width : iw,
                                                                 sourced ? source.height : ih);
                    }
                    if (picture != nullptr) cairo_surface_destroy(picture);
                    if (opaque) {
                        // The box draw_image clips to: its corners on whole
                        // device pixels, or the exact box.
                        double x0 = s[1], y0 = s[2], x1 = s[1] + s[3], y1 = s[2] + s[4];
                        cairo_matrix_transform_point(&state.m, &x0, &y0);
                        cairo_matrix_transform_point(&state.m, &x1, &y1);
                        DeviceBox box{std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1)};
                        const DeviceBox whole = {std::round(box.x0), std::round(box.y0), std::round(box.x1),
                                                 std::round(box.y1)};
                        if (!whole.empty()) box = whole;
                        note.paints = intersect(rounded_in(box), rounded_in(state.clip));
                    }
                }
                if (note.reach) notes.push_back(note);
                break;
            }
            default: break;
        }
    }

    std::vector<char> hidden;
    std::vector<DeviceBox> covers;
    for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
        int budget = 4096;
        if (!covers.empty() && covered_by(*note->reach, covers, 0, budget)) {
            if (hidden.empty()) hidden.assign(records, 0);
            hidden[note->record] = 1;
            continue;
        }
        if (note->paints && !note->paints->empty()) covers.push_back(*note->paints);
    }
    return hidden;
}

class Player {
public:
    Player(cairo_t* cr, std::span<const std::string> strings, std::span<const double> geometry, double scale,
           DrawnArea* drawn = nullptr)
        : cr_(cr), strings_(strings), geometry_(geometry), scale_(scale), drawn_(drawn) {
        text_layout_.context = cr;
        cairo_get_matrix(cr, &base_matrix_);
    }

    void play(std::span<const double> commands) {
        const std::size_t records = commands.size() / kSlots;
        for (std::size_t k = 0; k < records; ++k) {
            const double* r = commands.data() + k * kSlots;
            if (as_int(r[0]) == kBlendMode && as_int(r[1]) != 0) {
                cairo_push_group(cr_);
                group_pushed_ = true;
                break;
            }
        }
        if (!group_pushed_) hidden_ = hidden_records(cr_, commands);
        for (std::size_t k = 0; k < records; ++k) {
            record_ = k;
            step(commands.data() + k * kSlots);
        }
        if (group_pushed_) {
            for (std::size_t i = 0; i < saved_.size(); ++i) cairo_restore(cr_);
            cairo_pop_group_to_source(cr_);
            if (cairo_status(cr_) == CAIRO_STATUS_SUCCESS) cairo_paint(cr_);
        }
    }

private:
    std::string_view take_side() {
        const std::size_t at = side_cursor_++;
        return at < strings_.size() ? std::string_view(strings_[at]) : std::string_view();
    }

    // The next `count` numbers of binary geometry, or as many as are left.
    std::span<const double> take_geometry(double count) {
        const std::size_t left = geometry_.size() - geometry_cursor_;
        const std::size_t wanted = std::min<std::size_t>(vesk_process::saturating_cast<std::uint64_t>(count), left);
        const std::span<const double> taken = geometry_.subspan(geometry_cursor_, wanted);
        geometry_cursor_ += wanted;
        return taken;
    }

    void step(const double* s) {
        const int op = as_int(s[0]);
        if (op != kText && op != kFont) font_.reset();
        if (op != kImage && op != kImageSource) source_rect_.reset();
        execute(op, s);
        if (op != kInstances && op != kInstanceOffsets) offsets_.clear();
    }

    void execute(int op, const double* s) {
        if (is_drawing(op)) {
            draw(op, s);
            return;
        }
        switch (op) {
            case kSave:
                cairo_save(cr_);
                saved_.push_back({shadow_, flat_});
                break;
            case kRestore:
                if (saved_.empty()) break;
                shadow_ = saved_.back().shadow;
                flat_ = saved_.back().flat;
                saved_.pop_back();
                cairo_restore(cr_);
                break;
            case kTransform: {
                if (flat_) break;
                cairo_matrix_t m;
                cairo_matrix_init(&m, s[1], s[2], s[3], s[4], s[5], s[6]);
                // A matrix that flattens the plane (a scale of 0, NaNs)
                // shows nothing of what is drawn under it, but cairo would
                // refuse it and draw nothing more, also after the Restore:
                // the player leaves the matrix as it is and skips what is
                // drawn until then instead.
                if (transform_taken(cr_, m))
                    cairo_transform(cr_, &m);
                else
                    flat_ = true;
                break;
            }
            case kGradient: {
                const std::string_view side = take_side();
                PendingGradient& g = gradient_.emplace();
                g.kind = static_cast<std::uint8_t>(clamp_or_low(s[6], 0, 255));
                g.a = s[1];
                g.b = s[2];
                g.c = s[3];
                g.d = s[4];
                g.stops = parse_gradient_stops(side);
                // The angular gradient reads its stops in the order given
                // and makes its parts in one pass over them.
                if (g.kind != 2 && g.stops.size() > kMostGradientStops) {
                    if (!warned_stops_) {
                        warned_stops_ = true;
                        VESK_WARN(kTarget,
                                  "gtk: a drawing's gradient has {} stops; it is drawn through at most {} of them",
                                  g.stops.size(), kMostGradientStops);
                    }
                    g.stops = gradient_stops_within(std::move(g.stops));
                }
                break;
            }
            case kStrokeStyle: {
                const std::string_view side = take_side();
                PendingStrokeStyle& style = stroke_style_.emplace();
                style.cap = s[1];
                style.join = s[2];
                style.miter_limit = s[3];
                style.dash_offset = s[4];
                style.dashes = parse_dash_lengths(side);
                break;
            }
            case kFont: {
                const std::string_view side = take_side();
                font_ = PendingFont{std::string(side), s[1], flag(s[2])};
                break;
            }
            case kInstances:
                count_ = vesk_process::saturating_cast<std::uint64_t>(s[1]);
                offsets_.clear();
                break;
            case kInstanceOffsets:
                for (int i = 1; i <= 7; i += 2)
                    if (offsets_.size() < count_) offsets_.push_back({s[i], s[i + 1]});
                break;
            case kImageSource: source_rect_ = SourceRect{s[1], s[2], s[3], s[4]}; break;
            case kShadow: {
                const std::uint32_t colour = colour_of(s[8]);
                if (colour < 0x1000000u) {
                    shadow_.on = false;
                } else if (!std::isfinite(s[3])) {
                    // fmax would make a NaN radius 0, a sharp shadow the
                    // stream never asked for.
                    warn_blur_not_finite(shadow_budget_, s[3]);
                    shadow_.on = false;
                } else {
                    shadow_ = ShadowState{true, s[1], s[2], std::fmax(s[3], 0.0), colour};
                }
                break;
            }
            case kBlendMode: cairo_set_operator(cr_, blend_operator(as_int(s[1]))); break;
            case kClip: clip(s); break;
            default: break;  // unknown opcodes are skipped
        }
    }

    void clip(const double* s) {
        if (flat_) {
            // Nothing shows to be clipped; the clip's own data is still
            // read, so that the records after it find theirs.
            const int kind = as_int(s[6]);
            if (kind == 3 || kind == 4) {
                if (binary_geometry(s))
                    take_geometry(s[3]);
                else
                    take_side();
            }
            return;
        }
        cairo_new_path(cr_);
        switch (as_int(s[6])) {
            case 1: rounded_rect_path(cr_, s[1], s[2], s[3], s[4], s[5]); break;
            case 2: ellipse_path(cr_, s[1], s[2], s[3], s[4]); break;
            case 3: {
                cairo_set_fill_rule(cr_, flag(s[5]) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                if (binary_geometry(s))
                    append_path_numbers(cr_, take_geometry(s[3]));
                else
                    append_path_data(cr_, take_side());
                break;
            }
            case 4:
                if (binary_geometry(s))
                    append_polygon_numbers(cr_, take_geometry(s[3]));
                else
                    append_polygon_points(cr_, take_side());
                break;
            default: append_rectangle(cr_, s[1], s[2], s[3], s[4]); break;
        }
        cairo_clip(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }

    void draw(int op, const double* s) {
        DrawRecord record;
        record.op = op;
        record.s = s;
        if (has_geometry(op) && binary_geometry(s)) {
            record.binary_geometry = true;
            record.geometry = take_geometry(s[3]);
        } else if (takes_side(op)) {
            record.side = take_side();
        }
        record.gradient = gradient_ ? &*gradient_ : nullptr;
        record.stroke_style = stroke_style_ ? &*stroke_style_ : nullptr;
        record.font = font_ ? &*font_ : nullptr;
        record.source_rect = source_rect_ ? &*source_rect_ : nullptr;
        record.text_layout = &text_layout_;
        if (flat_) {
            // Under a transform that flattens the plane: nothing shows.
            gradient_.reset();
            if (is_stroke(op)) stroke_style_.reset();
            return;
        }
        if (record_ < hidden_.size() && hidden_[record_]) {
            // Painted over by an opaque picture later on.
        } else if (offsets_.empty()) {
            draw_with_shadow(cr_, record, shadow_, base_matrix_, scale_, shadow_budget_);
        } else {
            for (const auto& [x, y] : offsets_) {
                // cairo refuses to move by a number that is not finite and
                // would draw nothing more; such an instance shows nowhere.
                if (!std::isfinite(x) || !std::isfinite(y)) continue;
                cairo_save(cr_);
                cairo_translate(cr_, x, y);
                draw_with_shadow(cr_, record, shadow_, base_matrix_, scale_, shadow_budget_);
                cairo_restore(cr_);
            }
        }
        if (drawn_ != nullptr) note_drawn(op, s, record);
        gradient_.reset();
        if (is_stroke(op)) stroke_style_.reset();
    }

    // Marks where the record may have painted: a text's ink and its
    // antialiased edge, an image's or a filled rectangle's box and its edge
    // pixel. Any other record, and any drawn with a shadow, several times or
    // into a blend group, marks all.
    void note_drawn(int op, const double* s, const DrawRecord& record) {
        if (!offsets_.empty() || shadow_.on || group_pushed_) {
            drawn_->mark_all();
            return;
        }
        double x = s[1], y = s[2], width = s[3], height = s[4], margin = 1;
        if (op == kText) {
            // The layout the text was shown from, kept by the memo; when it
            // is not that one (the text too large to draw), all is marked.
            TextLayoutMemo& memo = text_layout_;
            cairo_matrix_t matrix;
            cairo_get_matrix(cr_, &matrix);
            const PendingFont none;
            const PendingFont& font = record.font ? *record.font : none;
            if (!memo.holds(matrix, s[5], text_anchor_code(s), record.side, font)) {
                drawn_->mark_all();
                return;
            }
            if (!memo.has_ink) {
                pango_layout_get_extents(memo.layout, &memo.ink, nullptr);
                memo.has_ink = true;
            }
            const PangoRectangle& ink = memo.ink;
            x = s[1] + memo.dx + ink.x / double(PANGO_SCALE);
            y = s[2] + memo.dy + ink.y / double(PANGO_SCALE);
            width = ink.width / double(PANGO_SCALE);
            height = ink.height / double(PANGO_SCALE);
            margin = 2;
        } else if (op != kImage && op != kFillRect && op != kFillRoundedRect && op != kFillEllipse) {
            drawn_->mark_all();
            return;
        }
        const std::optional<DeviceBox> box = device_box(user_to_device_matrix(cr_), x, y, width, height);
        if (!box) {
            drawn_->mark_all();
            return;
        }
        drawn_->mark(box->x0 - margin, box->y0 - margin, box->x1 + margin, box->y1 + margin);
    }

    cairo_t* cr_;
    std::span<const std::string> strings_;
    std::span<const double> geometry_;
    double scale_;
    cairo_matrix_t base_matrix_;
    bool group_pushed_ = false;
    std::size_t side_cursor_ = 0;
    std::size_t geometry_cursor_ = 0;
    ShadowState shadow_;
    // Set under a transform cairo would refuse, until its Restore.
    bool flat_ = false;
    struct Saved {
        ShadowState shadow;
        bool flat;
    };
    std::vector<Saved> saved_;
    ShadowBudget shadow_budget_;
    bool warned_stops_ = false;
    std::vector<std::pair<double, double>> offsets_;
    std::uint64_t count_ = 0;
    std::optional<PendingGradient> gradient_;
    std::optional<PendingStrokeStyle> stroke_style_;
    std::optional<PendingFont> font_;
    std::optional<SourceRect> source_rect_;
    TextLayoutMemo text_layout_;
    DrawnArea* drawn_ = nullptr;
    std::vector<char> hidden_;
    std::size_t record_ = 0;
};

}  // namespace

// --- Paths ---------------------------------------------------------------------------

namespace {

// Records path elements and keeps what the next one needs: the last end
// point (where a Q starts), the sub-path's start and the box.
class PathWriter {
public:
    void move(double x, double y) {
        path_.move(x, y);
        p0x_ = startx_ = x;
        p0y_ = starty_ = y;
        has_point_ = true;
        box_.add(x, y);
    }
    void line(double x, double y) {
        path_.line(x, y);
        if (!has_point_) startx_ = x, starty_ = y;
        end_at(x, y);
    }
    void cubic(double x1, double y1, double x2, double y2, double x, double y) {
        path_.curve(x1, y1, x2, y2, x, y);
        if (!has_point_) startx_ = x1, starty_ = y1;
        end_at(x, y);
    }
    void quad(double qx, double qy, double px, double py) {
        const double c1x = p0x_ + 2.0 / 3.0 * (qx - p0x_), c1y = p0y_ + 2.0 / 3.0 * (qy - p0y_);
        const double c2x = px + 2.0 / 3.0 * (qx - px), c2y = py + 2.0 / 3.0 * (qy - py);
        path_.curve(c1x, c1y, c2x, c2y, px, py);
        if (!has_point_) startx_ = c1x, starty_ = c1y;
        end_at(px, py);
    }
    void close() {
        path_.close();
        // cairo's current point returns to the sub-path's start, so a
        // following Q starts there too.
        if (has_point_) {
            p0x_ = startx_;
            p0y_ = starty_;
        }
    }
    PathBox box() const { return box_.box(); }
    const ShapePath& path() const { return path_; }

private:
    void end_at(double x, double y) {
        p0x_ = x;
        p0y_ = y;
        has_point_ = true;
        box_.add(x, y);
    }

    ShapePath path_;
    BoxBuilder box_;
    double p0x_ = 0, p0y_ = 0;
    double startx_ = 0, starty_ = 0;
    bool has_point_ = false;
};

}  // namespace

PathBox append_path_data(cairo_t* cr, std::string_view data, PathUse use) {
    PathTokens tokens(data);
    PathWriter path;
    std::string_view token;
    double n[6];
    // Reads `count` numbers; all tokens are consumed even when one fails.
    const auto numbers = [&](int count) {
        bool ok = true;
        for (int i = 0; i < count; ++i) {
            std::string_view t;
            if (!tokens.next(t)) return false;
            const std::optional<double> v = vesk_process::parse_number(t);
            if (v)
                n[i] = *v;
            else
                ok = false;
        }
        return ok;
    };
    while (tokens.next(token)) {
        if (token.size() != 1) continue;
        switch (token[0]) {
            case 'M':
                if (numbers(2)) path.move(n[0], n[1]);
                break;
            case 'L':
                if (numbers(2)) path.line(n[0], n[1]);
                break;
            case 'C':
                if (numbers(6)) path.cubic(n[0], n[1], n[2], n[3], n[4], n[5]);
                break;
            case 'Q':
                if (numbers(4)) path.quad(n[0], n[1], n[2], n[3]);
                break;
            case 'Z': path.close(); break;
            default: break;
        }
    }
    path.path().append_to(cr, use);
    return path.box();
}

PathBox append_path_numbers(cairo_t* cr, std::span<const double> numbers, PathUse use) {
    PathWriter path;
    std::size_t i = 0;
    const auto has = [&](std::size_t count) { return numbers.size() - i > count; };
    while (i < numbers.size()) {
        const double* n = numbers.data() + i + 1;
        const double tag = numbers[i];
        if (tag == 0 && has(2)) {
            path.move(n[0], n[1]);
            i += 3;
        } else if (tag == 1 && has(2)) {
            path.line(n[0], n[1]);
            i += 3;
        } else if (tag == 2 && has(4)) {
            path.quad(n[0], n[1], n[2], n[3]);
            i += 5;
        } else if (tag == 3 && has(6)) {
            path.cubic(n[0], n[1], n[2], n[3], n[4], n[5]);
            i += 7;
        } else if (tag == 4) {
            path.close();
            i += 1;
        } else {
            break;
        }
    }
    path.path().append_to(cr, use);
    return path.box();
}

std::optional<PathBox> append_polygon_points(cairo_t* cr, std::string_view points, PathUse use) {
    BoxBuilder box;
    ShapePath path;
    std::size_t start = 0;
    while (start <= points.size()) {
        std::size_t space = points.find(' ', start);
        if (space == std::string_view::npos) space = points.size();
        const std::string_view token = points.substr(start, space - start);
        start = space + 1;
        const std::size_t comma = token.find(',');
        if (comma == std::string_view::npos) continue;
        const std::optional<double> x = vesk_process::parse_number(token.substr(0, comma));
        const std::optional<double> y = vesk_process::parse_number(token.substr(comma + 1));
        if (!x || !y) continue;
        if (box.any)
            path.line(*x, *y);
        else
            path.move(*x, *y);
        box.add(*x, *y);
    }
    if (!box.any) return std::nullopt;
    path.close();
    path.append_to(cr, use);
    return box.box();
}

std::optional<PathBox> append_polygon_numbers(cairo_t* cr, std::span<const double> numbers, PathUse use) {
    BoxBuilder box;
    ShapePath path;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
        const double x = numbers[i], y = numbers[i + 1];
        if (box.any)
            path.line(x, y);
        else
            path.move(x, y);
        box.add(x, y);
    }
    if (!box.any) return std::nullopt;
    path.close();
    path.append_to(cr, use);
    return box.box();
}

void append_rectangle(cairo_t* cr, double x, double y, double width, double height, PathUse use) {
    const BackendMap map(cr);
    if (map.placed(x, y) && map.placed(x + width, y) && map.placed(x, y + height) &&
        map.placed(x + width, y + height)) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    ShapePath path;
    path.move(x, y);
    path.line(x + width, y);
    path.line(x + width, y + height);
    path.line(x, y + height);
    path.close();
    path.append_to(cr, use);
}

// --- Records ---------------------------------------------------------------------------

namespace {

// A stroked segment, cut as a path when an end lies beyond cairo's reach.
void append_line(cairo_t* cr, double x1, double y1, double x2, double y2) {
    ShapePath path;
    path.move(x1, y1);
    path.line(x2, y2);
    path.append_to(cr, PathUse::Stroke);
}

}  // namespace

void draw_one_command(cairo_t* cr, const DrawRecord& record) {
    const double* s = record.s;
    const int op = record.op;
    if (op == kText) {
        set_source_argb(cr, colour_of(s[8]));
        draw_text(cr, record);
        return;
    }
    if (op == kImage) {
        draw_image(cr, record);
        return;
    }
    const bool stroke = is_stroke(op);
    set_source_argb(cr, colour_of(s[8]));
    if (stroke) {
        apply_stroke_style(cr, record);
        if (!fits_device(cr, std::fabs(s[7]))) return;
    }
    cairo_new_path(cr);
    const PathUse use = stroke ? PathUse::Stroke : PathUse::Fill;
    PathBox box{s[1], s[2], s[3], s[4]};
    switch (op) {
        case kFillRect:
        case kStrokeRect: append_rectangle(cr, s[1], s[2], s[3], s[4], use); break;
        case kFillRoundedRect:
        case kStrokeRoundedRect:
            if (!rounded_rect_path(cr, s[1], s[2], s[3], s[4], s[5], use)) return;
            break;
        case kFillEllipse:
        case kStrokeEllipse:
            if (!ellipse_path(cr, s[1], s[2], s[3], s[4])) return;
            break;
        case kStrokeArc: {
            if (!std::isfinite(s[5]) || !std::isfinite(s[6])) return;
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            // More than a full turn strokes the same circle again; a
            // negative sweep runs the other way round from the start.
            const double sweep = clamp_or_low(s[6], -360, 360);
            const double a1 = s[5] * kPi / 180;
            const double a2 = (s[5] + sweep) * kPi / 180;
            const double cx = s[1] + s[3] / 2, cy = s[2] + s[4] / 2, r = std::fmin(s[3], s[4]) / 2;
            if (!arc_fits_device(cr, r)) return;
            if (sweep < 0)
                cairo_arc_negative(cr, cx, cy, r, a1, a2);
            else
                cairo_arc(cr, cx, cy, r, a1, a2);
            break;
        }
        case kStrokeLine:
            append_line(cr, s[1], s[2], s[3], s[4]);
            box = {std::fmin(s[1], s[3]), std::fmin(s[2], s[4]), std::fabs(s[3] - s[1]), std::fabs(s[4] - s[2])};
            break;
        case kFillPolygon:
        case kStrokePolygon: {
            const std::optional<PathBox> points = record.binary_geometry
                                                      ? append_polygon_numbers(cr, record.geometry, use)
                                                      : append_polygon_points(cr, record.side, use);
            if (!points) return;
            box = *points;
            break;
        }
        case kFillPath:
        case kStrokePath: {
            const bool even_odd = op == kFillPath && flag(s[6]);
            if (even_odd) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            box = record.binary_geometry ? append_path_numbers(cr, record.geometry, use)
                                         : append_path_data(cr, record.side, use);
            paint_shape(cr, record, box, stroke);
            if (even_odd) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            return;
        }
        default: return;
    }
    paint_shape(cr, record, box, stroke);
}

void play_draw_commands(cairo_t* cr, std::span<const double> commands, std::span<const std::string> strings,
                        double scale) {
    play_draw_commands(cr, commands, strings, {}, scale);
}

void play_draw_commands(cairo_t* cr, std::span<const double> commands, std::span<const std::string> strings,
                        std::span<const double> geometry, double scale) {
    if (cr == nullptr) return;
    Player(cr, strings, geometry, scale).play(commands);
}

void play_draw_commands(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double scale) {
    play_draw_commands(cr, stream.commands, stream.texts, stream.geometry, scale);
}

void play_draw_commands(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double scale, DrawnArea* drawn) {
    if (cr == nullptr) return;
    Player(cr, stream.texts, stream.geometry, scale, drawn).play(stream.commands);
}

std::vector<ParsedGradientStop> gradient_stops_within(std::vector<ParsedGradientStop> stops) {
    if (stops.size() <= kMostGradientStops) return stops;
    std::erase_if(stops, [](const ParsedGradientStop& stop) { return std::isnan(stop.offset); });
    for (ParsedGradientStop& stop : stops) stop.offset = std::clamp(stop.offset, 0.0, 1.0);
    std::stable_sort(stops.begin(), stops.end(),
                     [](const ParsedGradientStop& a, const ParsedGradientStop& b) { return a.offset < b.offset; });
    constexpr double kStretches = kMostGradientStops / 2;
    // Offset 1 belongs to the last stretch.
    const auto stretch = [&](double offset) { return std::fmin(std::floor(offset * kStretches), kStretches - 1); };
    std::vector<ParsedGradientStop> kept;
    kept.reserve(kMostGradientStops);
    for (std::size_t first = 0; first < stops.size();) {
        std::size_t last = first;
        while (last + 1 < stops.size() && stretch(stops[last + 1].offset) == stretch(stops[first].offset)) ++last;
        kept.push_back(stops[first]);
        if (last > first) kept.push_back(stops[last]);
        first = last + 1;
    }
    return kept;
}

std::uint64_t gradient_stops_added() { return t_gradient_stops_added; }

std::vector<char> records_painted_over(cairo_t* cr, std::span<const double> commands) {
    return hidden_records(cr, commands);
}

DrawnArea::DrawnArea(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      columns_((width_ + kCell - 1) / kCell),
      rows_((height_ + kCell - 1) / kCell),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0) {}

void DrawnArea::mark(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        all_ = true;
        return;
    }
    x0 = std::fmax(x0, 0);
    y0 = std::fmax(y0, 0);
    x1 = std::fmin(x1, width_);
    y1 = std::fmin(y1, height_);
    if (!(x0 < x1 && y0 < y1)) return;
    const int c0 = static_cast<int>(x0) / kCell, c1 = (static_cast<int>(std::ceil(x1)) - 1) / kCell;
    const int r0 = static_cast<int>(y0) / kCell, r1 = (static_cast<int>(std::ceil(y1)) - 1) / kCell;
    for (int r = r0; r <= r1; ++r)
        std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(r) * columns_ + c0, c1 - c0 + 1, 1);
}

std::optional<std::vector<PixelBox>> DrawnArea::boxes() const {
    if (all_) return std::nullopt;
    std::vector<PixelBox> boxes;
    // The boxes of the row above, still open: each run's first and last
    // cell and its box.
    struct Open {
        int c0, c1;
        std::size_t box;
    };
    std::vector<Open> above, here;
    for (int r = 0; r < rows_; ++r) {
        here.clear();
        const std::uint8_t* row = cells_.data() + static_cast<std::ptrdiff_t>(r) * columns_;
        for (int c = 0; c < columns_;) {
            if (row[c] == 0) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < columns_ && row[c] != 0) ++c;
            const int c1 = c;
            const int y1 = std::min((r + 1) * kCell, height_);
            const auto same = std::find_if(above.begin(), above.end(),
                                           [&](const Open& o) { return o.c0 == c0 && o.c1 == c1; });
            if (same != above.end()) {
                boxes[same->box].y1 = y1;
                here.push_back(*same);
                continue;
            }
            if (boxes.size() == kMostBoxes) return std::nullopt;
            boxes.push_back({c0 * kCell, r * kCell, std::min(c1 * kCell, width_), y1});
            here.push_back({c0, c1, boxes.size() - 1});
        }
        std::swap(above, here);
    }
    return boxes;
}

namespace {
const cairo_user_data_key_t kCoverageKey{};
}  // namespace

void set_raster_coverage(cairo_surface_t* surface, RasterCoverage coverage) {
    auto* kept = new (std::nothrow) RasterCoverage(std::move(coverage));
    if (kept == nullptr) return;
    if (cairo_surface_set_user_data(surface, &kCoverageKey, kept, +[](void* data) {
            delete static_cast<RasterCoverage*>(data);
        }) != CAIRO_STATUS_SUCCESS)
        delete kept;
}

const RasterCoverage* raster_coverage(cairo_surface_t* surface) {
    return static_cast<const RasterCoverage*>(cairo_surface_get_user_data(surface, &kCoverageKey));
}

void play_canvas_frame(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double widget_scale) {
    const double scale = std::fmax(capture_scale().value_or(1.0), std::fmax(widget_scale, 1.0));
    play_draw_commands(cr, stream, scale);
}

TextLayoutMemo::~TextLayoutMemo() {
    if (layout != nullptr) g_object_unref(layout);
}

bool TextLayoutMemo::holds(const cairo_matrix_t& at, double text_size, int text_anchor, std::string_view shown,
                           const PendingFont& with) const {
    return layout != nullptr && same_matrix(matrix, at) && size == text_size && anchor == text_anchor &&
           text == shown && font.family == with.family && font.weight == with.weight && font.italic == with.italic;
}

// --- Fonts and images ---------------------------------------------------------------

void set_layout_text(PangoLayout* layout, std::string_view text) {
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
    if (g_utf8_validate(text.data(), length, nullptr)) {
        pango_layout_set_text(layout, text.data(), length);
    } else {
        // Pango would warn and repair it itself; repair it quietly.
        gchar* valid = g_utf8_make_valid(text.data(), length);
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
}

int pango_weight_of(double weight) {
    if (!(weight > 0)) return PANGO_WEIGHT_NORMAL;
    const int value = std::clamp(vesk_process::saturating_cast<int>(std::fmin(weight, 65535.0)), 100, 900);
    static constexpr int kWeights[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};
    return kWeights[(value + 50) / 100 - 1];
}

PangoFontDescription* font_description_from(const std::string& family, double weight, bool italic, double size) {
    PangoFontDescription* description = nullptr;
    if (family.empty()) {
        description = font_description_for();
    } else {
        description = pango_font_description_new();
        pango_font_description_set_family(description, family.c_str());
    }
    pango_font_description_set_weight(description, static_cast<PangoWeight>(pango_weight_of(weight)));
    pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango keeps the size as an int of 1/1024 units and refuses negative
    // ones.
    constexpr double kLargest = std::numeric_limits<int>::max() / 1024.0;
    pango_font_description_set_absolute_size(description, clamp_or_low(size, 0, kLargest) * 1024.0);
    return description;
}

GdkPixbuf* image_pixbuf_by_id(std::uint64_t id) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return nullptr;
    auto images = state->images.borrow_mut();
    const auto it = images->find(id);
    if (it == images->end()) return nullptr;
    detail::ImageEntry& entry = it->second;
    if (entry.pixbuf == nullptr && entry.texture != nullptr) entry.pixbuf = gdk_pixbuf_get_from_texture(entry.texture);
    return entry.pixbuf ? GDK_PIXBUF(g_object_ref(entry.pixbuf)) : nullptr;
}

cairo_surface_t* image_surface_by_id(std::uint64_t id) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return nullptr;
    auto images = state->images.borrow_mut();
    const auto it = images->find(id);
    if (it == images->end()) return nullptr;
    detail::ImageEntry& entry = it->second;
    if (entry.surface == nullptr) {
        if (entry.pixbuf == nullptr && entry.texture != nullptr)
            entry.pixbuf = gdk_pixbuf_get_from_texture(entry.texture);
        if (entry.pixbuf == nullptr) return nullptr;
        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(entry.pixbuf), gdk_pixbuf_get_height(entry.pixbuf));
        cairo_t* cr = cairo_create(surface);
        gdk_cairo_set_source_pixbuf(cr, entry.pixbuf, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        entry.surface = surface;
    }
    return cairo_surface_reference(entry.surface);
}

}  // namespace vesk_toolkit_gtk
