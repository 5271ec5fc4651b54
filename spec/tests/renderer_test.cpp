// Renderer registry building and the placeholder record.
#include <any>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "vesk/spec/placeholder.h"
#include "vesk/spec/renderer.h"

namespace vesk_spec {
namespace {

using vesk_process::Level;

struct StepperProps {
    int value = 0;
};

// The handles are bare numbers and must not be dereferenced. The tests compare the builders by
// address, and their different return values keep a linker that merges identical functions from
// giving both the same one.
NativeHandle first_build(vesk_core::Toolkit&, const std::any&, std::uint64_t) {
    return reinterpret_cast<NativeHandle>(1);
}
NativeHandle second_build(vesk_core::Toolkit&, const std::any&, std::uint64_t) {
    return reinterpret_cast<NativeHandle>(2);
}
void no_update(vesk_core::Toolkit&, NativeHandle, const std::any&) {}
MeasuredSize fixed_size(vesk_core::Toolkit&, NativeHandle, std::optional<double>) { return {40.0, 20.0}; }

// After the kind come build, update, measure and teardown, where null means the renderer lacks
// that step. Both steppers share a kind but only the second measures, so has_measure also tells
// which one was kept.
Renderer first_stepper() { return {"vesk.piece.stepper", &first_build, &no_update, nullptr, nullptr}; }
Renderer second_stepper() {
    return {"vesk.piece.stepper", &second_build, &no_update, &fixed_size, nullptr};
}
Renderer disclosure() { return {"vesk.piece.disclosure", &first_build, &no_update, &fixed_size, nullptr}; }
Renderer odd_kind() { return {"odd\"kind\n", &first_build, &no_update, nullptr, nullptr}; }

// Looks unused, but it is what offers disclosure to build_from_registrations in
// LinkTimeRegistrationsAreGathered.
const RendererRegistration kLinkedDisclosure{&disclosure};

TEST(RendererRegistry, LaterDuplicateWinsWithOneWarning) {
    auto& log = testing::capture_log();
    // Three factories for two kinds, with the duplicates not next to each other, so the registry
    // must end up with two entries.
    const RendererFactory factories[] = {&first_stepper, &disclosure, &second_stepper};
    RendererRegistry registry = RendererRegistry::build(factories);

    EXPECT_EQ(registry.size(), 2u);
    const Renderer* stepper = registry.find("vesk.piece.stepper");
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->build, &second_build);
    EXPECT_TRUE(stepper->has_measure());
    EXPECT_FALSE(stepper->has_teardown());
    EXPECT_EQ(registry.find("vesk.piece.combobox"), nullptr);

    // Capture runs at Trace level, so an extra record of any level would break the count of one.
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Warn);
    EXPECT_EQ(lines[0].target, "vesk_spec");
    EXPECT_EQ(lines[0].message,
              "duplicate renderer for piece kind \"vesk.piece.stepper\" — later registration wins");
}

TEST(RendererRegistry, DuplicateWarningEscapesTheKind) {
    auto& log = testing::capture_log();
    // Duplicates go by kind, so the same factory listed twice counts as one. The quote and newline
    // in the kind must come out escaped, which keeps the warning on one line.
    const RendererFactory factories[] = {&odd_kind, &odd_kind};
    (void)RendererRegistry::build(factories);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "duplicate renderer for piece kind \"odd\\\"kind\\n\" — later registration wins");
}

// Asserts presence alone, as the number of entries depends on what else is linked into the
// program.
TEST(RendererRegistry, LinkTimeRegistrationsAreGathered) {
    RendererRegistry registry = RendererRegistry::build_from_registrations();
    EXPECT_NE(registry.find("vesk.piece.disclosure"), nullptr);
}

TEST(RendererProps, BuildRejectsForeignPropsUpdateIgnoresThem) {
    std::any right = StepperProps{3};
    std::any wrong = std::string("not props");
    EXPECT_EQ(renderer_props<StepperProps>(right, "StepperProps").value, 3);
    EXPECT_EQ(renderer_props_if<StepperProps>(wrong), nullptr);
    // Caught by hand so the message can be checked as well as the type; the name in it matches the
    // string given as second argument.
    try {
        (void)renderer_props<StepperProps>(wrong, "StepperProps");
        FAIL() << "foreign props were accepted";
    } catch (const vesk_process::FatalError& error) {
        EXPECT_STREQ(error.what(), "vesk renderer: props are not StepperProps");
    }
}

TEST(QuoteForLog, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quote_for_log("a"), "\"a\"");
    // A tab has a short escape, while the control character 1 has none and is written as its hex
    // code in braces.
    EXPECT_EQ(quote_for_log("a\\b\t\x01"), "\"a\\\\b\\t\\u{1}\"");
}

// The placeholder set is process-wide and only grows, so these cases use
// kinds of their own and run in one order inside one test.
TEST(Placeholders, RecordsOnceSortsAndKeeps) {
    auto& log = testing::capture_log();
    // Holds only if nothing earlier in this process has recorded a placeholder.
    EXPECT_TRUE(placeholders_taken().empty());

    placeholder_record("vesk.test.b", "gtk");
    placeholder_record("vesk.test.a", "gtk");
    placeholder_record("vesk.test.b", "gtk");
    // Three calls but two lines, since the repeated kind is not reported again. The lines follow
    // the order of recording, b before a, whereas placeholders_taken sorts.
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].target, "vesk_spec::placeholder");
    EXPECT_EQ(lines[0].message,
              "no renderer for piece kind \"vesk.test.b\" on gtk — is the piece's gtk feature "
              "enabled? (rendering a placeholder)");
    EXPECT_EQ(lines[1].message,
              "no renderer for piece kind \"vesk.test.a\" on gtk — is the piece's gtk feature "
              "enabled? (rendering a placeholder)");

    const std::vector<std::string_view> expected = {"vesk.test.a", "vesk.test.b"};
    EXPECT_EQ(placeholders_taken(), expected);
    // The second call shows that taking does not empty the set.
    EXPECT_EQ(placeholders_taken(), expected);

    // With warnings off the kind is still stored, silently.
    testing::capture_log(Level::Error);
    // The capturing logger accepts every level, so the silence comes from the maximum level set
    // just above.
    placeholder_record("vesk.test.c", "gtk");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(placeholders_taken().size(), 3u);
    testing::capture_log();
}

// An exception while the record is locked (here from the logger) leaves the
// set suspect: from then on recording is silent and taking gives nothing.
// Poisoning lasts for the process, so it runs in a child.
TEST(Placeholders, PoisonedRecordIsSilentAndEmpty) {
    // Failed expectations in the child would not reach the parent, so the outcome travels as the
    // exit code. The logger throws once and before storing the line; a later record would be
    // captured normally, so an empty log shows that the second call never reached the logger.
    EXPECT_EXIT(
        {
            auto& log = testing::capture_log();
            log.throw_on_next_record();
            bool threw = false;
            try {
                placeholder_record("vesk.test.poison", "gtk");
            } catch (const std::runtime_error&) {
                // Shows that the logger's exception leaves placeholder_record and reaches its
                // caller.
                threw = true;
            }
            placeholder_record("vesk.test.after", "gtk");
            const bool ok = threw && placeholders_taken().empty() && log.take().empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vesk_spec
