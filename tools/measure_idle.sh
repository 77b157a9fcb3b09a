#!/bin/bash
# The daemon with nothing to poll (tools/make_plant.py 0: no channel, the
# sample's contacts and settings), for each binary given, all at the same
# time: wake-ups per second in total and per thread, and its share of a
# core, over SECONDS after start-up (tools/measure_daemon.sh does the
# measuring). Goals: at most 2 wake-ups per second and 0.2 % of a core.
#
# Usage: tools/measure_idle.sh SECONDS BINARY [BINARY ...]
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 SECONDS BINARY [BINARY ...]" >&2
    exit 2
fi
seconds=$1
shift
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/idlerun.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$src/tools/make_plant.py" 0 1 > "$work/idle.xml" || exit 1
n=0
pids=()
for binary in "$@"; do
    n=$((n + 1))
    "$src/tools/measure_daemon.sh" "$binary" "$seconds" "$work/idle.xml" > "$work/out.$n" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
n=0
for binary in "$@"; do
    n=$((n + 1))
    echo "== $binary (nothing polled, ${seconds}s)"
    cat "$work/out.$n"
done
