/*
 * Builds, at compile time, one tuple that ties the members of each step struct to their JSON
 * fields, and offers a way into it by run-time index. The helpers req, opt and def turn a pointer
 * to member into a Field, op gathers the fields of one struct into an OpRow, and kOpTable strings
 * the rows together. Every row has a type of its own, so a plain loop cannot walk the table;
 * with_op_row turns an index into a call that sees the concrete row type. The checks on a row run
 * while compiling, so a row whose kind or presence contradicts its member does not build.
 */
#pragma once
// The op table: the one statement of the step vocabulary. Each row names an
// op (wire name and variant name) and lists its fields in declaration order:
// wire name, member, kind, presence and the writer's omission rule. The
// reader, the writer and the public table view (step_table.h) are all
// generated from these rows; no op has code of its own.
//
// Rows stand in op-table order, which must be the order of Step::Value's
// alternatives: step.cpp checks that at compile time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/script_protocol/step.h"
#include "vesk/script_protocol/step_ops.h"
#include "vesk/script_protocol/step_table.h"

namespace vesk_script_protocol::detail {

// Peels one std::optional off a member type so that the helpers below can reason about the
// payload. Stored<double> and Stored<std::optional<double>> both give double as type and differ
// only in is_optional.
template <typename M>
struct Stored {
    using type = M;
    // req and def assert that this is false, opt that it is true, which ties the presence of a
    // field to the type of its member.
    static constexpr bool is_optional = false;
};
// Picked for optional members. Only one layer comes off, so a nested std::optional would leave an
// optional as type, for which natural_kind has no branch and stops the build.
template <typename T>
struct Stored<std::optional<T>> {
    using type = T;
    static constexpr bool is_optional = true;
};

// False for every type, yet dependent on the template parameter. The static_assert that uses it
// therefore fires only when its branch is instantiated for a concrete type; a plain false there
// could be rejected as soon as the template is parsed.
template <typename>
inline constexpr bool kNoKind = false;

// The kind a member type is read and written as, unless the row says
// otherwise (u64 members may instead be indexes or memory sizes).
template <typename T>
consteval FieldKind natural_kind() {
    // The tests compare exact types, with no conversion between widths: std::uint32_t gives Count
    // and std::uint64_t gives Unsigned, while an int or float member falls through to the last
    // branch and fails to build. A new member type needs a branch here before a row can use it.
    if constexpr (std::is_same_v<T, std::string>) return FieldKind::Text;
    else if constexpr (std::is_same_v<T, double>) return FieldKind::Number;
    else if constexpr (std::is_same_v<T, std::uint8_t>) return FieldKind::Byte;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return FieldKind::Count;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return FieldKind::Unsigned;
    else if constexpr (std::is_same_v<T, std::int64_t>) return FieldKind::Signed;
    else if constexpr (std::is_same_v<T, bool>) return FieldKind::Flag;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return FieldKind::Texts;
    else if constexpr (std::is_same_v<T, Point>) return FieldKind::Point;
    else if constexpr (std::is_same_v<T, std::vector<Point>>) return FieldKind::Points;
    else if constexpr (std::is_same_v<T, Args>) return FieldKind::Args;
    else if constexpr (std::is_same_v<T, nlohmann::json>) return FieldKind::Json;
    else if constexpr (std::is_same_v<T, DialogMode>) return FieldKind::DialogMode;
    else if constexpr (std::is_same_v<T, ShotPolicy>) return FieldKind::ShotPolicy;
    else static_assert(kNoKind<T>, "no field kind stores this member type");
}

// Tells whether a row may give a member the stated kind. T is the payload type: opt strips the
// std::optional before asking, and req has none to strip.
template <typename T>
consteval bool kind_fits(FieldKind kind) {
    // Asking for the natural kind first also rejects a T that has no kind at all, whatever kind
    // was passed in.
    if (kind == natural_kind<T>()) return true;
    // Index and MemorySize are open to 64-bit unsigned members alone. K::Index on a std::uint64_t
    // passes; on a std::uint32_t it does not, because the only kind of that type is Count.
    return std::is_same_v<T, std::uint64_t> &&
           (kind == FieldKind::Index || kind == FieldKind::MemorySize);
}

// One entry of a row. The owning struct and the member type are part of the Field type, so generic
// code can reach the member with its exact type, std::optional included, and without a cast. It
// holds only a view, a pointer to member and enums, which lets it live in a constexpr table.
template <typename S, typename M>
struct Field {
    using Struct = S;
    using Member = M;
    // A view of the literal written in the row. Nothing is copied, so the characters must outlive
    // the table, as those of a string literal do.
    std::string_view name;
    // Applied as object.*member. The entry holds no object itself, so one Field serves any number
    // of S instances.
    M S::*member;
    // Checked against the member by req and opt; def always fills in the natural kind.
    FieldKind kind;
    // Follows from the helper that built the entry: req, opt and def give Required, Optional and
    // Defaulted.
    Presence presence;
    // Never, unless the row says otherwise. req has no parameter for it, so a required field
    // cannot be given an omission rule.
    Omission omission;
};

// One op: S is the struct that holds its data, Fs are the exact Field types in the order they were
// written. An op without fields, such as undo, has an empty tuple.
template <typename S, typename... Fs>
struct OpRow {
    using Struct = S;
    std::string_view name;
    std::string_view variant;
    // A tuple and not an array, because the Field type changes with the member type. Walking it
    // takes std::apply or an index sequence.
    std::tuple<Fs...> fields;
};

// Makes the entry for a member that must be given. The kind may be left out, as for tap's id, or
// override the natural one, as for activate's index with K::Index. Being consteval, the helper
// runs only in constant evaluation, so its checks cost nothing at run time.
template <typename S, typename M>
consteval Field<S, M> req(std::string_view name, M S::*member,
                          FieldKind kind = natural_kind<M>()) {
    static_assert(!Stored<M>::is_optional, "a required field is no std::optional");
    // A throw reached during constant evaluation makes the expression non-constant, so this ends
    // in a compile error and nothing is thrown at run time. A static_assert could not do the job,
    // since kind is a function parameter and not a constant inside the body.
    if (!kind_fits<M>(kind)) throw "field kind does not fit its member";
    return {name, member, kind, Presence::Required, Omission::Never};
}

// Makes the entry for a member whose empty std::optional stands for a field that was not given.
// The kind parameter comes before the omission, so a row that changes only the omission must spell
// out the kind too: screenshot's timeout_secs passes K::Number, already its natural kind, to get
// to Omission::WhenNone.
template <typename S, typename M>
consteval Field<S, M> opt(std::string_view name, M S::*member,
                          FieldKind kind = natural_kind<typename Stored<M>::type>(),
                          Omission omission = Omission::Never) {
    static_assert(Stored<M>::is_optional, "an optional field is a std::optional");
    // The payload type is what has to fit, so a std::optional<std::uint64_t> may take
    // K::MemorySize, as memory_usage does for fail_if_above.
    if (!kind_fits<typename Stored<M>::type>(kind)) throw "field kind does not fit its member";
    return {name, member, kind, Presence::Optional, omission};
}

// The default is the member's initializer in step_ops.h.
template <typename S, typename M>
consteval Field<S, M> def(std::string_view name, M S::*member,
                          Omission omission = Omission::Never) {
    // A defaulted member holds a real value even when the field is absent. A std::optional can be
    // empty instead, and that case belongs to opt.
    static_assert(!Stored<M>::is_optional, "a defaulted field is no std::optional");
    // There is no kind parameter, so the kind is natural by construction and kind_fits is not
    // needed. Letting a defaulted field be an Index or a MemorySize would take both a parameter
    // and that check.
    return {name, member, natural_kind<M>(), Presence::Defaulted, omission};
}

// The caller names S, and Fs follow from the arguments, so a row may have any number of fields,
// including none.
template <typename S, typename... Fs>
consteval OpRow<S, Fs...> op(std::string_view name, std::string_view variant, Fs... fields) {
    // Catches a row that borrows a member of another struct, such as &o::Press::at in the tap row.
    // A member inherited from a base is deduced as belonging to the base and fails here as well.
    // With no fields the fold over && is true, so empty rows pass.
    static_assert((std::is_same_v<typename Fs::Struct, S> && ...));
    return {name, variant, std::tuple<Fs...>{fields...}};
}

using K = FieldKind;
namespace o = ops;

// A row's place is its op index: id_catalog is 0, id_mounted 1, wait_for 2. Inserting a row shifts
// every later one, so the alternative in Step::Value must go in at the same place. A field's name
// does not settle its kind: activate's index asks for K::Index and so must be stored as
// std::uint64_t, while select's index takes the natural kind of its member. Three fields carry an
// omission rule: select's if_present, screenshot's timeout_secs and nav_back's native.
inline constexpr auto kOpTable = std::make_tuple(
    op<o::IdCatalog>("id_catalog", "IdCatalog"),
    op<o::IdMounted>("id_mounted", "IdMounted"),
    op<o::WaitFor>("wait_for", "WaitFor",
                   req("id", &o::WaitFor::id), opt("timeout_secs", &o::WaitFor::timeout_secs)),
    op<o::WaitIdle>("wait_idle", "WaitIdle"),
    op<o::MemoryUsage>("memory_usage", "MemoryUsage",
                       opt("fail_if_above", &o::MemoryUsage::fail_if_above, K::MemorySize)),
    op<o::MemoryWatch>("memory_watch", "MemoryWatch",
                       req("interval_ms", &o::MemoryWatch::interval_ms)),
    op<o::ScrollTo>("scroll_to", "ScrollTo",
                    req("id", &o::ScrollTo::id), opt("edge", &o::ScrollTo::edge),
                    opt("x", &o::ScrollTo::x), opt("y", &o::ScrollTo::y)),
    op<o::Tap>("tap", "Tap",
               req("id", &o::Tap::id), def("if_present", &o::Tap::if_present),
               opt("repeat", &o::Tap::repeat), opt("at", &o::Tap::at),
               def("modifiers", &o::Tap::modifiers)),
    op<o::Key>("key", "Key",
               req("key", &o::Key::key), opt("id", &o::Key::id),
               def("modifiers", &o::Key::modifiers), opt("phase", &o::Key::phase)),
    op<o::Press>("press", "Press",
                 req("id", &o::Press::id), opt("at", &o::Press::at),
                 def("release", &o::Press::release)),
    op<o::LongPress>("long_press", "LongPress",
                     req("id", &o::LongPress::id), opt("at", &o::LongPress::at)),
    op<o::DoubleTap>("double_tap", "DoubleTap",
                     req("id", &o::DoubleTap::id), opt("at", &o::DoubleTap::at)),
    op<o::Touches>("touches", "Touches",
                   req("id", &o::Touches::id), req("points", &o::Touches::points),
                   opt("phase", &o::Touches::phase)),
    op<o::Pointer>("pointer", "Pointer", req("kind", &o::Pointer::kind)),
    op<o::Drop>("drop", "Drop",
                req("id", &o::Drop::id), def("files", &o::Drop::files),
                opt("text", &o::Drop::text), opt("at", &o::Drop::at),
                opt("phase", &o::Drop::phase)),
    op<o::Drag>("drag", "Drag",
                req("id", &o::Drag::id), req("from", &o::Drag::from), req("to", &o::Drag::to),
                opt("steps", &o::Drag::steps), def("modifiers", &o::Drag::modifiers),
                opt("velocity", &o::Drag::velocity)),
    op<o::Hover>("hover", "Hover",
                 req("id", &o::Hover::id), opt("at", &o::Hover::at),
                 def("leave", &o::Hover::leave)),
    op<o::Pan>("pan", "Pan",
               req("id", &o::Pan::id), req("by", &o::Pan::by), opt("steps", &o::Pan::steps)),
    op<o::Pinch>("pinch", "Pinch",
                 req("id", &o::Pinch::id), req("scale", &o::Pinch::scale),
                 opt("steps", &o::Pinch::steps)),
    op<o::Rotate>("rotate", "Rotate",
                  req("id", &o::Rotate::id), req("rotation", &o::Rotate::rotation),
                  opt("steps", &o::Rotate::steps)),
    op<o::Submit>("submit", "Submit", req("id", &o::Submit::id)),
    op<o::Input>("input", "Input",
                 req("id", &o::Input::id), opt("text", &o::Input::text),
                 opt("key", &o::Input::key), opt("args", &o::Input::args)),
    op<o::SetValue>("set_value", "SetValue",
                    req("id", &o::SetValue::id), req("value", &o::SetValue::value)),
    op<o::Toggle>("toggle", "Toggle",
                  req("id", &o::Toggle::id), opt("value", &o::Toggle::value)),
    op<o::Activate>("activate", "Activate",
                    req("id", &o::Activate::id), req("index", &o::Activate::index, K::Index)),
    op<o::Select>("select", "Select",
                  req("id", &o::Select::id), req("index", &o::Select::index),
                  def("if_present", &o::Select::if_present, Omission::WhenFalse)),
    op<o::Reorder>("reorder", "Reorder",
                   req("id", &o::Reorder::id), req("from", &o::Reorder::from, K::Index),
                   req("to", &o::Reorder::to, K::Index)),
    op<o::Undo>("undo", "Undo"),
    op<o::Redo>("redo", "Redo"),
    op<o::Expand>("expand", "Expand",
                  req("id", &o::Expand::id), req("row", &o::Expand::row),
                  def("expanded", &o::Expand::expanded)),
    op<o::TreeMove>("tree_move", "TreeMove",
                    req("id", &o::TreeMove::id), req("row", &o::TreeMove::row),
                    opt("parent", &o::TreeMove::parent),
                    opt("index", &o::TreeMove::index, K::Index)),
    op<o::DeleteRow>("delete_row", "DeleteRow",
                     req("id", &o::DeleteRow::id), req("row", &o::DeleteRow::row, K::Index)),
    op<o::SwipeRow>("swipe_row", "SwipeRow",
                    req("id", &o::SwipeRow::id), req("row", &o::SwipeRow::row, K::Index),
                    opt("edge", &o::SwipeRow::edge), def("action", &o::SwipeRow::action),
                    opt("label", &o::SwipeRow::label), opt("key", &o::SwipeRow::key)),
    op<o::WebEval>("web_eval", "WebEval",
                   req("id", &o::WebEval::id), req("script", &o::WebEval::script),
                   opt("contains", &o::WebEval::contains), opt("text", &o::WebEval::text),
                   opt("timeout_secs", &o::WebEval::timeout_secs)),
    op<o::ContextMenu>("context_menu", "ContextMenu",
                       req("id", &o::ContextMenu::id),
                       def("if_present", &o::ContextMenu::if_present),
                       opt("item_id", &o::ContextMenu::item_id),
                       opt("item", &o::ContextMenu::item), opt("key", &o::ContextMenu::key),
                       opt("path", &o::ContextMenu::path)),
    op<o::Menu>("menu", "Menu",
                opt("id", &o::Menu::id), opt("item", &o::Menu::item),
                opt("key", &o::Menu::key), opt("path", &o::Menu::path)),
    op<o::Toolbar>("toolbar", "Toolbar",
                   req("item", &o::Toolbar::item), opt("text", &o::Toolbar::text),
                   opt("key", &o::Toolbar::key), opt("args", &o::Toolbar::args),
                   opt("on", &o::Toolbar::on), opt("index", &o::Toolbar::index, K::Index),
                   def("submit", &o::Toolbar::submit)),
    op<o::AssertVisible>("assert_visible", "AssertVisible", req("id", &o::AssertVisible::id)),
    op<o::AssertMissing>("assert_missing", "AssertMissing", req("id", &o::AssertMissing::id)),
    op<o::AssertHidden>("assert_hidden", "AssertHidden", req("id", &o::AssertHidden::id)),
    op<o::AssertText>("assert_text", "AssertText",
                      req("id", &o::AssertText::id), opt("text", &o::AssertText::text),
                      opt("key", &o::AssertText::key), opt("args", &o::AssertText::args),
                      opt("timeout_secs", &o::AssertText::timeout_secs)),
    op<o::AssertValue>("assert_value", "AssertValue",
                       req("id", &o::AssertValue::id), req("value", &o::AssertValue::value)),
    op<o::AssertFrame>("assert_frame", "AssertFrame",
                       req("id", &o::AssertFrame::id), opt("width", &o::AssertFrame::width),
                       opt("height", &o::AssertFrame::height), opt("x", &o::AssertFrame::x),
                       opt("y", &o::AssertFrame::y),
                       opt("relative_to", &o::AssertFrame::relative_to),
                       opt("tolerance", &o::AssertFrame::tolerance)),
    op<o::AssertDisplayed>("assert_displayed", "AssertDisplayed",
                           req("id", &o::AssertDisplayed::id),
                           opt("opacity", &o::AssertDisplayed::opacity),
                           opt("tx", &o::AssertDisplayed::tx), opt("ty", &o::AssertDisplayed::ty),
                           opt("width", &o::AssertDisplayed::width),
                           opt("height", &o::AssertDisplayed::height),
                           opt("background", &o::AssertDisplayed::background),
                           opt("tolerance", &o::AssertDisplayed::tolerance)),
    op<o::SamplePixel>("sample_pixel", "SamplePixel",
                       req("id", &o::SamplePixel::id), req("x", &o::SamplePixel::x),
                       req("y", &o::SamplePixel::y), req("color", &o::SamplePixel::color),
                       opt("tolerance", &o::SamplePixel::tolerance)),
    op<o::AssertOpenedUrl>("assert_opened_url", "AssertOpenedUrl",
                           req("url", &o::AssertOpenedUrl::url)),
    op<o::AssertAnnounced>("assert_announced", "AssertAnnounced",
                           req("text", &o::AssertAnnounced::text)),
    op<o::AssertNative>("assert_native", "AssertNative",
                        req("id", &o::AssertNative::id), opt("text", &o::AssertNative::text),
                        opt("number", &o::AssertNative::number),
                        opt("checked", &o::AssertNative::checked),
                        opt("enabled", &o::AssertNative::enabled),
                        opt("visible", &o::AssertNative::visible)),
    op<o::AssertNoPlaceholders>("assert_no_placeholders", "AssertNoPlaceholders",
                                def("allow", &o::AssertNoPlaceholders::allow)),
    op<o::CloseWindow>("close_window", "CloseWindow", opt("window", &o::CloseWindow::window)),
    op<o::Screenshot>("screenshot", "Screenshot",
                      req("name", &o::Screenshot::name),
                      opt("timeout_secs", &o::Screenshot::timeout_secs, K::Number,
                          Omission::WhenNone),
                      opt("window", &o::Screenshot::window),
                      def("in_process", &o::Screenshot::in_process)),
    op<o::Pause>("pause", "Pause", req("secs", &o::Pause::secs)),
    op<o::DeepLink>("deep_link", "DeepLink", req("url", &o::DeepLink::url)),
    op<o::OpenUrl>("open_url", "OpenUrl", req("url", &o::OpenUrl::url)),
    op<o::Navigate>("navigate", "Navigate", req("route", &o::Navigate::route)),
    op<o::NavBack>("nav_back", "NavBack", def("native", &o::NavBack::native, Omission::WhenFalse)),
    op<o::AssertRoute>("assert_route", "AssertRoute", req("route", &o::AssertRoute::route)),
    op<o::DialogMode>("dialog_mode", "DialogMode", req("mode", &o::DialogMode::mode)),
    op<o::AssertNotPresented>("assert_not_presented", "AssertNotPresented"),
    op<o::AssertPresented>("assert_presented", "AssertPresented",
                           opt("title", &o::AssertPresented::title)),
    op<o::Respond>("respond", "Respond",
                   opt("button", &o::Respond::button), opt("text", &o::Respond::text),
                   opt("path", &o::Respond::path), def("dismiss", &o::Respond::dismiss)),
    op<o::A11yAudit>("a11y_audit", "A11yAudit", opt("id", &o::A11yAudit::id)),
    op<o::Tests>("tests", "Tests"),
    op<o::RunTests>("run_tests", "RunTests",
                    def("filter", &o::RunTests::filter), def("shots", &o::RunTests::shots),
                    opt("timeout_secs", &o::RunTests::timeout_secs),
                    opt("case_timeout_secs", &o::RunTests::case_timeout_secs)),
    op<o::Focus>("focus", "Focus", req("id", &o::Focus::id), opt("focused", &o::Focus::focused)),
    op<o::AssertFocused>("assert_focused", "AssertFocused",
                         req("id", &o::AssertFocused::id),
                         opt("focused", &o::AssertFocused::focused)),
    op<o::ExpectExit>("expect_exit", "ExpectExit", opt("within", &o::ExpectExit::within)),
    op<o::SizeClass>("size_class", "SizeClass",
                     req("width", &o::SizeClass::width), opt("height", &o::SizeClass::height)),
    op<o::Resize>("resize", "Resize",
                  opt("width", &o::Resize::width), opt("height", &o::Resize::height),
                  def("restore", &o::Resize::restore)));

// Taken from the tuple type, so it follows the rows by itself. It is the exclusive upper bound for
// the index given to with_op_row.
inline constexpr std::size_t kOpTableSize = std::tuple_size_v<std::remove_cvref_t<decltype(kOpTable)>>;

// Calls f(row, index_constant) for the row at a run-time op index.
template <typename F>
decltype(auto) with_op_row(std::size_t index, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        using R = decltype(f(std::get<0>(kOpTable), std::integral_constant<std::size_t, 0>{}));
        using Fn = R (*)(F&);
        // One function per row, all with the same signature, so a run-time index can choose among
        // calls whose row types differ. The inner lambda captures nothing, which lets unary plus
        // turn it into a function pointer; f therefore has to come in as the argument g. R is what
        // f returns for row 0, and the results for all other rows must convert to it. The
        // integral_constant gives f the index as a compile-time value, fit for use as a template
        // argument.
        static constexpr Fn table[] = {+[](F& g) -> R {
            return g(std::get<I>(kOpTable), std::integral_constant<std::size_t, I>{});
        }...};
        // Precondition: index is below kOpTableSize, as the lookup does no check of its own. With
        // index 2, f receives the wait_for row and a constant 2.
        return table[index](f);
    }(std::make_index_sequence<kOpTableSize>{});
}

}  // namespace vesk_script_protocol::detail
