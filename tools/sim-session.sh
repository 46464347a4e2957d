# Sourced by the scripts that run tarvold-sim in the background (demo, benchmark, real-time
# test). Defines:
#   sim_start SIM-PROGRAM COM [options...]  starts the simulator in a fresh folder $sim_work with
#                                           $sim_work/ports/COM<n> linked to it, its log in
#                                           $sim_work/sim.log and its report in
#                                           $sim_work/report.json; waits until the link exists
#   sim_wait                                waits for it to end; returns its exit status
# and a trap that stops the simulator and removes the folder when the script exits.

sim_work=$(mktemp -d)
sim_pid=
sim_cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$sim_work"
}
trap sim_cleanup EXIT

sim_start() {
    local program=$1 com=$2
    shift 2
    "$program" --ports "$sim_work/ports" --com "$com" --report "$sim_work/report.json" "$@" \
        >"$sim_work/sim.log" 2>&1 &
    sim_pid=$!
    local _
    for _ in $(seq 100); do
        [ -e "$sim_work/ports/COM$com" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$sim_work/sim.log" >&2
    echo "the simulated receiver did not start" >&2
    return 1
}

sim_wait() {
    local status=0
    wait "$sim_pid" || status=$?
    sim_pid=
    return $status
}
