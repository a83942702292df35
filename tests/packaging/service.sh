# Sourced by the packaging tests: runs a command as the system-wide service runs
# it, as a user of its own (DynamicUser=): an empty environment but the unit's
# Environment= settings, with %S and %t under BASE, and the state and runtime
# folders that only that user owns. Needs root and setpriv.
#   as_service UNIT BASE UID COMMAND...
as_service() {
    local unit=$1 base=$2 uid=$3 setting
    shift 3
    chmod 755 "$base"
    mkdir -p "$base/var/lib/zelnor" "$base/run/zelnor"
    chown "$uid:$uid" "$base/var/lib/zelnor" "$base/run/zelnor"
    chmod 700 "$base/var/lib/zelnor" "$base/run/zelnor"
    local environment=()
    while IFS= read -r setting; do
        setting=${setting//%S/$base/var/lib}
        environment+=("${setting//%t/$base/run}")
    done < <(sed -n 's/^Environment=//p' "$unit")
    env -i PATH=/usr/bin:/bin "${environment[@]}" setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}
