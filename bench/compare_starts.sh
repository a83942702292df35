# Shared by the start-up benchmarks: runs time_to_window (defined by the caller:
# title, program -> microseconds) for the reference and for Zelnor in turn,
# $rounds times each, and prints both medians and their ratio.
#   compare_starts <reference title> <reference program> <Zelnor program> <label> [where]
compare_starts() {
    local title=$1 reference=$2 zelnor=$3 label=$4 where=${5:-}
    local bare=() zel=() b z
    for _ in $(seq "$rounds"); do
        bare+=("$(time_to_window "$title" "$reference")")
        zel+=("$(time_to_window Zelnor "$zelnor")")
    done
    b=$(printf '%s\n' "${bare[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    z=$(printf '%s\n' "${zel[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-17s: median %s us over %s starts%s\n' "$label" "$b" "$rounds" "$where"
    printf '%-17s: median %s us over %s starts%s\n' "Zelnor window" "$z" "$rounds" "$where"
    awk -v z="$z" -v b="$b" 'BEGIN { printf "ratio Zelnor / bare: %.2f (goal: at most 1.3)\n", z / b }'
}
