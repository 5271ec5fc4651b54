// The folders a program's resources are looked for in: the bundle's, the
// installed prefix's and the build tree's, first found wins.
#include <unistd.h>

#include <filesystem>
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

TEST(ProgramResources, TheRunningProgramIsThisTest) {
    const std::optional<fs::path> program = program_path();
    ASSERT_TRUE(program);
    EXPECT_EQ(program->filename(), "vesk_process_tests");
    EXPECT_EQ(program_resource_bases(), resource_bases_of(*program));
}

}  // namespace
}  // namespace vesk_process
