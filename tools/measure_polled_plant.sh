#!/bin/bash
# Runs orvfd on a plant of 4 channels x 31 meters of 40 registers each
# (bench/BenchMeter40.xml, 1-minute summaries) polled through the simulated
# communication daemon (tools/orvfcd_sim), and prints its resident memory
# (VmRSS, VmHWM, and VmRSS split into RssAnon, the heap, stacks and written
# data, and RssFile, the mapped program and libraries) every 20 s; then
# stops it with SIGTERM. Run it for about
# 400 s to see past the first summary database write (every
# SummaryDBWriteInterval = 5 minutes).
#
# Usage: tools/measure_polled_plant.sh SECONDS
#   BUILD=DIR   the build holding orvfd and tools/orvfcd_sim (default:
#               build-rel of this source tree, a RelWithDebInfo build)
#   HEAP=1      runs orvfd under heaptrack; its file is in the printed work
#               folder (heaptrack_print -f FILE --print-peaks 1 --peak-limit 25)
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$src/build-rel}
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/memrun.XXXXXX); root=$work/root
settings=$root/usr/local/etc/marulahome/SettingsXML; mkdir -p "$settings" "$root/orvfcd"
python3 "$src/tools/make_plant.py" 4 31 --interval 1 --meter BenchMeter40 --registers 40 --sim "$root/orvfcd/plant.json" > "$settings/SystemSetting.xml"
sed -i -e 's|<cloudCooperation>[^<]*<|<cloudCooperation>0<|' "$settings/SystemSetting.xml"
cp "$src/samples/LoggerSetting.xml" "$settings/"
sed -i -e "s|<LogLevel>[^<]*<|<LogLevel>2<|" "$settings/LoggerSetting.xml"
cp -r "$src/samples/DeviceXML" "$root/usr/local/etc/marulahome/"; cp "$src/bench/BenchMeter40.xml" "$root/usr/local/etc/marulahome/DeviceXML/"
sock=$root$(sed -n 's|.*<ComSocketPath>\([^<]*\)</ComSocketPath>.*|\1|p' "$settings/LoggerSetting.xml"); mkdir -p "$(dirname "$sock")"
"$build/tools/orvfcd_sim" --socket "$sock" --plant "$root/orvfcd/plant.json" > "$work/sim.out" 2>&1 & sim=$!
sleep 1
if [ "${HEAP:-0}" = 1 ]; then
    ORVF_ROOT=$root heaptrack -o "$work/heap" "$build/orvfd" > "$work/orvfd.out" 2>&1 &
else
    ORVF_ROOT=$root "$build/orvfd" > "$work/orvfd.out" 2>&1 &
fi
d=$!
sleep 2
# Under heaptrack the daemon is a child of the started process.
pid=$d
if [ "${HEAP:-0}" = 1 ]; then pid=$(pgrep -P "$d" -x orvfd || echo "$d"); fi
for i in $(seq 1 $(( $1 / 20 ))); do
    sleep 20
    echo "t=$((i*20)) $(grep -E 'VmRSS|VmHWM|RssAnon|RssFile' /proc/"$pid"/status | tr -s ' ' | tr '\n' ' ')"
done
kill -TERM "$pid"; wait "$d"; kill "$sim"; echo "work $work"
