#!/bin/bash
# The installer's scheduled release, as a user meets it: a fresh Wine prefix of
# its own, the setup run silently, with and without /SCHEDULE. Chosen, the task
# is registered for this user (hourly, Zelnor.exe /ABOVE=80 /AUTO=1, unelevated,
# only while logged on); not chosen, nothing is; uninstalling removes it.
# The same for its start at login (/TRAY): the user's Run value, read back with
# reg query, and gone with the uninstall.
# Wine's task scheduler keeps a task's name and description but neither its
# trigger nor its action, so those are read from the definition the installer
# registered (kept beside the program).
# usage: schedule.sh INSTALLER
set -u
installer=$1
. "$(dirname "$0")/wait.sh"
# Its own prefix, without a display: the silent setup needs none.
WINEPREFIX=$(mktemp -d)
# An English session unless told: the installer names the task in its language.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
programs="$WINEPREFIX/drive_c/Program Files/Zelnor"
tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
task="$tasks/Zelnor hourly memory release"

wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
wait_for 30 test -f "$programs/Zelnor-uninstall.exe" || fail "not installed"
[ ! -e "$task" ] && [ ! -e "$programs/Zelnor-task.xml" ] || fail "the scheduled release was registered without being chosen"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_value() { wine reg query "$run_key" /v Zelnor 2>/dev/null </dev/null | tr -d '\r' | sed -n 's/^ *Zelnor *REG_SZ *//p'; }
[ -z "$(run_value)" ] || fail "start at login was set without being chosen: $(run_value)"
wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
echo "not chosen: no task registered"

wine "$installer" /S /SCHEDULE </dev/null >/dev/null 2>&1 || fail "the installer failed with /SCHEDULE"
wait_for 60 test -f "$task" || fail "no task registered: $(ls "$tasks")"
tr -d '\0' <"$task" | grep -q "<Description>Every hour, releases memory when its usage is at least 80 %: Zelnor.exe /ABOVE=80 /AUTO=1</Description>" \
    || fail "the registered task: $(tr -d '\0' <"$task")"
definition=$(iconv -f UTF-16 -t UTF-8 "$programs/Zelnor-task.xml" | tr -d '\r') || fail "the task's definition is not UTF-16"
user=$(wine cmd /c 'echo %USERDOMAIN%\%USERNAME%' 2>/dev/null </dev/null | tr -d '\r')
for line in '<?xml version="1.0" encoding="UTF-16"?>' \
            '<Command>"C:\Program Files\Zelnor\Zelnor.exe"</Command>' '<Arguments>/ABOVE=80 /AUTO=1</Arguments>' \
            '<Interval>PT1H</Interval>' '<LogonType>InteractiveToken</LogonType>' '<RunLevel>LeastPrivilege</RunLevel>' \
            "<UserId>$user</UserId>" '<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>' '</Task>'; do
    grep -qF -- "$line" <<<"$definition" || fail "the task's definition lacks $line: $definition"
done
echo "chosen: registered hourly, Zelnor.exe /ABOVE=80 /AUTO=1, as $user, unelevated, only while logged on"

wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
wait_for 10 test ! -e "$task" || fail "the scheduled release is still registered"
echo "uninstalled: the task is gone with the program"

# A folder holding & and ' (Windows allows both): the definition stays a
# well-formed document that names the program in that folder.
hostile="$WINEPREFIX/drive_c/Zelnor&Co'テスト"
wine "$installer" /S /SCHEDULE "/D=C:\\Zelnor&Co'テスト" </dev/null >/dev/null 2>&1 || fail "the installer failed in a hostile folder"
wait_for 60 test -f "$hostile/Zelnor-task.xml" || fail "no definition in $hostile: $(ls "$WINEPREFIX/drive_c")"
python3 - "$hostile/Zelnor-task.xml" <<'PY' || fail "the definition in a folder with & and ' is no well-formed document"
import sys
import xml.etree.ElementTree as ET
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
with open(sys.argv[1], "rb") as f:
    task = ET.fromstring(f.read())
command = task.find("t:Actions/t:Exec/t:Command", ns).text
print("Command:", command)
sys.exit(0 if command == '"C:\\Zelnor&Co\'テスト\\Zelnor.exe"' else 1)
PY
wine "$hostile/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$hostile" || fail "the hostile folder is still there"
echo "a folder with & and ': the definition parses and names the program there"

# Resident from login, chosen with /TRAY: the Run value as the program writes it,
# gone with the uninstall.
wine "$installer" /S /TRAY </dev/null >/dev/null 2>&1 || fail "the installer failed with /TRAY"
wait_for 30 test -f "$programs/Zelnor-uninstall.exe" || fail "not installed with /TRAY"
[ "$(run_value)" = '"C:\Program Files\Zelnor\Zelnor.exe" /TRAY=1' ] || fail "the Run value with /TRAY: '$(run_value)'"
[ ! -e "$task" ] || fail "/TRAY registered the scheduled release too"
wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
[ -z "$(run_value)" ] || fail "the Run value is still there after the uninstall: $(run_value)"
echo "/TRAY: the Run value starts Zelnor.exe /TRAY=1 at login; uninstalled, it is gone"

# A Japanese session: the task and the shortcuts in Japanese, the task removed by
# the uninstaller under that name.
task_ja="$tasks/Zelnor 定期的なメモリ開放"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelnor"
LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine "$installer" /S /SCHEDULE </dev/null >/dev/null 2>&1 || fail "the Japanese install failed"
wait_for 60 test -f "$task_ja" || fail "no Japanese task registered: $(ls "$tasks")"
tr -d '\0' <"$task_ja" | grep -q "<Description>1 時間ごとに" || fail "the Japanese task's description: $(tr -d '\0' <"$task_ja")"
for link in "今すぐメモリを開放.lnk" "通知領域に常駐.lnk" "Zelnor のアンインストール.lnk"; do
    [ -f "$menu/$link" ] || fail "no Japanese shortcut $link: $(ls "$menu")"
done
wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
wait_for 10 test ! -e "$task_ja" || fail "the Japanese task is still registered"
[ ! -e "$menu" ] || fail "Japanese shortcuts left: $(ls "$menu")"
echo "a Japanese session: the task and the shortcuts in Japanese, all gone with the uninstall"
