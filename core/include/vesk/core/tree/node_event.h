#pragma once
// NodeEvent: one user-interface happening for one node (or for the
// application, target all ones), from the backend or from automation.
//
// A closed set of 65 kinds, one struct each, in namespace vesk_core::event.
// The kind number is the alternative's index in the variant and is fixed:
// the pump routes application-level kinds and the dispatcher redirects
// gestures by number, so every struct states its number and the header
// checks it against its position. Fields are read by name:
//
//   if (const auto* tap = event.get_if<event::Tap>()) use(tap->x, tap->y);
//
// Copying an event (clone) copies its texts and lists deeply; `Custom`'s
// name is a static text and is shared. Index payloads are unsigned; all ones
// (kNoIndex) stands for "none".

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/lifecycle/lifecycle_phase.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/gesture_kind.h"

namespace vesk_core {

inline constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

// One raw touch point.
struct TouchPoint {
    double x = 0;
    double y = 0;
    std::uint64_t identifier = 0;  // consecutive from a base within one event
    double force = 1.0;            // 1.0 when the device reports none
    std::uint8_t phase = 0;        // 0 began, 1 moved, 3 ended, 4 cancelled
    std::uint8_t second = 0;       // 0 in every point the framework makes
    friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};

// A key press or release, or text committed by the input method.
class KeyInput {
public:
    // The phase byte: 0 pressed, 1 repeated (reported again while the key
    // is held down), 2 released.
    static constexpr std::uint8_t kPressed = 0;
    static constexpr std::uint8_t kRepeated = 1;
    static constexpr std::uint8_t kReleased = 2;
    // Modifier bits; the backend sets both kControl and kPrimary for the
    // control key.
    static constexpr std::uint8_t kShift = 1;
    static constexpr std::uint8_t kControl = 2;
    static constexpr std::uint8_t kAlt = 4;
    static constexpr std::uint8_t kPrimary = 8;

    KeyInput() = default;
    KeyInput(std::optional<std::string> text, std::uint64_t key, std::uint8_t phase, std::uint8_t modifiers)
        : text_(std::move(text)), key_(key), phase_(phase), modifiers_(modifiers) {
        if (phase_ == kReleased) text_.reset();
    }
    // The text made in its place from a view: taking a made text by value
    // copies its bytes again on the move into the member. A release makes
    // no text at all.
    KeyInput(std::in_place_t, std::string_view text, std::uint64_t key, std::uint8_t phase, std::uint8_t modifiers)
        : key_(key), phase_(phase), modifiers_(modifiers) {
        if (phase_ != kReleased) text_.emplace(text);
    }

    // The characters typed; none for keys that type nothing, and always none
    // once released.
    const std::optional<std::string>& text() const { return text_; }
    std::uint64_t key() const { return key_; }
    std::uint8_t phase() const { return phase_; }
    std::uint8_t modifiers() const { return modifiers_; }
    // Setting the phase to released discards the text: a release types
    // nothing.
    void set_phase(std::uint8_t phase) {
        phase_ = phase;
        if (phase_ == kReleased) text_.reset();
    }

    // A copy with `phase`; released drops the text as set_phase does.
    KeyInput with_phase(std::uint8_t phase) const {
        KeyInput copy = *this;
        copy.set_phase(phase);
        return copy;
    }

