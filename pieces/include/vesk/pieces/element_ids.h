#pragma once
// The element ids the pieces library declares (package "vesk-pieces" 0.8.4).
// Keyed declarations name families of nodes, one per item; the others name
// one node each. Every record is in the link-time list DECLARATIONS.

#include "vesk/core/element_id/element_id.h"

namespace vesk_pieces::ids {

using vesk_core::ElementIdDeclaration;

extern const ElementIdDeclaration kSidebar;  // "sidebar" (keyed)
extern const ElementIdDeclaration kNavMenu;  // "nav_menu"
extern const ElementIdDeclaration kNavReorderList;  // "nav_reorder_list"
extern const ElementIdDeclaration kNavSections;  // "nav_sections"
extern const ElementIdDeclaration kVeskSearch;  // "vesk::search"
extern const ElementIdDeclaration kVeskSplitDivider;  // "vesk_split_divider"
extern const ElementIdDeclaration kColorPickerPresets;  // "color_picker_presets"
extern const ElementIdDeclaration kColorPickerShade;  // "color_picker_shade"
extern const ElementIdDeclaration kColorPicker;  // "color_picker"
extern const ElementIdDeclaration kColorPickerOpacity;  // "color_picker_opacity"
extern const ElementIdDeclaration kColorPickerCancel;  // "color_picker_cancel"
extern const ElementIdDeclaration kColorPickerPanel;  // "color_picker_panel"
extern const ElementIdDeclaration kColorPickerDone;  // "color_picker_done"
extern const ElementIdDeclaration kColorPickerValue;  // "color_picker_value"
extern const ElementIdDeclaration kColorPickerHue;  // "color_picker_hue"
extern const ElementIdDeclaration kDocumentTab;  // "document_tab" (keyed)
extern const ElementIdDeclaration kDocumentClose;  // "document_close" (keyed)
extern const ElementIdDeclaration kDocumentNew;  // "document_new" (keyed)
extern const ElementIdDeclaration kVeskMenuItem;  // "vesk_menu_item" (keyed)
extern const ElementIdDeclaration kVeskInspectorDone;  // "vesk_inspector_done"
extern const ElementIdDeclaration kDocumentStrip;  // "document_strip" (keyed)
extern const ElementIdDeclaration kVeskSidebarToggle;  // "vesk::sidebar_toggle"
extern const ElementIdDeclaration kNumberField;  // "number_field"
extern const ElementIdDeclaration kStepperDecrement;  // "stepper_decrement" (keyed)
extern const ElementIdDeclaration kStepperIncrement;  // "stepper_increment" (keyed)
extern const ElementIdDeclaration kStepper;  // "stepper"

}  // namespace vesk_pieces::ids
