#!/usr/bin/env bash
# The report's language without a display follows the locale: English for an
# English or German locale, today's Japanese lines exactly for a Japanese, C or
# missing one. "/ABOVE=99 /AUTO=1" prints the report without claiming anything.
set -u
: "${ZELNOR:?path of the built program}"
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
run() { # environment settings...
    env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" "$@" "$ZELNOR" /ABOVE=99 /AUTO=1 2>&1
}
figure='[ 0-9]{4}[0-9]\.[0-9]{2}MB'
while read -r label expected settings; do
    # shellcheck disable=SC2086
    out=$(run $settings)
    case $expected in
    en) lines=("^Total memory = $figure\$" "^Free memory  = $figure\$" "^Memory usage = +[0-9]+ %\$") ;;
    ja) lines=("^総物理メモリ = $figure\$" "^空物理メモリ = $figure\$" "^メモリ使用量 = +[0-9]+ %\$") ;;
    esac
    for i in 0 1 2; do
        line=$(sed -n "$((i + 1))p" <<<"$out")
        grep -qE "${lines[$i]}" <<<"$line" || fail "$label: line $((i + 1)) is \"$line\": $out"
    done
    echo "$label: $(head -n 1 <<<"$out")"
done <<'CASES'
en_US en LANG=en_US.UTF-8
de_DE en LANG=de_DE.UTF-8
LANGUAGE=en en LANGUAGE=en LANG=ja_JP.UTF-8
ja_JP ja LANG=ja_JP.UTF-8
C ja LANG=C
unset ja
LANGUAGE-under-C ja LANGUAGE=en LC_ALL=C
CASES
echo ok
