#!/usr/bin/env bash
# The program's windows on a real X server (Xvfb) with a window manager (openbox):
#  - the main window destroyed by another client ends the program, and a new start works;
#  - during a release (inside a memory cgroup, its CPU throttled so that the claim
#    takes a while) the window answers the window manager's pings within a second,
#    and a close request, SIGTERM or SIGINT ends the program within a second with
#    its memory given back; so does Alt+F4 on the automatic window (status 5,
#    its record);
#  - without a session bus, the program starts none that outlives it.
set -u
: "${ZELNOR:?path of the built program}" "${XCLIENT:?path of the xclient tool}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in Xvfb xdotool openbox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
. "$(dirname "$0")/cgroup.sh"
. "$(dirname "$0")/procs.sh"
# The releases below must really start: not where other programs hold the room.
skip_unless_a_release_fits

. "$(dirname "$0")/xserver.sh"
. "$(dirname "$0")/record.sh"

unset DBUS_SESSION_BUS_ADDRESS
start_xvfb 1024x768
on_exit remove_cgroup
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

now_ms() { date +%s%3N; }
# Waits for the window of process $1 to be shown and active, as a user sees it;
# prints its id.
window_of() {
    local w
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
        if [ -n "$w" ]; then
            xdotool windowactivate --sync "$w" >/dev/null 2>&1 && { echo "$w"; return 0; }
        fi
        sleep 0.1
    done
    return 1
}
# True when process $1 is gone within $2 milliseconds (reaped by wait).
gone_within() {
    local deadline=$(($(now_ms) + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        # a zombie counts as gone: the program has ended
        [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ] && return 0
        sleep 0.02
    done
    return 0
}

# --- no session bus: none is started for the program (libdbus would autolaunch
# one with dbus-launch, and it would stay after the program); what the program
# started carries its environment, with this run's own mark in it
if command -v dbus-launch >/dev/null; then
    mark="window-$$-$RANDOM"
    ZELNOR_TEST_RUN=$mark "$ZELNOR" &
    z=$!; pids+=($z)
    w=$(window_of $z) || fail "no main window without a session bus"
    "$XCLIENT" close "$w"
    gone_within $z 2000 || fail "a close request did not end the program"
    wait $z
    sleep 0.5
    left=$(marked "$mark")
    [ -z "$left" ] || fail "left behind: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
    echo "no session bus left behind: ok"
else
    echo "dbus-launch is not installed: no session bus could be started anyway"
fi

# --- destroyed from outside
"$ZELNOR" &
z=$!; pids+=($z)
w=$(window_of $z) || fail "no main window"
xdotool windowclose "$w"
gone_within $z 2000 || fail "the program lives on without its window"
wait $z; status=$?
[ "$status" -eq 0 ] || fail "status $status after the window was destroyed"
"$ZELNOR" &
z=$!; pids+=($z)
w=$(window_of $z) || fail "a new start after a destroyed window shows no window (lock still held?)"
"$XCLIENT" close "$w"
gone_within $z 2000 || fail "a close request did not end the program"
wait $z; status=$?
[ "$status" -eq 0 ] || fail "status $status after closing"
echo "destroyed window: ok"

# Status 0 once the cgroup holds 256 MiB more than $1 (a release under way),
# within 30 seconds.
claim_under_way() {
    for _ in $(seq 300); do
        [ $(($(cg_usage) - $1)) -gt $((256 << 20)) ] && return 0
        sleep 0.1
    done
    return 1
}

# --- ending a release part-way
claim=$(($(awk '/^MemTotal:/{print $2}' /proc/meminfo) * 1024 / 2))
make_cgroup "zelnor-window-$$" $((claim + claim / 4 + (512 << 20))) 20
for ending in close TERM INT; do
    (in_cgroup "$ZELNOR") &
    z=$!; pids+=($z)
    w=$(window_of $z) || fail "$ending: no main window"
    base=$(cg_usage)
    sleep 0.2
    xdotool key Tab space # the release button, by keyboard
    claim_under_way "$base" || fail "$ending: the release did not start"
    worker=$(descendant_named $z zelnor-claim) || fail "$ending: no claim's process below the program"
    pings=$("$XCLIENT" ping "$w" 2 100) || fail "$ending: pings went unanswered during the release: $pings"
    claimed=$(($(cg_usage) - base))
    [ "$claimed" -lt "$claim" ] || skip "the release ended before it could be interrupted"
    case $ending in
    close) "$XCLIENT" close "$w" ;;
    *) kill -"$ending" $z ;;
    esac
    t0=$(now_ms)
    gone_within $z 1000 || fail "$ending: the program did not end within a second"
    wait $z 2>/dev/null
    t1=$(now_ms)
    for _ in $(seq 50); do
        [ "$(cg_usage)" -lt $((base + (64 << 20))) ] && break
        sleep 0.02
    done
    [ "$(cg_usage)" -lt $((base + (64 << 20))) ] || fail "$ending: memory not given back ($(cg_usage) bytes in use)"
    for _ in $(seq 50); do
        alive "$worker" || break
        sleep 0.02
    done
    ! alive "$worker" || fail "$ending: the claim's process outlived the program"
    echo "$ending during the release: ended in $((t1 - t0)) ms with $((claimed >> 20)) MiB claimed; $pings"
