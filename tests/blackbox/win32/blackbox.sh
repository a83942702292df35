#!/bin/bash
# Zelnor.exe and its installer under Wine, from outside: a second copy refused
# with its message, a close during a release, and a silent install and uninstall that leave the program in
# place and then nothing behind. Needs the Wine set up by the test command
# (WINEPREFIX, DISPLAY, wineserver running).
# usage: blackbox.sh ZELNOR_EXE INSTALLER
set -u
. "$(dirname "$0")/../record.sh"
exe=$1
installer=$2
: "${WINEPREFIX:?set up Wine first}" "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all
# A Japanese user's Windows: the texts this test looks for are Japanese.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
. "$(dirname "$0")/wait.sh"
window() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# Activates window $2 of process $1 and presses Alt+F4: fails as $3 unless the
# process ends within ten seconds; sets `elapsed` (ms) and `status`.
alt_f4_ends() {
    xdotool windowactivate --sync "$2" >/dev/null 2>&1
    local started
    started=$(date +%s%N)
    xdotool key alt+F4
    wait_for 10 bash -c "! kill -0 $1 2>/dev/null" || { kill "$1"; fail "$3"; }
    elapsed=$((($(date +%s%N) - started) / 1000000))
    wait "$1"
    status=$?
}

# --- --no-window, as the machine's task runs it (as the system, on no user's
# desktop): no window at any time, the report and record on standard output,
# and each record, at the weight of its end, in the Event Log (Wine's trace of
# ReportEventW is what it keeps of it); a metrics file that cannot be written
# there too, and a malformed threshold told on standard error, not in a box.
no_window() { # expected status, Wine's debug channel word, record pattern, arguments...
    local expected=$1 level=$2 pattern=$3 seen=0
    local first=${3%% *} # the record's result, with which the entry starts after its stamp
    shift 3
    LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all,+eventlog timeout 60 wine "$exe" "$@" \
        >"$WINEPREFIX/nowindow.out" 2>"$WINEPREFIX/nowindow.err" &
    local run=$!
    while kill -0 "$run" 2>/dev/null; do
        [ -n "$(xdotool search --onlyvisible --class zelnor.exe 2>/dev/null)" ] && seen=1
        sleep 0.1
    done
    wait "$run"
    status=$?
    [ "$status" -eq "$expected" ] || fail "--no-window $*: status $status, not $expected: $(cat "$WINEPREFIX/nowindow.err")"
    [ "$seen" -eq 0 ] || fail "--no-window $*: a window was shown"
    tr -d '\r' <"$WINEPREFIX/nowindow.out" | tail -n 1 | compact_record | grep -qE "$pattern" \
        || fail "--no-window $*: the record: $(cat "$WINEPREFIX/nowindow.out")"
    grep -qE "^[0-9a-f]+:$level:eventlog:ReportEventW L\"time=[^ ]+ host=[^ ]+ version=3\.00 ${first#^}" \
        "$WINEPREFIX/nowindow.err" || fail "--no-window $*: no $level entry with the record: $(cat "$WINEPREFIX/nowindow.err")"
}
no_window 0 trace '^result=skipped reason=below-threshold .*threshold=99$' /ABOVE=99 /AUTO=1 --no-window
no_window 2 err '^result=refused reason=bad-threshold$' /ABOVE=8O /AUTO=1 --no-window
grep -q '^Zelnor: The /ABOVE= value "8O" is not valid' "$WINEPREFIX/nowindow.err" \
    || fail "--no-window with a malformed threshold: not told on standard error: $(cat "$WINEPREFIX/nowindow.err")"
no_window 0 trace '^result=skipped reason=below-threshold .*threshold=99$' /ABOVE=99 /AUTO=1 --no-window \
    '--textfile-dir=C:\no such folder'
grep -q '^[0-9a-f]*:warn:eventlog:ReportEventW L"Could not write the metrics file: ' "$WINEPREFIX/nowindow.err" \
    || fail "--no-window: the metrics file's failure is not in the Event Log: $(cat "$WINEPREFIX/nowindow.err")"
