#!/usr/bin/env python3
"""A panel that comes late, and one that restarts (see tray_dbus.py for the
desktop of the test's own): the resident copy started before any notification
area shows no window and waits; the panel's watcher appears and the item
registers with it; the watcher restarts and the item registers again.
"""
import os
import subprocess
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

from tray_dbus import ZELNOR, ITEM, Watcher, fail, main_window_shown, serve_until


def panel_comes(bus, why):
    """A watcher takes the bus name; (its name, it, seconds until the item
    registered with it). Fails as `why` after 15 s without."""
    name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
    watcher = Watcher(bus)
    came = time.monotonic()
    if not serve_until(lambda: watcher.items, 15):
        fail(why)
    return name, watcher, time.monotonic() - came


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([ZELNOR, "/TRAY=1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        # No notification area yet: nothing shown, nothing said, still running.
        serve_until(lambda: program.poll() is not None or main_window_shown(program.pid), 8)
        if program.poll() is not None:
            fail(f"the resident copy ended without a notification area: {program.communicate()[1]}")
        if main_window_shown(program.pid):
            fail("the resident copy opened its window at once instead of waiting for the panel")
        print("8 s without a notification area: no window, still waiting")

        # The panel comes: the item registers with it.
        name, watcher, took = panel_comes(bus, "the item did not register with the watcher that came late")
        print(f"the panel came: registered {took:.1f} s later as {watcher.items[0]}")
        if main_window_shown(program.pid):
            fail("the window opened although the panel came")
        item = dbus.Interface(bus.get_object(*watcher.items[0]), dbus.PROPERTIES_IFACE)
        if not str(item.Get(ITEM, "ToolTip")[2] + item.Get(ITEM, "ToolTip")[3]).strip():
            fail("the item registered without its tooltip")

        # The panel restarts: its watcher leaves the bus and comes back.
        watcher.remove_from_connection()
        bus.release_name("org.kde.StatusNotifierWatcher")
        del name
        serve_until(lambda: False, 2)
        name, watcher, took = panel_comes(bus, "the item did not register again with the restarted watcher")
        print(f"the panel restarted: registered again {took:.1f} s later")
        if program.poll() is not None:
            fail(f"the resident copy ended with the panel's restart: {program.communicate()[1]}")
    finally:
        if program.poll() is None:
            program.terminate()
        program.communicate(timeout=30)


if __name__ == "__main__":
    main()
