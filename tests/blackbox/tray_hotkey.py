#!/usr/bin/env python3
"""The resident copy's global hotkey on a real X server (Xvfb), with a panel and
a notification server of the test's own (see tray_dbus.py), as a user has it
from the settings file:
  - hotkey=Ctrl+Alt+F11 where the keymap makes Ctrl+Alt+F11 switch the virtual
    terminal (the usual one): told, for the server would never pass it on;
  - on a server whose keymap leaves the F keys alone, the key pressed with
    xdotool while no window of the program has the keyboard: a release that
    completes, notified;
  - the same key already grabbed by another client: told in a notification and
    on standard error, never silently dead;
  - hotkey= with notify=off: the key still releases, and no notification
    reaches the server; the tooltip tells the outcome.
"""
import os
import shutil
import subprocess
import tempfile

import dbus
import dbus.service

from tray_dbus import ITEM, claim_anonymous, fail, serve_until, start_resident, stop_resident, test_desktop

XCLIENT = os.environ.get("XCLIENT")
CTRL_ALT = 4 | 8  # ControlMask | Mod1Mask
F11 = 0xffc8


def start(settings, watcher):
    return start_resident(settings, watcher)[0]


def press_until_released(program):
    """Ctrl+Alt+F11 from xdotool; True once the program's claim process held memory."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+F11"], check=True)
    seen = {"claim": False}

    def claimed():
        seen["claim"] = seen["claim"] or (claim_anonymous(program.pid) or 0) > 0
        return seen["claim"]

    serve_until(claimed, 30)
    return seen["claim"]


def xvfb_without_terminal_keys(folder):
    """An X server of the test's own whose keymap leaves Ctrl+Alt+F1-F12 to the
    clients (no virtual terminal switching), made the display from here on."""
    shutil.copytree("/usr/share/X11/xkb", f"{folder}/xkb")
    with open(f"{folder}/xkb/symbols/pc") as f:
        pc = f.read()
    if "srvr_ctrl(fkey2vt)" not in pc:
        fail("this keymap's F keys are not where the test looks for them (symbols/pc)")
    with open(f"{folder}/xkb/symbols/pc", "w") as f:
        f.write(pc.replace("srvr_ctrl(fkey2vt)", "srvr_ctrl(no_srvr_keys)"))
    r, w = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-xkbdir", f"{folder}/xkb", "-screen", "0", "800x600x24",
                               "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        fail("the test's second X server did not start")
    os.environ["DISPLAY"] = f":{number}"
    return server


def tooltip(bus, watcher):
    name, path = watcher.items[0]
    _, _, title, description = dbus.Interface(bus.get_object(name, path), dbus.PROPERTIES_IFACE).Get(ITEM, "ToolTip")
    return f"{title}\n{description}"


def told_at_start(watcher, notifications, told, what):
    """The copy started with hotkey=Ctrl+Alt+F11 tells `told` in a notification
    and on standard error."""
    program = start("format=1\nthreshold=off\nhotkey=Ctrl+Alt+F11\n", watcher)
    if not serve_until(lambda: any(n["body"] == told for n in notifications.shown), 10):
        fail(f"{what} was not told: {notifications.shown}")
    err = stop_resident(program)
    if told not in err:
        fail(f"{what} is not on standard error: {err!r}")


def main():
    bus, names, watcher, notifications = test_desktop()

    # The usual keymap: Ctrl+Alt+F11 switches the terminal, in the server.
    told = "ホットキー Ctrl+Alt+F11 を使えません: このディスプレイでは Ctrl+Alt+F11 が仮想端末の切り替えに使われるため、" \
           "ホットキーにできません（Ctrl+Alt+Shift+F11 などにしてください）。"
    told_at_start(watcher, notifications, told, "Ctrl+Alt+F11 as the terminal's switch")
    print(f"where Ctrl+Alt+F11 switches the terminal: {told!r}")
    notifications.shown.clear()

    server = xvfb_without_terminal_keys(tempfile.mkdtemp(prefix="zelnor-xkb-"))
    try:
        run_on_plain_keymap(bus, watcher, notifications)
    finally:
        server.kill()
        server.wait()
    del names


def run_on_plain_keymap(bus, watcher, notifications):
    # The hotkey releases, and the release is notified as the menu's is.
    program = start("format=1\nthreshold=off\nhotkey=Ctrl+Alt+F11\n", watcher)
    try:
        if not press_until_released(program):
            program.terminate()
            fail(f"Ctrl+Alt+F11 started no release (notifications: {notifications.shown}; stderr: {program.communicate()[1]!r})")
        if not serve_until(lambda: any("メモリを開放しました" in n["body"] for n in notifications.shown), 120):
            fail(f"the release from the hotkey was not notified: {notifications.shown}")
        print(f"Ctrl+Alt+F11: a release; notified {notifications.shown[-1]['body']!r}")
    finally:
        err = stop_resident(program)
    if err.strip():
        fail(f"standard error with a hotkey taken: {err!r}")

    # Another client holds the key: said, in a notification and on standard error.
    holder = subprocess.Popen([XCLIENT, "grab", hex(F11), str(CTRL_ALT)], stdout=subprocess.PIPE, text=True)
    try:
        line = holder.stdout.readline()
        if not line.startswith("grabbed"):
            fail(f"the test's client could not grab Ctrl+Alt+F11: {line!r}")
        notifications.shown.clear()
        told = "ホットキー Ctrl+Alt+F11 を使えません: Ctrl+Alt+F11 はほかのプログラムがすでに使っているため、" \
               "ホットキーにできません。"
        told_at_start(watcher, notifications, told, "a hotkey held by another client")
        print(f"held by another client: {told!r}, in a notification and on standard error")
    finally:
        holder.kill()
        holder.wait()

    # Notifications off: the hotkey still releases; nothing reaches the server.
    notifications.shown.clear()
    program = start("format=1\nthreshold=off\nnotify=off\nhotkey=Ctrl+Alt+F11\n", watcher)
    try:
        if not press_until_released(program):
            fail("with notify=off, Ctrl+Alt+F11 started no release")
        if not serve_until(lambda: "メモリを開放しました" in tooltip(bus, watcher), 120):
            fail(f"with notify=off the tooltip does not tell the release: {tooltip(bus, watcher)!r}")
        serve_until(lambda: False, 2)
        if notifications.shown:
            fail(f"with notify=off, notifications reached the server: {notifications.shown}")
        print("notify=off: a release from the hotkey, told in the tooltip alone")
    finally:
        stop_resident(program)


if __name__ == "__main__":
    main()