echo "--no-window: no window, the record on standard output and in the Event Log (information; error for a malformed threshold; a warning for the metrics file)"

# --- a second copy is refused with its message and status 4
wine "$exe" >/dev/null 2>&1 &
first=$!
wait_for 30 window '^Zelnor$' || fail "the first copy shows no window"
timeout 60 wine "$exe" >/dev/null 2>&1 &
second=$!
wait_for 30 window '２重起動エラー' || fail "the second copy shows no message"
box=$(xdotool search --onlyvisible --name '２重起動エラー' | head -1)
xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return # OK
wait "$second"
status=$?
[ "$status" -eq 4 ] || fail "the second copy ended with status $status, not 4"
# (a search can miss a window once while the message box's window is torn down)
kill -0 "$first" 2>/dev/null || fail "the first copy ended with the second"
wait_for 5 window '^Zelnor$' || fail "the first copy's window went away"
# A scheduled run while the window is open: below its threshold it is skipped
# without a word; above it, the refusal's message goes by itself (nobody may be
# there to click), with its record and status 4.
out=$(timeout 60 wine "$exe" /ABOVE=99 /AUTO=1 2>/dev/null)
status=$?
out=$(echo "$out" | tr -d '\r')
[ "$status" -eq 0 ] || fail "a scheduled run below its threshold beside the window: status $status"
echo "$out" | tail -n 1 | compact_record | grep -q '^result=skipped reason=below-threshold .*threshold=99$' \
    || fail "a scheduled run below its threshold beside the window: $out"
# The same run leaves its metrics file in a collector's folder (a path with a
# space, as windows_exporter's is), whole, in the text Linux writes.
textdir="$WINEPREFIX/drive_c/textfile inputs"
mkdir -p "$textdir"
out=$(timeout 60 wine "$exe" /ABOVE=99 /AUTO=1 '--textfile-dir=C:\textfile inputs' 2>/dev/null | tr -d '\r')
echo "$out" | tail -n 1 | compact_record | grep -q '^result=skipped reason=below-threshold .*threshold=99$' \
    || fail "a run with --textfile-dir: $out"
[ "$(ls -A "$textdir")" = zelnor.prom ] || fail "the textfile folder holds: $(ls -A "$textdir")"
grep -q $'\r' "$textdir/zelnor.prom" && fail "the metrics file has CR LF line ends"
samples=$(grep -v '^#' "$textdir/zelnor.prom" | sed 's/ [^ ]*$//' | tr '\n' ' ')
[ "$samples" = 'zelnor_last_run_timestamp_seconds zelnor_last_run_info{result="skipped",reason="below-threshold"} zelnor_build_info{version="3.00"} zelnor_threshold_ratio zelnor_memory_total_bytes zelnor_memory_free_bytes{when="before"} zelnor_memory_usage_ratio{when="before"} ' ] \
    || fail "the metrics file's samples: $samples"
[ "$(grep -c '^# HELP zelnor_' "$textdir/zelnor.prom")" -eq 7 ] || fail "HELP lines: $(cat "$textdir/zelnor.prom")"
if command -v promtool >/dev/null; then
    promtool check metrics <"$textdir/zelnor.prom" || fail "promtool check metrics: $(cat "$textdir/zelnor.prom")"
fi
echo "metrics file written under Wine: $samples"
# A threshold release here would gain nothing (a claim on Windows takes free
# physical memory alone, pushing nothing to the page file): skipped, status 0,
# before the copy beside it is looked at.
out=$(timeout 60 wine "$exe" /ABOVE=1 /AUTO=1 2>/dev/null)
status=$?
out=$(echo "$out" | tr -d '\r')
[ "$status" -eq 0 ] || fail "a threshold run with nothing to gain: status $status"
echo "$out" | tail -n 1 | compact_record | grep -q '^result=skipped reason=nothing-to-gain .*threshold=1$' \
    || fail "a threshold run with nothing to gain: $out"
