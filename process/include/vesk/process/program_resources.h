#pragma once
// Where a program finds the files it reads at run time (illustrations,
// images, fonts, the offline map), relative to its own executable, so that
// neither a build tree nor an installed prefix needs an environment
// variable. A resource folder <sub> ("vectors/svg", "offline-map", ...) of
// the program <dir>/<name> is looked for, in this order, at
//   <dir>/../Resources/<sub>       a bundle's resource folder
//   <dir>/../share/<name>/<sub>    an installed prefix (bin/ and share/)
//   <dir>/<sub>                    the build tree, where the build copies it
// Environment overrides, where a lookup has one, come before all three.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_process {

// The running program's executable, or none when /proc cannot say.
std::optional<std::filesystem::path> program_path();

// The executable a link such as /proc/self/exe names; an executable since
// deleted is named by its path without the " (deleted)" the kernel adds,
// unless a file of the marked name exists. None when the link cannot be
// read.
std::optional<std::filesystem::path> program_path_of_link(const std::filesystem::path& link);

// The three bases above for `program` (an executable's path), in order.
std::vector<std::filesystem::path> resource_bases_of(const std::filesystem::path& program);

// The bases for the running program; none when its path is unknown.
std::vector<std::filesystem::path> program_resource_bases();

// The first of the bases holding the folder `sub`, or none.
std::optional<std::filesystem::path> find_resource_folder(const std::vector<std::filesystem::path>& bases,
                                                          std::string_view sub);

// The folders looked for, as one text for a log line ("a, b, c").
std::string looked_for_text(const std::vector<std::filesystem::path>& bases, std::string_view sub);

}  // namespace vesk_process
