#!/bin/bash
# Polls the same plant, 4 channels x 31 devices x 40 holding registers once a
# second, with collectd (Debian collectd-core, its modbus plugin, over Modbus
# TCP on the loopback address) twice, without a write plugin and with the
# csv one, and with our side, all side by side for the same window, and
# prints the processor time and the resident size of each and the ratios.
#
# Usage: bench/channel_vs_collectd.sh BUILD_DIR [SECONDS]
#   BUILD_DIR  a build with the benchmarks and the tools (build-bench)
#   SECONDS    the measured window (default 60), after a warm-up of
#              WARMUP seconds (default 5)
#   BEFORE=DIR another build's orvfd polls the same plant at the same time
#              (with a simulator of its own), for a before and after in one
#              run.
#   LOG_LEVEL=N sets orvfd's LogLevel (the sample's 1 writes debug lines of
#   every reply and summary value; above 1 the main log is silent).
#   SMAPS=1 also prints orvfd's resident size per mapping; KEEP=1 keeps the
#   temporary folder (configurations, logs, the daemon's root).
#
# collectd reads tools/modbus_plant_server: one port per channel, unit ids
# 1..31, 40 registers each, as 40 Data blocks of one register per device
# (one value each, as we decode 40 values per device), Interval 1, no
# network plugins; the second collectd also writes every value with the csv
# plugin.
#
# Our side (OURS, default both):
#   daemon  orvfd on the same plant (tools/make_plant.py 4 31 --interval 1
#           --meter BenchMeter40: 4 channels of 31 meters of
#           bench/BenchMeter40.xml, cloud cooperation off), with the
#           simulated communication daemon tools/orvfcd_sim serving the
#           same register maps in a process of its own; only orvfd is
#           measured, the bus side's work stays outside as collectd's stays
#           in the Modbus server. The simulator's exchange count tells
#           whether orvfd polled and how often.
#   bench   bench_ChannelBench's BM_FourChannelsAt1s: four channel controllers
#           against the simulator in the same process, without the rest of
#           the daemon. Its processor time from /proc includes the
#           simulator's threads; the benchmark also reports the controllers'
#           threads' own time, which is what its ratio takes.
#   both    the two beside collectd at the same time.
# A daemon measured with its simulator's exchange count (4 per second when
# it polls every channel each second).
# Processor time is utime + stime from /proc/PID/stat over the window; the
# resident size is VmRSS at its end and VmHWM.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
before=
if [ -n "${BEFORE:-}" ]; then
    before=$(cd "$BEFORE" && pwd)
    for tool in tools/orvfcd_sim orvfd; do
        [ -x "$before/$tool" ] || { echo "no $before/$tool" >&2; exit 1; }
    done
fi
window=${2:-60}
warmup=${WARMUP:-5}
ours=${OURS:-both}
case $ours in
    bench | daemon | both) ;;
    *) echo "OURS=$ours: bench, daemon or both" >&2; exit 2 ;;
esac
source_dir=$(cd "$(dirname "$0")/.." && pwd)
channels=4
units=31
registers=40