started=$(date +%s)
timeout 60 wine "$exe" /AUTO=1 >"$WINEPREFIX/unattended.out" 2>/dev/null &
unattended=$!
wait_for 30 window '２重起動エラー' || fail "the unattended second copy shows no message"
wait "$unattended"
status=$?
took=$(($(date +%s) - started))
[ "$status" -eq 4 ] || fail "the unattended second copy ended with status $status, not 4 (124: its message waited)"
[ "$took" -le 20 ] || fail "the unattended second copy's message stayed $took s"
[ "$(tail -n 1 "$WINEPREFIX/unattended.out" | compact_record)" = "result=refused reason=already-running" ] \
    || fail "the unattended second copy's record: $(cat "$WINEPREFIX/unattended.out")"
wait_for 5 bash -c "! xdotool search --onlyvisible --name '２重起動エラー' >/dev/null 2>&1" || fail "the message stayed"
echo "scheduled runs beside the window: below the threshold or with nothing to gain skipped; an unattended release refused, its message gone by itself ($took s), status 4"
# Alt+F4 closes the main window, and the program ends with status 0.
main=$(xdotool search --onlyvisible --name '^Zelnor$' | head -1)
xdotool windowactivate --sync "$main" >/dev/null 2>&1
xdotool key alt+F4
wait_for 30 bash -c "! kill -0 $first 2>/dev/null" || { kill "$first"; fail "Alt+F4 did not end the first copy"; }
wait "$first"
status=$?
[ "$status" -eq 0 ] || fail "closing the main window ended with status $status, not 0"
echo "second copy refused with 「２重起動エラー」, status 4; the first closed with Alt+F4, status 0"

# --- a close during a release ends the program at once (the window takes no
# input meanwhile, but the desktop can still close it)
wine "$exe" >/dev/null 2>&1 &
pid=$!
wait_for 30 window '^Zelnor$' || fail "no window for the release"
main=$(xdotool search --onlyvisible --name '^Zelnor$' | head -1)
xdotool windowactivate --sync "$main" >/dev/null 2>&1
xdotool key Tab space # from 更新 to the release button, and press it
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended during the release"
alt_f4_ends "$pid" "$main" "a close during the release was ignored"
[ "$status" -eq 0 ] || fail "closing during the release ended with status $status, not 0"
[ "$elapsed" -le 3000 ] || fail "closing during the release took $elapsed ms"
echo "closed with Alt+F4 two seconds into a release: ended after $elapsed ms, status 0"

# --- Alt+F4 on the automatic window during its release ends the run at once:
# status 5, told, its record
wine "$exe" /AUTO=1 >"$WINEPREFIX/auto.out" 2>"$WINEPREFIX/auto.err" &
pid=$!
splash() { xdotool search --onlyvisible --class 'zelnor.exe' 2>/dev/null | head -1; }
wait_for 30 bash -c "[ -n \"\$(xdotool search --onlyvisible --class zelnor.exe 2>/dev/null)\" ]" || fail "no automatic window"
sleep 1
kill -0 "$pid" 2>/dev/null || skip_auto=1
if [ -z "${skip_auto:-}" ]; then
    alt_f4_ends "$pid" "$(splash)" "Alt+F4 on the automatic window was ignored"
    [ "$status" -eq 5 ] || fail "Alt+F4 on the automatic window: status $status, not 5"
    grep -q "ウィンドウが閉じられたため、メモリ開放を中止しました。" "$WINEPREFIX/auto.err" \
        || fail "Alt+F4 on the automatic window: not told: $(cat "$WINEPREFIX/auto.err")"
    [ "$(tail -n 1 "$WINEPREFIX/auto.out" | compact_record)" = "result=stopped reason=window-closed" ] \
        || fail "Alt+F4 on the automatic window: the record: $(cat "$WINEPREFIX/auto.out")"
    echo "Alt+F4 on the automatic window a second into its release: ended after $elapsed ms, status 5, its record"
else
    wait "$pid"
    echo "the automatic release was over within a second: Alt+F4 during it not tried"
fi

