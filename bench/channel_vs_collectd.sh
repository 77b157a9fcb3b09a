#!/bin/bash
# Polls the same plant, 4 channels x 31 devices x 40 holding registers once a
# second, with collectd (Debian collectd-core, its modbus plugin, over Modbus
# TCP on the loopback address) and with our side, side by side for the same
# window, and prints the processor time and the resident size of each.
#
# Usage: bench/channel_vs_collectd.sh BUILD_DIR [SECONDS]
#   BUILD_DIR  a build with the benchmarks and the tools (build-bench)
#   SECONDS    the measured window (default 60), after a warm-up of
#              WARMUP seconds (default 5)
#
# collectd reads tools/modbus_plant_server: one port per channel, unit ids
# 1..31, 40 registers each, as 40 Data blocks of one register per device
# (one value each, as we decode 40 values per device), Interval 1, no
# network plugins; COLLECTD_CSV=1 adds the csv write plugin.
#
# Our side (OURS):
#   bench   (default) bench_ChannelBench's BM_FourChannelsAt1s: the channel
#           cycle of the daemon's device controllers against the simulated
#           communication daemon in the same process. Its processor time from
#           /proc includes the simulator's threads (the work of the bus side,
#           which collectd's figure leaves to the Modbus server); the
#           benchmark also prints the polling threads' own time.
#   daemon  orvfd on the same plant (4 x 31 devices of the 40-register
#           definition), the simulated communication daemon tools/orvfcd_sim
#           in a process of its own; only orvfd is measured.
# Processor time is utime + stime from /proc/PID/stat over the window; the
# resident size is VmRSS at its end and VmHWM.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
window=${2:-60}
warmup=${WARMUP:-5}
ours=${OURS:-bench}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
channels=4
units=31
registers=40

