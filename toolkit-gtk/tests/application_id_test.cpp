// The application id the backend registers with: a refused id is dropped
// with a warning that names it, never silently. The launcher entry names the
// same id, or the dock shows its badge on no application.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "vesk/core/app_dirs.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/launcher_entry.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(ApplicationId, RefusedIdsAreNamedInAWarning) {
    struct Case {
        const char* env;         // VESK_APP_ID, or none
        const char* configured;  // AppConfig's app_id, or none
        std::string expected;
        const char* warned;  // a text of the one warning, or none
    };
    const Case cases[] = {
        {nullptr, "org.example.Hello", "org.example.Hello", nullptr},
        {nullptr, nullptr, kBuiltInApplicationId, nullptr},
        {"org.example.FromEnv", "org.example.Hello", "org.example.FromEnv", nullptr},
        // A mistake an application makes: no dots, or characters an id
        // cannot hold.
        {nullptr, "hello", kBuiltInApplicationId, "\"hello\" is not a valid application id"},
        {nullptr, "org.example.hello world", kBuiltInApplicationId, "\"org.example.hello world\""},
        {"not an id", "org.example.Hello", "org.example.Hello", "VESK_APP_ID \"not an id\""},
    };
    LogCapture& log = LogCapture::fresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + (c.configured ? c.configured : "-"));
        if (c.env) setenv("VESK_APP_ID", c.env, 1);
        else unsetenv("VESK_APP_ID");
        vesk_core::use_app_id(c.configured ? c.configured : "");
        EXPECT_EQ(application_id(), c.expected);
        EXPECT_EQ(launcher_application_id(), c.expected);
        const std::vector<std::string> warnings = log.take();
        if (c.warned) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warned), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
    unsetenv("VESK_APP_ID");
    vesk_core::use_app_id("");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
