# Shared by the black-box tests: this run's own processes, found by id, never by
# a name pattern that would also match other runs on the same machine.
#   children_of <pid>             its children (the kernel's list, else by the parent each process names)
#   descendants <pid>             every process below it
#   descendant_named <pid> <name> the first one below it whose name (comm) is <name>; status 1 when none
#   marked <mark>                 the processes whose environment holds ZELNOR_TEST_RUN=<mark>
#   alive <pid>                   status 0 while it runs (one ended but not reaped yet counts as gone)

children_of() {
    local parent=$1 stat line pid
    if [ -r "/proc/$parent/task/$parent/children" ]; then
        cat /proc/"$parent"/task/*/children 2>/dev/null
        return 0
    fi
    for stat in /proc/[0-9]*/stat; do
        read -r line <"$stat" 2>/dev/null || continue
        pid=${line%% *}
        line=${line##*) } # after the name: the state, then the parent
        set -- $line
        [ "${2:-}" = "$parent" ] && echo "$pid"
    done
    return 0
}

descendants() {
    local child
    for child in $(children_of "$1"); do
        echo "$child"
        descendants "$child"
    done
}

descendant_named() {
    local p
    for p in $(descendants "$1"); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$2" ] && { echo "$p"; return 0; }
    done
    return 1
}

marked() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "ZELNOR_TEST_RUN=$1" && basename "$(dirname "$environ")"
    done
    return 0
}

alive() {
    [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}
