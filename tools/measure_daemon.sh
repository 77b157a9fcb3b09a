#!/bin/bash
# Runs orvfd on a plant in a fresh temporary root for SECONDS seconds and
# prints its resident memory (VmRSS, VmHWM), the processor time it used and
# how often its threads woke up over that time (in total and per thread),
# then stops it with SIGTERM.
#
# Usage: tools/measure_daemon.sh BINARY SECONDS [SystemSetting.xml]
#   Without a settings file the bundled sample plant is used; a plant of
#   4 channels x 31 devices comes from: tools/make_plant.py 4 31 > plant.xml
#   The root gets the sample device definitions (samples/DeviceXML).
#   MEASURE_SMAPS=1 also prints the resident size of every mapped file
#   (from /proc/PID/smaps, largest first) at the end of the run.
#   Each thread is named by the first function of ours (or Poco's timer and
#   server loops) on its stack, read with gdb at the end when gdb is there
#   (MEASURE_STACKS=0 leaves that out).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 BINARY SECONDS [SystemSetting.xml]" >&2
    exit 2
fi
binary=$1
seconds=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
plant=${3:-$source_dir/samples/SystemSetting.xml}

root=$(mktemp -d /tmp/orvfmeasure.XXXXXX)
trap 'rm -rf "$root"' EXIT
settings=$root/usr/local/etc/marulahome/SettingsXML
mkdir -p "$settings"
cp "$plant" "$settings/SystemSetting.xml"
cp "$source_dir/samples/LoggerSetting.xml" "$settings/"
# A port of its own for the HTTP server: daemons measured side by side
# each serve theirs.
sed -i -e 's|</LoggerSetting>|  <LocalHttpServerTestPort>0</LocalHttpServerTestPort>\n</LoggerSetting>|' \
    "$settings/LoggerSetting.xml"
cp -r "$source_dir/samples/DeviceXML" "$root/usr/local/etc/marulahome/"

ORVF_ROOT=$root "$binary" > /dev/null 2>&1 &
pid=$!
# Processor time in nanoseconds, summed over the threads alive at the moment.
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
# One line per thread: id, voluntary context switches (each one a sleep, so
# a wake-up after it), processor nanoseconds, name.
threads() {
    for task in /proc/"$pid"/task/*; do
        local switches name ns
        switches=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
        ns=$(awk '{print $1}' "$task/schedstat" 2>/dev/null) || continue
        name=$(cat "$task/comm" 2>/dev/null) || continue
        echo "${task##*/} ${switches:-0} ${ns:-0} $name"
    done
}
# Measured from the end of start-up: the watchdog's first touch.
for _ in $(seq 1 200); do
    [ -e "$root/mnt/system/check/orvl" ] && break
    sleep 0.1
done
start=$(cpu_ns)
start_threads=$(threads)
sleep "$seconds"
end=$(cpu_ns)
end_threads=$(threads)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
if [ "${MEASURE_SMAPS:-0}" = 1 ]; then
    echo "resident KiB per mapping (file or kind), largest first:"
    awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anon]")}
         /^Rss:/ {rss[name] += $2}
         END {for (n in rss) if (rss[n] > 0) printf "%8d  %s\n", rss[n], n}' "/proc/$pid/smaps" | sort -rn
fi
# Thread id and the function it waits in.
stacks=
if [ "${MEASURE_STACKS:-1}" = 1 ] && command -v gdb > /dev/null; then
    stacks=$(timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt 16" 2> /dev/null |
        awk '/^Thread / {match($0, /LWP [0-9]+/); tid = substr($0, RSTART + 4, RLENGTH - 4); named[tid] = ""}
             /^#/ && tid != "" && named[tid] == "" &&
                 /orvf::|Poco::Timer::run|Poco::Net::TCPServer::run|Poco::PooledThread::run/ {
                 line = $0; sub(/.* in /, "", line); sub(/ \(.*/, "", line); named[tid] = line}
             END {for (t in named) print t, (named[t] == "" ? "-" : named[t])}')
fi
kill -TERM "$pid"
wait "$pid" || true
used=$(( end - start ))
echo "wake-ups and processor time per thread over ${seconds}s (id, wake-ups, ms, where it waits):"
# Threads that began within the run count from 0.
awk -v s="$seconds" 'FNR == 1 {part++}
     part == 1 {where[$1] = $2; next}
     part == 2 {before[$1] = $2; cpu[$1] = $3; next}
     {n = $2 - ($1 in before ? before[$1] : 0); ms = ($3 - ($1 in cpu ? cpu[$1] : 0)) / 1e6; total += n
      printf "  %-8s %6d %8.1f  %s\n", $1, n, ms, ($1 in where ? where[$1] : $4)}
     END {printf "wakeups=%d (%.2f per second)\n", total, total / s}' \
    <(echo "- -"; echo "$stacks") <(echo "$start_threads") <(echo "$end_threads")
echo "cpu_ms=$(( used / 1000000 )) over ${seconds}s ($(awk -v ns="$used" -v s="$seconds" 'BEGIN {printf "%.3f", ns / (s * 1e7)}') % of a core)"
echo "rss_kib=$rss hwm_kib=$hwm"
