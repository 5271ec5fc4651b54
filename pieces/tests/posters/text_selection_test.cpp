// The text field's selection requests, posted to run after the turn.

#include <any>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "poster_support.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/trigger.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::TextFieldUpdate;
using vesk_reactive::Runtime;

// The fixture reads back from the mock what the field's native view was sent. The log is never
// cleared, so a later expectation repeats the earlier entries and also fixes their order.
class TextSelection : public PosterTest {
protected:
    // The selections and texts the field received, in order.
    std::vector<std::string> log(NodeId n) {
        std::vector<std::string> out;
        for (const std::any& update : mock().updates_of(tree().node(n)->native_view)) {
            const auto* u = std::any_cast<TextFieldUpdate>(&update);
            // Updates of other types, and text field updates that are neither a selection nor a
            // text, are left out, so the tests can compare whole lists.
            if (!u) continue;
            if (const auto* pair = std::get_if<TextFieldUpdate::Selection>(&u->value)) {
                out.push_back(std::to_string(pair->start) + ".." + std::to_string(pair->end));
            } else if (const auto* text = std::get_if<TextFieldUpdate::Text>(&u->value)) {
                out.push_back(text->text);
            }
        }
        return out;
    }
};

TEST_F(TextSelection, ARequestIsClampedOrderedAndSentAfterTheTurnsTextUpdate) {
    vesk_reactive::Signal<std::string> text(std::string("hello"));
    vesk_reactive::Trigger request;
    // The end lies past the text and the two ends are reversed: 10 is cut to the 5 characters of
    // "hello", then the pair is put in order, giving 2..5. The lambda below holds a reference, so
    // assigning a new range changes what the next request asks for.
    auto range = std::pair<std::uint64_t, std::uint64_t>{10, 2};
    const NodeId n =
        TextField(text)
            .selection_request(SelectionRequest{
                request.key(), std::make_shared<const std::function<std::pair<std::uint64_t, std::uint64_t>()>>(
                                   [&range] { return range; })})
            .build(root());
    loop().drain();
    EXPECT_TRUE(log(n).empty());  // the first run selects nothing
    request.notify();
    Runtime::run_turn();
    EXPECT_TRUE(log(n).empty());
    loop().drain();
    EXPECT_EQ(log(n), std::vector<std::string>{"2..5"});

    // A text update of the same turn reaches the entry first; positions
    // count characters.
    text.set("héllo wörld");
    // 8 lies beyond the old text, so 1..8 comes out whole only if the request is measured against
    // the new one. In UTF-8 bytes the same selection would be 1..10, as é and ö take two bytes
    // each.
    range = {1, 8};
    request.notify();
    Runtime::run_turn();
    loop().drain();
    EXPECT_EQ(log(n), (std::vector<std::string>{"2..5", "héllo wörld", "1..8"}));
}

TEST_F(TextSelection, ARequestAfterTheOwnerWentDoesNothing) {
    vesk_reactive::Signal<std::string> text(std::string("hello"));
    vesk_reactive::Trigger request;
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    NodeId n;
    vesk_reactive::with_owner(owner, [&] {
        n = TextField(text)
                .selection_request(SelectionRequest{
                    request.key(), std::make_shared<const std::function<std::pair<std::uint64_t, std::uint64_t>()>>(
                                       [] { return std::pair<std::uint64_t, std::uint64_t>{0, 1}; })})
                .build(root());
    });
    request.notify();
    // The owner is still alive in this turn, so the request gets as far as the posted job; the job
    // itself has to notice that the owner has gone.
    Runtime::run_turn();
    // Posted, then the owner goes before the job runs.
    vesk_reactive::Owner::dispose(owner);
    loop().drain();
    // The node outlives the owner, so its native view can still be asked what it received.
    EXPECT_TRUE(log(n).empty());
}

}  // namespace
}  // namespace vesk_pieces::testing
