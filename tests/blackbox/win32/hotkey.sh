#!/bin/bash
# The resident copy's global hotkey under Wine, through RegisterHotKey, with
# hotkey=Ctrl+Alt+F11 in its settings file (%APPDATA%\Zelnor\zelnor.conf):
#  - another program holds Ctrl+Alt+F11: told on standard error, the copy runs on;
#  - pressed (xdotool) on a display of the test's own whose keymap leaves
#    Ctrl+Alt+F11 to the programs (the usual one switches the terminal in the X
#    server), with a Wine window in front: a release that completes, its
#    metrics file in the --textfile-dir folder.
# Wine passes keys on to its hotkeys while one of its windows has the keyboard
# (Windows does from anywhere).
# Needs the Wine set up by the test command (WINEPREFIX, wineserver).
# usage: hotkey.sh ZELNOR_EXE HOLD_HOTKEY_EXE
set -u
exe=$1
holder_exe=$2
: "${WINEPREFIX:?set up Wine first}"
export WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
. "$(dirname "$0")/wait.sh"
for tool in xdotool Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
restart_wine() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot >/dev/null 2>&1 </dev/null
}
cleanup() {
    restart_wine
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work" "$settings"
}
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
settings=$(winepath -u "$appdata\\Zelnor" 2>/dev/null)
[ -n "$settings" ] || fail "no APPDATA folder in the prefix"
mkdir -p "$settings"
trap cleanup EXIT
printf 'format=1\r\nthreshold=off\r\nhotkey=Ctrl+Alt+F11\r\n' >"$settings/zelnor.conf"

# Held by another program: said plainly, and the copy runs on.
# (Wine keeps hotkeys per desktop: both in the one the copy starts in.)
wine explorer /desktop=zelnorhotkey1,640x480 "$holder_exe" >"$work/holder.out" 2>/dev/null &
pids+=($!)
wait_for 30 grep -q . "$work/holder.out" || fail "the test's holder said nothing"
grep -q '^held' "$work/holder.out" || fail "the test's holder could not register Ctrl+Alt+F11: $(cat "$work/holder.out")"
wine explorer /desktop=zelnorhotkey1,640x480 "$exe" /TRAY=1 >/dev/null 2>"$work/held.err" &
told="ホットキー Ctrl+Alt+F11 を使えません: Ctrl+Alt+F11 はほかのプログラムがすでに使っているため、ホットキーにできません。"
wait_for 60 grep -qF "$told" "$work/held.err" || fail "a hotkey held by another program was not told: $(cat "$work/held.err")"
echo "held by another program: told on standard error"
restart_wine

# A display of the test's own, its F keys left to the programs.
cp -r /usr/share/X11/xkb "$work/xkb"
sed -i 's/srvr_ctrl(fkey2vt)/srvr_ctrl(no_srvr_keys)/' "$work/xkb/symbols/pc"
Xvfb -displayfd 3 -xkbdir "$work/xkb" -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "the test's X server did not start"
export DISPLAY=:$(cat "$work/display")
mkdir "$work/textfile"
wine explorer /desktop=zelnorhotkey2,640x480 "$exe" /TRAY=1 \
    "--textfile-dir=$(winepath -w "$work/textfile" 2>/dev/null)" >/dev/null 2>"$work/press.err" &
desk() { xdotool search --onlyvisible --name zelnorhotkey2 2>/dev/null | head -1; }
wait_for 60 bash -c "[ -n \"\$(xdotool search --onlyvisible --name zelnorhotkey2 2>/dev/null)\" ]" \
    || fail "no Wine desktop"
sleep 3 # the resident copy starts in it and takes the hotkey
[ ! -s "$work/press.err" ] || fail "the resident copy said: $(cat "$work/press.err")"
xdotool windowfocus --sync "$(desk)" 2>/dev/null
xdotool key ctrl+alt+F11
wait_for 240 grep -q 'result="completed"' "$work/textfile/zelnor.prom" 2>/dev/null \
    || fail "Ctrl+Alt+F11 made no release that completed: $(cat "$work/textfile/zelnor.prom" 2>/dev/null) $(cat "$work/press.err")"
echo "Ctrl+Alt+F11 through RegisterHotKey: a release that completed"