    friend bool operator==(const KeyInput&, const KeyInput&) = default;

private:
    std::optional<std::string> text_;
    std::uint64_t key_ = 0;
    std::uint8_t phase_ = kPressed;
    std::uint8_t modifiers_ = 0;
};

// The answer to a presented dialog or sheet: a choice index, a text, a list
// of texts, or nothing.
using PresentationValue = std::variant<std::monostate, std::uint64_t, std::string, std::vector<std::string>>;

// What a toolbar item reports, in this order: the search text changed, the
// search was submitted, a toggle, a selected segment.
struct ToolbarEvent {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Submit {
        std::string text;
        friend bool operator==(const Submit&, const Submit&) = default;
    };
    struct Toggle {
        bool on = false;
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    struct Select {
        std::uint64_t index = 0;
        friend bool operator==(const Select&, const Select&) = default;
    };
    std::variant<Text, Submit, Toggle, Select> value;
    friend bool operator==(const ToolbarEvent&, const ToolbarEvent&) = default;
};

// Why an image operation failed (one byte).
enum class ImageError : std::uint8_t {
    NotDecodable = 0,
    CannotEncode = 1,
    Unavailable = 2,
    Released = 3,
};

// Why a raster or PDF export failed; TooLarge carries the pixel size asked
// for, Failed the renderer's message.
struct ExportError {
    enum class Code : std::uint8_t { Unavailable = 0, TooLarge = 1, Empty = 2, Failed = 3 };
    Code code = Code::Failed;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string message;
    friend bool operator==(const ExportError&, const ExportError&) = default;
};

using ImageOutcome = std::variant<ImageInfo, ImageError>;
using EncodeOutcome = std::optional<std::vector<std::uint8_t>>;
using RasterOutcome = std::variant<ImageInfo, ExportError>;
using PdfOutcome = std::variant<std::vector<std::uint8_t>, ExportError>;

namespace event {

// Kinds without payload compare equal to themselves.
#define VESK_EVENT_EMPTY(Name, Number)                                      \
    struct Name {                                                           \
        static constexpr std::uint8_t kKind = Number;                       \
        friend bool operator==(const Name&, const Name&) { return true; }   \
    }
#define VESK_EVENT_EQ(Name) friend bool operator==(const Name&, const Name&) = default

VESK_EVENT_EMPTY(Activated, 0);
struct TextChanged { static constexpr std::uint8_t kKind = 1; std::string text; VESK_EVENT_EQ(TextChanged); };
VESK_EVENT_EMPTY(Submitted, 2);
struct Toggled { static constexpr std::uint8_t kKind = 3; bool on = false; VESK_EVENT_EQ(Toggled); };
struct ValueChanging { static constexpr std::uint8_t kKind = 4; double value = 0; VESK_EVENT_EQ(ValueChanging); };
struct ValueCommitted { static constexpr std::uint8_t kKind = 5; double value = 0; VESK_EVENT_EQ(ValueCommitted); };
struct Selected { static constexpr std::uint8_t kKind = 6; std::uint64_t index = kNoIndex; VESK_EVENT_EQ(Selected); };
struct RowActivated { static constexpr std::uint8_t kKind = 7; std::uint64_t index = 0; VESK_EVENT_EQ(RowActivated); };
// 0 undo, 1 redo.
struct HistoryCommand { static constexpr std::uint8_t kKind = 8; std::uint8_t command = 0; VESK_EVENT_EQ(HistoryCommand); };
// 0 cut, 1 copy, 2 paste, 3 select all.
struct EditCommand { static constexpr std::uint8_t kKind = 9; std::uint8_t command = 0; VESK_EVENT_EQ(EditCommand); };
struct SelectionSetChanged {
    static constexpr std::uint8_t kKind = 10;
    std::vector<std::uint64_t> indices;
    VESK_EVENT_EQ(SelectionSetChanged);
};
// The pump also keeps the pressed node on this flag: true presses the
// target, false releases it.
struct FocusChanged { static constexpr std::uint8_t kKind = 11; bool focused = false; VESK_EVENT_EQ(FocusChanged); };
struct Tap { static constexpr std::uint8_t kKind = 12; double x = 0; double y = 0; VESK_EVENT_EQ(Tap); };
struct LinkActivated { static constexpr std::uint8_t kKind = 13; std::string uri; VESK_EVENT_EQ(LinkActivated); };
// Byte offsets into a selectable label's text, start below end.
struct TextSelectionChanged {
    static constexpr std::uint8_t kKind = 14;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    VESK_EVENT_EQ(TextSelectionChanged);
};
struct LongPress { static constexpr std::uint8_t kKind = 15; double x = 0; double y = 0; VESK_EVENT_EQ(LongPress); };
struct DoubleTap { static constexpr std::uint8_t kKind = 16; double x = 0; double y = 0; VESK_EVENT_EQ(DoubleTap); };
struct Press {
    static constexpr std::uint8_t kKind = 17;
    double x = 0;
    double y = 0;
    bool down = false;
    VESK_EVENT_EQ(Press);
};
struct Touches { static constexpr std::uint8_t kKind = 18; std::vector<TouchPoint> points; VESK_EVENT_EQ(Touches); };
// The pump takes (x, y) as the native release velocity of `gesture` on the
// node that carries it; it is not dispatched.
struct Drop {
    static constexpr std::uint8_t kKind = 19;
    double x = 0;
    double y = 0;
    GestureKind gesture = GestureKind::Drag;
    VESK_EVENT_EQ(Drop);
};
// 0 touch, 1 mouse, 2 stylus. The pump writes it into the input-modality
// signal; it is not dispatched.
struct PointerKindChanged { static constexpr std::uint8_t kKind = 20; std::uint8_t kind = 1; VESK_EVENT_EQ(PointerKindChanged); };
struct Kind21 { static constexpr std::uint8_t kKind = 21; std::array<std::uint64_t, 4> values{}; VESK_EVENT_EQ(Kind21); };
// Phases everywhere: 0 began, 1 changed, 2 ended.
struct Drag {
    static constexpr std::uint8_t kKind = 22;
    double x = 0;
    double y = 0;
    double dx = 0;
    double dy = 0;
    std::uint8_t phase = 0;
    VESK_EVENT_EQ(Drag);
};
struct Pinch {
    static constexpr std::uint8_t kKind = 23;
    double scale = 1;
    double x = 0;
    double y = 0;
    std::uint8_t phase = 0;
    VESK_EVENT_EQ(Pinch);
};
struct Rotate {
    static constexpr std::uint8_t kKind = 24;
    double angle = 0;
    double x = 0;
    double y = 0;
    std::uint8_t phase = 0;
    VESK_EVENT_EQ(Rotate);
};
// (dx, dy) is this step's movement.
struct Pan {
    static constexpr std::uint8_t kKind = 25;
    double dx = 0;
    double dy = 0;
    double x = 0;
    double y = 0;
    std::uint8_t phase = 0;
    VESK_EVENT_EQ(Pan);
};
struct Hover {
    static constexpr std::uint8_t kKind = 26;
    double x = 0;
    double y = 0;
    std::uint8_t phase = 0;  // 0 entered, 1 moved, 2 left
    VESK_EVENT_EQ(Hover);
};
struct ScrollOffsetChanged { static constexpr std::uint8_t kKind = 27; double x = 0; double y = 0; VESK_EVENT_EQ(ScrollOffsetChanged); };
// 0 idle, 1 scrolling, 2 decelerating.
struct ScrollPhaseChanged { static constexpr std::uint8_t kKind = 28; std::uint8_t phase = 0; VESK_EVENT_EQ(ScrollPhaseChanged); };
struct Kind29 { static constexpr std::uint8_t kKind = 29; double value = 0; VESK_EVENT_EQ(Kind29); };
struct VisibleRangeChanged {
    static constexpr std::uint8_t kKind = 30;
    bool distance_known = false;
    double distance_to_end = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    VESK_EVENT_EQ(VisibleRangeChanged);
};
VESK_EVENT_EMPTY(ListReset, 31);
struct Resized { static constexpr std::uint8_t kKind = 32; double width = 0; double height = 0; VESK_EVENT_EQ(Resized); };
// native: the native navigation view already popped its page. Sent to the
// application-level target it is the system back.
struct BackRequested { static constexpr std::uint8_t kKind = 33; bool native = false; VESK_EVENT_EQ(BackRequested); };
struct Kind34 { static constexpr std::uint8_t kKind = 34; std::uint8_t flag = 0; VESK_EVENT_EQ(Kind34); };
struct Key { static constexpr std::uint8_t kKind = 35; KeyInput input; VESK_EVENT_EQ(Key); };
struct WindowResized { static constexpr std::uint8_t kKind = 36; double width = 0; double height = 0; VESK_EVENT_EQ(WindowResized); };
struct NavigatePath { static constexpr std::uint8_t kKind = 37; std::string path; VESK_EVENT_EQ(NavigatePath); };
struct PresentationResponse {
    static constexpr std::uint8_t kKind = 38;
    PresentationValue response;
    std::uint64_t presentation = 0;
    VESK_EVENT_EQ(PresentationResponse);
};
struct ImageDecoded {
    static constexpr std::uint8_t kKind = 39;
    std::uint64_t request = 0;
    ImageOutcome outcome;
    VESK_EVENT_EQ(ImageDecoded);
};
// The encoded bytes, or none when encoding failed; `error` says why then
// (it is not read when there are bytes).
struct ImageEncoded {
    static constexpr std::uint8_t kKind = 40;
    EncodeOutcome outcome;
    std::uint64_t request = 0;
    ImageError error = ImageError::CannotEncode;
    VESK_EVENT_EQ(ImageEncoded);
};
struct RasterExported {
    static constexpr std::uint8_t kKind = 41;
    std::uint64_t request = 0;
    RasterOutcome outcome;
    VESK_EVENT_EQ(RasterExported);
};
struct PdfExported {
    static constexpr std::uint8_t kKind = 42;
    PdfOutcome outcome;
    std::uint64_t request = 0;
    VESK_EVENT_EQ(PdfExported);
};
// A named event from a native control ("stepper:value", "vesk:tab-move",
// "vesk:synthesized-text", ...). The name is a static text, shared by every
// copy. The number holds an integer or a float, as the name decides.
struct Custom {
    static constexpr std::uint8_t kKind = 43;
    std::string text;
    const char* name = "";
    std::uint64_t number = 0;

