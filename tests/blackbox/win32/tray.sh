#!/bin/bash
# Zelnor.exe /TRAY=1 under Wine, in a Wine desktop of its own whose task bar
# holds the notification area: the icon is drawn (not blank) in the usage's
# colour, a click opens the main window and another hides it, a right click
# opens the menu, a plain second start opens the window and ends with status 0;
# the menu's release runs with its entry greyed (the menu closing on a click
# elsewhere) and ends in a balloon whose text is the outcome (read back from
# Wine's trace of the task bar's tooltips); an icon the shell forgot comes back
# on "TaskbarCreated" (tray_probe); 終了 ends the copy.
# Needs the Wine set up by the test command (WINEPREFIX, DISPLAY, wineserver).
# With "beside" as its third argument it checks instead, once the icon is drawn,
# that an unattended release beside the resident copy runs (its record, its
# metrics file, status 0), and ends there: each part has its own time.
# usage: tray.sh ZELNOR_EXE TRAY_PROBE_EXE [beside]
set -u
exe=$1
probe=$2
part=${3:-icon}
: "${WINEPREFIX:?set up Wine first}" "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
. "$(dirname "$0")/wait.sh"
. "$(dirname "$0")/../procs.sh"
. "$(dirname "$0")/../record.sh"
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

# The task bar's tooltips traced: a balloon's text is read back from there.
# Marked in its environment, which Wine hands on to the programs it starts: the
# resident copy is found as this run's own.
mark=tray-$$
ZELNOR_TEST_RUN=$mark WINEDEBUG=-all,+tooltips wine explorer /desktop=zelnortray,640x480 "$exe" /TRAY=1 \
    >/dev/null 2>"$shots/trace" &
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

if [ "$part" = beside ]; then
    # Beside the resident copy the "release memory now" shortcut's run releases
    # (one release at a time in the session, never a refusal), with its own record,
    # its metrics file and status 0. (No threshold: it leaves no back-off for the
    # tests after it, and no second balloon in Wine's queue before the menu's.)
    mkdir "$shots/textfile"
    timeout 300 wine "$exe" /AUTO=1 "--textfile-dir=$(winepath -w "$shots/textfile" 2>/dev/null)" \
        >"$shots/hourly.out" 2>/dev/null
    status=$?
    record=$(tr -d '\r' <"$shots/hourly.out" | tail -n 1 | compact_record)
    case $record in
    "result=completed "*)
        [ "$status" -eq 0 ] || fail "the unattended run beside the resident copy completed with status $status"
        echo "an unattended run beside the resident copy releases: status 0, $record"
        grep -q 'zelnor_last_run_info{result="completed",reason=""} 1' "$shots/textfile/zelnor.prom" \
            || fail "its metrics file is not a completed run: $(cat "$shots/textfile/zelnor.prom" 2>&1)"
        ;;
    "result=stopped reason=no-room"* | "result=stopped reason=room-ran-out"*)
        echo "an unattended run beside the resident copy ran, but this machine had not the room: $record" ;;
    *) fail "the unattended run beside the resident copy: status $status, record '$record'" ;;
    esac
    exit 0
fi


