#pragma once
// A fresh folder under the system's temporary one for a program a test
// starts to keep its configuration, data and cache in, so that no test sees
// what another left; removed with the object.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vesk_testing {

class TempHome {
public:
    // `prefix` names the test; the process id and a count keep tests run
    // side by side, and fixtures of one run, apart.
    explicit TempHome(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(next()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static int next() {
        static int count = 0;
        return count++;
    }
    std::filesystem::path path_;
};

}  // namespace vesk_testing
