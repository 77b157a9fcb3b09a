#!/bin/bash
# Polls the realistic plant of tools/make_plant.py --realistic (4 channels x
# 31 devices of four models of 300 values: 37 200 value series, every device
# asked once a second) through the simulated communication daemon
# (tools/orvfcd_sim) with the orvfd of every build given, all at the same
# time, so that the figures of two builds are taken side by side under the
# same load. Each build also polls a small plant of the same four models
# (one device each: 1 200 series), so that what grows with the series can be
# told from what every daemon holds anyway.
#
# Every MINUTE seconds it prints each daemon's VmRSS and VmHWM; at the end,
# its resident sizes, the heap in use (mallinfo2 through tools/heap_probe.c,
# preloaded), the summary rows written, the exchanges per second, and the
# heap per series: (heap of the big plant - heap of the small one) /
# (37 200 - 1 200). Then the daemons are stopped with SIGTERM.
#
# Usage: tools/measure_realistic_plant.sh SECONDS BUILD_DIR [BUILD_DIR ...]
#   BUILD_DIR       a build with orvfd and tools/orvfcd_sim (a Release or
#                   RelWithDebInfo build: build-bench)
#   SUMMARY_PERIOD  the plant's summary period code (default 2: 5 minutes;
#                   1 is one minute); the summary database writes its cache
#                   every SummaryDBWriteInterval = 5 minutes, so 15 minutes
#                   hold three summaries and at least one cache write
#   LOG_LEVEL       LogLevel of LoggerSetting.xml (default 2: Logger.log
#                   silent, the InfoLogger.log copy stays)
#   MINUTE          seconds between two samples (default 60)
#   SMALL=0         leaves the small plants out (no per-series figure)
#   KEEP=1          keeps the work folder
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 SECONDS BUILD_DIR [BUILD_DIR ...]" >&2
    exit 2
fi
seconds=$1
shift
src=$(cd "$(dirname "$0")/.." && pwd)
builds=()
for b in "$@"; do
    b=$(cd "$b" && pwd) || exit 2
    for tool in orvfd tools/orvfcd_sim; do
        [ -x "$b/$tool" ] || { echo "no $b/$tool" >&2; exit 2; }
    done
    builds+=("$b")
done
period=${SUMMARY_PERIOD:-2}
log_level=${LOG_LEVEL:-2}
minute=${MINUTE:-60}
small=${SMALL:-1}
big_series=$((124 * 300))
small_series=$((4 * 300))

