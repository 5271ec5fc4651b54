/*
 * Finds where labels go on points, lines and polygons, and breaks label text into lines.
 * MeasuredLine turns a pixel line into segments with running distances, which the line functions
 * use to locate positions and to reject stretches that bend too much; line_label_anchors then
 * folds the angles so that text does not stand upside down. On the text side, wrap_text clips,
 * splits into paragraphs and wraps each by the caller's width measure. The only state kept between
 * calls is the per-thread counter of label_work.
 */
#include "vesk/piece_map_canvas/symbol/label_anchors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "expression/detail/unicode.h"

namespace vesk_piece_map_canvas {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLargest = std::numeric_limits<double>::max();

// One segment of positive length, with the distance at its start.
struct Segment {
    PixelPoint start;
    PixelPoint end;
    double from = 0;
    double length = 0;
    double direction = 0;
    double to() const { return from + length; }
};

// The line's measured segments; zero-length (and NaN) segments are left out,
// so the end distances never decrease and can be searched.
struct MeasuredLine {
    // In line order, each starting at the distance where the one before ends. The points (0,0),
    // (3,4), (3,10) give lengths 5 and 6, starts 0 and 5, and a total of 11.
    std::vector<Segment> segments;
    double total = 0;

    explicit MeasuredLine(const PixelLine& line) {
        segments.reserve(line.size());
        for (std::size_t i = 1; i < line.size(); ++i) {
            double dx = line[i].x - line[i - 1].x;
            double dy = line[i].y - line[i - 1].y;
            double length = std::hypot(dx, dy);
            // A NaN let through here would turn the total and every later distance into NaN and
            // break the binary search.
            if (!(length > 0)) continue;
            segments.push_back(Segment{line[i - 1], line[i], total, length, std::atan2(dy, dx)});
            total += length;
        }
    }

    // The first segment whose end distance is at least `distance`.
    std::vector<Segment>::const_iterator first_ending_at_or_after(double distance) const {
        // With end distances 5 and 11, a distance of 5 finds the first segment, 5.1 the second,
        // and 12 none.
        return std::lower_bound(segments.begin(), segments.end(), distance,
                                [](const Segment& segment, double d) { return segment.to() < d; });
    }

    // Whether the directions under [a, b] turn by more than `limit` in sum.
    bool bends_too_much(double a, double b, double limit) const {
        // Turns add up by size, so a left and a right bend do not cancel out.
        double turned = 0;
        bool first = true;
        double previous = 0;
        for (auto it = first_ending_at_or_after(a); it != segments.end(); ++it) {
            if (it->from > b) break;
            if (!first) {
                double turn = std::fabs(it->direction - previous);
                // Takes the short way round: directions 3.0 and -3.0 differ by 6.0, but the turn
                // is 2 * pi - 6.0, about 0.28.
                if (turn > kPi) turn = 2 * kPi - turn;
                turned += turn;
                if (turned > limit) return true;
            }
            first = false;
            previous = it->direction;
        }
        return false;
    }

