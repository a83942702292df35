#!/bin/bash
# The uninstaller with Zelnor running, as a user meets it: a fresh Wine prefix,
# the setup run silently with the resident copy chosen, the copy started from
# the Start menu's shortcut in a Wine desktop with a task bar, then the
# uninstaller. It asks the copy to end and waits for it: afterwards no file of
# the program and no process of it is left. The Start menu has the read-me.
# usage: uninstall_running.sh INSTALLER
set -u
installer=$1
. "$(dirname "$0")/wait.sh"
: "${DISPLAY:?a display for Wine}"
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
programs="$WINEPREFIX/drive_c/Program Files/Zelnor"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelnor"
# The installed copies: Wine shows a program's Windows path first in its command
# line (the desktop's explorer has it only as an argument).
copies() { pgrep -af '^C:\\Program Files\\Zelnor\\Zelnor[.]exe'; }
running() { copies >/dev/null; }

wine "$installer" /S /TRAY </dev/null >/dev/null 2>&1 || fail "the installer failed"
wait_for 30 test -f "$programs/Zelnor-uninstall.exe" || fail "not installed"
[ -f "$menu/Read me.lnk" ] || fail "no read-me in the Start menu: $(ls "$menu")"
echo "installed: the Start menu has $(ls "$menu" | tr '\n' ',' | sed 's/,$//')"

wine explorer /desktop=uninstalltest,640x480 "C:\\Program Files\\Zelnor\\Zelnor.exe" /TRAY=1 \
    </dev/null >/dev/null 2>&1 &
wait_for 60 running || fail "the resident copy did not start"
sleep 3
echo "the resident copy runs"

wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "left after the uninstall: $(ls "$programs" 2>&1)"
gone() { ! running; }
wait_for 20 gone || fail "a copy still runs: $(copies)"
[ ! -e "$menu" ] || fail "the Start menu's folder is left: $(ls "$menu")"
run_value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Zelnor 2>/dev/null </dev/null | tr -d '\r' | grep -c Zelnor)
[ "$run_value" -eq 0 ] || fail "the Run value is left"
echo "uninstalled beside the running copy: it ended, no file, no process, no Run value left"
