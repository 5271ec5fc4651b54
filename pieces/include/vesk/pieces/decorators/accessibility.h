#pragma once
// What the accessibility decoration tells assistive technology about a node:
// fixed parts in an AccessibilityRecord, and label, description, value text,
// selected and expanded that may each be computed. The decoration sends the
// whole description once, then one-field patches as computed parts change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/text.h"
#include "vesk/core/toolkit/records.h"

namespace vesk_localization_ui {
struct Tr;
}

namespace vesk_pieces {

using vesk_core::AccessibilityRecord;
using vesk_core::Text;

// The role bytes of AccessibilityRecord::role; 0 leaves the role unchanged.
enum class AccessibilityRole : std::uint8_t {
    None = 0, Button = 1, Toggle = 2, Slider = 3, TextField = 4, Heading = 5, Image = 6,
    Meter = 7, Group = 8, Tree = 9, TreeItem = 10, Tab = 11, TabList = 12,
};

using BoolFn = std::shared_ptr<const std::function<bool()>>;
using BoolSource = std::variant<bool, BoolFn>;

struct AccessibilityDescription {
    std::optional<BoolSource> selected;
    std::optional<BoolSource> expanded;
    AccessibilityRecord info;  // the fixed parts
    std::optional<Text> label;
    std::optional<Text> description;
    std::optional<Text> value_text;

    static AccessibilityDescription with_role(AccessibilityRole role, std::uint8_t level = 0) {
        AccessibilityDescription d;
        d.info.role = static_cast<std::uint8_t>(role);
        d.info.role_qualifier = level;
        return d;
    }
    static AccessibilityDescription hidden() {
        AccessibilityDescription d;
        d.info.flag_a = 1;
        return d;
    }
};

enum class AccessibilityFlag : std::uint8_t { Selected, Expanded };
enum class AccessibilityText : std::uint8_t { Label, Description, ValueText };

struct AccessibilityBoolBinding {
    BoolFn compute;
    bool initial = false;
    AccessibilityFlag field = AccessibilityFlag::Selected;
};

struct AccessibilityTextBinding {
    Text text;  // computed
    AccessibilityText field = AccessibilityText::Label;
};

struct SplitAccessibility {
    AccessibilityRecord snapshot;
    std::vector<AccessibilityBoolBinding> bools;
    std::vector<AccessibilityTextBinding> texts;
};

// The snapshot to send first (fixed parts, every source read untracked) and
// the bindings of the computed parts, selected before expanded, then label,
// description and value text.
SplitAccessibility split_accessibility(AccessibilityDescription description);

// A patch that changes one field and leaves every other unchanged.
AccessibilityRecord accessibility_flag_patch(AccessibilityFlag field, bool value);
AccessibilityRecord accessibility_text_patch(AccessibilityText field, std::string text);

// Makes the label the localized text of `request`, following the locale.
AccessibilityDescription set_accessibility_label(AccessibilityDescription description,
                                                 vesk_localization_ui::Tr request);

}  // namespace vesk_pieces
