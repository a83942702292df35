#!/usr/bin/env python3
"""A desktop portal of the test's own on its private bus: just enough of
org.freedesktop.portal.GlobalShortcuts (version 1) for tst_PortalHotkey.
CreateSession and BindShortcuts return their request's handle and answer
through its Response signal once the call has returned, as the portal does.
FAKE_PORTAL_BIND says how BindShortcuts answers: "ok" (the shortcut bound, then
Activated a moment later), "cancel" (the user said no: 1) or "none" (bound
nothing). What the program asked for goes line by line to FAKE_PORTAL_LOG.
"""
import os

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
BIND = os.environ.get("FAKE_PORTAL_BIND", "ok")
LOG = os.environ["FAKE_PORTAL_LOG"]


def log(line):
    with open(LOG, "a") as f:
        f.write(line + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.closed = False

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.closed = True
        log(f"close {self._object_path}")
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.sessions = {}

    def request(self, sender, token, code, results):
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        request = Request(self.bus, path)

        def answer():
            request.Response(dbus.UInt32(code), results)
            request.remove_from_connection()
            return False

        GLib.timeout_add(50, answer)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options["session_handle_token"])
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{token}"
        self.sessions[session] = Session(self.bus, session)
        log(f"session {session}")
        return self.request(sender, str(options["handle_token"]), 0, {"session_handle": session})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        for shortcut_id, properties in shortcuts:
            log(f"bind {shortcut_id} {properties.get('preferred_trigger', '')} {properties.get('description', '')}")
        token = str(options["handle_token"])
        if BIND == "cancel":
            return self.request(sender, token, 1, {})
        if BIND == "none":
            return self.request(sender, token, 0, {"shortcuts": dbus.Array([], signature="(sa{sv})")})
        bound = dbus.Array([(shortcut_id, {"trigger_description": properties.get("preferred_trigger", "")})
                            for shortcut_id, properties in shortcuts], signature="(sa{sv})")
        handle = self.request(sender, token, 0, {"shortcuts": bound})

        def press():
            known = self.sessions.get(str(session))
            if known is not None and not known.closed:
                self.Activated(session, shortcuts[0][0], dbus.UInt64(0), {})
            return False

        GLib.timeout_add(300, press)
        return handle

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
