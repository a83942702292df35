#!/bin/bash
# Zelnor.exe /TRAY=1 under Wine, in a Wine desktop of its own whose task bar
# holds the notification area: the icon is drawn (not blank) in the usage's
# colour, a click opens the main window and another hides it, a right click
# opens the menu, a plain second start opens the window and ends with status 0.
# Needs the Wine set up by the test command (WINEPREFIX, DISPLAY, wineserver).
# usage: tray.sh ZELNOR_EXE
set -u
exe=$1
: "${WINEPREFIX:?set up Wine first}" "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
. "$(dirname "$0")/wait.sh"
for tool in xdotool xwininfo import convert compare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
shots=$(mktemp -d)
# Afterwards nothing of this test runs on (the resident copy holds the instance
# mutex); Wine's server and services start again with no test's output as theirs.
restart_wine() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot >/dev/null 2>&1 </dev/null
}
trap 'restart_wine; rm -rf "$shots"' EXIT

wine explorer /desktop=zelnortray,640x480 "$exe" /TRAY=1 >/dev/null 2>&1 &
desk() { xdotool search --onlyvisible --name 'zelnortray' 2>/dev/null | head -1; }
wait_for 30 bash -c "[ -n \"\$(xdotool search --onlyvisible --name zelnortray 2>/dev/null)\" ]" \
    || fail "no Wine desktop"
d=$(desk)
# The desktop's client area, where Windows' screen begins.
X=$(xwininfo -id "$d" | awk '/Absolute upper-left X/ {print $4}')
Y=$(xwininfo -id "$d" | awk '/Absolute upper-left Y/ {print $4}')
# The notification area sits at the task bar's right end, the icon last in it.
ix=$((X + 640 - 12)) iy=$((Y + 480 - 11))
shot() { import -window root -crop "$1" "$shots/$2.png"; }
colours() { convert "$shots/$1.png" -format %c histogram:info:- | grep -o '#[0-9A-F]\{6\}' | sort -u | tr '\n' ' '; }
drawn=
for _ in $(seq 60); do
    shot "16x16+$((ix - 8))+$((iy - 8))" icon
    c=$(colours icon)
    if [[ $c == *"#FFFFFF"* ]] && [[ $c == *"#000080"* || $c == *"#B06000"* || $c == *"#C00000"* ]]; then
        drawn=1
        break
    fi
    sleep 0.5
done
[ -n "$drawn" ] || fail "no icon drawn in the notification area: $(colours icon)"
echo "the icon is drawn in the usage's colour with white digits"

# How many pixels of region $1 differ now from the shot named $2.
differs() {
    shot "$1" now
    compare -metric AE "$shots/$2.png" "$shots/now.png" null: 2>&1
}
middle="200x120+$((X + 220))+$((Y + 180))"
shot "$middle" before
xdotool mousemove "$ix" "$iy" click 1
changed() { [ "$(differs "$middle" before)" -gt 2000 ]; }
wait_for 20 changed || fail "a click on the icon did not open the main window"
echo "a click opens the main window"
xdotool mousemove "$ix" "$iy" click 1
hidden() { [ "$(differs "$middle" before)" -lt 200 ]; }
wait_for 20 hidden || fail "a second click on the icon did not hide the main window"
echo "a second click hides it"
# The menu: a right click shows it above the icon.
menu="120x120+$((ix - 120))+$((iy - 130))"
shot "$menu" nomenu
xdotool mousemove "$ix" "$iy" click 3
menu_open() { [ "$(differs "$menu" nomenu)" -gt 1000 ]; }
wait_for 20 menu_open || fail "a right click did not open the icon's menu"
xdotool key Escape
echo "a right click opens the menu"

# A plain second start: the resident copy's window, status 0.
timeout 60 wine "$exe" >/dev/null 2>&1
status=$?
[ "$status" -eq 0 ] || fail "a plain second start beside the resident copy: status $status"
wait_for 20 changed || fail "a plain second start did not open the resident copy's window"
echo "a plain second start opens the resident copy's window and ends with status 0"
exit 0