work=$(mktemp -d /tmp/realplant.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    if [ "${KEEP:-0}" = 1 ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
cc -shared -fPIC -O2 -o "$work/heap_probe.so" "$src/tools/heap_probe.c" -lpthread || exit 1

# One daemon with its own simulator: NAME BUILD CHANNELS DEVICES
names=()
declare -A daemon_pid root_of series_of
start_one() {
    local name=$1 build=$2 channels=$3 devices=$4
    local root=$work/$name/root
    local settings=$root/usr/local/etc/marulahome/SettingsXML
    mkdir -p "$settings" "$root/orvfcd"
    cp -r "$src/samples/DeviceXML" "$root/usr/local/etc/marulahome/"
    python3 "$src/tools/make_plant.py" "$channels" "$devices" --interval 1 --summary-period "$period" \
        --realistic "$root/usr/local/etc/marulahome/DeviceXML" --sim "$root/orvfcd/plant.json" \
        > "$settings/SystemSetting.xml" || exit 1
    # Nothing to upload to: the measurement is the polling and the summaries.
    sed -i -e 's|<cloudCooperation>[^<]*<|<cloudCooperation>0<|' "$settings/SystemSetting.xml"
    cp "$src/samples/LoggerSetting.xml" "$settings/"
    # A port of its own for the HTTP server: daemons measured side by side
    # each serve theirs.
    sed -i -e 's|</LoggerSetting>|  <LocalHttpServerTestPort>0</LocalHttpServerTestPort>\n</LoggerSetting>|' \
        "$settings/LoggerSetting.xml"
    sed -i -e "s|<LogLevel>[^<]*<|<LogLevel>$log_level<|" "$settings/LoggerSetting.xml"
    local sock=$root$(sed -n 's|.*<ComSocketPath>\([^<]*\)</ComSocketPath>.*|\1|p' "$settings/LoggerSetting.xml")
    mkdir -p "$(dirname "$sock")"
    "$build/tools/orvfcd_sim" --socket "$sock" --plant "$root/orvfcd/plant.json" \
        --control "$root/orvfcd/control.sock" > "$work/$name/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -S "$sock" ] && [ -S "$root/orvfcd/control.sock" ] && break
        sleep 0.05
    done
    mkfifo "$work/$name/heap.fifo"
    ORVF_ROOT=$root ORVF_HEAP_PROBE=$work/$name/heap.fifo LD_PRELOAD=$work/heap_probe.so \
        "$build/orvfd" > "$work/$name/orvfd.out" 2>&1 &
    daemon_pid[$name]=$!
    pids+=($!)
    root_of[$name]=$root
    series_of[$name]=$((channels * devices * 300))
    names+=("$name")
}

n=0
for b in "${builds[@]}"; do
    n=$((n + 1))
    start_one "b$n-big" "$b" 4 31
    [ "$small" = 1 ] && start_one "b$n-small" "$b" 4 1
done
# Start-up ends with the watchdog's first touch.
for name in "${names[@]}"; do
    for _ in $(seq 1 300); do
        [ -e "${root_of[$name]}/mnt/system/check/orvl" ] && break
        sleep 0.1
    done
done
echo "plant: 124 devices of 4 models x 300 values ($big_series series) at 1 s; summary period code $period;" \
     "window ${seconds}s"
n=0
for b in "${builds[@]}"; do n=$((n + 1)); echo "  b$n = $b"; done

status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status" 2> /dev/null; }
exchanges() {
    python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(b"count\n")
print(s.makefile().readline().split()[-1])' "$1/orvfcd/control.sock" 2> /dev/null || echo 0
}
heap() {
    local name=$1 out=$work/$1/heap.out
    rm -f "$out"
    timeout 10 bash -c "echo '$out' > '$work/$name/heap.fifo'" || { echo "in_use=0"; return; }
    for _ in $(seq 1 100); do [ -s "$out" ] && break; sleep 0.05; done
    cat "$out" 2> /dev/null || echo "in_use=0"
}
rows() {
    /usr/bin/python3 - "$1" << 'EOF'
import glob, sqlite3, sys
total = 0
for path in glob.glob(sys.argv[1] + "/**/measurement_log_*.db", recursive=True):
    try:
        total += sqlite3.connect(path).execute("select count(*) from measurement_log").fetchone()[0]
    except sqlite3.Error:
        pass
print(total)
EOF
}

declare -A x0
for name in "${names[@]}"; do x0[$name]=$(exchanges "${root_of[$name]}"); done
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
    step=$minute
    [ $((elapsed + step)) -gt "$seconds" ] && step=$((seconds - elapsed))
    sleep "$step"
    elapsed=$((elapsed + step))
    line="t=${elapsed}s"
    for name in "${names[@]}"; do
        pid=${daemon_pid[$name]}
        line+="  $name rss $(status_kib "$pid" VmRSS) hwm $(status_kib "$pid" VmHWM)"
    done
    echo "$line (KiB)"
done

declare -A in_use
echo "at the end:"
for name in "${names[@]}"; do
    pid=${daemon_pid[$name]}
    if ! kill -0 "$pid" 2> /dev/null; then
        echo "  $name: the daemon ended early; $(tail -n 3 "$work/$name/orvfd.out")"
        continue
    fi
    x1=$(exchanges "${root_of[$name]}")
    h=$(heap "$name")
    in_use[$name]=$(echo "$h" | sed -n 's/.*in_use=\([0-9]*\).*/\1/p')
    printf '  %-9s VmRSS %6s KiB  VmHWM %6s KiB  RssAnon %6s KiB  heap: %s\n' "$name" \
        "$(status_kib "$pid" VmRSS)" "$(status_kib "$pid" VmHWM)" "$(status_kib "$pid" RssAnon)" "$h"
    printf '            %s series, %s exchanges/s, %s summary rows written\n' "${series_of[$name]}" \
        "$(awk -v a="${x0[$name]}" -v b="$x1" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) / s}')" \
        "$(rows "${root_of[$name]}")"
done
if [ "$small" = 1 ]; then
    n=0
    for b in "${builds[@]}"; do
        n=$((n + 1))
        big=${in_use[b$n-big]:-0}
        little=${in_use[b$n-small]:-0}
        echo "  b$n heap per series: $(awk -v b="$big" -v s="$little" -v n="$((big_series - small_series))" \
            'BEGIN {printf "%.1f", (b - s) / n}') bytes (goal: at most 100);" \
            "heap in use / series: $(awk -v b="$big" -v n="$big_series" 'BEGIN {printf "%.1f", b / n}') bytes"
    done
fi
