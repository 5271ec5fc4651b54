// The tree piece's helpers that do not depend on the item type: key
// hashing, the fallback row's indentation and chevrons.

#include "vesk/pieces/structure/tree_piece.h"

#include <algorithm>
#include <cmath>

namespace vesk_pieces {

const char* const kChevronRightSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
    "<path d=\"M9.4 18 8 16.6 12.6 12 8 7.4 9.4 6l6 6z\"/></svg>";
const char* const kChevronDownSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
    "<path d=\"M12 15.4 6 9.4 7.4 8l4.6 4.6L16.6 8 18 9.4z\"/></svg>";

// Offers the child what the inset leaves and adds the inset back: with an inset of 40 and a
// proposed width of 100, the child is measured at 60. An absent width stays absent. Only the first
// child is measured.
vesk_core::Size IndentLayout::measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                      vesk_core::SizeProposal proposal) {
    const double in = inset();
    if (children.empty()) return vesk_core::Size{in, 0};
    if (proposal.width) proposal.width = std::max(0.0, *proposal.width - in);
    const vesk_core::Size child = context.measure_child(children.front(), proposal);
    return vesk_core::Size{child.width + in, child.height};
}

void IndentLayout::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                         vesk_core::Frame bounds) {
    if (children.empty()) return;
    const double in = inset();
    // The offset never exceeds the row: an inset of 40 in a width of 30 puts the child at 30 with
    // width 0. A NaN width keeps the full inset, and std::max then yields 0 for the child's width.
    const double offset = std::isnan(bounds.width) ? in : std::min(in, bounds.width);
    context.place_child(children.front(),
                        vesk_core::Frame{offset, 0, std::max(0.0, bounds.width - offset), bounds.height});
}

namespace detail {

// Keeps order and repeats, so entry i is the key of text i.
std::vector<std::uint64_t> hash_keys(const std::vector<std::string>& texts) {
    std::vector<std::uint64_t> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(row_key(t));
    return out;
}

// Uses the same row_key as hash_keys, so members compare directly with the keys of rows.
RowKeySet hash_key_set(const KeyTextSet& texts) {
    RowKeySet out;
    for (const std::string& t : texts) out.insert(row_key(t));
    return out;
}

NodeId build_indented(NodeId parent, std::shared_ptr<double> depth, double step, BoxedPiece content) {
    // The node is made first because the content is built beneath it, as the child the layout
    // indents.
    const NodeId node = vesk_core::add_node(parent, "vesk.container", std::any(vesk_core::ContainerProps{}),
                                            std::make_shared<IndentLayout>(std::move(depth), step), {}, false);
    build_boxed(std::move(content), node);
    return node;
}

BoxedPiece chevron(const char* svg) {
    // Copies the text into a shared string of its own for each chevron.
    return box_piece(Image::svg(std::make_shared<const std::string>(svg)).frame(20, 20));
}

}  // namespace detail
}  // namespace vesk_pieces