    std::optional<Anchor> locate(double distance) const {
        auto it = first_ending_at_or_after(distance);
        // Happens past the end of the line, and for a line without any segment of positive length.
        if (it == segments.end()) return std::nullopt;
        double t = std::clamp((distance - it->from) / it->length, 0.0, 1.0);
        // clamp lets a NaN through, as from an infinite distance over an infinite length.
        if (std::isnan(t)) t = 0;
        return Anchor{it->start.x + t * (it->end.x - it->start.x), it->start.y + t * (it->end.y - it->start.y),
                      it->direction};
    }
};

// Maps a direction from atan2 into -pi/2 to pi/2 by half a turn, which keeps the text along the
// same line: 135 degrees becomes -45. Exactly pi/2 stays as it is.
double fold_upright(double angle) {
    if (angle > kPi / 2) return angle - kPi;
    if (angle < -kPi / 2) return angle + kPi;
    return angle;
}

double box_centre(double lo, double hi) {
    // Halved before adding, since the sum of two such values could overflow to infinity.
    if (std::fabs(lo) > kLargest / 2 || std::fabs(hi) > kLargest / 2) return lo / 2 + hi / 2;
    return (lo + hi) / 2;
}

// Greedy wrapping of one paragraph at spaces, appended to `lines`.
void wrap_paragraph(std::string_view text, double max_width, const MeasureWidth& measure,
                    std::vector<std::string>& lines) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t space = text.find(' ', at);
        if (space == std::string_view::npos) space = text.size();
        // Runs of spaces yield no empty words, so wrapped lines are rejoined with single spaces.
        if (space > at) words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    // A limit of zero or less means no wrapping. Here the text keeps its inner spaces, and an
    // empty text still adds one empty line.
    if (max_width <= 0 || words.size() < 2) {
        lines.emplace_back(detail::trim_white_space(text));
        return;
    }
    std::string current;
    for (std::string_view word : words) {
        if (current.empty()) {
            current.assign(word);
            continue;
        }
        std::string candidate = current;
        candidate += ' ';
        candidate += word;
        // The whole candidate is measured, not the sum of its words. At one unit per character and
        // a limit of 8, "New York City" gives "New York", which just fits, and then "City".
        if (measure(candidate) <= max_width) {
            current = std::move(candidate);
        } else {
            lines.push_back(std::move(current));
            // Starts the next line without measuring, so a word wider than the limit stands whole
            // on a line of its own.
            current.assign(word);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
}

}  // namespace

LabelWork& label_work() {
    // One counter per thread, so counting needs no lock and a caller sees only the work of its own
    // thread.
    thread_local LabelWork work;
    return work;
}

// Uses only the first point of each part, with angle 0; empty parts give no anchor.
std::vector<Anchor> point_anchors(const std::vector<PixelLine>& parts) {
    std::vector<Anchor> anchors;
    for (const PixelLine& part : parts) {
        if (!part.empty()) anchors.push_back(Anchor{part.front().x, part.front().y, 0});
    }
    return anchors;
}

// Takes the middle of the largest bounding box among the rings. It is the box that is compared,
// not the area a ring encloses: 7 by 6 beats 10 by 4.
std::optional<Anchor> polygon_anchor(const std::vector<PixelLine>& rings) {
    std::optional<Anchor> best;
    double best_area = 0;
    for (const PixelLine& ring : rings) {
        double min_x = kLargest, min_y = kLargest, max_x = -kLargest, max_y = -kLargest;
        for (const PixelPoint& point : ring) {
            // The axes are checked apart, so a point with a NaN x still counts with its y.
            if (!std::isnan(point.x)) {
                min_x = std::min(min_x, point.x);
                max_x = std::max(max_x, point.x);
            }
            if (!std::isnan(point.y)) {
                min_y = std::min(min_y, point.y);
                max_y = std::max(max_y, point.y);
            }
        }
        double area = (max_x - min_x) * (max_y - min_y);
        // A NaN area fails the comparison and never replaces the ring taken.
        if (!best || area > best_area) {
            best = Anchor{box_centre(min_x, max_x), box_centre(min_y, max_y), 0};
            // Later rings must be strictly larger, so of equal boxes the earlier ring keeps the
            // anchor.
            best_area = area;
        }
    }
    return best;
}

std::optional<Anchor> line_center_anchor(const PixelLine& line, double label_length, double max_angle) {
    if (line.size() < 2) return std::nullopt;
    MeasuredLine measured(line);
    double total = measured.total;
    // A label exactly as long as the line still fits.
    if (label_length > total) return std::nullopt;
    double middle = total / 2;
    if (measured.bends_too_much(middle - label_length / 2, middle + label_length / 2, max_angle)) return std::nullopt;
    return measured.locate(middle);
}

// Tries a position every `spacing` units and keeps those where the label fits on the line and the
// line under it is straight enough.
std::vector<Anchor> line_anchors(const PixelLine& line, double spacing, double label_length, double max_angle) {
    std::vector<Anchor> anchors;
    if (line.size() < 2) return anchors;
    MeasuredLine measured(line);
    double total = measured.total;
    if (label_length > total) return anchors;
    // At least 1, so that a zero or negative spacing still moves forward.
    double step = std::isnan(spacing) ? 1.0 : std::max(spacing, 1.0);
    // With spacing 250, a line of 1000 is tried at 125, 375, 625 and 875. A line of 400 is under
    // two steps, so it is tried once, at its middle.
    double position = total < 2 * step ? total / 2 : step / 2;
    LabelWork& work = label_work();
    // Past 2^53 units p + s stops growing; the cap ends the walk there too.
    for (std::size_t round = 0; round < kMaxLinePositions && position + label_length / 2 <= total; ++round) {
        // Counts the positions tried, including those rejected below.
        ++work.line_positions;
        double a = position - label_length / 2;
        double b = position + label_length / 2;
        // A label longer than the step can stick out before the start: length 100 at position 25
        // begins at -25. That position is skipped and the walk goes on.
        if (a >= 0 && !measured.bends_too_much(a, b, max_angle)) {
            if (auto anchor = measured.locate(position)) anchors.push_back(*anchor);
        }
        position += step;
    }
    return anchors;
}

std::vector<Anchor> line_label_anchors(const std::vector<PixelLine>& lines, std::string_view placement,
                                       double label_length, double max_angle, double spacing) {
    std::vector<Anchor> anchors;
    for (const PixelLine& line : lines) {
        if (placement == "line-center") {
            if (auto anchor = line_center_anchor(line, label_length, max_angle)) anchors.push_back(*anchor);
        } else {
            std::vector<Anchor> found = line_anchors(line, spacing, label_length, max_angle);
            anchors.insert(anchors.end(), found.begin(), found.end());
        }
    }
    // Folded last, because the bend checks need the true directions of the segments.
    for (Anchor& anchor : anchors) anchor.angle = fold_upright(anchor.angle);
    return anchors;
}

std::vector<Anchor> line_midpoints(const std::vector<PixelLine>& lines) {
    std::vector<Anchor> anchors;
    for (const PixelLine& line : lines) {
        // A label of length 0 fits any line, and the huge angle limit turns the bend check off, so
        // only a line without length is left out.
        if (auto anchor = line_center_anchor(line, 0, kLargest)) anchors.push_back(Anchor{anchor->x, anchor->y, 0});
    }
    return anchors;
}

std::string_view clip_label_text(std::string_view text) {
    if (text.size() <= kMaxLabelBytes) return text;
    // text[end] is the first byte dropped and exists because the text is longer than the limit. If
    // it is the third byte of a character, the cut moves back two bytes and drops that character
    // whole.
    std::size_t end = kMaxLabelBytes;
    // Back off continuation bytes so that the cut lands before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Splits at "\n" and at the UTF-8 line separator, dropping blank pieces: "a\n\nb" gives two
// paragraphs. The views point into `text`, which must outlive them.
std::vector<std::string_view> label_paragraphs(std::string_view text) {
    constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
    std::vector<std::string_view> paragraphs;
    auto keep = [&](std::string_view piece) {
        piece = detail::trim_white_space(piece);
        if (!piece.empty()) paragraphs.push_back(piece);
    };
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            keep(text.substr(start, at - start));
            start = at = at + 1;
        } else if (text.substr(at, kLineSeparator.size()) == kLineSeparator) {
            keep(text.substr(start, at - start));
            start = at = at + kLineSeparator.size();
        } else {
            ++at;
        }
    }
    // The last piece has no break after it. After a trailing break `start` equals the size, which
    // substr accepts as an empty piece.
    keep(text.substr(start));
    return paragraphs;
}

std::vector<std::string> wrap_text(std::string_view text, double max_width, const MeasureWidth& measure) {
    // Clipped before anything else, so the number of words to measure is bounded however long the
    // text is.
    text = clip_label_text(text);
    std::vector<std::string> lines;
    // Style texts break lines with "\n" ("{name}\n{name:en}"): the text
    // drawing shows a break inside a line as a return-arrow glyph, so each
    // paragraph is wrapped on lines of its own.
    std::vector<std::string_view> paragraphs = label_paragraphs(text);
    // Blank text has no paragraphs; the empty one added here makes the result a single empty line,
    // so it is never an empty list.
    if (paragraphs.empty()) paragraphs.push_back(detail::trim_white_space(text));
    for (std::string_view paragraph : paragraphs) wrap_paragraph(paragraph, max_width, measure, lines);
    return lines;
}

}  // namespace vesk_piece_map_canvas
