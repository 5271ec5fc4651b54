#pragma once
// PresentationRequest: a dialog the application asks the platform to show,
// one of five kinds. The backend receives it through present_dialog under
// the name DialogRequest and renders each kind natively; the answer comes
// back as a PresentationValue.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core {

// Roles of an alert's buttons; the backend treats any other value as
// kPrimary.
inline constexpr std::uint8_t kButtonPrimary = 0;
inline constexpr std::uint8_t kButtonCancel = 1;
inline constexpr std::uint8_t kButtonDestructive = 2;

struct AlertButton {
    std::string label;
    std::uint8_t role = kButtonPrimary;
    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

// A file chooser's filter: extensions are given without the dot.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct AlertRequest {
    std::string heading;
    std::vector<AlertButton> buttons;  // in display order
    std::optional<std::string> body;
    std::uint8_t flags = 0;  // the backend's
    friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

struct PromptRequest {
    std::string heading;
    std::string placeholder;
    std::string initial_text;
    std::string confirm_label;
    std::string cancel_label;
    std::optional<std::string> body;
    friend bool operator==(const PromptRequest&, const PromptRequest&) = default;
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::uint8_t several = 0;  // nonzero: more than one file may be chosen
    friend bool operator==(const OpenFileRequest&, const OpenFileRequest&) = default;
};

struct ChooseFolderRequest {
    std::string title;
    friend bool operator==(const ChooseFolderRequest&, const ChooseFolderRequest&) = default;
};

struct SaveFileRequest {
    std::string title;
    std::string initial_name;
    std::string detail;  // the backend's
    std::vector<FileFilter> filters;
    friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

// The kind number is the alternative's index (0 alert ... 4 save file).
struct PresentationRequest {
    std::variant<AlertRequest, PromptRequest, OpenFileRequest, ChooseFolderRequest, SaveFileRequest> kind;
    friend bool operator==(const PresentationRequest&, const PresentationRequest&) = default;
};

using DialogRequest = PresentationRequest;

}  // namespace vesk_core
