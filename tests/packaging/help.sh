#!/bin/bash
# The help documents speak of the system they were built for: the Windows ones
# of Task Manager, Task Scheduler and Settings, the Linux ones of free, cron and
# apt; neither of the other, and no part marks are left over.
# usage: help.sh PROGRAM_DIR linux|windows PO_FILE
set -u
dir=$1
system=$2
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
if [ "$system" = windows ]; then
    own=("Task Manager|タスク マネージャー" "schtasks" "Settings, Apps|「設定」")
    other="<code>free</code>|cron|apt-get|BROWSER|/usr/bin|Debian"
else
    own=("<code>free</code>" "cron" "apt-get")
    other="Task Manager|タスク マネージャー|schtasks|Zelnor\.exe"
fi
for doc in Zelnor.hlp Zelnor.html Zelnor.en.html; do
    file=$dir/$doc
    [ -s "$file" ] || { fail "$doc is missing"; continue; }
    grep -q '<!--' "$file" && fail "$doc keeps part marks: $(grep -m1 '<!--' "$file")"
    grep -q '@ZELNOR_' "$file" && fail "$doc keeps a build variable"
    for word in "${own[@]}"; do
        grep -Eq "$word" "$file" || fail "$doc never mentions $word"
    done
    if hits=$(grep -Eo "$other" "$file" | sort -u | tr '\n' ' ') && [ -n "$hits" ]; then
        fail "$doc speaks of the other system: $hits"
    fi
done
[ $status -eq 0 ] && echo "the help documents speak of $system only"
# Both languages tell the same sections, each of its own window.
/usr/bin/python3 "$(dirname "$0")/help_languages.py" "$dir" "$3" || status=1
exit $status