    static std::uint64_t from_integer(std::int64_t n) { return static_cast<std::uint64_t>(n); }
    static std::uint64_t from_float(double f) { return std::bit_cast<std::uint64_t>(f); }
    std::int64_t as_integer() const { return static_cast<std::int64_t>(number); }
    double as_float() const { return std::bit_cast<double>(number); }
    std::string_view name_view() const { return name ? std::string_view(name) : std::string_view(); }

    friend bool operator==(const Custom& a, const Custom& b) {
        return a.text == b.text && a.name_view() == b.name_view() && a.number == b.number;
    }
};
struct MenuAction { static constexpr std::uint8_t kKind = 44; std::uint64_t action = 0; VESK_EVENT_EQ(MenuAction); };
// item: the toolbar item's action id.
struct ToolbarInput {
    static constexpr std::uint8_t kKind = 45;
    ToolbarEvent value;
    std::uint64_t item = 0;
    VESK_EVENT_EQ(ToolbarInput);
};
struct SearchChanged { static constexpr std::uint8_t kKind = 46; std::string text; VESK_EVENT_EQ(SearchChanged); };
struct Kind47 { static constexpr std::uint8_t kKind = 47; std::uint64_t value = 0; VESK_EVENT_EQ(Kind47); };
struct Kind48 { static constexpr std::uint8_t kKind = 48; std::uint64_t value = 0; VESK_EVENT_EQ(Kind48); };
struct SearchSubmitted { static constexpr std::uint8_t kKind = 49; std::string text; VESK_EVENT_EQ(SearchSubmitted); };
struct LifecyclePhase {
    static constexpr std::uint8_t kKind = 50;
    vesk_core::LifecyclePhase phase = vesk_core::LifecyclePhase::WillLaunch;
    VESK_EVENT_EQ(LifecyclePhase);
};
VESK_EVENT_EMPTY(CloseRequested, 51);
struct WindowActiveChanged { static constexpr std::uint8_t kKind = 52; bool active = false; VESK_EVENT_EQ(WindowActiveChanged); };
// 0 normal, 1 minimized, 2 maximized, 3 fullscreen.
struct WindowStateChanged { static constexpr std::uint8_t kKind = 53; std::uint8_t state = 0; VESK_EVENT_EQ(WindowStateChanged); };
struct RowMoved { static constexpr std::uint8_t kKind = 54; std::uint64_t from = 0; std::uint64_t to = 0; VESK_EVENT_EQ(RowMoved); };
struct Kind55 { static constexpr std::uint8_t kKind = 55; std::array<std::uint64_t, 4> values{}; VESK_EVENT_EQ(Kind55); };
struct RowDeleted { static constexpr std::uint8_t kKind = 56; std::uint64_t index = 0; VESK_EVENT_EQ(RowDeleted); };
VESK_EVENT_EMPTY(Kind57, 57);
struct RowSwipeAction {
    static constexpr std::uint8_t kKind = 58;
    std::uint64_t row = 0;
    std::uint64_t action = 0;
    bool trailing = false;
    VESK_EVENT_EQ(RowSwipeAction);
};
VESK_EVENT_EMPTY(PopoverClosed, 59);
VESK_EVENT_EMPTY(Kind60, 60);
struct Kind61 { static constexpr std::uint8_t kKind = 61; std::uint8_t flag = 0; VESK_EVENT_EQ(Kind61); };
struct TreeRowExpanded {
    static constexpr std::uint8_t kKind = 62;
    std::uint64_t row = 0;
    bool expanded = false;
    VESK_EVENT_EQ(TreeRowExpanded);
};
// Moved under `parent`, or to the top level without one; the two position
// values pass unchanged to the application's move callback.
struct TreeRowMoved {
    static constexpr std::uint8_t kKind = 63;
    std::optional<std::uint64_t> parent;
    std::uint64_t index = 0;
    std::uint64_t extra = 0;
    std::uint64_t row = 0;
    VESK_EVENT_EQ(TreeRowMoved);
};
struct TreeSelectionChanged {
    static constexpr std::uint8_t kKind = 64;
    std::vector<std::uint64_t> rows;
    VESK_EVENT_EQ(TreeSelectionChanged);
};

#undef VESK_EVENT_EMPTY
#undef VESK_EVENT_EQ

using Payload = std::variant<
    Activated, TextChanged, Submitted, Toggled, ValueChanging, ValueCommitted, Selected, RowActivated,
    HistoryCommand, EditCommand, SelectionSetChanged, FocusChanged, Tap, LinkActivated,
    TextSelectionChanged, LongPress, DoubleTap, Press, Touches, Drop, PointerKindChanged, Kind21, Drag,
    Pinch, Rotate, Pan, Hover, ScrollOffsetChanged, ScrollPhaseChanged, Kind29, VisibleRangeChanged,
    ListReset, Resized, BackRequested, Kind34, Key, WindowResized, NavigatePath, PresentationResponse,
    ImageDecoded, ImageEncoded, RasterExported, PdfExported, Custom, MenuAction, ToolbarInput,
    SearchChanged, Kind47, Kind48, SearchSubmitted, LifecyclePhase, CloseRequested,
    WindowActiveChanged, WindowStateChanged, RowMoved, Kind55, RowDeleted, Kind57, RowSwipeAction,
    PopoverClosed, Kind60, Kind61, TreeRowExpanded, TreeRowMoved, TreeSelectionChanged>;

inline constexpr std::size_t kKindCount = std::variant_size_v<Payload>;
static_assert(kKindCount == 65);

namespace detail {
template <typename K, typename V>
struct IndexOf;
template <typename K, typename... Ks>
struct IndexOf<K, std::variant<Ks...>> {
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<K, Ks>...};
        for (std::size_t i = 0; i < sizeof...(Ks); ++i)
            if (same[i]) return i;
        return sizeof...(Ks);
    }();
};
template <std::size_t... I>
constexpr bool numbers_match(std::index_sequence<I...>) {
    return ((std::variant_alternative_t<I, Payload>::kKind == I) && ...);
}
}  // namespace detail

// Every kind's number is its position in the variant.
static_assert(detail::numbers_match(std::make_index_sequence<kKindCount>{}),
              "an event kind's number differs from its position");

template <typename K>
concept Kind = detail::IndexOf<K, Payload>::value < kKindCount;

}  // namespace event

