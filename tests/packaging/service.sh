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

# The unit's ExecStart= as systemd would run it, one word a line: ${NAME} replaced
# within a word, a word $NAME split into the value's words; NAME from the unit's
# Environment= settings, then from ENVFILE when it exists (KEY=VALUE lines, #
# comments, quotes around a value removed), as EnvironmentFile=- reads it.
#   service_argv UNIT ENVFILE
service_argv() {
    local unit=$1 file=$2 line key value word part
    local -A vars=()
    while IFS= read -r line; do
        vars[${line%%=*}]=${line#*=}
    done < <(sed -n 's/^Environment=//p' "$unit")
    if [ -f "$file" ]; then
        while IFS= read -r line; do
            [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
            key=${line%%=*}
            value=${line#*=}
            value=${value#\"}
            vars[$key]=${value%\"}
        done <"$file"
    fi
    local -a words
    read -r -a words <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
    for word in "${words[@]}"; do
        if [[ $word =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
            for part in ${vars[${BASH_REMATCH[1]}]:-}; do
                echo "$part"
            done
        else
            while [[ $word =~ \$\{([A-Za-z_][A-Za-z0-9_]*)\} ]]; do
                word=${word//"${BASH_REMATCH[0]}"/${vars[${BASH_REMATCH[1]}]:-}}
            done
            echo "$word"
        fi
    done
}
