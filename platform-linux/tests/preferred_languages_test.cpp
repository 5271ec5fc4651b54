/*
 * Sets the four locale variables to fixed combinations and compares the language list that
 * preferred_languages derives from the environment.
 */
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/platform_linux/preferred_languages.h"

namespace vesk_platform_linux {
namespace {

TEST(PreferredLanguages, ReadsEveryVariableInOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case { Env env; std::vector<std::string> expected; };
    // Encodings are dropped, repeats appear once, and C, POSIX and empty items add nothing. The
    // modifier goes in es_ES.UTF-8@euro but stays in sr_RS@latin.
    const Case cases[] = {
        {{{"LANGUAGE", "fr_CA:fr:en"}, {"LANG", "fr_CA.UTF-8"}}, {"fr-CA", "fr", "en"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {{{"LANGUAGE", "::ja::"}}, {"ja"}},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "de_DE"}}, {"de-DE"}},
        {{{"LANGUAGE", "pt_BR"}, {"LC_ALL", "es_ES.UTF-8@euro"}, {"LC_MESSAGES", "sr_RS@latin"}, {"LANG", "en_US"}},
         {"pt-BR", "es-ES", "sr-RS@latin", "en-US"}},
        {{{"LANG", "\xff\xfe"}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Clears what the caller's environment or the previous case left, as a case sets just the
        // variables it names.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
        for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
        EXPECT_EQ(preferred_languages(), c.expected);
    }
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
}

}  // namespace
}  // namespace vesk_platform_linux
