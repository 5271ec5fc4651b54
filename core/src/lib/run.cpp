#include "vesk/core/run.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "lib/toolkit_handle.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/app_dirs.h"
#include "vesk/core/documents/command_line.h"
#include "vesk/core/documents/open_documents.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/locale_environment.h"
#include "vesk/core/logger.h"
#include "vesk/core/main_loop.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/platform_names.h"
#include "vesk/core/shortcuts/launcher_shortcuts.h"
#include "vesk/core/status/status.h"
#include "vesk/core/tree/autodrive.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/core/windows/windows.h"
#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core {
namespace {

constexpr std::uint32_t kAutodriveDelayMs = 800;

// A variable that is set and valid UTF-8; anything else counts as unset.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !vesk_process::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string_view trim(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A whole window side: the backend truncates it to pixels, so it must be a
// finite number that a native window can have.
std::optional<double> parse_side(std::string_view text) {
    text = trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value <= 0 || value > kLargestWindowSide) return std::nullopt;
    return value;
}

void root_handler(NodeId root, const NodeEvent& event) {
    if (const auto* history = event.get_if<event::HistoryCommand>()) {
        dispatch_history_command(history->command);
    } else if (const auto* edit = event.get_if<event::EditCommand>()) {
        dispatch_edit_command(edit->command);
    } else if (const auto* resized = event.get_if<event::WindowResized>()) {
        tree_set_root_size(resized->width, resized->height);
        set_size_class(root, compute_size_class(root, resized->width, resized->height));
    } else if (const auto* navigate = event.get_if<event::NavigatePath>()) {
        deliver_deep_link(navigate->path);
    }
}

void run_launch_job() {
    if (std::optional<std::string> link = launch_deep_link()) {
        if (!open_url(*link)) {
            VESK_WARN("vesk_core", "launch deep link {} did not match a route", printable_link(*link));
        }
        // A different pending link (a URL the delivery just stored) stays:
        // the pending-link job routes it next.
        (void)take_pending_deep_link_if(*link);
    }
    std::string path = current_route_path().value_or("");
    tree_launch_hint(path);
    vesk_reactive::Runtime::add_turn_end_hook([shown = std::move(path)]() mutable {
        std::string now = current_route_path().value_or("");
        if (now == shown) return;
        shown = std::move(now);
        tree_launch_hint(shown);
    });
}

}  // namespace

std::optional<std::pair<double, double>> parse_window_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<double> width = parse_side(text.substr(0, x));
    const std::optional<double> height = parse_side(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

void mount_root(Toolkit& backend, const RootBuilder& root_builder, ViewRef content, double width,
                double height) {
    backend.set_event_sink([](std::uint64_t target, NodeEvent event) { event_sink(target, std::move(event)); });
    install_tree(std::make_unique<Tree>(std::make_unique<detail::ToolkitHandle>(backend), std::move(content),
                                        width, height));
    const NodeId root = with_tree([](ElementTree& tree) { return tree.main_root(); });
    refresh_reduce_motion();
    set_size_class(root, compute_size_class(root, width, height));
    warn_undelivered_lifecycle();
    tree_add_root_handler(root, root_handler);
    end_of_access();

    const vesk_reactive::OwnerKey owner =
        vesk_reactive::with_owner(vesk_reactive::Owner::root(), [] { return vesk_reactive::Owner::create(); });
    mount_main_window(root, owner);
    {
        std::unique_ptr<RootPiece> piece = root_builder();
        if (!piece) vesk_process::fatal("vesk: the root builder returned no piece");
        vesk_reactive::with_owner(owner, [&] { (void)std::move(*piece).build(root); });
    }
    end_of_access();

    tree_relayout();
    vesk_reactive::Runtime::add_turn_end_hook([] { tree_run_layout(); });

    install_launcher_menu();
    apply_hold_policy();

    queue_open_documents(open_documents_from_args());
    vesk_reactive::post_main([] { deliver_open_documents(); });
    if (std::optional<std::string> url = env_text("VESK_OPEN_URL")) queue_open_url(*url);
    vesk_reactive::post_main([] { deliver_open_urls(); });
    set_pending_link_notifier(&post_pending_handler);
    emit_lifecycle(LifecyclePhase::DidLaunch);
    vesk_reactive::post_main([] { run_launch_job(); });
    if (std::optional<std::string> commands = env_text("VESK_AUTODRIVE")) {
        vesk_reactive::post_delayed(kAutodriveDelayMs,
                                    [commands = std::move(*commands)] { run_autodrive(commands); });
    }
}

MountRequest mount_request(Toolkit& backend, RootBuilder root_builder) {
    return MountRequest{[&backend, builder = std::move(root_builder)](ViewRef content, double width, double height) {
        mount_root(backend, builder, std::move(content), width, height);
    }};
}

void run(std::unique_ptr<Toolkit> backend, AppConfig config, RootBuilder root_builder) {
    // Before the backend or any library reads them: a locale variable that
    // is not UTF-8 ends the process inside the SVG renderer.
    (void)drop_unusable_locale_variables();
    if (!backend) vesk_process::fatal("vesk: run needs a backend");
    if (!root_builder) vesk_process::fatal("vesk: run needs a root builder");
    install_logger();
    if (config.app_id) use_app_id(*config.app_id);
    store_platform_name("linux-gtk");
    store_toolkit_name("gtk");
    if (!config.title && !config.name.empty()) config.title = config.name;
    if (std::optional<std::string> window = env_text("VESK_WINDOW")) {
        if (const auto size = parse_window_size(*window)) {
            config.width = size->first;
            config.height = size->second;
        }
    }
    store_app_config(config);
    vesk_process::set_panic_recovery_hook(&vesk_reactive::Runtime::recover_after_panic);
    install_main_poster();
    install_delayed_poster();
    install_turn_scheduler();
    install_task_spawner();
    set_frame_request_hook(tree_frame_request_hook());
    if (toolkit_name() != std::optional<std::string_view>("mock")) {
        static std::atomic<bool> registered{false};
        if (!registered.exchange(true)) std::atexit(exit_handler);
    }
    record_launch(config.title.value_or(std::string()), config.version);
    emit_lifecycle(LifecyclePhase::WillLaunch);

    Toolkit& toolkit = *backend;
    toolkit.run(config, mount_request(toolkit, std::move(root_builder)));
    emit_lifecycle(LifecyclePhase::DidExit);
    // The tree reaches the backend through a handle that does not own it:
    // it goes first.
    uninstall_tree();
}

}  // namespace vesk_core