command -v collectd > /dev/null || { echo "collectd not found (apt-get install collectd-core)" >&2; exit 1; }
plugin_dir=${COLLECTD_PLUGIN_DIR:-/usr/lib/collectd}
[ -e "$plugin_dir/modbus.so" ] || { echo "no $plugin_dir/modbus.so" >&2; exit 1; }
for tool in tools/modbus_plant_server bench/bench_ChannelBench tools/orvfcd_sim orvfd; do
    [ -x "$build/$tool" ] || { echo "no $build/$tool: build the benchmarks first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/orvfvscollectd.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    if [ "${KEEP:-0}" = 1 ]; then echo "files kept in $work"; else rm -rf "$work"; fi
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

# --- collectd's configurations: NAME and whether it writes csv ---
collectd_conf() {
    local name=$1 csv=$2
    echo "Hostname \"bench\""
    echo "FQDNLookup false"
    echo "BaseDir \"$work/$name\""
    echo "PIDFile \"$work/$name.pid\""
    echo "PluginDir \"$plugin_dir\""
    echo "TypesDB \"/usr/share/collectd/types.db\""
    echo "AutoLoadPlugin false"
    echo "Interval 1"
    echo "LoadPlugin logfile"
    echo "<Plugin logfile>"
    echo "  LogLevel \"warning\""
    echo "  File \"$work/$name.log\""
    echo "</Plugin>"
    if [ "$csv" = 1 ]; then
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
}
declare -A collectd_pid
for name in collectd collectd_csv; do
    csv=0
    [ "$name" = collectd_csv ] && csv=1
    collectd_conf "$name" "$csv" > "$work/$name.conf"
    mkdir -p "$work/$name"
    collectd -f -C "$work/$name.conf" > "$work/$name.out" 2>&1 &
    collectd_pid[$name]=$!
    pids+=($!)
done

# --- our side ---
# One daemon of a build with its own simulator: NAME BUILD
declare -A root_of
start_daemon() {
    local name=$1 from=$2
    local root=$work/$name
    local settings=$root/usr/local/etc/marulahome/SettingsXML
    mkdir -p "$settings" "$root/orvfcd"
    python3 "$source_dir/tools/make_plant.py" $channels $units --interval 1 --meter BenchMeter40 \
        --registers $registers --sim "$root/orvfcd/plant.json" > "$settings/SystemSetting.xml"
    # Nothing to upload to: the measurement is the polling.
    sed -i -e 's|<cloudCooperation>[^<]*<|<cloudCooperation>0<|' "$settings/SystemSetting.xml"
    cp "$source_dir/samples/LoggerSetting.xml" "$settings/"
    # A port of its own for the HTTP server: daemons measured side by side
    # each serve theirs.
    sed -i -e 's|</LoggerSetting>|  <LocalHttpServerTestPort>0</LocalHttpServerTestPort>\n</LoggerSetting>|' \
        "$settings/LoggerSetting.xml"
    if [ -n "${LOG_LEVEL:-}" ]; then
        sed -i -e "s|<LogLevel>[^<]*<|<LogLevel>$LOG_LEVEL<|" "$settings/LoggerSetting.xml"
    fi
    cp -r "$source_dir/samples/DeviceXML" "$root/usr/local/etc/marulahome/"
    cp "$source_dir/bench/BenchMeter40.xml" "$root/usr/local/etc/marulahome/DeviceXML/"
    local com_socket
    com_socket=$root$(sed -n 's|.*<ComSocketPath>\([^<]*\)</ComSocketPath>.*|\1|p' "$settings/LoggerSetting.xml")
    mkdir -p "$(dirname "$com_socket")"
    "$from/tools/orvfcd_sim" --socket "$com_socket" --plant "$root/orvfcd/plant.json" \
        --control "$root/orvfcd/control.sock" > "$work/$name.sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -S "$com_socket" ] && [ -S "$root/orvfcd/control.sock" ] && break
        sleep 0.05
    done
    ORVF_ROOT=$root "$from/orvfd" > "$work/$name.out" 2>&1 &
    daemon_pid[$name]=$!
    pids+=($!)
    root_of[$name]=$root
}
declare -A daemon_pid
daemons=()
if [ "$ours" != bench ]; then
    start_daemon orvfd "$build"
    daemons+=(orvfd)
    if [ -n "$before" ]; then
        start_daemon orvfd_before "$before"
        daemons+=(orvfd_before)
    fi
    # Start-up ends with the watchdog's first touch.
    for name in "${daemons[@]}"; do
        for _ in $(seq 1 200); do
            [ -e "${root_of[$name]}/mnt/system/check/orvl" ] && break
            sleep 0.1
        done
    done
fi
# The benchmark holds its pollers for the warm-up and the window from its
# start: it starts once the daemons are up.
bench_pid=
if [ "$ours" != daemon ]; then
    ORVF_BENCH_HOLD_SECONDS=$((warmup + window + 2)) "$build/bench/bench_ChannelBench" \
        --benchmark_filter='^BM_FourChannelsAt1s/' --benchmark_out="$work/bench.json" \
        --benchmark_out_format=json > "$work/bench.out" 2> "$work/bench.err" &
    bench_pid=$!
    pids+=($bench_pid)
fi
# Exchanges a daemon's simulator has ended so far.
exchanges() {
    python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(b"count\n")
print(s.makefile().readline().split()[-1])' "${root_of[$1]}/orvfcd/control.sock" 2> /dev/null || echo 0
}

sleep "$warmup"
measured=("${collectd_pid[collectd]}" "${collectd_pid[collectd_csv]}" $bench_pid)
for name in "${daemons[@]}"; do measured+=("${daemon_pid[$name]}"); done
for pid in "${measured[@]}"; do
    kill -0 "$pid" 2> /dev/null || {
        echo "a poller ended early:"
        tail -n 20 "$work"/*.out "$work"/*.err "$work"/*.log 2> /dev/null
        exit 1
    }
done
declare -A t0 t1 rss hwm x0 x1
for pid in "${measured[@]}"; do t0[$pid]=$(ticks "$pid"); done
for name in "${daemons[@]}"; do x0[$name]=$(exchanges "$name"); done
sleep "$window"
for pid in "${measured[@]}"; do
    t1[$pid]=$(ticks "$pid")
    rss[$pid]=$(status_kib "$pid" VmRSS)
    hwm[$pid]=$(status_kib "$pid" VmHWM)
done
for name in "${daemons[@]}"; do x1[$name]=$(exchanges "$name"); done
if [ "${SMAPS:-0}" = 1 ]; then
    for name in "${daemons[@]}"; do
        # Where orvfd's resident size is: heap, the program, each library.
        awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anon]")}
             /^Rss:/ {kib[name] += $2}
             END {for (n in kib) if (kib[n] >= 100) printf "%8d  %s\n", kib[n], n}' \
            "/proc/${daemon_pid[$name]}/smaps" | sort -rn > "$work/$name.smaps"
    done
fi

percent() { awk -v t="$1" -v hz="$hz" -v s="$window" 'BEGIN {printf "%.2f", t / hz / s * 100}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
line() {
    printf '%-44s cpu %6s %% of a core   rss %5s MiB   hwm %5s MiB\n' "$1" \
        "$(percent $((t1[$2] - t0[$2])))" "$(mib "${rss[$2]}")" "$(mib "${hwm[$2]}")"
}
[ -n "$bench_pid" ] && wait "$bench_pid" || true

echo "plant: $channels channels x $units devices x $registers registers, polled every 1 s; window ${window}s"
c_pid=${collectd_pid[collectd]}
csv_pid=${collectd_pid[collectd_csv]}
line "collectd (modbus plugin, no write plugin)" "$c_pid"
line "collectd (modbus plugin, csv)" "$csv_pid"
for name in collectd collectd_csv; do
    errors=$(grep -ci "error\|fail" "$work/$name.log" 2> /dev/null || true)
    echo "    $name log lines with error or fail: ${errors:-0}"
done
# Register 5 of unit 3 on channel 2 holds 2 * 10000 + 3 * 100 + 5.
sample=$(find "$work/csv" -path "*c2u03*" -name "gauge-r05-*" -exec tail -1 {} \; 2> /dev/null | head -1 | cut -d, -f2)
echo "    collectd's csv: $(find "$work/csv" -name 'gauge-*' 2> /dev/null | wc -l) value files; c2u03 r05:" \
     "${sample:-none} (20305 expected)"
c_pct=$(percent $((t1[$c_pid] - t0[$c_pid])))
csv_pct=$(percent $((t1[$csv_pid] - t0[$csv_pid])))
ratio() { awk -v c="$1" -v o="$2" 'BEGIN {if (o > 0) printf "%.1f x", c / o; else printf "n/a"}'; }
for name in "${daemons[@]}"; do
    pid=${daemon_pid[$name]}
    from=$build
    [ "$name" = orvfd_before ] && from=$before
    line "$name (4 x 31 meters, simulator outside)" "$pid"
    echo "    build $from; LogLevel $(sed -n 's|.*<LogLevel>\([^<]*\)</LogLevel>.*|\1|p' \
        "${root_of[$name]}/usr/local/etc/marulahome/SettingsXML/LoggerSetting.xml")"
    rate=$(awk -v a="${x0[$name]:-0}" -v b="${x1[$name]:-0}" -v s="$window" 'BEGIN {printf "%.2f", (b - a) / s}')
    echo "    exchanges with the simulator: $rate per second (4 expected: one per channel and second)"
    if [ -s "$work/$name.smaps" ]; then
        echo "    $name resident KiB per mapping (100 KiB and more):"
        sed 's/^/    /' "$work/$name.smaps"
    fi
    d_pct=$(percent $((t1[$pid] - t0[$pid])))
    if awk -v r="$rate" 'BEGIN {exit !(r > 0)}'; then
        echo "    collectd / $name processor time: $(ratio "$c_pct" "$d_pct") without a write plugin (goal: at" \
             "least 20 x), $(ratio "$csv_pct" "$d_pct") with csv; rss $(mib "${rss[$pid]}") MiB"
    else
        echo "    $name did not poll: no processor time to compare"
    fi
done
if [ -n "$bench_pid" ]; then
    line "bench_ChannelBench (controllers + simulator)" $bench_pid
    counter() {
        python3 -c 'import json, sys; print("%.3f" % json.load(open(sys.argv[1]))["benchmarks"][0][sys.argv[2]])' \
            "$work/bench.json" "$1" 2> /dev/null || echo "?"
    }
    poller=$(counter poller_cpu_pct)
    echo "    the four controllers' threads alone: ${poller} % of a core, $(counter cpu_us_per_cycle) us" \
         "per channel cycle, $(counter cycles_per_second) channel cycles per second"
    [ "$poller" != "?" ] && echo "    collectd / controllers' threads processor time: $(ratio "$c_pct" "$poller")" \
         "without a write plugin (goal: at least 20 x), $(ratio "$csv_pct" "$poller") with csv"
fi
