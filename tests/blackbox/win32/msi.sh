#!/bin/bash
# The MSI as a fleet tool deploys it (Group Policy, Intune, SCCM): a fresh Wine
# prefix of its own, msiexec run as such tools run it (the command line as
# written, waited for), silently. Installed per machine into Program Files with
# its Event Log source and Start-menu entries, with or without the hourly task
# (SCHEDULE=1, THRESHOLD=, TEXTFILEDIR=); the task's own command runs without a
# window and leaves its metrics file; a malformed THRESHOLD fails the install
# and leaves nothing; msiexec /x has removed everything when it returns.
# Wine's task scheduler keeps a task's name but neither its trigger nor its
# action, so those are read from the definition the program registered.
# usage: msi.sh MSI RUN_COMMAND
set -u
msi=$1
run_command=$2
. "$(dirname "$0")/wait.sh"
. "$(dirname "$0")/../record.sh"
. "$(dirname "$0")/installer_prefix.sh"
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Zelnor'
msiexec_() { ZELNOR_COMMAND="msiexec $*" wine "$run_command" </dev/null >/dev/null 2>&1; }
menus() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Zelnor/*.lnk' 2>/dev/null; }
key_there() { wine reg query "$1" >/dev/null 2>&1 </dev/null; }
entry() { # the installed-programs entry named Zelnor, if any
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null </dev/null \
        | tr -d '\r' | grep -c 'DisplayName *REG_SZ *Zelnor$'
}
# Windows runs its task scheduler from start-up; Wine on request only, and not
# from inside an installation (its service database is held then). The built
# program, from a folder of its own, registers a task first (starting the
# scheduler as it does when it is not there) and removes it again.
wine cmd /c ver </dev/null >/dev/null 2>&1 # the prefix made
mkdir -p "$WINEPREFIX/drive_c/probe"
cp "$(dirname "$msi")/zelnor/Zelnor.exe" "$WINEPREFIX/drive_c/probe/"
wine 'C:\probe\Zelnor.exe' --register-task </dev/null >/dev/null 2>&1 || fail "the task scheduler does not start"
wine 'C:\probe\Zelnor.exe' --unregister-task </dev/null >/dev/null 2>&1
[ ! -e "$task" ] || fail "a task left by the first registration"
cp "$msi" "$WINEPREFIX/drive_c/zelnor.msi"

# 1. Plain: the program, its help, the Event Log's source, the Start menu, the
# installed-programs entry; no task.
msiexec_ '/i C:\zelnor.msi /qn'
status=$?
[ "$status" -eq 0 ] || fail "msiexec /i /qn: exit code $status"
for f in Zelnor.exe Zelnor.hlp Zelnor.html Zelnor.en.html LICENSE.txt README.txt; do
    [ -f "$programs/$f" ] || fail "installed without $f: $(ls "$programs" 2>&1)"
done
cmp -s "$(dirname "$msi")/zelnor/Zelnor.exe" "$programs/Zelnor.exe" || fail "the installed program is not the one built"
[ ! -e "$programs/Zelnor-task.xml" ] && [ ! -e "$task" ] || fail "a task without SCHEDULE=1"
wine reg query "$source_key" /v EventMessageFile 2>/dev/null </dev/null | tr -d '\r' \
    | grep -q 'EventMessageFile *REG_[A-Z_]* *C:\\Program Files\\Zelnor\\Zelnor.exe$' || fail "no Event Log source"
[ "$(menus | wc -l)" -eq 3 ] || fail "Start-menu entries: $(menus)"
[ "$(entry)" -eq 1 ] || fail "no installed-programs entry"
echo "msiexec /i /qn: Program Files\\Zelnor, the Event Log's source, three Start-menu entries, the installed-programs entry; no task"
msiexec_ '/x C:\zelnor.msi /qn'
status=$?
[ "$status" -eq 0 ] || fail "msiexec /x /qn: exit code $status"
[ ! -e "$programs" ] || fail "left in Program Files when msiexec /x returned: $(ls -A "$programs")"
[ -z "$(menus)" ] || fail "Start-menu entries left: $(menus)"
key_there "$source_key" && fail "the Event Log's source is left"
[ "$(entry)" -eq 0 ] || fail "the installed-programs entry is left"
echo "msiexec /x /qn: nothing left when it returned"

# 2. The hourly task, with a threshold and a metrics folder with a space.
msiexec_ '/i C:\zelnor.msi /qn SCHEDULE=1 THRESHOLD=90 TEXTFILEDIR="C:\metrics dir"'
status=$?
[ "$status" -eq 0 ] || fail "SCHEDULE=1 THRESHOLD=90 TEXTFILEDIR=…: exit code $status"
[ -e "$task" ] || fail "no task registered: $(ls "$tasks")"
definition=$(iconv -f UTF-16 -t UTF-8 "$programs/Zelnor-task.xml" | tr -d '\r') || fail "no UTF-16 definition"
for line in '<Command>"C:\Program Files\Zelnor\Zelnor.exe"</Command>' '<UserId>S-1-5-18</UserId>' \
            '<Arguments>/ABOVE=90 /AUTO=1 --no-window --textfile-dir=&quot;C:\metrics dir&quot;</Arguments>' \
            '<Repetition><Interval>PT1H</Interval><StopAtDurationEnd>false</StopAtDurationEnd></Repetition>'; do
    grep -qF -- "$line" <<<"$definition" || fail "the definition lacks $line: $definition"
done
echo "SCHEDULE=1 THRESHOLD=90 TEXTFILEDIR=\"C:\\metrics dir\": the task runs Zelnor.exe /ABOVE=90 /AUTO=1 --no-window --textfile-dir=\"C:\\metrics dir\" as the system"
# The task's own command, as the scheduler starts it: no window, its record, the
# metrics file in that folder.
mkdir -p "$WINEPREFIX/drive_c/metrics dir"
arguments=$(sed -n 's/.*<Arguments>\(.*\)<\/Arguments>.*/\1/p' <<<"$definition" | sed 's/&quot;/"/g')
out=$(ZELNOR_COMMAND="\"C:\\Program Files\\Zelnor\\Zelnor.exe\" $arguments" wine "$run_command" </dev/null 2>/dev/null | tr -d '\r')
status=$?
[ "$status" -eq 0 ] || fail "the task's command: exit code $status: $out"
tail -n 1 <<<"$out" | compact_record | grep -q '^result=skipped reason=below-threshold .*threshold=90$' \
    || fail "the task's command: its record: $out"