struct NodeEvent {
    event::Payload payload;

    NodeEvent() = default;
    template <event::Kind K>
    NodeEvent(K kind) : payload(std::move(kind)) {}  // NOLINT: every kind converts
    // The kind made in its place from `args` (its members, in order), not
    // made and then moved in: each move of a kind holding a text copies the
    // text's bytes again.
    template <event::Kind K, typename... Args>
    explicit NodeEvent(std::in_place_type_t<K>, Args&&... args)
        : payload(std::in_place_type<K>, std::forward<Args>(args)...) {}

    // Copying, moving and destroying the payload visit all 65 kinds; they are
    // compiled once in the core library, not in every file that includes this.
    NodeEvent(const NodeEvent& other);
    NodeEvent(NodeEvent&& other) noexcept;
    NodeEvent& operator=(const NodeEvent& other);
    NodeEvent& operator=(NodeEvent&& other) noexcept;
    ~NodeEvent();

    // The kind number (0 to 64).
    std::uint8_t kind() const { return static_cast<std::uint8_t>(payload.index()); }
    template <event::Kind K>
    bool is() const {
        return std::holds_alternative<K>(payload);
    }
    template <event::Kind K>
    const K* get_if() const {
        return std::get_if<K>(&payload);
    }
    template <event::Kind K>
    K* get_if() {
        return std::get_if<K>(&payload);
    }

    // An independent copy: texts and lists are copied, `Custom`'s static
    // name is shared.
    NodeEvent clone() const;

    friend bool operator==(const NodeEvent&, const NodeEvent&) = default;
};

}  // namespace vesk_core
