#!/usr/bin/env bash
# Starts the built program twice and checks that the second copy is refused,
# and that a killed first copy leaves no stale lock behind.
set -u
. "$(dirname "$0")/record.sh"
: "${ZELNOR:?path of the built program}"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
fail() { echo "FAIL: $*"; exit 1; }

headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ZELNOR" "$@"; }

QT_QPA_PLATFORM=offscreen "$ZELNOR" &
first=$!
trap 'kill -9 "$first" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
    [ -e "$runtime/zelnor.lock" ] && ! flock -n "$runtime/zelnor.lock" true && break
    sleep 0.1
done
flock -n "$runtime/zelnor.lock" true && fail "the first copy does not hold the lock"

for args in "" "/AUTO=1"; do
    err=$(headless $args 2>&1 >/dev/null); status=$?
    [ "$status" -ne 0 ] || fail "second copy ($args) exited 0"
    grep -q "２重起動は駄目です" <<<"$err" || fail "second copy ($args) did not say so: $err"
    grep -q "２重起動エラー" <<<"$err" || fail "second copy ($args) message has no title: $err"
done

# A scheduled run with a display beside the open copy: below its threshold it is
# skipped before the single-instance check; an unattended release is refused, the
# message going by itself (nobody may be there to click), and the record tells why.
out=$(QT_QPA_PLATFORM=offscreen timeout 30 "$ZELNOR" /ABOVE=99 /AUTO=1 2>/dev/null); status=$?
[ "$status" -eq 0 ] || fail "a scheduled run below its threshold beside the open copy: status $status"
compact_record <<<"$out" | grep -q "^result=skipped reason=below-threshold .* threshold=99$" || fail "below its threshold: $out"
started=$(date +%s)
out=$(QT_QPA_PLATFORM=offscreen timeout 30 "$ZELNOR" /AUTO=1 2>/dev/null); status=$?
took=$(($(date +%s) - started))
[ "$status" -eq 4 ] || fail "a scheduled run refused beside the open copy: status $status, not 4 (124: its message waited for a click)"
[ "$(tail -n 1 <<<"$out" | compact_record)" = "result=refused reason=already-running" ] || fail "refused: the record: $out"
echo "a scheduled run beside the open copy: below its threshold skipped; a release refused, its message gone by itself after $took s"

# --help and --version answer without a display and beside a running copy.
for opt in --help -h --version; do
    out=$(headless $opt 2>&1); status=$?
    [ "$status" -eq 0 ] || fail "$opt: status $status: $out"
    grep -q "２重起動" <<<"$out" && fail "$opt took the single-instance lock: $out"
done
out=$(headless --help)
grep -q "^使い方: zelnor \[/ABOVE=N /AUTO=1 | /TRAY=1\] \[--textfile-dir=DIR\]$" <<<"$out" || fail "--help has no Japanese usage: $out"
grep -q "^Usage: zelnor \[/ABOVE=N /AUTO=1 | /TRAY=1\] \[--textfile-dir=DIR\]$" <<<"$out" || fail "--help has no English usage: $out"
for word in DISPLAY WAYLAND_DISPLAY BROWSER XDG_RUNTIME_DIR "終了コード" "Exit status" /TRAY=1; do
    grep -q "$word" <<<"$out" || fail "--help does not mention $word"
done
[ "$(headless -h)" = "$out" ] || fail "-h and --help differ"
out=$(headless --version)
[ "$(head -n 1 <<<"$out")" = "Zelnor 3.00" ] || fail "--version: $out"
grep -q "^Copyright" <<<"$out" || fail "--version has no copyright line: $out"

kill -0 "$first" 2>/dev/null || fail "the first copy did not keep running"
kill -9 "$first"; wait "$first" 2>/dev/null
# Without a display an interactive start fails for that reason, not for the lock.
err=$(headless 2>&1); status=$?
[ "$status" -ne 0 ] || fail "an interactive start without a display exited 0"
grep -q "２重起動" <<<"$err" && fail "a killed copy left a stale lock"
grep -q "DISPLAY" <<<"$err" || fail "no clear display error: $err"
# A display that is named but cannot be reached gets the same clear error, not an abort.
err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:12345 "$ZELNOR" 2>&1); status=$?
[ "$status" -eq 2 ] || fail "an unreachable display gave status $status: $err"
grep -q "DISPLAY" <<<"$err" || fail "no clear error for an unreachable display: $err"
# Display settings that name displays that are gone, or a platform Qt cannot
# reach: the same clear error and status 2, never Qt's abort (status 134).
while read -r label settings; do
    # shellcheck disable=SC2086
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $settings "$ZELNOR" 2>&1); status=$?
    [ "$status" -eq 2 ] || fail "$label: status $status: $err"
    grep -qE "画面（ディスプレイ）(に接続できません|を使えません: QT_QPA_PLATFORM=)" <<<"$err" || fail "$label: no clear error: $err"
    grep -q "reinstalling" <<<"$err" && fail "$label: Qt's abort message: $err"
done <<'CASES'
stale-wayland WAYLAND_DISPLAY=wayland-gone
stale-wayland-path WAYLAND_DISPLAY=/nonexistent/socket
qt-told-xcb QT_QPA_PLATFORM=xcb
qt-told-wayland QT_QPA_PLATFORM=wayland
qt-told-wayland-stale-x QT_QPA_PLATFORM=wayland DISPLAY=:12345
CASES
# Odd command lines start the program as usual: long, not UTF-8, the key in lower case.
long=$(head -c 40000 /dev/zero | tr '\0' 'x')
err=$(headless "$long" $'\xff\xfe\x80' /auto=1 "/AUTO=0" 2>&1); status=$?
[ "$status" -eq 2 ] || fail "odd command line gave status $status: $err"
grep -q "DISPLAY" <<<"$err" || fail "odd command line: $err"
echo "ok"