# --- the installer: silent install, then silent uninstall
programs="$WINEPREFIX/drive_c/Program Files/Zelnor"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelnor"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelnor'
# Wine turns the shortcuts into entries and icons of the Linux desktop's menu:
# here in a folder of the test's own.
menus=$(mktemp -d)
trap 'rm -rf "$menus"' EXIT
export XDG_DATA_HOME=$menus/data XDG_CONFIG_HOME=$menus/config
temp="$WINEPREFIX/drive_c/users/$(whoami)/Temp"
rm -rf "$temp"/~nsu*.tmp
tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
task="$tasks/Zelnor hourly memory release"
# What an earlier run of this test that stopped half-way left installed.
if [ -e "$programs/Zelnor-uninstall.exe" ]; then
    wine "$programs/Zelnor-uninstall.exe" /S >/dev/null 2>&1
    wait_for 60 test ! -e "$programs"
fi
# An English session: the installer speaks English and names what it makes so.
LANG=C.UTF-8 LC_ALL=C.UTF-8 wine "$installer" /S >/dev/null 2>&1 || fail "the installer failed"
wait_for 30 test -f "$programs/Zelnor.exe" || fail "no Zelnor.exe in Program Files"
for f in Zelnor.hlp Zelnor.html Zelnor.en.html LICENSE.txt README.txt お読みください.txt Zelnor-uninstall.exe; do
    [ -f "$programs/$f" ] || fail "installed without $f"
done
cmp -s "$exe" "$programs/Zelnor.exe" || fail "the installed program is not the one built"
[ -f "$menu/Zelnor.lnk" ] || fail "no Start-menu shortcut"
[ -f "$menu/Release memory now.lnk" ] || fail "no shortcut for releasing memory at once: $(ls "$menu")"
[ -f "$menu/Stay in the notification area.lnk" ] || fail "no shortcut for the notification area"
[ -f "$menu/Uninstall Zelnor.lnk" ] || fail "no shortcut for uninstalling"
if japanese=$(ls "$menu" | LC_ALL=C.UTF-8 grep -P '[\x{3000}-\x{9fff}]'); then
    fail "Japanese shortcut names in an English installation: $japanese"
fi
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
echo "$entry" | grep -q 'DisplayVersion.*3\.00' || fail "installed-programs entry without its version: $entry"
echo "$entry" | grep -q 'Publisher *REG_SZ *Zelnor developers$' || fail "installed-programs entry without the English publisher: $entry"
echo "$entry" | grep -q 'UninstallString' || fail "installed-programs entry without an uninstaller"
[ ! -e "$task" ] && [ ! -e "$programs/Zelnor-task.xml" ] || fail "the scheduled release was registered without being chosen"
echo "installed: program, help, licence, read-me, shortcuts, installed-programs entry; no scheduled release"
wine_menus=
# Wine makes them in the background: all three entries and both programs' icons.
made() {
    [ "$(find "$menus/data/applications" -name '*.desktop' 2>/dev/null | wc -l)" -ge 3 ] \
        && [ -n "$(find "$menus/data/icons" -name '*_Zelnor-uninstall.0.png' 2>/dev/null)" ]
}
wait_for 30 made && wine_menus=1
sleep 1

wine "$programs/Zelnor-uninstall.exe" /S >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
[ ! -e "$menu" ] || fail "the Start-menu folder is still there"
wine reg query "$key" >/dev/null 2>&1 && fail "the installed-programs entry is still there"
wine reg query 'HKLM\Software\Zelnor' >/dev/null 2>&1 && fail "the program's registry key is still there"
if [ -n "$wine_menus" ]; then
    left=$(find "$menus" -type f ! -name wine-Programs.directory ! -name wine-wine.directory; find "$menus" -type d -path '*Programs/Zelnor')
    [ -z "$left" ] || fail "left in the desktop's menu: $left"
    echo "the desktop menu's entries and icons Wine made are gone"
else
    echo "Wine made no desktop menu entries here: not checked"
fi

# The uninstaller's copy in the temporary folder: its folder goes when Wine starts again.
wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
wineboot >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null
left=$(ls -d "$temp"/~nsu*.tmp 2>/dev/null)
[ -z "$left" ] || fail "the uninstaller left $left in the temporary folder"
echo "uninstalled: nothing left behind"
exit 0
