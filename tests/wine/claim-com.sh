# Sourced by the wine test scripts. claim_com DOSDEVICES FIRST LAST sets com to the first COM
# number in FIRST..LAST that no other test has claimed (a placeholder that only one script can
# create), and release_com gives it back with its link.
# When ctest runs more of these scripts at once than the range has numbers, a script waits for
# one to be given back (a minute at most) rather than failing for a number it would have had a
# moment later.
claim_com() {
    local dosdevices=$1 n tries
    com=
    for tries in $(seq 600); do
        for n in $(seq "$2" "$3"); do
            if (set -o noclobber; : >"$dosdevices/com$n.claim") 2>/dev/null; then
                com=$n
                claimed_in=$dosdevices
                return 0
            fi
        done
        sleep 0.1
    done
    echo "no free COM number in $dosdevices: every one of $2..$3 stayed claimed for a minute" >&2
    return 1
}

release_com() {
    [ -n "${com:-}" ] && rm -f "$claimed_in/com$com" "$claimed_in/com$com.claim"
    return 0
}