grep -q '^zelnor_last_run_info{result="skipped",reason="below-threshold"} 1$' "$WINEPREFIX/drive_c/metrics dir/zelnor.prom" \
    || fail "the task's command left no metrics file: $(ls -A "$WINEPREFIX/drive_c/metrics dir")"
echo "the task's command: skipped below 90 %, its record, C:\\metrics dir\\zelnor.prom"
msiexec_ '/x C:\zelnor.msi /qn'
status=$?
[ "$status" -eq 0 ] || fail "msiexec /x with the task: exit code $status"
[ ! -e "$task" ] || fail "the task is still registered when msiexec /x returned"
[ ! -e "$programs" ] || fail "left in Program Files: $(ls -A "$programs")"
echo "msiexec /x /qn: the task and the program gone when it returned"

# 3. A malformed threshold: the install fails and is rolled back.
msiexec_ '/i C:\zelnor.msi /qn SCHEDULE=1 THRESHOLD=8O'
status=$?
[ "$status" -ne 0 ] || fail "THRESHOLD=8O: exit code 0"
[ ! -e "$programs/Zelnor.exe" ] || fail "THRESHOLD=8O: installed all the same"
[ ! -e "$task" ] && [ "$(entry)" -eq 0 ] || fail "THRESHOLD=8O: a task or an installed-programs entry"
echo "THRESHOLD=8O: exit code $status, nothing installed"
