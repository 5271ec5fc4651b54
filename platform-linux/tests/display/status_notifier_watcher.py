#!/usr/bin/python3
"""A small StatusNotifierWatcher for the tests.

It owns org.kde.StatusNotifierWatcher on the session bus. For every item that
registers it prints "REGISTERED <service>", then reads the item back over the
bus as a tray host would and prints what it saw: "TITLE <title>",
"MENU <property>" and "LAYOUT <revision> <labels>", then clicks menu entry 1
("EVENT ok"). With --fail it answers every registration with an error; with
--vanish it prints "VANISHING" and exits at the first registration, without
answering it.
"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus, fail, vanish):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.fail = fail
        self.vanish = vanish

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.vanish:
            say("VANISHING")
            os._exit(0)
        if self.fail:
            raise dbus.exceptions.DBusException("no tray here", name="org.freedesktop.DBus.Error.Failed")
        say("REGISTERED " + str(service))
        GLib.idle_add(self.inspect, str(service))

    def inspect(self, service):
        try:
            item = self.bus.get_object(service, "/StatusNotifierItem", introspect=False)
            props = item.GetAll("org.kde.StatusNotifierItem",
                                dbus_interface="org.freedesktop.DBus.Properties")
            say("TITLE " + str(props["Title"]))
            say("MENU " + str(props["Menu"]))
            menu = self.bus.get_object(service, str(props["Menu"]), introspect=False)
            revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                              dbus_interface="com.canonical.dbusmenu")
            labels = [str(child[1].get("label", "-")) for child in layout[2]]
            say("LAYOUT %d %s" % (revision, ",".join(labels)))
            menu.Event(1, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       dbus_interface="com.canonical.dbusmenu")
            say("EVENT ok")
        except dbus.exceptions.DBusException as error:
            say("ERROR " + str(error))
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, "--fail" in sys.argv, "--vanish" in sys.argv)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    say("READY")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name, watcher


if __name__ == "__main__":
    main()
