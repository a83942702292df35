# Shared by the black-box tests on a real X server: a private runtime folder and
# an Xvfb of the test's own, and everything it starts ended on exit.
#   start_xvfb <width>x<height>  makes `runtime` (private, removed on exit) and
#                                XDG_RUNTIME_DIR, starts Xvfb and sets DISPLAY and
#                                `xvfb` (its pid); skips (77) when it does not start
#   pids+=(<pid>)                ended (SIGKILL) on exit
#   on_exit <command>            run on exit too, before the runtime folder goes
# The server never resets: a short-lived client (xdotool) that was the only one
# would otherwise reset it while the program under test is still connecting.
# Settings that would lead a program elsewhere (Wayland, another Qt platform) are
# unset; the caller's skip() is used.

pids=()
exit_commands=()
on_exit() { exit_commands+=("$1"); }
xserver_cleanup() {
    local p c
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    wait 2>/dev/null
    for c in "${exit_commands[@]}"; do eval "$c"; done
    rm -rf "$runtime"
}

start_xvfb() {
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    trap xserver_cleanup EXIT
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$runtime/display" 2>/dev/null &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
    [ -s "$runtime/display" ] || skip "Xvfb did not start"
    export DISPLAY=:$(cat "$runtime/display")
}
