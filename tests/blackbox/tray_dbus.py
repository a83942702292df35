#!/usr/bin/env python3
"""The resident copy (/TRAY=1) against a desktop of this test's own on a private
session bus: a StatusNotifierWatcher (the panel's side of the notification
area) and a notification server, both written here. Run by tray_dbus.sh, which
starts the X server and the bus.

Checks, as a panel and a notification daemon see the program: the item
registers; its tooltip is the report with true figures; its icon is drawn in
the usage's colour with white digits; its menu (com.canonical.dbusmenu) has the
five entries; Activate opens the main window and again hides it; the menu's
release really holds half of memory at its peak, greys its entry meanwhile and
ends in a notification with the figures; 終了 ends the program with status 0.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ZELNOR = os.environ["ZELNOR"]
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def meminfo_kb(key):
    with open("/proc/meminfo", encoding="ascii") as info:
        for line in info:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def skip(text):
    print("SKIP:", text)
    sys.exit(77)


class Watcher(dbus.service.Object):
    """The panel's StatusNotifierWatcher, with a host registered."""

    IFACE = "org.kde.StatusNotifierWatcher"

    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []  # (bus name, object path)

    @dbus.service.method(IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A bus name (the object at /StatusNotifierItem) or an object path of the sender's.
        item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append(item)
        self.StatusNotifierItemRegistered(item[0] + item[1])

    @dbus.service.method(IFACE, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    # Described by hand: the peer reads the properties through an introspected
    # interface, and dbus-python describes methods and signals only.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return f"""<node><interface name="{self.IFACE}">
          <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
          <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
          <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
          <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
          <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
          <property name="ProtocolVersion" type="i" access="read"/>
        </interface>
        <interface name="org.freedesktop.DBus.Properties">
          <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
            <arg type="v" direction="out"/></method>
          <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
        </interface></node>"""

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    """The desktop's notification server: keeps what it is asked to show."""

    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.shown = []

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.shown.append({"app": str(app), "summary": str(summary), "body": str(body),
                           "urgency": int(hints.get("urgency", 1))})
        return dbus.UInt32(len(self.shown))

    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("test notifications", "zelnor tests", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, number):
        pass


def serve_until(predicate, seconds):
    """Runs this side's services until predicate() holds; False after `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


def test_desktop():
    """This test's side of the desktop on the session bus: (bus, names, watcher,
    notifications); keep the names for as long as they should be owned."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(n, bus) for n in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications")]
    return bus, names, Watcher(bus), Notifications(bus)


