#!/usr/bin/env python3
"""The resident copy's automatic release (/TRAY=1 /ABOVE=N) against a panel and a
notification server of the test's own (see tray_dbus.py), with a helper here
holding memory so that the usage stays above N: nothing is released before the
usage has stayed above N for 30 seconds; then, where a release would gain
nothing (no swap), one notification and one record that say so, and nothing
more; where it can gain, one release, one notification and one record line,
then, the usage still above N, the back-off: told once, and no release for the
rest of the test. Run as root, the program runs in a memory
cgroup of the test's own (v1 or v2), whose peak shows the release's claim was
really made.
"""
import mmap
import os
import re
import subprocess
import sys
import time

from tray_dbus import ZELNOR, claim_anonymous, fail, meminfo, serve_until, skip, test_desktop


def usage_now():
    """The usage as the report computes it: the share not available, in whole percent."""
    info = meminfo()
    return 100 - (info["MemAvailable"] * 100 + info["MemTotal"] - 1) // info["MemTotal"]


class AboveSince:
    """Since when the usage has stayed at or above the threshold without a break,
    sampled every half second by whatever waits here (None while below): other
    programs may take the machine over the threshold before the helper does."""

    def __init__(self, threshold):
        self.threshold = threshold
        self.since = None
        self.sampled = 0.0

    def update(self, force=False):
        now = time.monotonic()
        if force or now - self.sampled >= 0.5:
            self.sampled = now
            if usage_now() < self.threshold:
                self.since = None
            elif self.since is None:
                self.since = now
        return self.since


