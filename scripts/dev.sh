#!/usr/bin/env bash
# Zelnor's build entry point.
#   scripts/dev.sh run    install what is missing, build, start Zelnor
#   scripts/dev.sh test   install what is missing, build twice (warnings as errors;
#                         AddressSanitizer + UndefinedBehaviorSanitizer) and run every test
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
          fonts-ipafont-gothic xdg-utils procps util-linux dpkg-dev file)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() { # dir, cmake options...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

case "${1:-}" in
run)
    install_missing "${packages[@]}"
    build build -DCMAKE_BUILD_TYPE=Release -DZELNOR_BUILD_TESTS=OFF
    exec build/zelnor/zelnor "${@:2}"
    ;;
test)
    install_missing "${packages[@]}" clang libclang-rt-14-dev desktop-file-utils appstream xvfb xdotool openbox \
        groff lintian clang-format git doctest-dev
    # The sources keep the project's formatting.
    clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')
    build build-werror -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELNOR_WERROR=ON
    (cd build-werror && ctest --output-on-failure -j 2)
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DZELNOR_SANITIZE=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j 2)
    # Fuzzing (libFuzzer, clang, ASan): a bounded run of each target.
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELNOR_FUZZ=ON -DZELNOR_BUILD_TESTS=OFF
    for target in fuzz_GetCommandValue fuzz_FindText fuzz_LaunchDocument fuzz_Headroom; do
        mkdir -p "build-fuzz/corpus/$target"
        (cd build-fuzz && ASAN_OPTIONS=detect_leaks=0 "fuzz/$target" -max_total_time="${ZELNOR_FUZZ_SECONDS:-60}" \
            -max_len=65536 -print_final_stats=1 "corpus/$target" 2>&1 | tail -n 3)
    done
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