def start_resident(settings, watcher, language="ja_JP.UTF-8"):
    """The resident copy with `settings` as its zelnor.conf, registered with the
    watcher: (the program, the settings file's path)."""
    config = tempfile.mkdtemp(prefix="zelnor-settings-")
    os.makedirs(f"{config}/zelnor")
    path = f"{config}/zelnor/zelnor.conf"
    with open(path, "w") as f:
        f.write(settings)
    watcher.items.clear()
    env = dict(os.environ, LANG=language, LC_ALL=language, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
    program = subprocess.Popen([ZELNOR, "/TRAY=1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    if not serve_until(lambda: watcher.items or program.poll() is not None, 20) or program.poll() is not None:
        program.kill()
        fail(f"the resident copy did not start: {program.communicate()[1]}")
    return program, path


def stop_resident(program):
    """Asks the copy to end; what it wrote on standard error."""
    program.terminate()
    try:
        _, err = program.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        fail("the resident copy did not end when asked")
    return err


def meminfo():
    fields = {}
    with open("/proc/meminfo") as f:
        for line in f:
            name, value = line.split(":")
            fields[name] = int(value.split()[0])
    return fields


def read_exe(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def main_window_shown(pid):
    """A visible window of the program's titled Zelnor, larger than an icon."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Zelnor$"],
                           capture_output=True, text=True).stdout.split()
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        width = re.search(r"WIDTH=(\d+)", geometry)
        if width and int(width.group(1)) > 100:
            return True
    return False


def claim_anonymous(parent):
    """Anonymous memory of the program's claim process (bytes), or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            if "(zelnor-claim)" not in stat or int(stat[stat.rindex(")") + 2:].split()[1]) != parent:
                continue
            with open(f"/proc/{entry}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Anonymous:"):
                        return int(line.split()[1]) * 1024
        except (OSError, ValueError):
            continue
    return None


def layout_items(menu):
    """The menu's entries: label (mnemonic marks taken out) → (id, enabled)."""
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    items = {}
    for child in children:
        number, properties, _ = child
        label = str(properties.get("label", "")).replace("_", "")
        if properties.get("type", "standard") == "separator" or not properties.get("visible", True):
            continue
        items[label] = (int(number), bool(properties.get("enabled", True)))
    return items


def click(menu, number):
    menu.Event(dbus.Int32(number), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())))


def icon_colours(pixmaps):
    """The largest of the item's pixmaps: (background at its left edge, whether white is drawn)."""
    width, height, data = max(pixmaps, key=lambda p: int(p[0]))
    width, height, data = int(width), int(height), bytes(data)

    def pixel(x, y):
        a, r, g, b = data[4 * (y * width + x):4 * (y * width + x) + 4]  # ARGB, network order
        return (r, g, b, a)

    back = pixel(width // 16 + 1, height // 2)
    white = any(pixel(x, y)[:3] == (255, 255, 255) for y in range(height) for x in range(width))
    return width, back, white


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher_name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
    notifications_name = dbus.service.BusName("org.freedesktop.Notifications", bus)
    watcher = Watcher(bus)
    notifications = Notifications(bus)

    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([ZELNOR, "/TRAY=1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        run(bus, watcher, notifications, notifications_name, program)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    del watcher_name


def run(bus, watcher, notifications, notifications_name, program):
    if not serve_until(lambda: watcher.items or program.poll() is not None, 20):
        program.kill()
        fail(f"the resident copy registered no item with the watcher: {program.communicate()[1]}")
    if program.poll() is not None:
        fail(f"the resident copy ended (status {program.returncode}): {program.stderr.read()}")
    name, path = watcher.items[0]
    item = bus.get_object(name, path)
    properties = dbus.Interface(item, dbus.PROPERTIES_IFACE)
    print(f"registered as {name}{path}")

    # The tooltip: the report, true now (within 1 % of physical memory).
    _, _, title, description = properties.Get(ITEM, "ToolTip")
    tip = f"{title}\n{description}"
    total = re.search(r"総物理メモリ\D*([\d,]+)", tip)
    free = re.search(r"空物理メモリ\D*([\d,]+)", tip)
    usage = re.search(r"メモリ使用量\D*(\d+)", tip)
    if not (total and free and usage):
        fail(f"the tooltip is not the report: {tip!r}")
    info = meminfo()
    total_mb, free_mb = int(total.group(1).replace(",", "")), int(free.group(1).replace(",", ""))
    if abs(total_mb - info["MemTotal"] / 1024) > info["MemTotal"] / 1024 / 100:
        fail(f"the tooltip's total {total_mb} MB against MemTotal {info['MemTotal'] // 1024} MB")
    if abs(free_mb - info["MemAvailable"] / 1024) > info["MemTotal"] / 1024 / 100:
        fail(f"the tooltip's free {free_mb} MB against MemAvailable {info['MemAvailable'] // 1024} MB")
    print(f"tooltip: {tip.strip()!r}")

    # The icon: the usage's colour behind white digits.
    percent = int(usage.group(1))
    expected = (0, 0, 128) if percent < 80 else (176, 96, 0) if percent < 90 else (192, 0, 0)
    width, back, white = icon_colours(properties.Get(ITEM, "IconPixmap"))
    if back[:3] != expected or back[3] != 255:
        fail(f"the icon at {percent} % is drawn on {back}, not {expected}")
    if not white:
        fail("the icon has no white digits")
    print(f"icon: {width} px, on {back[:3]} at {percent} %, white digits")

    # The menu.
    menu = dbus.Interface(bus.get_object(name, properties.Get(ITEM, "Menu")), MENU)
    items = layout_items(menu)
    wanted = ["ウィンドウを開く", "今すぐメモリを開放", "ヘルプ", "バージョン", "終了"]
    if [label for label in items if label in wanted] != [w for w in wanted if w in items] or \
            any(w not in items for w in wanted if w != "ヘルプ"):
        fail(f"the menu's entries: {list(items)}")
    print(f"menu: {list(items)}")

    # Activate opens the main window, again hides it.
    dbus.Interface(item, ITEM).Activate(dbus.Int32(0), dbus.Int32(0))
    if not serve_until(lambda: main_window_shown(program.pid), 10):
        fail("Activate did not open the main window")
    # Not within the double-click time: a host's two activations in it are a double click.
    serve_until(lambda: False, 0.6)
    dbus.Interface(item, ITEM).Activate(dbus.Int32(0), dbus.Int32(0))
    if not serve_until(lambda: not main_window_shown(program.pid), 10):
        fail("a second Activate did not hide the main window")
    print("Activate opens the main window, a second one hides it")

    # The release from the menu: half of memory held at the peak, the entry
    # greyed meanwhile, a notification with the figures at the end.
    release_id, enabled = items["今すぐメモリを開放"]
    if not enabled:
        fail("the release entry is greyed before any release")
    half = meminfo()["MemTotal"] * 1024 // 2
    seen = {"peak": 0, "greyed": False}

    def watch():
        held = claim_anonymous(program.pid)
        if held is not None:
            seen["peak"] = max(seen["peak"], held)
            if not seen["greyed"] and not layout_items(menu)["今すぐメモリを開放"][1]:
                seen["greyed"] = True
        return bool(notifications.shown)

    click(menu, release_id)
    if not serve_until(watch, 300):
        fail("no notification came after the release from the menu")
    shown = notifications.shown[-1]
    print(f"notification: {shown}")
    if "予備" in shown["body"]:  # refused, or stopped short of the reserve kept for others
        skip(f"this machine has not the room for half of its memory now: {shown['body']}")
    done = re.search(r"メモリを開放しました：空き ([\d,]+) MB → ([\d,]+) MB", shown["summary"] + shown["body"])
    if not done or shown["urgency"] == 2:
        fail(f"the notification is not a completed release with its figures: {shown}")
    if seen["peak"] < half * 0.9:
        fail(f"the claim held {seen['peak'] >> 20} MiB at most, half of memory is {half >> 20} MiB")
    if not seen["greyed"]:
        fail("the release entry was not greyed while the release ran")
    if not layout_items(menu)["今すぐメモリを開放"][1]:
        fail("the release entry stays greyed after the release")
    print(f"release: {seen['peak'] >> 20} MiB held at the peak (half of memory: {half >> 20} MiB), "
          "entry greyed meanwhile and enabled again")

    # Without a notification server the outcome goes to the tooltip and to
    # standard error, and nothing fails.
    notifications_name.get_bus().release_name("org.freedesktop.Notifications")
    count = len(notifications.shown)
    seen = {"greyed": False}

    def released():
        if not layout_items(menu)["今すぐメモリを開放"][1]:
            seen["greyed"] = True
            return False
        return seen["greyed"] and claim_anonymous(program.pid) is None

    click(menu, release_id)
    if not serve_until(released, 300):
        fail("the second release from the menu did not end")
    _, _, title, description = properties.Get(ITEM, "ToolTip")
    # (the tooltip breaks its long lines where a space is: any space may be a line end)
    outcome = re.search(r"メモリを開放しました：空き\s[\d,]+\sMB\s→\s[\d,]+\sMB|メモリ開放を中止しました[^\n]*",
                        f"{title}\n{description}")
    if not outcome:
        fail(f"without a notification server the tooltip does not tell the outcome: {title!r} {description!r}")
    if len(notifications.shown) != count:
        fail("a notification went to a server that had left the bus")
    print(f"without a notification server: the tooltip ends with {outcome.group(0)!r}")

    # Beside the resident copy the hourly run releases (one release at a time in
    # the session, so neither is refused), and below its threshold it is skipped;
    # another resident start opens the resident copy's window and ends with
    # status 0. The resident copy lives on through all of it.
    def started(args):
        env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", QT_QPA_PLATFORM="xcb")
        other = subprocess.Popen([ZELNOR, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not serve_until(lambda: other.poll() is not None, 300):
            other.kill()
            fail(f"zelnor {' '.join(args)} beside the resident copy did not end")
        out, err = other.communicate()
        return other.returncode, out, err

    textfile_dir = os.path.join(os.environ["XDG_RUNTIME_DIR"], "textfile")
    os.mkdir(textfile_dir)
    # A threshold run releases where swap lets it gain, and is skipped where
    # nothing can be gained (a machine without swap): either way status 0.
    no_swap = meminfo_kb("SwapTotal") == 0
    for args, wanted in ((["/AUTO=1", f"--textfile-dir={textfile_dir}"], "result=completed reason= "),
                         (["/ABOVE=1", "/AUTO=1"],
                          "result=skipped reason=nothing-to-gain " if no_swap else "result=completed reason= "),
                         (["/ABOVE=99", "/AUTO=1"], "result=skipped reason=below-threshold ")):
        status, out, err = started(args)
        record = out.strip().splitlines()[-1] if out.strip() else ""
        if re.search(r"result=stopped reason=(no-room|room-ran-out)", record):
            skip(f"this machine has not the room for half of its memory now: {record}")
        if status != 0 or wanted not in record:
            fail(f"zelnor {' '.join(args)} beside the resident copy: status {status}, record {record!r}, {err!r}")
        if program.poll() is not None:
            fail(f"the resident copy ended beside zelnor {' '.join(args)}")
        print(f"zelnor {' '.join(args)} beside the resident copy: status 0, {wanted.strip()}")
        if "--textfile-dir" in args[-1]:
            with open(os.path.join(textfile_dir, "zelnor.prom"), encoding="utf-8") as prom:
                metrics = prom.read()
            if 'zelnor_last_run_info{result="completed",reason=""} 1' not in metrics:
                fail(f"the metrics file of the run beside the resident copy is not a completed run: {metrics!r}")
        if "/ABOVE=1" in args and "result=completed" in wanted:
            # The resident copy's icon tells the threshold release the other copy made.
            def told():
                _, _, title, description = properties.Get(ITEM, "ToolTip")
                return "ほかの Zelnor（/ABOVE=1）が" in f"{title}\n{description}".replace("\n", "")

            if not serve_until(told, 10):
                fail(f"the resident copy's tooltip does not tell the release zelnor {' '.join(args)} made")
            print("the resident copy's tooltip tells the other copy's release")
    if main_window_shown(program.pid):
        fail("the main window is shown before the second resident start")
    status, _, err = started(["/TRAY=1"])
    if status != 0 or not serve_until(lambda: main_window_shown(program.pid), 10):
        fail(f"a second /TRAY=1: status {status}, the resident copy's window not opened: {err!r}")
    print("a second /TRAY=1: status 0, the resident copy's window opened")

    def hide_window():
        serve_until(lambda: False, 0.6) # a click of its own, not the second of a double click
        dbus.Interface(item, ITEM).Activate(dbus.Int32(0), dbus.Int32(0))
        if not serve_until(lambda: not main_window_shown(program.pid), 10):
            fail("Activate did not hide the main window")

    def zelnor_processes():
        return [pid for pid in os.listdir("/proc") if pid.isdigit() and read_exe(pid) == os.path.realpath(ZELNOR)]

    # Six idle connections to the resident copy's socket hold nobody up: a plain
    # start still opens its window.
    hide_window()
    runtime = os.environ["XDG_RUNTIME_DIR"]
    idle = []
    for _ in range(6):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        peer.connect(os.path.join(runtime, "zelnor.sock"))
        idle.append(peer)
    status, _, err = started([])
    if status != 0 or not serve_until(lambda: main_window_shown(program.pid), 10):
        fail(f"a plain start beside six idle connections: status {status}, window not opened: {err!r}")
    for peer in idle:
        peer.close()
    print("six idle connections: a plain start still opens the resident copy's window, status 0")

    # The lock file removed under the resident copy (a cleaner, a runtime folder
    # made anew): it takes the lock again at its next reading, and another
    # /TRAY=1 still lands in it; there is still one copy.
    hide_window()
    os.unlink(os.path.join(runtime, "zelnor.lock"))
    if not serve_until(lambda: os.path.exists(os.path.join(runtime, "zelnor.lock")), 10):
        fail("the resident copy did not make its lock file again")
    status, _, err = started(["/TRAY=1"])
    if status != 0 or not serve_until(lambda: main_window_shown(program.pid), 10):
        fail(f"/TRAY=1 after the lock file was removed: status {status}, window not opened: {err!r}")
    if zelnor_processes() != [str(program.pid)]:
        fail(f"after the lock file was removed, copies running: {zelnor_processes()}")
    print("the lock file removed: taken again, and another /TRAY=1 lands in the resident copy (status 0)")

    # 終了 ends the program with status 0, at once: it may end before its
    # answer to the click has gone out.
    try:
        click(menu, items["終了"][0])
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() != "org.freedesktop.DBus.Error.NoReply":
            raise
    if not serve_until(lambda: program.poll() is not None, 20):
        fail("終了 did not end the program")
    errors = program.stderr.read()
    if program.returncode != 0:
        fail(f"終了 ended with status {program.returncode}: {errors}")
    if outcome.group(0) not in errors:
        fail(f"without a notification server the outcome is not on standard error: {errors!r}")
    print("終了: status 0; the outcome without a server was on standard error")

    # Two resident starts at the same instant end with one copy: the one that
    # lost the lock hands itself to the other (its window opens), status 0.
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", QT_QPA_PLATFORM="xcb")
    pair = [subprocess.Popen([ZELNOR, "/TRAY=1"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True) for _ in range(2)]
    if not serve_until(lambda: sum(p.poll() is not None for p in pair) == 1, 30):
        for p in pair:
            p.kill()
        fail(f"two resident starts at once: {[p.poll() for p in pair]} ended, not one")
    serve_until(lambda: False, 2)  # nothing more ends meanwhile
    ended = [p for p in pair if p.poll() is not None]
    alive = [p for p in pair if p.poll() is None]
    if len(alive) != 1 or ended[0].returncode != 0:
        for p in alive:
            p.kill()
        fail(f"two resident starts at once: {len(alive)} left, the other ended with {ended[0].returncode}: "
             f"{ended[0].stderr.read()!r}")
    if not serve_until(lambda: main_window_shown(alive[0].pid), 10):
        alive[0].kill()
        fail("two resident starts at once: the window of the one left did not open")
    alive[0].terminate()
    alive[0].wait(10)
    print("two resident starts at the same instant: one copy left, the other ended with status 0 into its window")


if __name__ == "__main__":
    main()
