// What the automation display tests share: running the command-line client
// (tools/veskscript.py) against a fresh fixture application and reading its
// replies back.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace client_support {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

inline Outcome shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 65536> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) outcome.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// One word of a shell command, whatever it holds: the checkout and the build
// folder may sit under a path with spaces, quotes or a "$".
inline std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

inline std::string client() { return "/usr/bin/python3 " + shell_word(VESK_SOURCE_DIR "/tools/veskscript.py"); }

// Plays the steps through the client, which launches the fixture showing
// `view` on a free port with a fresh token and stops it afterwards.
inline Outcome launch_and_send(const std::string& view, const std::vector<std::string>& steps) {
    std::string command = "VESK_FIXTURE_VIEW=" + view + " " + client() + " send";
    for (const std::string& step : steps) command += " '" + step + "'";
    return shell(command + " --launch " + shell_word(VESK_FIXTURE_APP));
}

// The replies among the output lines, in order: the lines that read as JSON
// objects with an "ok" member. The application's lines share the pipe with
// the client's, so one may follow a reply on the same line.
inline std::vector<nlohmann::json> replies(const std::string& output) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("{\"", 0) != 0) continue;
        line.resize(line.rfind('}') + 1);
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_object() && value.contains("ok")) out.push_back(std::move(value));
    }
    return out;
}

}  // namespace client_support
