/*
 * Declares the element ids of this package as constant records and registers them during static
 * initialisation. Each record joins an id string with the shared package name and version, and the
 * array at the end turns the records into registrations. Four ids are declared a second time with
 * equal contents, so the array holds 30 registrations for 26 distinct ids.
 */
#include "vesk/pieces/element_ids.h"

namespace vesk_pieces::ids {
namespace {
// The first records and their repeats both take the package and version from here, so a version
// change reaches both sides of a pair and keeps them equal.
constexpr const char* kPackage = "vesk-pieces";
constexpr const char* kVersion = "0.8.4";
}  // namespace

// These records are constexpr, so their values are fixed before any code runs and the
// registrations below can read them at start-up.
constexpr ElementIdDeclaration kSidebar{"sidebar", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kNavMenu{"nav_menu", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kNavReorderList{"nav_reorder_list", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kNavSections{"nav_sections", kPackage, kVersion, "", 0, false};
// The id text can't be worked out from the constant's name: this one is written with "::", while
// kVeskSplitDivider uses an underscore. Code that looks an element up by text has to match the
// exact spelling.
constexpr ElementIdDeclaration kVeskSearch{"vesk::search", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kVeskSplitDivider{"vesk_split_divider", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerPresets{"color_picker_presets", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerShade{"color_picker_shade", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPicker{"color_picker", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerOpacity{"color_picker_opacity", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerCancel{"color_picker_cancel", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerPanel{"color_picker_panel", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerDone{"color_picker_done", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerValue{"color_picker_value", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kColorPickerHue{"color_picker_hue", kPackage, kVersion, "", 0, false};
// The last field is set record by record, not by group: the four document ids have true, while the
// colour picker ids above have false.
constexpr ElementIdDeclaration kDocumentTab{"document_tab", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kDocumentClose{"document_close", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kDocumentNew{"document_new", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kVeskMenuItem{"vesk_menu_item", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kVeskInspectorDone{"vesk_inspector_done", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kDocumentStrip{"document_strip", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kVeskSidebarToggle{"vesk::sidebar_toggle", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kNumberField{"number_field", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kStepperDecrement{"stepper_decrement", kPackage, kVersion, "", 0, true};
constexpr ElementIdDeclaration kStepperIncrement{"stepper_increment", kPackage, kVersion, "", 0, true};
// The stepper itself has false here, although its decrement and increment ids have true.
constexpr ElementIdDeclaration kStepper{"stepper", kPackage, kVersion, "", 0, false};

namespace {
// Declared once here and once more by the pieces that build the nodes; the
// equal records merge into one entry of the declarations table.
constexpr ElementIdDeclaration kSidebarAgain{"sidebar", kPackage, kVersion, "", 0, true};
// A repeat has to match its first record in every field, the final flag included: the sidebar pair
// both end in true, this pair both in false. Change one side and the other must follow, or the two
// are no longer equal records.
constexpr ElementIdDeclaration kNavMenuAgain{"nav_menu", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kNavReorderListAgain{"nav_reorder_list", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kVeskSearchAgain{"vesk::search", kPackage, kVersion, "", 0, false};

// A constant above registers nothing by itself; it takes an entry here. A new id therefore needs
// two edits, the record and its line in this array, and a repeated id needs a line for each of its
// two records.
const vesk_core::DeclarationRegistration kRegistrations[] = {
    vesk_core::DeclarationRegistration{kSidebar},
    vesk_core::DeclarationRegistration{kNavMenu},
    vesk_core::DeclarationRegistration{kNavReorderList},
    vesk_core::DeclarationRegistration{kNavSections},
    vesk_core::DeclarationRegistration{kVeskSearch},
    vesk_core::DeclarationRegistration{kVeskSplitDivider},
    vesk_core::DeclarationRegistration{kColorPickerPresets},
    vesk_core::DeclarationRegistration{kColorPickerShade},
    vesk_core::DeclarationRegistration{kColorPicker},
    vesk_core::DeclarationRegistration{kColorPickerOpacity},
    vesk_core::DeclarationRegistration{kColorPickerCancel},
    vesk_core::DeclarationRegistration{kColorPickerPanel},
    vesk_core::DeclarationRegistration{kColorPickerDone},
    vesk_core::DeclarationRegistration{kColorPickerValue},
    vesk_core::DeclarationRegistration{kColorPickerHue},
    vesk_core::DeclarationRegistration{kDocumentTab},
    vesk_core::DeclarationRegistration{kDocumentClose},
    vesk_core::DeclarationRegistration{kDocumentNew},
    vesk_core::DeclarationRegistration{kVeskMenuItem},
    vesk_core::DeclarationRegistration{kVeskInspectorDone},
    vesk_core::DeclarationRegistration{kDocumentStrip},
    vesk_core::DeclarationRegistration{kVeskSidebarToggle},
    vesk_core::DeclarationRegistration{kNumberField},
    vesk_core::DeclarationRegistration{kStepperDecrement},
    vesk_core::DeclarationRegistration{kStepperIncrement},
    vesk_core::DeclarationRegistration{kStepper},
    vesk_core::DeclarationRegistration{kSidebarAgain},
    vesk_core::DeclarationRegistration{kNavMenuAgain},
    vesk_core::DeclarationRegistration{kNavReorderListAgain},
    vesk_core::DeclarationRegistration{kVeskSearchAgain},
};
}  // namespace

}  // namespace vesk_pieces::ids