done

# --- Alt+F4 on the automatic window during its release: the run ends at once,
# told, with its record and status 5; memory given back, no claim's process left
base=$(cg_usage)
(in_cgroup "$ZELNOR" /AUTO=1) >"$runtime/out" 2>"$runtime/err" &
z=$!; pids+=($z)
w=$(window_of $z) || fail "Alt+F4: no automatic window"
claim_under_way "$base" || fail "Alt+F4: the release did not start"
worker=$(descendant_named $z zelnor-claim) || fail "Alt+F4: no claim's process below the program"
claimed=$(($(cg_usage) - base))
[ "$claimed" -lt "$claim" ] || skip "the automatic release ended before it could be interrupted"
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key alt+F4
t0=$(now_ms)
gone_within $z 1000 || fail "Alt+F4: the automatic window's run did not end within a second"
wait $z; status=$?
t1=$(now_ms)
[ "$status" -eq 5 ] || fail "Alt+F4: status $status, not 5 ($(cat "$runtime/err"))"
grep -q "ウィンドウが閉じられたため、メモリ開放を中止しました。" "$runtime/err" || fail "Alt+F4: not told: $(cat "$runtime/err")"
[ "$(tail -n 1 "$runtime/out" | compact_record)" = "result=stopped reason=window-closed" ] \
    || fail "Alt+F4: the record: $(tail -n 1 "$runtime/out")"
for _ in $(seq 50); do
    [ "$(cg_usage)" -lt $((base + (64 << 20))) ] && ! alive "$worker" && break
    sleep 0.02
done
[ "$(cg_usage)" -lt $((base + (64 << 20))) ] || fail "Alt+F4: memory not given back ($(cg_usage) bytes in use)"
! alive "$worker" || fail "Alt+F4: the claim's process outlived the program"
echo "Alt+F4 on the automatic window with $((claimed >> 20)) MiB claimed: ended in $((t1 - t0)) ms, status 5, $(tail -n 1 "$runtime/out")"

# --- the display lost during an unattended run (the X server killed while the
# automatic window's release runs): status 5, told, its record last, no claim's
# process left behind
base=$(cg_usage)
(in_cgroup "$ZELNOR" /AUTO=1) >"$runtime/out" 2>"$runtime/err" &
z=$!; pids+=($z)
claim_under_way "$base" || fail "display lost: the release did not start"
worker=$(descendant_named $z zelnor-claim) || fail "display lost: no claim's process below the program"
kill -9 "$xvfb"
gone_within $z 5000 || fail "display lost: the program lives on"
wait $z; status=$?
[ "$status" -eq 5 ] || fail "display lost: status $status, not 5 ($(cat "$runtime/err"))"
grep -q "を使えなくなったため終了します" "$runtime/err" || fail "display lost: not told: $(cat "$runtime/err")"
[ "$(tail -n 1 "$runtime/out" | compact_record)" = "result=stopped reason=display-lost" ] \
    || fail "display lost: the record: $(tail -n 1 "$runtime/out")"
for _ in $(seq 50); do
    alive "$worker" || break
    sleep 0.02
done
! alive "$worker" || fail "display lost: the claim's process outlived the program"
echo "display lost during an unattended release: status 5, told, $(tail -n 1 "$runtime/out")"

[ "$(cg_oom_kills)" = "0" ] || fail "the kernel killed something in the cgroup"
echo "ok"
