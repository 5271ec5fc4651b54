// The folders a program's resources are looked for in: the bundle's, the
// installed prefix's and the build tree's, first found wins.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/program_resources.h"

namespace vesk_process {
namespace {

namespace fs = std::filesystem;

TEST(ProgramResources, BasesAreBundleThenPrefixThenBesideTheProgram) {
    const std::vector<fs::path> bases = resource_bases_of("/opt/p/bin/vesk-travel");
    ASSERT_EQ(bases.size(), 3u);
    EXPECT_EQ(bases[0].lexically_normal(), fs::path("/opt/p/Resources"));
    EXPECT_EQ(bases[1].lexically_normal(), fs::path("/opt/p/share/vesk-travel"));
    EXPECT_EQ(bases[2].lexically_normal(), fs::path("/opt/p/bin"));
    EXPECT_EQ(looked_for_text(bases, "offline-map"),
              "/opt/p/Resources/offline-map, /opt/p/share/vesk-travel/offline-map, /opt/p/bin/offline-map");
    EXPECT_EQ(looked_for_text({}, "offline-map"), "(the program's own path is unknown)");
}

TEST(ProgramResources, TheFirstBaseHoldingTheFolderWins) {
    char pattern[] = "/tmp/vesk-resources-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const std::vector<fs::path> bases = resource_bases_of(root / "bin" / "prog");
    fs::create_directories(root / "bin");
    struct Case {
        const char* make;  // made before the lookup, relative to the root; none when empty
        std::string found;
    };
    const Case cases[] = {
        {"", "NONE"},
        {"bin/maps/world", "bin/maps"},
        {"share/prog/maps", "share/prog/maps"},
        {"Resources/maps", "Resources/maps"},
    };
    for (const Case& c : cases) {
        if (*c.make) fs::create_directories(root / c.make);
        const std::optional<fs::path> found = find_resource_folder(bases, "maps");
        EXPECT_EQ(found ? fs::relative(*found, root).string() : "NONE", c.found) << c.make;
    }
    // A file of the name is no folder.
    EXPECT_EQ(find_resource_folder(bases, "maps/world/none"), std::nullopt);
    std::error_code error;
    fs::remove_all(root, error);
}

// A program whose file was replaced while it runs (an upgrade) is still
// looked for where it was installed, so its resources are found; a name
// that merely ends in the mark is kept.
TEST(ProgramResources, AProgramDeletedWhileRunningKeepsItsInstalledPath) {
    char pattern[] = "/tmp/vesk-program-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "kept (deleted)") << "x";
    struct Case {
        const char* target;   // what the link says, relative to the root
        const char* program;  // relative to the root
    };
    const Case cases[] = {
        {"bin/prog", "bin/prog"},
        {"bin/prog (deleted)", "bin/prog"},
        {"bin/kept (deleted)", "bin/kept (deleted)"},
        {"bin/ (deleted) twice (deleted)", "bin/ (deleted) twice"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path link = root / ("exe" + std::to_string(n++));
        fs::create_symlink(root / c.target, link);
        const std::optional<fs::path> program = program_path_of_link(link);
        ASSERT_TRUE(program) << c.target;
        EXPECT_EQ(*program, root / c.program) << c.target;
    }
    EXPECT_EQ(program_path_of_link(root / "no-link"), std::nullopt);
    std::error_code error;
    fs::remove_all(root, error);
}

TEST(ProgramResources, TheRunningProgramIsThisTest) {
    const std::optional<fs::path> program = program_path();
    ASSERT_TRUE(program);
    EXPECT_EQ(program->filename(), "vesk_process_tests");
    EXPECT_EQ(program_resource_bases(), resource_bases_of(*program));
}

}  // namespace
}  // namespace vesk_process
