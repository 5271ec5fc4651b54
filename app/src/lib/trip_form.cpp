/*
 * Lays out the planner's form, with each control bound directly to a signal of the application
 * state, so an edit reaches the state without a submit step. The ticket and interest pickers share
 * one helper that turns choice indexes into localized options. The rows are gathered in order and
 * then wrapped in a single padded form.
 */
#include "trip_form.h"

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/trip_dates.h"
#include "vesk/pieces/datetime/date_picker.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/inputs/picker.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/pieces/stepper/stepper.h"

namespace vesk_app::detail {

using vesk_core::ElementId;
using vesk_pieces::FnPiece;
using vesk_pieces::FormRow;
using vesk_pieces::Label;

namespace {

// The key function is what differs between the pickers. The option's value is the index itself, so
// indexes 0 to 2 are what a picker works with in its signal, and key_of must accept each of them.
std::vector<vesk_pieces::PickerOption<ChoiceIndex>> choice_options(std::string_view (*key_of)(ChoiceIndex)) {
    std::vector<vesk_pieces::PickerOption<ChoiceIndex>> options;
    for (ChoiceIndex i = 0; i < 3; ++i) options.push_back({i, localized(key_of(i))});
    return options;
}

}  // namespace

BoxedPiece trip_form(const AppState& state) {
    // Taken once per build, and through today(), so a date set for the thread also moves the
    // earliest departure.
    const vesk_core::Date earliest = today();
    // The stay label is given the signal itself, not its value, so its text follows the slider.
    // The two sit in an inner stack with spacing 8, which keeps them closer together than the
    // rows, 12 apart.
    std::vector<BoxedPiece> form = pieces_of(
        FormRow(localized("departure"),
                vesk_pieces::DatePicker(state.departure).min(earliest).id(ElementId(ids::kDepartureDate))),
        vesk_pieces::stack_of(
            8, 0,
            pieces_of(
                FormRow(localized("stay"),
                        vesk_pieces::Slider(state.stay, 2, 14).step(1).id(ElementId(ids::kStaySlider))),
                Label(localized(request_with("stay_length", "count", state.stay)), 8).id(ElementId(ids::kStayLength)))),
        FormRow(localized("travelers"), FnPiece([travelers = state.travelers](vesk_core::NodeId parent) {
                    // Captures just the travellers signal, so the build does not rely on the state
                    // reference, which may be gone by then.
                    return vesk_pieces::Stepper{.id = ElementId(ids::kTravelersStepper),
                                                .value = travelers, .min = 1, .max = 8, .step = 1}
                        .build(parent);
                })),
        FormRow(localized("ticket_class"),
                vesk_pieces::Picker<ChoiceIndex>(choice_options(&ticket_key), state.ticket)
                    .id(ElementId(ids::kTicketPicker))),
        FormRow(localized("interests"),
                vesk_pieces::Picker<ChoiceIndex>(choice_options(&interest_key), state.interest)
                    .id(ElementId(ids::kInterestPicker))),
        FormRow(localized("round_trip"), vesk_pieces::Toggle(state.round_trip).id(ElementId(ids::kRoundTripToggle))),
        FormRow(localized("trip_name"), vesk_pieces::TextField(state.trip_name)
                                            .placeholder(localized("trip_name_hint"))
                                            .id(ElementId(ids::kTripName))));

    // The rows share one label column, so every control starts at the same
    // place; a row whose control does not fit beside it stacks.
    return vesk_pieces::box_piece(
        vesk_pieces::Form(vesk_pieces::stack_of(12, 0, std::move(form))).padding(content_insets()));
}

}  // namespace vesk_app::detail
