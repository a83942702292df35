# Sourced by the Windows black boxes: a failure, and waiting for a condition.
fail() {
    echo "FAIL: $*"
    exit 1
}
wait_for() { # seconds, command...
    local n=$(($1 * 10))
    shift
    for ((i = 0; i < n; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
