#!/bin/bash
# zelnor-headless only runs the unattended release: any other start prints its
# usage on standard error and ends with status 2, having released nothing and
# written no record; --help and --version end with 0.
set -u
: "${ZELNOR_HEADLESS:?path of zelnor-headless}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

for args in "" "/TRAY=1" "/AUTO=0" "/ABOVE=80" "--textfile-dir=$work"; do
    # shellcheck disable=SC2086 # each row is its own words
    "$ZELNOR_HEADLESS" $args >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 2 ] || fail "'$args': status $code, not 2"
    [ -s "$work/out" ] && fail "'$args': wrote to standard output: $(cat "$work/out")"
    grep -q 'zelnor-headless' "$work/err" || fail "'$args': no usage on standard error: $(cat "$work/err")"
    [ -e "$work/zelnor.prom" ] && fail "'$args': wrote a metrics file"
done
[ -e "$XDG_STATE_HOME/zelnor" ] && fail "a start that is no run left state"

for option in --help --version; do
    "$ZELNOR_HEADLESS" "$option" >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 0 ] || fail "$option: status $code"
    [ -s "$work/out" ] || fail "$option: nothing on standard output"
done

# --last: nothing recorded yet is said (status 1); after a run, its record line
# exactly as the run printed it (status 0).
"$ZELNOR_HEADLESS" --last >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] && [ ! -s "$work/out" ] && grep -q "^Zelnor: まだ実行の記録がありません（$XDG_STATE_HOME/zelnor/last-run がありません）。$" "$work/err" \
    || fail "--last before any run: status $code: $(cat "$work/out" "$work/err")"
"$ZELNOR_HEADLESS" /ABOVE=99 /AUTO=1 >"$work/record" 2>/dev/null
"$ZELNOR_HEADLESS" --last >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 0 ] && [ "$(cat "$work/out")" = "$(tail -n 1 "$work/record")" ] && [ ! -s "$work/err" ] \
    || fail "--last after a run: status $code: '$(cat "$work/out")', the run's: '$(tail -n 1 "$work/record")'"
grep -q " result=skipped reason=below-threshold " "$work/out" || fail "--last: $(cat "$work/out")"

# A reader that goes away (a pipe to a program that ended) is no crash: the
# run goes on to its end and its status, as it would with nobody reading.
"$ZELNOR_HEADLESS" /ABOVE=99 /AUTO=1 2>"$work/err" | true
code=${PIPESTATUS[0]}
[ "$code" -eq 0 ] || fail "a run whose reader went away ended with status $code (141: killed by SIGPIPE)"

[ "$status" -eq 0 ] && echo "zelnor-headless: usage and status as documented"
exit "$status"
