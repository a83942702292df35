#!/usr/bin/env bash
# Zelnor's build entry point.
#   scripts/dev.sh run    install what is missing, build, start Zelnor
#   scripts/dev.sh test   install what is missing, build twice (warnings as errors;
#                         AddressSanitizer + UndefinedBehaviorSanitizer) and run every test,
#                         then cross-build for Windows and run the Windows tests under Wine
#   scripts/dev.sh windows  install what is missing, cross-build Zelnor.exe, the zip and the installer
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
          fonts-ipafont-gothic xdg-utils procps util-linux dpkg-dev file gettext)

# What needs root goes through sudo unless we are root already.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

windows_packages=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 nsis wixl msitools xvfb openbox xdotool locales
                  imagemagick x11-utils)

# Runs a command in a build folder with Wine set up for it: a prefix of its own,
# the Japanese faces substituted, a display of its own with a window manager,
# and Wine's services started first, outside the command (started inside CTest
# they would hold its output open).
with_wine() { # dir, command...
    local dir=$PWD/$1
    shift
    export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/xvfb.display" >/dev/null 2>&1 &
    local xvfb=$!
    for _ in $(seq 50); do [ -s "$dir/xvfb.display" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$dir/xvfb.display")
    openbox >/dev/null 2>&1 &
    local wm=$!
    # Ctrl-C or a failing step leaves no display, window manager or Wine server behind.
    trap "wineserver -k >/dev/null 2>&1; kill $wm $xvfb 2>/dev/null" EXIT
    trap 'exit 130' INT TERM
    wineserver -p >/dev/null 2>&1 </dev/null || true
    wineboot -i >/dev/null 2>&1 </dev/null || true
    iconv -f UTF-8 -t UTF-16LE tests/platform/win32/fonts.reg | { printf '\xff\xfe'; cat; } >"$dir/fonts.reg"
    wine regedit /S "$(winepath -w "$dir/fonts.reg" 2>/dev/null)" >/dev/null 2>&1 </dev/null || true
    local status=0
    (cd "$dir" && "$@") || status=$?
    wineserver -k >/dev/null 2>&1 || true
    kill "$wm" "$xvfb" 2>/dev/null || true
    trap - EXIT INT TERM
    return $status
}

# The Japanese locale, for the Windows tests that run in it.
japanese_locale() {
    locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && return 0
    "${as_root[@]}" sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${as_root[@]}" locale-gen >/dev/null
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
        groff lintian clang-format git doctest-dev dbus-x11 systemd man-db qt6-wayland trayer imagemagick x11-utils \
        dbus-daemon python3-dbus python3-gi prometheus-node-exporter prometheus
    # The sources keep the project's formatting.
    clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')
    # Release, as shipped: some warnings (GCC 12's -Wrestrict) appear only at its optimisation.
    build build-werror -DCMAKE_BUILD_TYPE=Release -DZELNOR_WERROR=ON
    (cd build-werror && ctest --output-on-failure -j 2)
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DZELNOR_SANITIZE=ON
    # (the automatic release's black box, two minutes of waiting on the clock,
    # runs in the build above only: it runs the same code as the menu's release;
    # so do the checks of the sources and of the packages, which run no sanitized code)
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j 2 \
        -E '^(blackbox_tray_threshold|blackbox_release_swap|layering|package_deb|package_lifecycle|package_lintian)$')
    # Windows: Zelnor.exe, the zip and the installer cross-built with mingw-w64,
    # the portable tests, the Win32 tests and the installer run under Wine.
    install_missing "${windows_packages[@]}"
    japanese_locale
    build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DZELNOR_WERROR=ON
    with_wine build-windows ctest --output-on-failure -j 2
    # Fuzzing (libFuzzer, clang, ASan): a bounded run of each target.
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELNOR_FUZZ=ON -DZELNOR_BUILD_TESTS=OFF
    for target in fuzz_GetCommandValue fuzz_FindText fuzz_LaunchDocument fuzz_Headroom; do
        mkdir -p "build-fuzz/corpus/$target"
        (cd build-fuzz && ASAN_OPTIONS=detect_leaks=0 "fuzz/$target" -max_total_time="${ZELNOR_FUZZ_SECONDS:-15}" \
            -max_len=65536 -print_final_stats=1 "corpus/$target" 2>&1 | tail -n 3)
    done
    ;;
windows)
    install_missing "${windows_packages[@]}" cmake ninja-build
    build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DZELNOR_BUILD_TESTS=OFF
    echo "Built: build-windows/zelnor/Zelnor.exe, build-windows/Zelnor-3.00-win64.zip," \
        "build-windows/Zelnor-3.00-win64-setup.exe, build-windows/Zelnor-3.00-win64.msi"
    ;;
*)
    echo "usage: $0 run|test|windows" >&2
    exit 2
    ;;
esac
