#!/bin/bash
# Runs orvfd on a plant in a fresh temporary root for SECONDS seconds and
# prints its resident memory (VmRSS, VmHWM) and the processor time it used
# (user + system) over that time, then stops it with SIGTERM.
#
# Usage: tools/measure_daemon.sh BINARY SECONDS [SystemSetting.xml]
#   Without a settings file the bundled sample plant is used; a plant of
#   4 channels x 31 devices comes from: tools/make_plant.py 4 31 > plant.xml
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

ORVF_ROOT=$root "$binary" > /dev/null 2>&1 &
pid=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Measured from the end of start-up: the watchdog's first touch.
for _ in $(seq 1 200); do
    [ -e "$root/mnt/system/check/orvl" ] && break
    sleep 0.1
done
start=$(cpu)
sleep "$seconds"
end=$(cpu)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true
used=$(( end - start ))
echo "cpu_ticks=$used cpu_seconds=$(awk -v t="$used" -v hz="$ticks" 'BEGIN {printf "%.2f", t / hz}') over ${seconds}s"
echo "rss_kib=$rss hwm_kib=$hwm"