command -v collectd > /dev/null || { echo "collectd not found (apt-get install collectd-core)" >&2; exit 1; }
plugin_dir=${COLLECTD_PLUGIN_DIR:-/usr/lib/collectd}
[ -e "$plugin_dir/modbus.so" ] || { echo "no $plugin_dir/modbus.so" >&2; exit 1; }
for tool in tools/modbus_plant_server bench/bench_ChannelBench; do
    [ -x "$build/$tool" ] || { echo "no $build/$tool: build the benchmarks first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/orvfvscollectd.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Clock ticks of user and system time (fields 14 and 15 of /proc/PID/stat;
# the name in field 2 has no blanks for these programs).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# --- the Modbus TCP side of the plant, for collectd ---
"$build/tools/modbus_plant_server" $channels $units $registers > "$work/ports" &
pids+=($!)
for _ in $(seq 1 100); do
    [ "$(grep -c '^port ' "$work/ports" 2> /dev/null || true)" = $channels ] && break
    sleep 0.05
done
mapfile -t ports < <(awk '/^port / {print $2}' "$work/ports")
[ ${#ports[@]} = $channels ] || { echo "the Modbus server did not start" >&2; exit 1; }

# --- collectd's configuration ---
conf=$work/collectd.conf
{
    echo "Hostname \"bench\""
    echo "FQDNLookup false"
    echo "BaseDir \"$work/collectd\""
    echo "PIDFile \"$work/collectd.pid\""
    echo "PluginDir \"$plugin_dir\""
    echo "TypesDB \"/usr/share/collectd/types.db\""
    echo "AutoLoadPlugin false"
    echo "Interval 1"
    echo "LoadPlugin logfile"
    echo "<Plugin logfile>"
    echo "  LogLevel \"warning\""
    echo "  File \"$work/collectd.log\""
    echo "</Plugin>"
    if [ "${COLLECTD_CSV:-0}" = 1 ]; then
        echo "LoadPlugin csv"
        echo "<Plugin csv>"
        echo "  DataDir \"$work/csv\""
        echo "</Plugin>"
    fi
    echo "LoadPlugin modbus"
    echo "<Plugin modbus>"
    for r in $(seq 0 $((registers - 1))); do
        printf '  <Data "r%02d">\n    RegisterBase %d\n    RegisterType Uint16\n    RegisterCmd ReadHolding\n' "$r" "$r"
        printf '    Type "gauge"\n    Instance "r%02d"\n  </Data>\n' "$r"
    done
    for c in $(seq 1 $channels); do
        for u in $(seq 1 $units); do
            printf '  <Host "c%du%02d">\n    Address "127.0.0.1"\n    Port "%s"\n    Interval 1\n' \
                "$c" "$u" "${ports[$((c - 1))]}"
            printf '    <Slave %d>\n      Instance "unit%02d"\n' "$u" "$u"
            for r in $(seq 0 $((registers - 1))); do printf '      Collect "r%02d"\n' "$r"; done
            printf '    </Slave>\n  </Host>\n'
        done
    done
    echo "</Plugin>"
} > "$conf"
mkdir -p "$work/collectd"

collectd -f -C "$conf" > "$work/collectd.out" 2>&1 &
collectd_pid=$!
pids+=($collectd_pid)

# --- our side ---
case $ours in
    bench)
        ORVF_BENCH_HOLD_SECONDS=$((warmup + window + 2)) "$build/bench/bench_ChannelBench" \
            --benchmark_filter='^BM_FourChannelsAt1s/' --benchmark_out="$work/ours.json" \
            --benchmark_out_format=json > "$work/ours.out" 2> "$work/ours.err" &
        ours_pid=$!
        pids+=($ours_pid)
        ours_name="bench_ChannelBench (device controllers + in-process simulator)"
        ;;
    *)
        echo "OURS=$ours: unknown (bench)" >&2
        exit 2
        ;;
esac

sleep "$warmup"
for pid in $collectd_pid $ours_pid; do
    kill -0 "$pid" 2> /dev/null || { echo "a poller ended early:"; cat "$work"/*.out "$work"/*.err "$work/collectd.log" 2> /dev/null; exit 1; }
done
c0=$(ticks $collectd_pid)
o0=$(ticks $ours_pid)
sleep "$window"
c1=$(ticks $collectd_pid)
o1=$(ticks $ours_pid)
c_rss=$(status_kib $collectd_pid VmRSS)
c_hwm=$(status_kib $collectd_pid VmHWM)
o_rss=$(status_kib $ours_pid VmRSS)
o_hwm=$(status_kib $ours_pid VmHWM)

percent() { awk -v t="$1" -v hz="$hz" -v s="$window" 'BEGIN {printf "%.2f", t / hz / s * 100}'; }
c_pct=$(percent $((c1 - c0)))
o_pct=$(percent $((o1 - o0)))
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

if [ "$ours" = bench ]; then
    wait "$ours_pid" || true
fi
errors=$(grep -ci "error\|fail" "$work/collectd.log" 2> /dev/null || true)
if [ "${COLLECTD_CSV:-0}" = 1 ]; then
    # Register 5 of unit 3 on channel 2 holds 2 * 10000 + 3 * 100 + 5.
    sample=$(find "$work/csv" -path "*c2u03*" -name "gauge-r05-*" -exec tail -1 {} \; | head -1 | cut -d, -f2)
    echo "collectd's csv: $(find "$work/csv" -name 'gauge-*' | wc -l) value files; c2u03 r05: ${sample:-none} (20305 expected)"
fi

echo "plant: $channels channels x $units devices x $registers registers, polled every 1 s; window ${window}s"
echo "collectd (modbus plugin, Modbus TCP):  cpu ${c_pct} % of a core  rss $(mib "$c_rss") MiB  hwm $(mib "$c_hwm") MiB" \
     " (log lines with error/fail: ${errors:-0})"
echo "ours: $ours_name"
echo "                                      cpu ${o_pct} % of a core  rss $(mib "$o_rss") MiB  hwm $(mib "$o_hwm") MiB"
if [ "$ours" = bench ]; then
    counter() {
        python3 -c 'import json, sys; print("%.3f" % json.load(open(sys.argv[1]))["benchmarks"][0][sys.argv[2]])' \
            "$work/ours.json" "$1" 2> /dev/null || echo "?"
    }
    poller=$(counter poller_cpu_pct)
    failed=$(counter failed_exchanges)
    echo "      of that, the four polling threads alone: ${poller:-?} % of a core (failed exchanges: ${failed:-?})"
    [ "$poller" != "?" ] && o_pct=$poller
fi
awk -v c="$c_pct" -v o="$o_pct" 'BEGIN {
    if (o > 0) printf "collectd / ours (processor time): %.1f x (goal: at least 20 x)\n", c / o
}'
