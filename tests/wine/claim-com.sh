# Sourced by the wine test scripts. claim_com DOSDEVICES FIRST LAST sets com to the first COM
# number in FIRST..LAST that no other test has claimed (a placeholder that only one script can
# create), and release_com gives it back with its link.
claim_com() {
    local dosdevices=$1 n
    com=
    for n in $(seq "$2" "$3"); do
        if (set -o noclobber; : >"$dosdevices/com$n.claim") 2>/dev/null; then
            com=$n
            claimed_in=$dosdevices
            return 0
        fi
    done
    echo "no free COM number in $dosdevices" >&2
    return 1
}

release_com() {
    [ -n "${com:-}" ] && rm -f "$claimed_in/com$com" "$claimed_in/com$com.claim"
    return 0
}
