# Sourced by the black boxes: the record line as they compare it. Every record
# starts with its stamp (time, host, version) and has every key, empty where the
# run has no figure; the form is tested on its own, so the black boxes compare a
# record without its stamp and without its empty keys. A line without a
# well-formed stamp is given back as it is, so that a comparison fails.
#   ... | compact_record
compact_record() {
    tr -d '\r' | awk '
    match($0, /^time=[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z host=[A-Za-z0-9._-]+ version=[0-9]+\.[0-9][0-9] /) {
        n = split(substr($0, RLENGTH + 1), words, " ")
        out = ""
        for (i = 1; i <= n; i++) {
            if (words[i] !~ /=$/) {
                out = out (out == "" ? "" : " ") words[i]
            }
        }
        print out
        next
    }
    { print }'
}

# What a release changed, as the system counted it: the keys that end the record
# of a release, each there when the system told it (a regular expression).
effect_keys='( available_gain_mb=-?[0-9]+)?( cache_dropped_mb=[0-9]+)?( swapped_mb=[0-9]+)?'