# How many pixels of region $1 differ now from the shot named $2.
differs() {
    shot "$1" now
    compare -metric AE "$shots/$2.png" "$shots/now.png" null: 2>&1
}
middle="200x120+$((X + 220))+$((Y + 180))"
shot "$middle" before
# A click on the icon, a moment after the one before: one within the double-click
# time (Wine's is 500 ms) would be the second click of a double click, which by
# design opens or hides nothing.
click_icon() {
    sleep 1
    xdotool mousemove "$ix" "$iy" click 1
}
click_icon
changed() { [ "$(differs "$middle" before)" -gt 2000 ]; }
wait_for 20 changed || fail "a click on the icon did not open the main window"
echo "a click opens the main window"
click_icon
hidden() { [ "$(differs "$middle" before)" -lt 200 ]; }
wait_for 20 hidden || fail "a second click on the icon did not hide the main window"
echo "a second click hides it"
# The menu: a right click shows it above the icon.
menu="120x170+$((ix - 120))+$((iy - 180))"
shot "$menu" nomenu
menu_open() { [ "$(differs "$menu" nomenu)" -gt 1000 ]; }
# The menu's entries, found in a shot of the menu as bands of rows that hold
# text: "centre_y enabled" per entry, top to bottom (enabled: black text; a
# greyed entry's text is grey).
entries() {
    shot "$menu" entries
    convert "$shots/entries.png" txt:- | awk -F'[,: ]+' -v top="$((iy - 180))" '
        /^[0-9]/ {
            hex = $0; sub(/.*#/, "", hex); hex = substr(hex, 1, 6)
            r = substr(hex, 1, 2); g = substr(hex, 3, 2); b = substr(hex, 5, 2)
            if (r == g && g == b && r < "C0") { text[$2] = 1 }
            if (hex == "000000") { black[$2] = 1 }
        }
        END {
            for (y = 0; y <= 170; y++) {
                if (text[y] && !inside) { inside = 1; first = y; dark = 0 }
                if (inside && black[y]) { dark = 1 }
                if (!text[y] && inside) { inside = 0; if (y - first >= 6) print top + int((first + y) / 2), dark }
            }
        }'
}
entry_y() { entries | sed -n "$(($1 + 1))p" | cut -d' ' -f1; }
entry_enabled() { [ "$(entries | sed -n "$(($1 + 1))p" | cut -d' ' -f2)" = 1 ]; }
open_menu() {
    xdotool mousemove "$ix" "$iy" click 3
    wait_for 20 menu_open || fail "a right click did not open the icon's menu"
    # Away from the icon, so that its tooltip leaves the menu's entries uncovered.
    xdotool mousemove $((X + 100)) $((Y + 100))
    sleep 0.7
}
# Closed by a click elsewhere, as the shell's menus are.
close_menu() {
    xdotool click 1
    menu_closed() { [ "$(differs "$menu" nomenu)" -lt 200 ]; }
    wait_for 20 menu_closed || fail "a click elsewhere did not close the icon's menu"
}
open_menu
close_menu
echo "a right click opens the menu, a click elsewhere closes it"

# A plain second start, and a second resident one: the resident copy's window,
# status 0.
for args in "" "/TRAY=1"; do
    start="a ${args:-plain} second start"
    # shellcheck disable=SC2086 # no argument at all for the plain start
    timeout 60 wine "$exe" $args >/dev/null 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "$start beside the resident copy: status $status"
    wait_for 20 changed || fail "$start did not open the resident copy's window"
    echo "$start opens the resident copy's window and ends with status 0"
    click_icon
    wait_for 20 hidden || fail "a click on the icon did not hide the window opened by $start"
done
# The balloons: their texts as the task bar's tooltip was given them.
balloons() {
    grep -a 'TOOLTIPS_AddToolT add text' "$shots/trace" | sed 's/.*add text L"//; s/"$//' |
        python3 -c 'import re, sys; print(re.sub(r"\\([0-9a-f]{4})", lambda m: chr(int(m.group(1), 16)), sys.stdin.read()))'
}
# The last one telling a release from the menu: what it gained, or that it
# released or stopped (not the icon's own tooltip, which starts with the report,
# nor another copy's release).
balloon() {
    balloons | grep -v -e '^総物理メモリ' -e 'ほかの Zelnor' | grep -E '^(使用可能|メモリを開放しました|メモリ開放を中止しました)' |
        tail -1
}
open_menu
[ "$(entries | wc -l)" -eq 9 ] || fail "the menu has not its nine entries: $(entries | tr '\n' ' ')"
entry_enabled 0 && entry_enabled 1 || fail "the menu's first entries are not both enabled before a release"
xdotool mousemove $((ix - 65)) "$(entry_y 1)"
sleep 0.3
xdotool click 1
sleep 2
open_menu
entry_enabled 0 || fail "the menu's first entry is not enabled during the release"
entry_enabled 1 && fail "the release entry is not greyed while the release runs"
close_menu
echo "the release from the menu runs with its entry greyed; a click elsewhere closes the menu"

balloon_came() { [ -n "$(balloon)" ]; }
wait_for 240 balloon_came || fail "no balloon came after the release from the menu"
text=$(balloon)
case $text in
# What it gained first, then the figures (the trace writes a line end as \n, and
# cuts a long text short with "...).
"メモリを開放しました：空き "*" MB → "*" MB" | "使用可能 +"*" MB"* | "使用可能メモリは増えませんでした（"*" MB）。"*)
    echo "the balloon says: $text" ;;
"メモリ開放を中止しました"*) echo "the balloon tells the stop (this machine had not the room): $text" ;;
*) fail "the balloon's text is not the outcome: $text" ;;
esac
# (the balloon is shown a moment before the release has put its entry back)
enabled_again() {
    open_menu
    entry_enabled 1
    local enabled=$?
    close_menu
    return $enabled
}
enabled=
for _ in 1 2 3 4 5; do
    enabled_again && enabled=1 && break
    sleep 1
done
[ -n "$enabled" ] || fail "the release entry stays greyed after the release"

# The shell forgets the icon and says it started again: the icon comes back.
rm -f "$shots/probe.txt"
wine explorer /desktop=zelnortray,640x480 "$probe" restart "$(winepath -w "$shots/probe.txt" 2>/dev/null)" \
    >/dev/null 2>&1 </dev/null
wait_for 60 test -s "$shots/probe.txt" || fail "tray_probe gave no verdict"
verdict=$(tr -d '\r' <"$shots/probe.txt")
[[ $verdict == PASS:* ]] || fail "${verdict#*: }"
echo "${verdict#PASS: }"

# 終了, the menu's last entry, ends the copy.
resident_copy() {
    local p
    for p in $(marked "$mark"); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = Zelnor.exe ] && alive "$p" && echo "$p"
    done
    return 0
}
gone() { [ -z "$(resident_copy)" ]; }
gone && fail "the resident copy's process is not to be found"
open_menu
xdotool mousemove $((ix - 65)) "$(entry_y 8)"
sleep 0.3
xdotool click 1
wait_for 30 gone || fail "終了 from the icon's menu did not end the resident copy"
echo "終了 from the icon's menu ends the resident copy"
exit 0
