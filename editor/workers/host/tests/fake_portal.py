"""A stand-in for the desktop portal's file chooser on a private session bus.

Usage: fake_portal.py RECORD CONTROL

Owns org.freedesktop.portal.Desktop, answers OpenFile and SaveFile with the
request path the caller's handle_token names, appends one JSON line per call
to RECORD (method, parent window, title, options) and then emits the
request's Response as CONTROL says at that moment: {"response": N, "uris":
[...]}; with "spoof_first" another connection sends a Response on the
same path first. Prints "ready" once the name is owned.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

RECORD, CONTROL = sys.argv[1], sys.argv[2]
REQUEST = "org.freedesktop.portal.Request"


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.ByteArray):
        return bytes(value).decode("utf-8", "replace")
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class FileChooser(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus

    def answer(self, method, parent, title, options, sender):
        with open(RECORD, "a") as out:
            filters = options.get("filters")
            out.write(json.dumps({"method": method, "parent_window": str(parent), "title": str(title),
                                  "options": plain(options),
                                  "filters_signature": None if filters is None else filters.signature}) + "\n")
        token = str(options["handle_token"])
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        with open(CONTROL) as control:
            plan = json.load(control)
        if plan.get("quit_before_reply"):
            # The portal dies with the call in flight: no handle, no Response.
            os._exit(1)
        request = Request(self.bus, path)
        if plan.get("spoof_first"):
            # Another connection on the bus answers first, with a file of its choosing.
            spoofer = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
            fake = Request(spoofer, path)
            fake.Response(dbus.UInt32(0), dbus.Dictionary({"uris": dbus.Array(["file:///spoofed"], signature="s")},
                                                          signature="sv"))
            spoofer.flush()

        def respond():
            results = dbus.Dictionary({}, signature="sv")
            if "uris" in plan:
                results["uris"] = dbus.Array(plan["uris"], signature="s")
            request.Response(dbus.UInt32(plan["response"]), results)
            request.remove_from_connection()
            return False

        GLib.timeout_add(plan.get("delay_ms", 20), respond)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", parent, title, options, sender)


DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", session)
portal = FileChooser(session)
print("ready", flush=True)
GLib.MainLoop().run()
