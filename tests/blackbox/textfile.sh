#!/usr/bin/env bash
# The metrics file with the real collector: Debian's node_exporter, started here on
# a loopback port with its textfile collector on a folder of the test's, publishes
# what zelnor-headless and zelnor leave there. A skipped run, a real release, a
# skip again (the release's figures kept), a folder that cannot be written; the
# file checked by promtool, the README's queries and alert rule too.
set -u
. "$(dirname "$0")/record.sh"
: "${ZELNOR:?path of the built program}" "${ZELNOR_HEADLESS:?path of zelnor-headless}" "${README:?README.md}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
exporter=$(command -v prometheus-node-exporter) || skip "prometheus-node-exporter missing"
command -v promtool >/dev/null || skip "promtool (prometheus) missing"
tmp=$(mktemp -d)
chmod 755 "$tmp"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
mkdir -m 755 "$tmp/textfile"
run() { # program, arguments
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp/runtime" XDG_STATE_HOME="$tmp/state" \
        timeout 300 "$@" >"$tmp/out" 2>"$tmp/err"
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$tmp/textfile" >"$tmp/exporter.log" 2>&1 &
pid=$!
scrape() {
    python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' \
        "http://127.0.0.1:$port/metrics" >"$tmp/metrics" 2>"$tmp/scrape.err"
}
for _ in $(seq 100); do scrape && break; sleep 0.1; done
[ -s "$tmp/metrics" ] || fail "the exporter did not answer: $(cat "$tmp/exporter.log" "$tmp/scrape.err")"
# The collector's own view of the file, and a series of ours.
series() { grep -E "^$1 " "$tmp/metrics" | awk '{printf "%.0f\n", $2}'; } # the exporter writes 2.5e+10
expect() { # series, value
    local got
    got=$(series "$1")
    [ "$got" = "$2" ] || fail "$1 is '$got', not '$2': $(grep zelnor "$tmp/metrics")"
}
total=$(awk '/^MemTotal:/{printf "%.0f\n", $2 * 1024}' /proc/meminfo)

# 1. Below its threshold: the run's metrics, no release yet.
run "$ZELNOR_HEADLESS" /ABOVE=99 /AUTO=1 --textfile-dir="$tmp/textfile"
status=$?
[ "$status" -eq 0 ] || fail "skipped run: status $status: $(cat "$tmp/out" "$tmp/err")"
[ -s "$tmp/err" ] && fail "skipped run: standard error: $(cat "$tmp/err")"
tail -n 1 "$tmp/out" | compact_record | grep -q '^result=skipped reason=below-threshold' \
    || fail "skipped run: record $(tail -n 1 "$tmp/out")"
prom=$tmp/textfile/zelnor.prom
[ "$(stat -c %a "$prom")" = 644 ] || fail "file mode $(stat -c %a "$prom")"
[ "$(ls -A "$tmp/textfile")" = zelnor.prom ] || fail "folder holds $(ls -A "$tmp/textfile")"
promtool check metrics <"$prom" >"$tmp/lint" 2>&1 || fail "promtool check metrics: $(cat "$tmp/lint")"
cp "$prom" "$tmp/skipped.prom"
scrape || fail "scrape"
expect node_textfile_scrape_error 0
expect 'zelnor_last_run_info{reason="below-threshold",result="skipped"}' 1
expect zelnor_memory_total_bytes "$total"
grep -q '^zelnor_memory_free_bytes{when="before"} [0-9]' "$tmp/metrics" || fail "no free figure before"
grep -q '^zelnor_memory_free_bytes{when="after"}' "$tmp/metrics" && fail "a skipped run has a free figure after"
grep -q '^zelnor_release_' "$tmp/metrics" && fail "release figures before any release"
ran=$(series zelnor_last_run_timestamp_seconds)
now=$(date +%s)
[ $((now - ${ran%%.*})) -le 60 ] || fail "run time $ran is not now ($now)"

# 2. A real release, by the desktop program without a display (the same run).
run "$ZELNOR" /AUTO=1 --textfile-dir "$tmp/textfile"
status=$?
record=$(tail -n 1 "$tmp/out" | compact_record)
if [ "$status" -eq 3 ] && [[ "$record" =~ ^result=stopped\ reason=(no-room|room-ran-out) ]]; then
    skip "this machine has not the room for half of its memory now: $record"
fi
[ "$status" -eq 0 ] || fail "release: status $status: $(cat "$tmp/out" "$tmp/err")"
[[ "$record" =~ claimed_mb=([0-9]+)\ seconds=([0-9.]+) ]] || fail "release: record $record"
claimed_mb=${BASH_REMATCH[1]}
promtool check metrics <"$prom" >"$tmp/lint" 2>&1 || fail "promtool check metrics: $(cat "$tmp/lint")"
scrape || fail "scrape"
expect node_textfile_scrape_error 0
expect 'zelnor_last_run_info{reason="",result="completed"}' 1
claimed=$(series zelnor_release_claimed_bytes)
[ $((claimed / 1048576)) -eq "$claimed_mb" ] || fail "claimed $claimed bytes, the record says $claimed_mb MB"
half=$((total / 2 / 1048576))
[ $((claimed / 1048576 - half)) -le 1 ] && [ $((half - claimed / 1048576)) -le 1 ] \
    || fail "claimed $claimed bytes, half of memory is $half MB"
released=$(series zelnor_last_release_timestamp_seconds)
[ "$released" = "$(series zelnor_last_run_timestamp_seconds)" ] || fail "release time $released is not the run's"
grep -q '^zelnor_memory_usage_ratio{when="after"} [01]\.[0-9][0-9]$' "$prom" || fail "no usage after: $(cat "$prom")"

# 3. Skipped again: the run's metrics change, the release's stay.
sleep 1
run "$ZELNOR_HEADLESS" --textfile-dir="$tmp/textfile" /ABOVE=99 /AUTO=1
[ $? -eq 0 ] || fail "second skip: $(cat "$tmp/err")"
scrape || fail "scrape"
expect 'zelnor_last_run_info{reason="below-threshold",result="skipped"}' 1
expect zelnor_release_claimed_bytes "$claimed"
expect zelnor_last_release_timestamp_seconds "$released"
[ "$(series zelnor_last_run_timestamp_seconds)" != "$released" ] || fail "the run's time did not move"

# 4. Folders that cannot be written: one line on standard error, the run as it was.
printf 'x' >"$tmp/afile"
for folder in "$tmp/missing" "$tmp/afile"; do
    run "$ZELNOR_HEADLESS" /ABOVE=99 /AUTO=1 --textfile-dir="$folder"
    status=$?
    [ "$status" -eq 0 ] || fail "$folder: status $status"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^Zelnor: メトリクスのファイルを書けませんでした: $folder を開けません（" "$tmp/err" \
        || fail "$folder: standard error: $(cat "$tmp/err")"
    tail -n 1 "$tmp/out" | compact_record | grep -q '^result=skipped reason=below-threshold' || fail "$folder: record"
done
[ ! -e "$tmp/missing" ] || fail "the missing folder was made"
LC_ALL= LC_MESSAGES= LANGUAGE= LANG=en_US.UTF-8 run "$ZELNOR_HEADLESS" /ABOVE=99 /AUTO=1 --textfile-dir="$tmp/missing"
grep -q "^Zelnor: Could not write the metrics file: $tmp/missing " "$tmp/err" || fail "English: $(cat "$tmp/err")"

# 5. The README's queries and alert rules (the shipped file, word for word),
# checked by promtool as rules.
awk '/^## Many machines/{on=1} on && /^```yaml/{y=1; next} y && /^```/{exit} y' "$README" >"$tmp/alerts.yml"
cmp -s "$tmp/alerts.yml" "$(dirname "$README")/resources/prometheus/zelnor.rules.yml" \
    || fail "the README's alert rules are not the shipped file: $(diff "$tmp/alerts.yml" "$(dirname "$README")/resources/prometheus/zelnor.rules.yml")"
promtool check rules "$tmp/alerts.yml" >"$tmp/lint" 2>&1 || fail "README rules: $(cat "$tmp/lint")"
{
    echo 'groups:'
    echo '  - name: readme-queries'
    echo '    rules:'
    n=0
    awk '/^## Many machines/{on=1} on && /^```promql/{q=1; next} q && /^```/{exit} q && !/^#/' "$README" |
        while IFS= read -r query; do
            n=$((n + 1))
            printf '      - record: readme:query%d\n        expr: %s\n' "$n" "'${query//\'/\'\'}'"
        done
} >"$tmp/queries.yml"
[ "$(grep -c 'expr:' "$tmp/queries.yml")" -ge 4 ] || fail "README queries: $(cat "$tmp/queries.yml")"
promtool check rules "$tmp/queries.yml" >"$tmp/lint" 2>&1 || fail "README queries: $(cat "$tmp/lint")"
echo ok
