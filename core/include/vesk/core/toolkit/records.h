#pragma once
// Records that cross the toolkit seam between the element tree and a
// backend. Records owned by other subsystems (dialog requests, menus, list
// callbacks, drawing commands, window configurations) are declared here and
// defined by those subsystems; the tree only passes them through.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/present/presentation_request.h"
#include "vesk/geometry/animation.h"
#include "vesk/geometry/color.h"

namespace vesk_core {

// The foundation's animation record (curve, duration, delay, repeat count,
// autoreverse). The tree stores at most one per node and hands it to the
// backend unchanged, so it holds a shared reference (null = none).
using Animation = vesk_geometry::Animation;
using AnimationRef = std::shared_ptr<const Animation>;

// A reference to a native widget. Copying the reference retains the widget;
// dropping the last copy releases it. A backend subclasses View with its own
// handle (a GTK backend holds a strong GObject reference in it).
class View {
public:
    virtual ~View() = default;
};
using ViewRef = std::shared_ptr<View>;

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// x, y, width, height in logical pixels.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Insets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

// A proposed size; an absent component leaves that axis unconstrained.
struct SizeProposal {
    std::optional<double> width;
    std::optional<double> height;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The accessibility description of a node. Texts: label, description,
// value text, identifier (the identifier mirrors the element id). The role
// pair counts as set when `role` is nonzero; tri-states use 2 for unset.
struct AccessibilityRecord {
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> value_text;
    std::optional<std::string> identifier;
    std::uint8_t role = 0;
    std::uint8_t role_qualifier = 0;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    std::uint8_t tristate_a = 2;
    std::uint8_t tristate_b = 2;
    friend bool operator==(const AccessibilityRecord&, const AccessibilityRecord&) = default;
};

// Each present text of `update` replaces the record's, the role pair is
// copied when the update's role is nonzero, the flags are OR-ed in, each
// tri-state is copied unless the update's is unset.
void merge_accessibility(AccessibilityRecord& record, const AccessibilityRecord& update);

// none, a count, or a text.
using AppBadge = std::variant<std::monostate, std::uint32_t, std::string>;

// One of the named cursors (by code) or a custom cursor name; absent clears.
struct Cursor {
    std::variant<std::uint8_t, std::string> shape;
};

struct ScrollListRequest {
    std::uint64_t mode = 0;   // 1 a row; any other value the end
    std::uint64_t row = 0;
    bool animated = false;
    std::uint8_t anchor = 0;  // 0 nearest, 1 start, 2 centre, 3 end
};

struct WindowStateRequest {
    std::uint8_t variant = 0;  // 0 display state, 1 nothing, 2 and above window settings
    std::uint64_t value = 0;
};

struct MonitorRecord {
    std::string id;
    std::string name;
    Rect frame;
    Rect visible_frame;
    double scale = 1.0;
    bool primary = false;
};

enum class CheckpointState : std::uint8_t { Pending = 0, Ready = 1 };

struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    std::uint8_t format = 255;
    bool has_alpha = false;
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

struct EncodeOptions {
    std::optional<double> quality;          // 0..1
    std::optional<std::uint32_t> max_size;  // longest side, pixels
    std::uint8_t format = 0;                // 0 PNG, 1 JPEG, 4 BMP, 5 TIFF
};

struct PdfMetadata {
    std::optional<std::string> title;
    std::optional<std::string> author;
};

// A font to measure with. An empty family and a weight of 0 leave the
// choice to the backend; the style byte is passed through unread.
struct FontDescription {
    std::string family;
    double weight = 400;
    std::uint8_t style = 0;
};

// Ink rectangle, logical width and height, baseline and cap height.
struct TextMetrics {
    Rect ink;
    double width = 0;
    double height = 0;
    double baseline = 0;
    double cap_height = 0;
};

// A face of an installed family: its name, its weight as an index 0..8
// (Ultra Light, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black)
// and whether it slants.
struct FontFace {
    std::string name;
    std::uint8_t weight = 3;
    bool italic = false;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

struct FontFamily {
    std::string name;
    std::vector<FontFace> faces;
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// Native state of a widget for automation. What the widget does not show
// (a text, a number, an on/off state) stays absent, so that a check of it
// is told the state was not read rather than given a made-up empty one.
struct ViewSnapshot {
    std::optional<double> value;
    std::optional<Rect> frame;
    std::string label;
    std::string title;
    std::string tooltip;
    std::optional<std::string> text;
    bool flag_a = false;
    bool flag_b = false;
    std::optional<bool> active;
    bool enabled = true;
    std::uint8_t shown = 0;  // 0 hidden, 1 shown, 2 shown with a hidden ancestor
};

// What a backend reports of one widget's displayed state.
struct ViewDisplayState {
    std::optional<double> opacity;
    std::optional<Rect> frame;
    std::optional<Point> translation;
    std::optional<vesk_geometry::Color> background;
};

// Answer of open_window: the window's content view, or the code 2 when the
// backend has no application object yet.
struct OpenWindowAnswer {
    std::uint8_t code = 2;
    ViewRef content;
};

// The activation a backend's `run` calls once, when the application
// activates: with the main window's content view and its content width and
// height in logical pixels. `run` builds it; it creates the element tree
// around the backend, mounts the root piece and finishes the launch.
struct MountRequest {
    std::function<void(ViewRef content, double width, double height)> activate;

    void operator()(ViewRef content, double width, double height) const {
        activate(std::move(content), width, height);
    }
};

// The core's event sink: a packed node id (or all ones) and an event.
struct NodeEvent;
using EventSink = std::function<void(std::uint64_t target, NodeEvent event)>;

// Records defined by the subsystems that own them.
struct DrawCommandStream;   // canvas drawing commands
struct AppConfig;           // window configuration (title bar, size, kind)
struct MenuItem;           // entries of every menu (vesk/core/menu/menu_item.h)
struct HeaderOp;           // one header-bar change (vesk/core/toolbar/toolbar_item.h)
struct ToolbarItemUpdate;  // one change to a shown toolbar item
struct StatusItemDescription;
struct TextInputOptions;
struct ListCallbacks;       // what a native list asks its list node
struct TreeListCallbacks;   // what a native tree list asks its tree node
struct DropTargetSpec;
struct TransferPayload;

using MenuBuilder = std::function<std::vector<MenuItem>(Point press)>;
using DragPayloadProvider = std::function<std::shared_ptr<TransferPayload>(double x, double y)>;
// A one-shot frame callback: the frame time in seconds.
using TickCallback = std::function<void(double frame_seconds)>;
// Calling it cancels the callback unless it has fired.
using CancelHandle = std::function<void()>;

struct PdfPage {
    std::shared_ptr<const DrawCommandStream> commands;
    double width = 0;
    double height = 0;
};

}  // namespace vesk_core
