/*
 * Builds the nodes for a form's section bodies and rows, and passes a field its caption through
 * the reactive context. The backend's capabilities are read when a row is created and fix its
 * layout variant from then on. A caption is handed over in two steps: reading offers it while it
 * is untaken, and taking marks it, so a later read finds none.
 */
#include "vesk/pieces/forms/form.h"

namespace vesk_pieces {

vesk_core::ContainerProps section_body_props() {
    vesk_core::ContainerProps props;
    props.surface = 0;
    props.corner_radius = 10.0;
    props.clip = true;
    return props;
}

namespace detail {

// The native layout spaces many rows itself by the backend's row metrics; the other one hands its
// first child the full width.
NodeId create_section_body(NodeId parent, bool native) {
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    std::shared_ptr<vesk_core::LayoutBehaviour> layout;
    if (native) {
        layout = std::make_shared<InsetRowsLayout>();
    } else {
        layout = std::make_shared<SectionBodyLayout>();
    }
    return vesk_core::add_node(parent, "vesk.container", std::any(section_body_props()), std::move(layout), params,
                               false);
}

FormRowSetup create_form_row(NodeId parent) {
    using vesk_core::CapSupport;
    FormLabelColumn column = current_label_column();
    const bool field_label_native = vesk_core::cap_support(vesk_core::Cap::FieldLabel) == CapSupport::Native;
    const bool trailing = vesk_core::cap_support(vesk_core::Cap::FormTrailing) == CapSupport::Native;
    bool field_flag = false;
    double row_height = 0;
    // The height is a minimum for trailing rows: 48 with native field labels, otherwise 44, or 0
    // in a native section, which leaves it to the content.
    if (trailing && field_label_native) {
        field_flag = true;
        row_height = 48.0;
    } else if (trailing) {
        const bool in_native_section =
            vesk_reactive::use_context<NativeFormSectionMarker>(vesk_reactive::Owner::current()).has_value();
        row_height = in_native_section ? 0.0 : 44.0;
    }
    // Shared by the layout and the returned setup: the layout reads it on each pass, so a change
    // made through the setup takes effect at the next one.
    auto placement = std::make_shared<LabelPlacement>(LabelPlacement::LabelThenControl);
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    const NodeId row = vesk_core::add_layout_node(
        parent, std::make_shared<FormRowLayout>(trailing, field_flag, row_height, placement, std::move(column)), params,
        false);
    return FormRowSetup{row, placement, field_label_native};
}

}  // namespace detail
std::optional<FieldLabelContext> read_field_caption() {
    std::optional<FieldLabelContext> context =
        vesk_reactive::use_context<FieldLabelContext>(vesk_reactive::Owner::current());
    if (!context || !context->title || !context->taken || *context->taken != 0) return std::nullopt;
    return context;
}

Source<std::string> take_field_caption(const FieldLabelContext& context) {
    if (context.taken) *context.taken = 1;
    return context.title ? *context.title : Source<std::string>(std::string());
}

}  // namespace vesk_pieces
