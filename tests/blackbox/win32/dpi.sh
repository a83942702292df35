#!/bin/bash
# The Win32 windows at 96, 120, 144 and 192 dots per inch: Wine's LogPixels set in
# the test prefix, Wine's server started afresh for each, and the sizes checked by
# the forms test. Needs the Wine set up by the test command.
# usage: dpi.sh TST_WIN32FORMS_EXE
set -u
test_exe=$1
: "${WINEPREFIX:?set up Wine first}" "${DISPLAY:?a display for Wine}"
export WINEDEBUG=-all
# Every Wine process started here writes nowhere: one left holding the test's
# output would keep the test from ending.
restart_server() {
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -w >/dev/null 2>&1 </dev/null
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot >/dev/null 2>&1 </dev/null
}
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 </dev/null
    restart_server
}
log=$(mktemp)
trap 'set_dpi 96; rm -f "$log"' EXIT
status=0
for dpi in 96 120 144 192; do
    set_dpi "$dpi"
    if ZELNOR_EXPECT_DPI=$dpi timeout 120 wine "$test_exe" -tc="sizes follow*" >"$log" 2>&1 </dev/null; then
        echo "$dpi dpi: sizes in proportion"
    else
        echo "FAIL at $dpi dpi:"
        grep -E 'ERROR|values|dpi :=' "$log" | head -20
        status=1
    fi
done
exit $status