class Cgroup:
    """A memory cgroup of the test's own, limited to `limit` bytes; None-like
    (`usable` False) where none can be made (not root, no writable controller)."""

    def __init__(self, limit):
        self.path = None
        name = f"zelnor-tray-{os.getpid()}"
        for base, limit_file, peak_file in (("/sys/fs/cgroup", "memory.max", "memory.peak"),
                                            ("/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                             "memory.max_usage_in_bytes")):
            try:
                if base == "/sys/fs/cgroup":
                    with open(f"{base}/cgroup.subtree_control") as f:
                        if "memory" not in f.read().split():
                            continue
                elif not os.path.isdir(base):
                    continue
                os.mkdir(f"{base}/{name}")
                self.path = f"{base}/{name}"
                with open(f"{self.path}/{limit_file}", "w") as f:
                    f.write(str(limit))
                self.peak_file = f"{self.path}/{peak_file}"
                return
            except OSError:
                self.remove()
        self.path = None

    @property
    def usable(self):
        return self.path is not None

    def enter(self):
        """In the child before it runs the program."""
        with open(f"{self.path}/cgroup.procs", "w") as f:
            f.write(str(os.getpid()))

    def peak(self):
        try:
            with open(self.peak_file) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def remove(self):
        if self.path:
            try:
                os.rmdir(self.path)
            except OSError:
                pass


def main():
    bus, names, watcher, notifications = test_desktop()

    threshold = usage_now() + 4
    # The release (half of memory) and its reserve (a tenth) must fit beside the
    # usage the helper holds at the threshold, or no release can start here.
    if threshold > 40:
        skip(f"this machine already uses {threshold - 4} % of its memory: no room for a release above it")
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", QT_QPA_PLATFORM="xcb")
    # Room for the release (half of memory) and the program, not for much more.
    cgroup = Cgroup(meminfo()["MemTotal"] * 1024 * 7 // 10) if os.geteuid() == 0 else None
    program = subprocess.Popen([ZELNOR, "/TRAY=1", f"/ABOVE={threshold}"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True,
                               preexec_fn=cgroup.enter if cgroup and cgroup.usable else None)
    held = None
    above = AboveSince(threshold)

    def registered():
        above.update()
        return watcher.items or program.poll() is not None

    try:
        if not serve_until(registered, 20):
            fail("the resident copy registered no item with the watcher")
        if program.poll() is not None:
            fail(f"the resident copy ended (status {program.returncode}): {program.stderr.read()}")

        # The helper: memory held (and touched) until the usage is 6 points up.
        total = meminfo()["MemTotal"] * 1024
        held = mmap.mmap(-1, total * 7 // 100)
        for offset in range(0, len(held), mmap.PAGESIZE):
            held[offset] = 1
            if offset % (1024 * mmap.PAGESIZE) == 0:
                above.update()  # the usage crosses the threshold somewhere in here
        if above.update(force=True) is None:
            fail(f"the helper did not bring the usage to {threshold} %: {usage_now()} %")
        print(f"usage held at {usage_now()} % against /ABOVE={threshold} "
              f"(at or above it for {time.monotonic() - above.since:.1f} s)")

        # Until 25 seconds above the threshold: nothing claimed, nothing told.
        started = {"at": None, "since": None}

        def claim_started():
            above.update()
            if started["at"] is None and (claim_anonymous(program.pid) is not None or notifications.shown):
                started["at"] = time.monotonic()
                started["since"] = above.since
            return started["at"] is not None

        def quiet_for_25_seconds():
            return claim_started() or (above.since is not None and time.monotonic() - above.since >= 25)

        serve_until(quiet_for_25_seconds, 90)
        if started["at"] is not None and (started["since"] is None or started["at"] - started["since"] < 25):
            after = started["at"] - started["since"] if started["since"] is not None else 0
            fail(f"a release began {after:.1f} s after the usage went above the threshold")
        # Then one release, about 30 seconds after the usage went up.
        if not serve_until(lambda: claim_started() and notifications.shown, 60):
            fail("no release within a minute of the usage staying above the threshold")
        waited = started["at"] - started["since"]
        first = notifications.shown[0]
        print(f"decided {waited:.1f} s after the usage went up; notification: {first['body']!r}")
        nothing_to_gain = first["body"].startswith("開放で増やせる使用可能メモリは")
        if "予備を除く空き" in first["body"] and not nothing_to_gain:
            skip(f"this machine has not the room for its release now: {first['body']}")
        if not (28 <= waited <= 40):
            fail(f"the release was decided {waited:.1f} s after the usage went up, not after 30 s")
        # Without swap (or in a cgroup that leaves no room past what is available)
        # a release would gain nothing: told once, nothing claimed, nothing more.
        if nothing_to_gain:
            if not re.match(r"開放で増やせる使用可能メモリは \d+ MB で、開放に値する \d+ MB に届かないため、"
                            r"メモリを開放しませんでした。", first["body"]):
                fail(f"the notification does not tell why nothing was released: {first}")
        # Why, then what it gained as the kernel counts it, then the figures.
        elif not re.match(f"メモリ使用量が /ABOVE={threshold} 以上のまま 30 秒続きました。\n"
                          r"(使用可能 \+\d+ MB[^\n]*|使用可能メモリは増えませんでした（-?\d+ MB）。[^\n]*)\n"
                          r"メモリを開放しました：空き \d+ MB → \d+ MB$", first["body"]):
            fail(f"the notification does not tell an automatic release: {first}")
        else:
            # Still above: the back-off, told once, some 30 seconds later.
            if not serve_until(lambda: len(notifications.shown) >= 2, 60):
                fail("the back-off was not told")
            second = notifications.shown[1]
            if "まで開放しません" not in second["body"]:
                fail(f"the second notification is not the back-off: {second}")
            print(f"then: {second['body']!r}")
        told = len(notifications.shown)
        released_again = {"seen": False}

        def watch_quietly():
            released_again["seen"] = released_again["seen"] or claim_anonymous(program.pid) is not None
            return False

        serve_until(watch_quietly, 35)
        if released_again["seen"] or len(notifications.shown) != told:
            fail(f"more came after it: {notifications.shown[told:]}"
                 f"{' and a claim' if released_again['seen'] else ''}")
    finally:
        if program.poll() is None:
            program.terminate()
        out, err = program.communicate(timeout=30)
        del held
    # Without their stamp (time, host, version) and empty keys, as the other black boxes compare them.
    stamp = re.compile(r"^time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ host=[A-Za-z0-9._-]+ version=\d+\.\d\d ")
    records = [" ".join(w for w in stamp.sub("", line).split() if not w.endswith("="))
               for line in out.splitlines() if stamp.match(line)]
    print("records:", *records, sep="\n  ")
    if nothing_to_gain:
        if len(records) != 1 or not records[0].startswith("result=skipped reason=nothing-to-gain "):
            fail(f"the records are not one skip for nothing to gain: {records} (stderr: {err})")
    elif len(records) != 2 or not records[0].startswith("result=completed ") \
            or not records[1].startswith("result=skipped reason=no-gain-recently "):
        fail(f"the records are not one release and one back-off: {records} (stderr: {err})")
    if f"threshold={threshold}" not in records[0]:
        fail(f"the first record has not its threshold: {records[0]}")
    if cgroup and cgroup.usable:
        peak = cgroup.peak()
        total = meminfo()["MemTotal"] * 1024
        cgroup.remove()
        print(f"in a memory cgroup of its own: its peak {peak >> 20 if peak else '?'} MiB")
        # Skipped: nothing was claimed. Released: the claim was really made.
        if peak is not None and nothing_to_gain and peak > total // 20:
            fail(f"the cgroup's peak {peak >> 20} MiB: a release that would gain nothing claimed memory")
        if peak is not None and not nothing_to_gain and peak < total // 10:
            fail(f"the cgroup's peak {peak >> 20} MiB: the release claimed nothing in it")
    else:
        print("(no memory cgroup of its own here: not root, or no writable controller)")
    del names


if __name__ == "__main__":
    main()
