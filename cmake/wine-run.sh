#!/bin/bash
# Runs one Windows test program under Wine. Wine's own loader now and then
# trips glibc's exit-time assertion in _dl_fini after the program has ended
# ("Inconsistency detected by ld.so: dl-fini.c"); that is Wine's process
# going away, not the program under test. Such a run is run once more, and
# the second run's result stands whatever it is.
wine=$1
shift
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$wine" "$@" 2> >(tee "$log" >&2)
status=$?
wait
if [ "$status" -ne 0 ] && grep -q 'Inconsistency detected by ld.so: dl-fini.c' "$log"; then
    echo "wine-run: Wine's loader failed at exit (status $status); running once more" >&2
    "$wine" "$@"
    status=$?
fi
exit "$status"
