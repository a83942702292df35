# Shared by the black-box tests: a memory cgroup (v1 or v2) of the test's own,
# optionally with its CPU time throttled, removed again on exit.
#   make_cgroup <name> <memory limit in bytes> [cpu percent]
#   in_cgroup <command...>     runs the command inside it (exec, so $! is its pid)
#   cg_usage                   bytes the cgroup uses now
#   cg_oom_kills               how often the kernel killed inside it
#   cg_set_limit <bytes>       changes the memory limit
#   cg_peak                    the most it has used (empty when the kernel does not say)
#   remove_cgroup
#   memory_total               bytes of physical memory
#   skip_unless_a_release_fits exits 77 (skip) unless 70 % of memory is free
# make_cgroup exits 77 (skip) when cgroups cannot be made here.

memory_total() {
    echo $(($(awk '/^MemTotal:/{print $2}' /proc/meminfo) * 1024))
}

skip_unless_a_release_fits() {
    local available=$(($(awk '/^MemAvailable:/{print $2}' /proc/meminfo) * 1024))
    [ "$available" -gt $(($(memory_total) * 7 / 10)) ] && return 0
    echo "SKIP: too little memory free here for a whole release"
    exit 77
}

make_cgroup() {
    local name=$1 limit=$2 cpu=${3:-}
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: making a memory cgroup needs root"; exit 77; }
    if [ -w /sys/fs/cgroup/memory ]; then
        CG_MEM=/sys/fs/cgroup/memory/$name
        mkdir "$CG_MEM" || { echo "SKIP: cannot make a v1 memory cgroup"; exit 77; }
        echo "$limit" >"$CG_MEM/memory.limit_in_bytes" || { echo "SKIP: cannot limit the cgroup"; exit 77; }
        CG_PROCS=("$CG_MEM/cgroup.procs")
        CG_CPU=
        if [ -n "$cpu" ]; then
            [ -w /sys/fs/cgroup/cpu ] || { echo "SKIP: no v1 cpu controller"; exit 77; }
            CG_CPU=/sys/fs/cgroup/cpu/$name
            mkdir "$CG_CPU" && echo 100000 >"$CG_CPU/cpu.cfs_period_us" && echo $((cpu * 1000)) >"$CG_CPU/cpu.cfs_quota_us" \
                || { echo "SKIP: cannot throttle a cpu cgroup"; exit 77; }
            CG_PROCS+=("$CG_CPU/cgroup.procs")
        fi
        cg_usage() { cat "$CG_MEM/memory.usage_in_bytes"; }
        cg_set_limit() { echo "$1" >"$CG_MEM/memory.limit_in_bytes"; }
        cg_peak() { cat "$CG_MEM/memory.max_usage_in_bytes"; }
        cg_oom_kills() { awk '/^oom_kill /{print $2}' "$CG_MEM/memory.oom_control"; }
    elif grep -qw memory /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
        CG_MEM=/sys/fs/cgroup/$name
        CG_CPU=
        mkdir "$CG_MEM" || { echo "SKIP: cannot make a v2 cgroup"; exit 77; }
        echo "$limit" >"$CG_MEM/memory.max" || { echo "SKIP: cannot limit the cgroup"; exit 77; }
        if [ -n "$cpu" ]; then
            grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || { echo "SKIP: no cpu controller"; exit 77; }
            echo "$((cpu * 1000)) 100000" >"$CG_MEM/cpu.max" || { echo "SKIP: cannot throttle the cgroup"; exit 77; }
        fi
        CG_PROCS=("$CG_MEM/cgroup.procs")
        cg_usage() { cat "$CG_MEM/memory.current"; }
        cg_set_limit() { echo "$1" >"$CG_MEM/memory.max"; }
        cg_peak() { cat "$CG_MEM/memory.peak" 2>/dev/null; }
        cg_oom_kills() { awk '/^oom_kill /{print $2}' "$CG_MEM/memory.events"; }
    else
        echo "SKIP: no writable memory cgroup controller"
        exit 77
    fi
}

in_cgroup() {
    local f
    for f in "${CG_PROCS[@]}"; do echo $BASHPID >"$f" || return 1; done
    exec "$@"
}

remove_cgroup() {
    [ -n "${CG_MEM:-}" ] && rmdir "$CG_MEM" 2>/dev/null
    [ -n "${CG_CPU:-}" ] && rmdir "$CG_CPU" 2>/dev/null
    return 0
}
