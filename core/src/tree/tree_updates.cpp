// Property updates, press state and animations of nodes.
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core {
namespace {

// A negative selection is read as 0 and so shows the first option. An index past the end gives an
// empty text: with two options, index 5 yields "".
void refresh_picker_text(Node& node) {
    const std::int64_t index = std::max<std::int64_t>(node.selected, 0);
    node.text = static_cast<std::uint64_t>(index) < node.options.size()
                    ? node.options[static_cast<std::size_t>(index)]
                    : std::string();
}

}  // namespace

// Copies an update into the node's own fields, so that queries such as widget_state can answer
// without asking the widget. The pointer form of any_cast gives null for another type, so at most
// one branch runs, and an update of an unlisted type leaves the node as it is.
void Tree::mirror_update(Node& node, const std::any& update) {
    if (auto* u = std::any_cast<LabelUpdate>(&update)) {
        if (auto* v = std::get_if<LabelUpdate::PlainText>(&u->value)) node.text = v->text;
        else if (auto* v = std::get_if<LabelUpdate::StyledText>(&u->value)) node.text = v->text;
        else if (auto* v = std::get_if<LabelUpdate::Style>(&u->value)) node.text_style = v->style;
    } else if (auto* u = std::any_cast<ButtonUpdate>(&update)) {
        if (auto* v = std::get_if<ButtonUpdate::Content>(&u->value)) node.text = v->title;
        else if (auto* v = std::get_if<ButtonUpdate::Title>(&u->value)) node.text = v->title;
        else if (auto* v = std::get_if<ButtonUpdate::Enabled>(&u->value)) node.enabled = v->enabled;
        else if (auto* v = std::get_if<ButtonUpdate::Checked>(&u->value)) node.checked = v->checked;
    } else if (auto* u = std::any_cast<ToggleUpdate>(&update)) {
        if (auto* v = std::get_if<ToggleUpdate::Value>(&u->value)) node.checked = v->on;
        else if (auto* v = std::get_if<ToggleUpdate::Enabled>(&u->value)) node.enabled = v->enabled;
    } else if (auto* u = std::any_cast<SliderUpdate>(&update)) {
        if (auto* v = std::get_if<SliderUpdate::Value>(&u->value)) node.value = v->value;
        else if (auto* v = std::get_if<SliderUpdate::Enabled>(&u->value)) node.enabled = v->enabled;
    } else if (auto* u = std::any_cast<PickerUpdate>(&update)) {
        if (auto* v = std::get_if<PickerUpdate::Selected>(&u->value)) {
            // The index is unsigned and is capped before the cast; a larger one would otherwise
            // turn negative and be taken for no selection.
            node.selected = static_cast<std::int64_t>(std::min<std::uint64_t>(v->index, INT64_MAX));
            node.value = static_cast<double>(v->index);
        } else if (auto* v = std::get_if<PickerUpdate::Options>(&u->value)) {
            node.options = v->labels;
        } else if (auto* v = std::get_if<PickerUpdate::SharedOptions>(&u->value)) {
            if (v->labels) node.options = *v->labels;
        } else if (auto* v = std::get_if<PickerUpdate::Enabled>(&u->value)) {
            node.enabled = v->enabled;
        }
        // Runs after every picker update because selection and options may arrive in either order.
        // With index 2 set first the text is empty, and it becomes the third label once the
        // options are there.
        refresh_picker_text(node);
    } else if (auto* u = std::any_cast<TextUpdate>(&update)) {
        if (u->text) node.text = *u->text;
    } else if (auto* u = std::any_cast<TextAreaUpdate>(&update)) {
        if (auto* v = std::get_if<TextAreaUpdate::Text>(&u->value)) node.text = v->text;
    } else if (auto* u = std::any_cast<ProgressUpdate>(&update)) {
        if (auto* v = std::get_if<ProgressUpdate::Fraction>(&u->value)) {
            // Progress nodes use checked as the indeterminate flag: 0 means that value holds the
            // fraction, 1 that there is none and value is 0.
            node.checked = 0;
            node.value = v->fraction;
        } else if (std::holds_alternative<ProgressUpdate::Indeterminate>(u->value)) {
            node.checked = 1;
            node.value = 0.0;
        }
    } else if (auto* u = std::any_cast<TextFieldUpdate>(&update)) {
        if (auto* v = std::get_if<TextFieldUpdate::Text>(&u->value)) node.text = v->text;
        else if (auto* v = std::get_if<TextFieldUpdate::Enabled>(&u->value)) node.enabled = v->enabled;
    } else if (auto* u = std::any_cast<DateUpdate>(&update)) {
        if (auto* v = std::get_if<DateUpdate::Enabled>(&u->value)) node.enabled = v->enabled;
    } else if (auto* u = std::any_cast<NavMenuUpdate>(&update)) {
        if (auto* v = std::get_if<NavMenuUpdate::Selection>(&u->value)) {
            // No selection is stored as -1, in both selected and value.
            node.selected = v->index ? static_cast<std::int64_t>(*v->index) : -1;
            node.value = static_cast<double>(node.selected);
        }
    }
}

AnimationRef Tree::effective_animation(NodeId node) const {
    // The qualified name picks the free function; unqualified, the member Tree::reduce_motion
    // would be found. Reduced motion comes first and overrides every animation.
    if (vesk_core::reduce_motion()) return nullptr;
    if (AnimationRef ambient = current_animation()) return ambient;
    // With no animated node in the tree the climb is skipped. Otherwise the nearest animation
    // wins, the node's own before an ancestor's. The shortcut depends on set_animation keeping the
    // count right.
    if (animated_count_ == 0) return nullptr;
    NodeId current = node;
    while (const Node* n = nodes_.get(current)) {
        if (n->animation) return n->animation;
        if (n->parent.is_null() || n->parent == current) break;
        current = n->parent;
    }
    return nullptr;
}

// Mirrors the update into the node, then passes it to the widget if there is one. A node without a
// native view still gets the mirror and the dirty marks. Marking is all that relayout does; the
// layout itself is run by the caller.
void Tree::update_node(NodeId node, std::any update, bool relayout) {
    Node* n = nodes_.get(node);
    if (!n) return;
    mirror_update(*n, update);
    if (!n->native_view) {
        if (relayout) mark_dirty_upward(node);
        return;
    }
    AnimationRef animation = effective_animation(node);
    // A button below a disabled root that is told to enable gets the disabling update on screen,
    // while its own flag turns true. If the kind has no such update, the original one is sent.
    if (update_enables_widget(update) && !disabled_roots_.empty() && in_disabled_subtree(node)) {
        // A widget inside a disabled subtree is never enabled by its own
        // updates; the node's mirror still records what the piece asked.
        if (auto disabling = enabled_update_for_kind(n->kind, false)) update = std::move(*disabling);
    }
    ViewRef view = n->native_view;  // held across the widget call
    // Kind is copied like the view, because the widget call may remove the node. From here on the
    // node is reached only through a new lookup.
    const std::string kind = n->kind;
    backend_->update_view(view, kind, update, animation);
    if (const Node* after = nodes_.get(node); after && kind == "vesk.button" && after->has_tooltip) {
        backend_->set_tooltip(view, after->tooltip.value_or(""));
    }
    update.reset();
    if (relayout) mark_dirty_upward(node);
}

std::optional<std::string> Tree::held_text(NodeId node) {
    const Node* n = nodes_.get(node);
    // Only the kinds tree_set_text writes to: another node's control (an
    // entry inside a search field) holds text that was never set.
    if (!n || !n->native_view || (n->kind != "vesk.text_field" && n->kind != "vesk.text_area")) {
        return std::nullopt;
    }
    ViewRef view = n->native_view;  // held across the backend call
    return backend_->held_text(view);
}

// Bits 0 to 15 hold the word, 16 to 23 the first byte, 24 to 31 the second and bit 32 the flag. A
// word of 0, a byte of 255 and a clear flag bit leave the old value. 0x1FF050003 sets the word to
// 3, the first byte to 5 and the flag, and keeps the second byte. Plain 0 is not neutral: it sets
// both bytes to 0. Nothing is marked for layout here.
void Tree::update_layout_params(NodeId node, std::uint64_t packed) {
    Node* n = nodes_.get(node);
    if (!n) return;
    const auto word = static_cast<std::uint16_t>(packed & 0xFFFF);
    const auto byte1 = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
    const auto byte2 = static_cast<std::uint8_t>((packed >> 24) & 0xFF);
    if (word != 0) n->layout_params.param_word = word;
    if (byte1 != 255) n->layout_params.param_byte_1 = byte1;
    if (byte2 != 255) n->layout_params.param_byte_2 = byte2;
    if ((packed >> 32) & 1) n->layout_params.param_flag = 1;
}

void Tree::copy_flag_from(NodeId target, NodeId source) {
    Node* t = nodes_.get(target);
    if (!t) return;
    const Node* s = nodes_.get(source);
    // A missing source clears the flag on the target instead of leaving it alone.
    t->layout_params.edge_to_edge = s ? s->layout_params.edge_to_edge : 0;
}

void Tree::set_animation(NodeId node, AnimationRef animation) {
    Node* n = nodes_.get(node);
    if (!n) return;
    // animated_count_ is the number of nodes with an animation. It moves only when one is gained
    // or lost, not when one replaces another. Both tests read the old animation, so the assignment
    // has to come last.
    if (n->animation && !animation && animated_count_ > 0) --animated_count_;
    if (!n->animation && animation) ++animated_count_;
    n->animation = std::move(animation);
}

// Writes the flag to the node, to the wrappers above it and to the chain of only children below,
// so each node standing for the same control reports the same press state. Downward it ends at the
// first native view, which is still flagged, at a branch or after 16 steps.
void Tree::set_pressed(NodeId node, bool pressed) {
    const std::uint8_t flag = pressed ? 1 : 0;
    if (Node* n = nodes_.get(node)) n->pressed = flag;
    for (NodeId wrapper : wrapper_chain(node)) {
        if (Node* w = nodes_.get(wrapper)) w->pressed = flag;
    }
    NodeId current = node;
    for (int step = 0; step < 16; ++step) {
        const Node* n = nodes_.get(current);
        if (!n) break;
        if (current != node && n->native_view) break;  // already set when stepped to
        if (n->children.size() != 1) break;
        current = n->children.front();
        Node* child = nodes_.get(current);
        if (!child) break;
        child->pressed = flag;
    }
    CoreState& state = core_state();
    if (pressed) {
        state.pressed_node = node;
    } else if (state.pressed_node == node) {
        state.pressed_node = NodeId::none();
    }
}

}  // namespace vesk_core
