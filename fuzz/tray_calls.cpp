// libFuzzer target over the tray's exported objects: the method calls any
// peer on the session bus may send to the StatusNotifierItem and to the
// dbusmenu. The first input byte picks the object ('m' the menu, anything
// else the item); the rest is read as a message, and a method call among
// them is handed to the object's handler as the reader thread would.
// Every answer must encode as a reply, and an error's text must stay short
// whatever names the caller sent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/dbus_menu.h"
#include "vesk/platform_linux/dbus/message.h"
#include "vesk/platform_linux/dbus/status_notifier_item.h"

namespace {

using namespace vesk_platform_linux;

StatusItemState fuzz_state() {
    StatusItemState s;
    s.id = "vesk-travel";
    s.title = "Vesk Travel";
    s.icon_name = "vesk";
    s.icon_pixmaps = {IconPixmap{{0x11223344}, 1, 1}, IconPixmap{{1, 2, 3}, 2, 2}};
    s.item_is_menu = true;
    DbusMenuItem open{1, "_Open", true, true, false, MenuToggle::None, {}};
    DbusMenuItem separator{2, "", true, true, true, MenuToggle::Checked, {}};
    DbusMenuItem more{3, "More", true, true, false, MenuToggle::None,
                      {DbusMenuItem{4, "Sub", false, true, false, MenuToggle::Unchecked, {}},
                       DbusMenuItem{5, "Empty", true, false, false, MenuToggle::None, {}}}};
    s.menu_items = {open, separator, more};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const StatusItemShared item(fuzz_state(), [](const TrayEvent&) {});
    auto message = parse_message(std::span<const std::uint8_t>(data + 1, size - 1));
    if (!message || message->message_type != MessageType::MethodCall) return 0;
    const IncomingCall call{message->path.value_or(""), message->member.value_or(""),
                            std::move(message->body), message->interface, message->sender,
                            DbusConnection(nullptr)};
    const HandlerReply answer = data[0] == 'm' ? DbusMenu::handle_call(item, call)
                                               : StatusNotifierItem::handle_call(item, call);
    DbusMessage request;
    request.serial = 7;
    request.sender = ":1.2";
    if (answer) {
        // The handlers answer only with values they built, which encode.
        if (!DbusMessage::method_return(request, *answer).encode()) std::abort();
        return 0;
    }
    // Three quoted names of at most 64 bytes and an ellipsis each, and the
    // fixed words around them.
    if (answer.error().text().size() > 512) std::abort();
    if (!DbusMessage::error_reply(request, answer.error().name(), answer.error().text()).encode()) {
        std::abort();
    }
    return 0;
}
