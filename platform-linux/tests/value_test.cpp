// DbusValue as a value: what is left of a value moved out of.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vesk/platform_linux/dbus/value.h"

namespace vesk_platform_linux {
namespace {

// A variant and a dict entry hold their children in boxes of their own. A
// value moved out of (a reply handed on, a list of properties rearranged)
// stays a value: it can be read, copied, compared, assigned anew by copy or
// by move, and destroyed, whether it was moved by construction or by
// assignment.
TEST(DbusValueMove, MovedFromBoxedValuesStayValues) {
    struct Case {
        const char* name;
        DbusValue value;
        DbusValue replacement;
    };
    const std::vector<Case> cases = {
        {"variant", DbusValue::variant(DbusValue::string("inner")), DbusValue::variant(DbusValue::int32(7))},
        {"dict entry", DbusValue::dict_entry(DbusValue::string("key"), DbusValue::variant(DbusValue::uint32(3))),
         DbusValue::dict_entry(DbusValue::string("other"), DbusValue::variant(DbusValue::boolean(true)))},
        {"variant of a variant", DbusValue::variant(DbusValue::variant(DbusValue::double_value(0.5))),
         DbusValue::variant(DbusValue::byte(1))},
    };
    for (const Case& c : cases) {
        for (bool by_assignment : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (by_assignment ? ", moved by assignment" : ", moved by construction"));
            DbusValue source = c.value;
            DbusValue taken;
            if (by_assignment) {
                taken = std::move(source);
            } else {
                DbusValue constructed(std::move(source));
                taken = constructed;
            }
            EXPECT_EQ(taken, c.value);

            // Read, copied and compared as it is.
            const std::string signature = source.signature();
            EXPECT_FALSE(signature.empty());
            (void)source.as_str();
            const DbusValue copy = source;
            EXPECT_EQ(copy, source);

            // Assigned a value again, by copy and then by move.
            source = c.replacement;
            EXPECT_EQ(source, c.replacement);
            DbusValue second = std::move(source);
            source = DbusValue(c.value);
            EXPECT_EQ(source, c.value);
            EXPECT_EQ(second, c.replacement);
        }
    }
}

}  // namespace
}  // namespace vesk_platform_linux
