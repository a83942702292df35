#!/usr/bin/env bash
# The resident copy (/TRAY=1) in an XEmbed notification area on a real X server
# (Xvfb, openbox, trayer) and no session bus: the icon docks and is drawn in the
# usage's colour, no window shows; a click opens the main window, another hides
# it; closing the window only hides it; a plain second start opens it; the
# icon's menu quits with status 0.
set -u
: "${ZELNOR:?path of the built program}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in Xvfb xdotool openbox trayer xwininfo import convert; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
. "$(dirname "$0")/xserver.sh"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset DBUS_SESSION_BUS_ADDRESS
start_xvfb 800x600
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
    --tint 0x404040 >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$ZELNOR" /TRAY=1 >"$runtime/out" 2>"$runtime/err" &
z=$!
pids+=($z)
# The docked icon: a window of the program's, small, inside the tray's panel.
docked() {
    local w
    for w in $(xdotool search --pid "$z" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        if [ "${WIDTH:-0}" -le 64 ] && [ "${WIDTH:-0}" -ge 12 ] && [ "${Y:-99}" -le 32 ] && [ "${X:-0}" -ge 600 ]; then
            echo "$X $Y $WIDTH $HEIGHT"
            return 0
        fi
    done
    return 1
}
place=
for _ in $(seq 100); do
    place=$(docked) && break
    sleep 0.1
done
[ -n "$place" ] || fail "no icon docked in the tray: $(cat "$runtime/err")"
read -r ix iy iw ih <<<"$place"
cx=$((ix + iw / 2)) cy=$((iy + ih / 2))
# The main window shown: a visible window of the program's larger than an icon.
main_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$z" --name '^Zelnor$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        if [ "${WIDTH:-0}" -gt 100 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
main_shown() { main_window >/dev/null; }
# A click on the icon, a moment after the one before: one within the double-click
# time would be the second click of a double click, which by design opens or
# hides nothing.
click_icon() {
    sleep 1
    xdotool mousemove "$cx" "$cy" click "$1"
}
main_shown && fail "the resident copy shows its window at start"
# Drawn in the usage's colour: navy, amber or red, with white digits.
import -window root -crop "${iw}x${ih}+${ix}+${iy}" "$runtime/icon.png"
colours=$(convert "$runtime/icon.png" -format %c histogram:info:- | grep -o '#[0-9A-F]\{6\}' | sort -u | tr '\n' ' ')
case $colours in
*"#000080"* | *"#B06000"* | *"#C00000"*) ;;
*) fail "the icon is not drawn in the usage's colour: $colours" ;;
esac
[[ $colours == *"#FFFFFF"* ]] || fail "the icon has no white figure: $colours"
echo "docked at ${ix},${iy} (${iw}x${ih}), drawn in $(wc -w <<<"$colours") colours, its colour and white among them"

click_icon 1
for _ in $(seq 50); do main_shown && break; sleep 0.1; done
main_shown || fail "a click on the icon did not open the main window"
w=$(main_window)
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key alt+F4
for _ in $(seq 50); do main_shown || break; sleep 0.1; done
main_shown && fail "Alt+F4 left the resident copy's window open"
kill -0 "$z" 2>/dev/null || fail "closing the window ended the resident copy"
click_icon 1
for _ in $(seq 50); do main_shown && break; sleep 0.1; done
main_shown || fail "the window did not open again"
sleep 0.7 # two clicks, not a double click (whose second click hides nothing)
click_icon 1
for _ in $(seq 50); do main_shown || break; sleep 0.1; done
main_shown && fail "a second click did not hide the window"
echo "a click opens the window, Alt+F4 and a second click hide it; the copy runs on"

# A plain second start opens the resident copy's window and ends with status 0;
# so does a second resident start, without a display of its own even.
timeout 20 "$ZELNOR" >/dev/null 2>&1
status=$?
[ "$status" -eq 0 ] || fail "a plain second start beside the resident copy: status $status"
for _ in $(seq 50); do main_shown && break; sleep 0.1; done
main_shown || fail "a plain second start did not open the resident copy's window"
click_icon 1
for _ in $(seq 50); do main_shown || break; sleep 0.1; done
main_shown && fail "a click did not hide the window the plain start opened"
err=$(env -u DISPLAY timeout 20 "$ZELNOR" /TRAY=1 2>&1 >/dev/null)
status=$?
[ "$status" -eq 0 ] || fail "a second resident start: status $status ($err)"
grep -q "２重起動は駄目です" <<<"$err" && fail "a second resident start was refused: $err"
for _ in $(seq 50); do main_shown && break; sleep 0.1; done
main_shown || fail "a second resident start did not open the resident copy's window"
echo "a plain and a second resident start open the resident copy's window (status 0)"

# The menu, by the right button; its last entry (終了) by the keyboard.
click_icon 3
sleep 0.7
xdotool key Up Return
for _ in $(seq 50); do kill -0 "$z" 2>/dev/null || break; sleep 0.1; done
kill -0 "$z" 2>/dev/null && fail "終了 from the icon's menu did not end the program"
wait "$z"
status=$?
[ "$status" -eq 0 ] || fail "終了 ended with status $status"
echo "終了 from the icon's menu: status 0"
