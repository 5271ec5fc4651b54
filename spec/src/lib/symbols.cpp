/*
 * Looks up built-in symbols by their position in a constant table and wraps their outlines as
 * standalone SVG documents. A caller passes a row number; symbol_data gives the row itself, and
 * symbol_svg_document goes through that same lookup before formatting the path. The two can
 * disagree on purpose: a row may carry names but no outline, and then the row is found while no
 * document is produced. Nothing here changes after compilation, so there is no setup call, no
 * order of calls to keep and no state for threads to share.
 */
#include "vesk/spec/symbols.h"

#include <fmt/format.h>

namespace vesk_spec {

namespace {

// Drawn for this framework on its 24 × 24 grid, one path each; even-odd
// filling turns nested outlines into holes.
constexpr std::array<SymbolData, kSymbolCount> kSymbols{{
    {"Add", "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z", {"list-add-symbolic"}},
    {"Remove", "M5 11h14v2H5z", {"list-remove-symbolic"}},
    {"Delete", "M9 3h6v2h5v2H4V5h5zM6 8h12l-1 13H7zm3 2v9h2v-9zm4 0v9h2v-9z", {"user-trash-symbolic", "edit-delete-symbolic"}},
    {"Edit", "M4 17l10-10 3 3-10 10H4zM15 6l2-2 3 3-2 2z", {"document-edit-symbolic"}},
    {"New", "M6 2h8l5 5v15H6zM11 10v3H8v2h3v3h2v-3h3v-2h-3v-3z", {"document-new-symbolic"}},
    {"Open", "M3 5h6l2 2h8v2H6.5L3 18zM7.5 10H22l-3.5 9H4z", {"document-open-symbolic"}},
    {"Save", "M4 3h13l4 4v14H4zM7 5v5h9V5zm0 8v6h10v-6z", {"document-save-symbolic"}},
    {"Print", "M7 3h10v4H7zM3 9h18v8h-4v-3H7v3H3zM8 15h8v6H8z", {"document-print-symbolic"}},
    {"Refresh", "M12 4a8 8 0 1 0 8 8h-2a6 6 0 1 1-6-6v3l5-4-5-4z", {"view-refresh-symbolic"}},
    {"Search", "M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10z",
     {"system-search-symbolic", "edit-find-symbolic"}},
    {"Share", "M12 2l5 5h-4v8h-2V7H7zM4 12h2v8h12v-8h2v10H4z", {"send-to-symbolic", "emblem-shared-symbolic"}},
    {"Settings",
     "M19.45 9.69L22.25 9.71 22.25 14.29 19.45 14.31 18.9 15.64 20.87 17.63 17.63 20.87 15.64 18.9 14.31 19.45 "
     "14.29 22.25 9.71 22.25 9.69 19.45 8.36 18.9 6.37 20.87 3.13 17.63 5.1 15.64 4.55 14.31 1.75 14.29 1.75 9.71 "
     "4.55 9.69 5.1 8.36 3.13 6.37 6.37 3.13 8.36 5.1 9.69 4.55 9.71 1.75 14.29 1.75 14.31 4.55 15.64 5.1 17.63 "
     "3.13 20.87 6.37 18.9 8.36zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z",
     {"emblem-system-symbolic", "preferences-system-symbolic"}},
    {"Info", "M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-1 8v7h2v-7zm0-4v2h2V6z", {"dialog-information-symbolic"}},
    {"Star", "M12 2.5L14.47 9.1 21.51 9.41 15.99 13.8 17.88 20.59 12 16.7 6.12 20.59 8.01 13.8 2.49 9.41 9.53 9.1z",
     {"starred-symbolic"}},
    {"Bookmark", "M6 2h12v20l-6-5-6 5z", {"bookmark-new-symbolic"}},
    {"Back", "M21 11H8l5-5-1.5-1.5L4 12l7.5 7.5L13 18l-5-5h13z", {"go-previous-symbolic"}},
    {"Forward", "M3 11h13l-5-5 1.5-1.5L20 12l-7.5 7.5L11 18l5-5H3z", {"go-next-symbolic"}},
    {"Up", "M11 21V8l-5 5-1.5-1.5L12 4l7.5 7.5L18 13l-5-5v13z", {"go-up-symbolic"}},
    {"Down", "M11 3v13l-5-5-1.5 1.5L12 20l7.5-7.5L18 11l-5 5V3z", {"go-down-symbolic"}},
    {"Home", "M12 3l9 8h-3v10h-5v-6h-2v6H6V11H3z", {"go-home-symbolic"}},
    {"Sidebar", "M3 4h18v16H3zm2 2v12h4V6zm6 0v12h8V6z", {"sidebar-show-symbolic"}},
    {"Filter", "M3 4h18l-7 8v7l-4 2v-9z", {}},
    {"Sort", "M3 6h18v2H3zm0 5h12v2H3zm0 5h6v2H3z", {"view-sort-ascending-symbolic"}},
    {"More", "M5 10a2 2 0 1 1 0 4 2 2 0 0 1 0-4zm7 0a2 2 0 1 1 0 4 2 2 0 0 1 0-4zm7 0a2 2 0 1 1 0 4 2 2 0 0 1 0-4z",
     {"view-more-symbolic"}},
    {"Play", "M7 4l13 8-13 8z", {"media-playback-start-symbolic"}},
    {"Pause", "M6 4h4v16H6zm8 0h4v16h-4z", {"media-playback-pause-symbolic"}},
    {"Stop", "M5 5h14v14H5z", {"media-playback-stop-symbolic"}},
    {"Camera", "M8 4h8l2 3h3v13H3V7h3zm4 5a4 4 0 1 0 0 8 4 4 0 0 0 0-8z", {"camera-photo-symbolic"}},
    {"Code", "M8.6 6L10 7.4 5.4 12l4.6 4.6L8.6 18l-6-6zm6.8 0l6 6-6 6-1.4-1.4 4.6-4.6L14 7.4z", {}},
    {"Light",
     "M12 8a4 4 0 1 1 0 8 4 4 0 0 1 0-8zM18 13L21.5 13 21.5 11 18 11zM15.54 16.95L18.01 19.42 19.42 18.01 "
     "16.95 15.54zM11 18L11 21.5 13 21.5 13 18zM7.05 15.54L4.58 18.01 5.99 19.42 8.46 16.95zM6 11L2.5 11 2.5 "
     "13 6 13zM8.46 7.05L5.99 4.58 4.58 5.99 7.05 8.46zM13 6L13 2.5 11 2.5 11 6zM16.95 8.46L19.42 5.99 18.01 "
     "4.58 15.54 7.05z",
     {"weather-clear-symbolic"}},
    {"Dark", "M10.39 3.14A9 9 0 1 0 20.86 13.61A7.5 7.5 0 1 1 10.39 3.14z", {"weather-clear-night-symbolic"}},
    {"Auto", "M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2v16a8 8 0 0 0 0-16z", {}},
    {"ZoomIn",
     "M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10zM9 "
     "7h2v2h2v2h-2v2H9v-2H7V9h2z",
     {"zoom-in-symbolic"}},
    {"ZoomOut",
     "M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10zM7 "
     "9h6v2H7z",
     {"zoom-out-symbolic"}},
    {"ZoomReset",
     "M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10zM8 "
     "8h4v4H8z",
     {"zoom-original-symbolic"}},
    {"Undo", "M9 5v4h6a6 6 0 0 1 0 12h-4v-2h4a4 4 0 0 0 0-8H9v4L3 10z", {"edit-undo-symbolic"}},
    {"Redo", "M15 5v4H9a6 6 0 0 0 0 12h4v-2H9a4 4 0 0 1 0-8h6v4l6-5z", {"edit-redo-symbolic"}},
    {"Copy", "M8 2h12v14h-2V4H8zM4 6h12v16H4zm2 2v12h8V8z", {"edit-copy-symbolic"}},
    {"Cut",
     "M8 2h1.6L12 8.4 14.4 2H16l-3 8.5 2.8 4.5-1.4.8L12 12.2l-2.4 3.6-1.4-.8 2.8-4.5zM7.5 15.5a3 3 0 1 1 0 6 3 3 "
     "0 0 1 0-6zm0 1.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zM16.5 15.5a3 3 0 1 1 0 6 3 3 0 0 1 0-6zm0 1.5a1.5 1.5 "
     "0 1 0 0 3 1.5 1.5 0 0 0 0-3z",
     {"edit-cut-symbolic"}},
    {"Paste", "M5 4h4V2h6v2h4v18H5zm2 2v14h10V6h-2v2H9V6z", {"edit-paste-symbolic"}},
    {"Mail", "M2 5h20v14H2zm2 2.5V17h16V7.5l-8 5.5zM5.5 7l6.5 4.5L18.5 7z", {"mail-unread-symbolic"}},
    {"Folder", "M2 5h7l2 2h11v13H2z", {"folder-symbolic"}},
    {"Document", "M6 2h8l5 5v15H6zm2 2v16h9V8h-4V4z", {"text-x-generic-symbolic"}},
    {"Check", "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z", {"object-select-symbolic"}},
    {"Close", "M19 6.4L17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z",
     {"window-close-symbolic"}},
    {"Warning", "M12 2l10 19H2zm-1 7v6h2V9zm0 8v2h2v-2z", {"dialog-warning-symbolic"}},
    {"Rectangle", "M3 5h18v14H3zm2 2v10h14V7z", {}},
    {"Oval", "M3 12a9 7 0 1 1 18 0 9 7 0 0 1-18 0zm2 0a7 5 0 1 0 14 0 7 5 0 0 0-14 0z", {}},
    {"Circle", "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18zm0 2a7 7 0 1 0 0 14 7 7 0 0 0 0-14z", {}},
    {"CircleFilled", "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z", {}},
    {"Line", "M4.4 18.2L18.2 4.4l1.4 1.4L5.8 19.6z", {}},
    {"Group", "M2 2h20v20H2zm2 2v16h16V4zM6 6h6v6H6zm6 6h6v6h-6z", {}},
    {"Ungroup", "M3 3h8v8H3zm10 10h8v8h-8z", {}},
    {"Text", "", {"insert-text-symbolic"}},
    {"Location", "M12 2a7 7 0 0 1 7 7c0 5-7 13-7 13S5 14 5 9a7 7 0 0 1 7-7zm0 4a3 3 0 1 0 0 6 3 3 0 0 0 0-6z",
     {"mark-location-symbolic"}},
    {"Tabs", "", {"tab-new-symbolic"}},
    {"Book", "", {"accessories-dictionary-symbolic"}},
    {"History", "", {"document-open-recent-symbolic"}},
    {"OpenExternal", "M14 3h7v7h-2V6.4l-7.3 7.3-1.4-1.4L17.6 5H14zM5 5h6v2H7v10h10v-4h2v6H5z", {}},
}};

}  // namespace

// The index is the row's place in kSymbols, counted from zero: 0 is "Add", 1 is "Remove", 53 is
// "Text". Inserting or moving a row therefore changes what every later index means, and code
// holding such numbers must change with it. The table's length is fixed by kSymbolCount: more rows
// than that do not compile, while rows left out of the list take default values. The result points
// into static storage, so it stays valid for the whole program and must not be freed.
const SymbolData* symbol_data(std::uint8_t index) {
    // The parameter is unsigned, so one upper bound is enough: a caller's -1 arrives as 255 and is
    // compared like any other index. The check has to precede the subscript, because operator[] on
    // std::array is not required to check its range.
    return index < kSymbols.size() ? &kSymbols[index] : nullptr;
}

// Builds a new string on each call and hands it to the caller, who should keep it if the same
// symbol is needed often. An empty optional means either that the index has no row or that the row
// has no outline; a caller that must tell these apart, or wants the row's names instead, asks
// symbol_data.
std::optional<std::string> symbol_svg_document(std::uint8_t index) {
    const SymbolData* row = symbol_data(index);
    // The null test must come first, since the second test reads through the pointer. Without the
    // empty-path test, index 53 ("Text") would yield a well-formed document that draws nothing,
    // and the caller could not see that it needs another source for the symbol.
    if (row == nullptr || row->path.empty()) return std::nullopt;
    // The path goes into a quoted attribute without escaping, so table paths must not contain
    // quotes, ampersands or angle brackets. The view box has to match the 24-unit grid of the
    // coordinates. For "Rectangle", the outer outline spans x 3 to 21 and y 5 to 19, the inner one
    // x 5 to 19 and y 7 to 17: point (12,12) lies in both and stays empty, (4,12) lies in one and
    // is filled, leaving a frame 2 units wide. No fill color or size is set, so SVG defaults
    // apply.
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill-rule=\"evenodd\" d=\"{}\"/></svg>",
        row->path);
}

}  // namespace vesk_spec
