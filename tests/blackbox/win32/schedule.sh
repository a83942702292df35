#!/bin/bash
# The installer's scheduled release, as a user and a fleet tool meet it: a fresh
# Wine prefix of its own, the setup run silently, with and without /SCHEDULE.
# Chosen, the task is registered for the whole machine (hourly, as the system,
# Zelnor.exe /ABOVE=80 /AUTO=1 --no-window; /THRESHOLD= and /TEXTFILEDIR= change
# its command); not chosen, nothing is; uninstalling removes it. A task that
# cannot be registered is exit code 3, a malformed threshold 2 with nothing
# installed; the quiet uninstall string returns only once all is removed.
# The same for its start at login (/TRAY): the user's Run value, read back with
# reg query, and gone with the uninstall.
# Wine's task scheduler keeps a task's name and description but neither its
# trigger nor its action, so those are read from the definition the installer
# registered (kept beside the program).
# usage: schedule.sh INSTALLER RUN_COMMAND
set -u
installer=$1
run_command=$2
. "$(dirname "$0")/wait.sh"
. "$(dirname "$0")/installer_prefix.sh"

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
tr -d '\0' <"$task" | grep -q "<Description>Every hour, releases memory when its usage is at least 80 %: Zelnor.exe /ABOVE=80 /AUTO=1 --no-window</Description>" \
    || fail "the registered task: $(tr -d '\0' <"$task")"
definition=$(iconv -f UTF-16 -t UTF-8 "$programs/Zelnor-task.xml" | tr -d '\r') || fail "the task's definition is not UTF-16"
for line in '<?xml version="1.0" encoding="UTF-16"?>' \
            '<Command>"C:\Program Files\Zelnor\Zelnor.exe"</Command>' '<Arguments>/ABOVE=80 /AUTO=1 --no-window</Arguments>' \
            '<Interval>PT1H</Interval>' '<UserId>S-1-5-18</UserId>' '<RunLevel>HighestAvailable</RunLevel>' \
            '<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>' '</Task>'; do
    grep -qF -- "$line" <<<"$definition" || fail "the task's definition lacks $line: $definition"
done
grep -q 'LogonType' <<<"$definition" && fail "the system's task names a logon type: $definition"
echo "chosen: registered hourly, Zelnor.exe /ABOVE=80 /AUTO=1 --no-window, as the system (S-1-5-18)"
# The Event Log's source, with the program's message table.
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Zelnor'
wine reg query "$source_key" /v EventMessageFile 2>/dev/null </dev/null | tr -d '\r' \
    | grep -q 'EventMessageFile *REG_EXPAND_SZ *C:\\Program Files\\Zelnor\\Zelnor.exe$' \
    || fail "no Event Log source: $(wine reg query "$source_key" 2>&1 </dev/null)"
echo "the Event Log's source Zelnor names Zelnor.exe's messages"

# The quiet uninstall string, run as a fleet tool runs it (the command line as
# written, waited for): everything is gone when it returns, but the running
# uninstaller's own file, which goes with its folder when Windows next starts.
quiet=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelnor' /v QuietUninstallString \
    2>/dev/null </dev/null | tr -d '\r' | sed -n 's/^ *QuietUninstallString *REG_SZ *//p')
[ "$quiet" = '"C:\Program Files\Zelnor\Zelnor-uninstall.exe" /S _?=C:\Program Files\Zelnor' ] \
    || fail "the quiet uninstall string: $quiet"
ZELNOR_COMMAND=$quiet wine "$run_command" </dev/null >/dev/null 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the quiet uninstall: exit code $status"
[ "$(ls -A "$programs" 2>/dev/null)" = Zelnor-uninstall.exe ] || fail "left after the quiet uninstall: $(ls -A "$programs")"
[ ! -e "$task" ] || fail "the scheduled release is still registered when the quiet uninstall returned"
wine reg query "$source_key" >/dev/null 2>&1 </dev/null && fail "the Event Log's source is still there"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelnor' >/dev/null 2>&1 </dev/null \
    && fail "the installed-programs entry is still there"
wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null \
    </dev/null | tr -d '\r' | grep -qF '\??\C:\Program Files\Zelnor\Zelnor-uninstall.exe' \
    || fail "the uninstaller's own file is not to go at the next start"
wineboot -r </dev/null >/dev/null 2>&1
wait_for 30 test ! -e "$programs" || fail "the program folder is still there after a restart: $(ls -A "$programs")"
echo "uninstalled with the quiet uninstall string: all gone when it returned (the uninstaller's own file at the next start), the task with it"

# A fleet's settings: another threshold and a metrics folder with a space, as
# cmd passes them (the quotes inside the switch) and as a program quoting each
# argument does.
for line in 'C:\setup.exe /S /SCHEDULE /THRESHOLD=90 /TEXTFILEDIR="C:\metrics dir"' \
            'C:\setup.exe /S /SCHEDULE /THRESHOLD=90 "/TEXTFILEDIR=C:\metrics dir"'; do
    cp "$installer" "$WINEPREFIX/drive_c/setup.exe"
    ZELNOR_COMMAND=$line wine "$run_command" </dev/null >/dev/null 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "$line: exit code $status"
    wait_for 30 test -f "$programs/Zelnor-task.xml" || fail "$line: no task"
    definition=$(iconv -f UTF-16 -t UTF-8 "$programs/Zelnor-task.xml" | tr -d '\r')
    grep -qF '<Arguments>/ABOVE=90 /AUTO=1 --no-window --textfile-dir=&quot;C:\metrics dir&quot;</Arguments>' <<<"$definition" \
        || fail "$line: the task's arguments: $(grep Arguments <<<"$definition")"
    grep -qF 'at least 90 %: Zelnor.exe /ABOVE=90' <<<"$definition" || fail "$line: the description"
    ZELNOR_COMMAND=$quiet wine "$run_command" </dev/null >/dev/null 2>&1
    [ ! -e "$task" ] || fail "$line: the task is still there after the quiet uninstall"
done
wineboot -r </dev/null >/dev/null 2>&1
echo "/THRESHOLD=90 /TEXTFILEDIR=\"C:\metrics dir\" (either quoting): the task runs /ABOVE=90 /AUTO=1 --no-window --textfile-dir=\"C:\metrics dir\""

# A malformed threshold: exit code 2, nothing installed.
for value in 8O 0 100 080 ""; do
    wine "$installer" /S /SCHEDULE "/THRESHOLD=$value" </dev/null >/dev/null 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "/THRESHOLD=$value: exit code $status, not 2"
    [ ! -e "$programs/Zelnor.exe" ] || fail "/THRESHOLD=$value: installed all the same"
done
echo "/THRESHOLD=8O, 0, 100, 080 or nothing: exit code 2, nothing installed"

# Task Scheduler unreachable (schtasks gone from this prefix): the program is
# installed, and the exit code, 3, says the task is not.
mv "$WINEPREFIX/drive_c/windows/system32/schtasks.exe" "$WINEPREFIX/schtasks.exe"
wine "$installer" /S /SCHEDULE </dev/null >/dev/null 2>&1
status=$?
mv "$WINEPREFIX/schtasks.exe" "$WINEPREFIX/drive_c/windows/system32/schtasks.exe"
[ "$status" -eq 3 ] || fail "no Task Scheduler: exit code $status, not 3"
[ -f "$programs/Zelnor.exe" ] || fail "no Task Scheduler: the program was not installed"
[ ! -e "$task" ] || fail "no Task Scheduler: a task all the same"
wine "$programs/Zelnor-uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 60 test ! -e "$programs" || fail "the program folder is still there: $(ls "$programs")"
echo "no Task Scheduler: installed, exit code 3"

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
