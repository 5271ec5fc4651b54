#pragma once
// Forms: a form holds sections, a section holds rows, a row pairs a title
// with a control. Both form pieces adapt to the backend through FormTrailing
// and FieldLabel: with both unsupported (GTK) a section is a card holding a
// padded column of rows, each row a layout node of [title, control] laid
// out side by side on the form-wide label column.
//
// Contexts looked up through the owner chain:
//   FormLabelColumn         the form's title column, grow-only while the
//                           text scale and font hold (form_group.h);
//   NativeFormSectionMarker rows sit directly in a native section;
//   FieldLabelContext       a row's title offered to a control that shows
//                           field labels natively; a control that takes it
//                           sets `taken` to 1 and the row builds no label.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/decorators/form_group.h"
#include "vesk/pieces/forms/form_layouts.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

struct NativeFormSectionMarker {};

// The caption context: the row's title and the flag a control sets when it
// shows the title itself.
struct FieldLabelContext {
    std::optional<Source<std::string>> title;  // none: the row offers no caption
    std::shared_ptr<std::uint8_t> taken;
};

// The caption the nearest row offers, unless none is offered or a control
// built before took it.
std::optional<FieldLabelContext> read_field_caption();
// Takes the caption: controls built later inside the same row (or deeper)
// see none. An offer without a caption gives an empty text.
Source<std::string> take_field_caption(const FieldLabelContext& context);

// The card look of a section body.
vesk_core::ContainerProps section_body_props();

namespace detail {
NodeId create_section_body(NodeId parent, bool native);
}  // namespace detail

// Builds a section's rows, in order, under one parent.
template <typename Rows>
void form_row_children_build(Rows rows, NodeId parent) {
    detail::build_child_list(std::move(rows), parent);
}

template <typename Rows>
NodeId build_section_body(Rows rows, NodeId parent) {
    const bool native = backend_capability_106_or_107();
    const NodeId body = detail::create_section_body(parent, native);
    if (native) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        vesk_reactive::provide_context(owner, NativeFormSectionMarker{});
        vesk_reactive::with_owner(owner, [&] { form_row_children_build(std::move(rows), body); });
    } else {
        Container<Rows>(std::move(rows), 10.0, 0).padding(14.0).build(body);
    }
    return body;
}

template <typename Rows>
class FormSection : public Decoratable<FormSection<Rows>> {
public:
    explicit FormSection(Rows rows, std::optional<Source<std::string>> header = std::nullopt,
                         std::optional<Source<std::string>> footer = std::nullopt)
        : rows_(std::move(rows)), header_(std::move(header)), footer_(std::move(footer)) {}

    NodeId build(NodeId parent) && {
        if (!header_ && !footer_) return build_section_body(std::move(rows_), parent);
        std::vector<BoxedPiece> column;
        if (header_) column.push_back(box_piece(Label(std::move(*header_), kTextStyleCaption)));
        column.push_back(box_piece(FnPiece([rows = std::make_shared<Rows>(std::move(rows_))](NodeId p) mutable {
            return build_section_body(std::move(*rows), p);
        })));
        if (footer_) {
            column.push_back(box_piece(Label(std::move(*footer_), kTextStyleCaption, true).padding(EdgeInsets{0, 12, 0, 12})));
        }
        return stack_of(6.0, 0, std::move(column)).build(parent);
    }

private:
    Rows rows_;
    std::optional<Source<std::string>> header_;
    std::optional<Source<std::string>> footer_;
};

namespace detail {
struct FormRowSetup {
    NodeId row;
    FormRowLabelPlacement placement;
    bool field_label_native = false;
};
FormRowSetup create_form_row(NodeId parent);
}  // namespace detail

template <PieceType Control>
class FormRow : public Decoratable<FormRow<Control>> {
public:
    FormRow(Source<std::string> title, Control control) : title_(std::move(title)), control_(std::move(control)) {}

    NodeId build(NodeId parent) && {
        const Source<std::string> title = title_;
        const detail::FormRowSetup setup = detail::create_form_row(parent);
        NodeId control;
        if (setup.field_label_native) {
            auto taken = std::make_shared<std::uint8_t>(0);
            const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
            vesk_reactive::provide_context(owner, FieldLabelContext{title, taken});
            control = vesk_reactive::with_owner(owner, [&] { return std::move(control_).build(setup.row); });
            if (*taken == 1) {
                *setup.placement = LabelPlacement::ControlOnly;
            } else {
                *setup.placement = LabelPlacement::ControlThenLabel;
                note_caption(Label(title, kTextStyleBody).build(setup.row));
            }
        } else {
            note_caption(Label(title, kTextStyleBody).build(setup.row));
            control = std::move(control_).build(setup.row);
        }
        form_field_label(control, title);
        return setup.row;
    }

private:
    static void note_caption(NodeId label) {
        if (FormLabelColumn column = current_label_column()) column->labels.push_back(label);
    }

    Source<std::string> title_;
    Control control_;
};

// The form: its content (a column of sections) built in a child owner
// that carries a fresh label column.
template <typename List>
class Form : public Decoratable<Form<List>> {
public:
    explicit Form(Container<List> content) : content_(std::move(content)) {}
    NodeId build(NodeId parent) && { return build_in_child_owner(std::move(content_), parent); }

private:
    Container<List> content_;
};

}  // namespace vesk_pieces
