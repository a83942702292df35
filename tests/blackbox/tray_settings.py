#!/usr/bin/env python3
"""The settings window of the resident copy on a real X server (Xvfb), with a
panel and a notification server of the test's own (see tray_dbus.py), used as a
keyboard user does:
  - 設定... in the icon's menu opens the window (one: chosen again, no second);
  - Space clears the automatic release, Tab goes on to the key box, a
    combination pressed there is taken, Enter presses OK: zelnor.conf holds the
    new settings (another version's key kept), the menu's mark follows, and the
    key just chosen releases memory from anywhere;
  - in English, Escape closes the window and changes nothing.
With ZELNOR_SHOTS set, a picture of the window in each language is left there.
"""
import os
import re
import subprocess

import dbus
import dbus.service

from tray_dbus import ITEM, MENU, claim_anonymous, click, fail, layout_items, serve_until, start_resident, \
    stop_resident, test_desktop

SHOTS = os.environ.get("ZELNOR_SHOTS")


def menu_of(bus, watcher):
    name, path = watcher.items[0]
    properties = dbus.Interface(bus.get_object(name, path), dbus.PROPERTIES_IFACE)
    return dbus.Interface(bus.get_object(name, properties.Get(ITEM, "Menu")), MENU)


def marked(menu):
    """The labels of the menu's ticked entries, submenus included."""
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    found = []

    def walk(node):
        _, properties, children = node
        if int(properties.get("toggle-state", 0)) == 1:
            found.append(str(properties.get("label", "")).replace("_", ""))
        for child in children:
            walk(child)

    walk(layout)
    return found


def windows_titled(pid, title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}$"],
                          capture_output=True, text=True).stdout.split()


def open_settings(menu, program, entry, title):
    items = layout_items(menu)
    if entry not in items:
        fail(f"the icon's menu has no {entry}: {list(items)}")
    click(menu, items[entry][0])
    found = {}

    def shown():
        found["windows"] = windows_titled(program.pid, title)
        return bool(found["windows"])

    if not serve_until(shown, 10):
        fail(f"{entry} did not open the settings window")
    window = found["windows"][0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    serve_until(lambda: False, 0.5)  # drawn
    return window


def shoot(window, name):
    if not SHOTS:
        return
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                              text=True).stdout
    value = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", geometry)}
    crop = f"{value['WIDTH']}x{value['HEIGHT']}+{value['X']}+{value['Y']}"
    subprocess.run(["import", "-window", "root", "-crop", crop, f"{SHOTS}/{name}"], check=True)
    print(f"picture: {SHOTS}/{name}")


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        serve_until(lambda: False, 0.2)


def main():
    bus, names, watcher, notifications = test_desktop()

    program, path = start_resident("format=1\nthreshold=80\nlater_key=1\n", watcher)
    try:
        menu = menu_of(bus, watcher)
        if "80 % 以上" not in marked(menu):
            fail(f"the menu does not mark the file's threshold: {marked(menu)}")
        window = open_settings(menu, program, "設定...", "設定")
        shoot(window, "settings-ja.png")
        open_settings(menu, program, "設定...", "設定")
        if len(windows_titled(program.pid, "設定")) != 1:
            fail("設定... chosen again opened a second window")
        print("設定... opens one settings window")

        # The keyboard starts on the automatic release's box; past the boxes
        # greyed with it, the sixth Tab reaches the key box.
        keys("space", *["Tab"] * 6, "ctrl+alt+shift+F11", "Return")
        wanted = "format=1\nthreshold=off\nhotkey=Ctrl+Alt+Shift+F11\nlater_key=1\n"
        if not serve_until(lambda: open(path).read() == wanted, 10):
            fail(f"OK did not write the settings chosen: {open(path).read()!r}")
        if not serve_until(lambda: not windows_titled(program.pid, "設定"), 10):
            fail("OK did not close the settings window")
        if not serve_until(lambda: "しない" in marked(menu), 5):
            fail(f"the menu's mark did not follow the window: {marked(menu)}")
        print(f"Space, Tab, the key pressed and Enter: {wanted!r} written, the menu marks しない")

        # The key just chosen releases from anywhere.
        notifications.shown.clear()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+shift+F11"], check=True)
        if not serve_until(lambda: (claim_anonymous(program.pid) or 0) > 0, 30):
            fail("the hotkey chosen in the window did not start a release")
        if not serve_until(lambda: any("メモリを開放しました" in n["body"] for n in notifications.shown), 60):
            fail(f"the hotkey's release was not notified: {notifications.shown}")
        print("the hotkey chosen in the window releases memory")
    finally:
        stop_resident(program)

    program, path = start_resident("format=1\nthreshold=90\n", watcher, "en_US.UTF-8")
    try:
        menu = menu_of(bus, watcher)
        window = open_settings(menu, program, "Settings...", "Settings")
        shoot(window, "settings-en.png")
        keys("space", "Escape")
        if not serve_until(lambda: not windows_titled(program.pid, "Settings"), 10):
            fail("Escape did not close the settings window")
        if open(path).read() != "format=1\nthreshold=90\n":
            fail(f"Escape changed the settings: {open(path).read()!r}")
        print("in English, Escape closes the window and changes nothing")
    finally:
        stop_resident(program)
    del names


if __name__ == "__main__":
    main()
