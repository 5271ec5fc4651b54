#pragma once
// A named pipe that nobody writes to, for the openers of request bodies,
// which must not wait for a writer. An opener left waiting (the fault the
// tests show) is let go after twenty seconds, and at the end, by a writer
// that opens and closes the pipe, so a failing test fails instead of hanging
// the program.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace vesk_part_http::testing {

class FifoWithoutWriter {
public:
    FifoWithoutWriter() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-fifo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        path_ = folder_ + "/body";
        if (::mkfifo(path_.c_str(), 0600) != 0) path_.clear();
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
                waiting_opener_ = true;
                release();
            }
        });
    }
    FifoWithoutWriter(const FifoWithoutWriter&) = delete;
    FifoWithoutWriter& operator=(const FifoWithoutWriter&) = delete;
    ~FifoWithoutWriter() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
        release();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    // Empty when the pipe could not be made.
    const std::string& path() const { return path_; }

    // Whether an opener was still waiting when the twenty seconds ran out.
    bool had_to_let_an_opener_go() {
        std::lock_guard lock(mutex_);
        return waiting_opener_;
    }

private:
    // Opens only while a reader is in its open (ENXIO otherwise), which
    // that open then completes.
    void release() const {
        if (path_.empty()) return;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }

    std::string folder_;
    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool waiting_opener_ = false;
    std::thread watchdog_;
};

}  // namespace vesk_part_http::testing
