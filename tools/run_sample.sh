#!/bin/sh
# Runs orvfd in the foreground on the bundled sample plant, inside a fresh
# temporary root made from samples/. Builds nothing.
#
# Usage: tools/run_sample.sh [BUILD_DIR]   (default ./build)
# Ctrl-C stops the daemon in order (as SIGTERM does); the root with its log
# files is kept for a look afterwards.
set -eu

build_dir=${1:-./build}
binary=$build_dir/orvfd
if [ ! -x "$binary" ]; then
    echo "run_sample.sh: no program at $binary; build it first (see README.md)" >&2
    exit 1
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)

root=$(mktemp -d /tmp/orvfsample.XXXXXX)
settings=$root/usr/local/etc/marulahome/SettingsXML
mkdir -p "$settings"
cp "$source_dir/samples/SystemSetting.xml" "$source_dir/samples/LoggerSetting.xml" "$settings/"
# The definition files the plant's devices name.
cp -r "$source_dir/samples/DeviceXML" "$root/usr/local/etc/marulahome/"

echo "Sample root:  $root"
echo "Log files:    $root/media/sdcard/marulahome/Log/ (Logger.log, InfoLogger.log, ...)"
echo "              ($root/tmp/marulahome/Log/ when the card folder cannot be written)"
echo "Watchdog:     $root/mnt/system/check/orvl"
echo "Power signals: kill -PWR <pid> (failure), kill -USR2 <pid> (return). Ctrl-C stops."

# Started in the background, the daemon ignores the terminal's SIGINT; this
# shell turns Ctrl-C into the SIGTERM the daemon stops on.
ORVF_ROOT=$root "$binary" &
pid=$!
echo "orvfd pid:    $pid"
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$pid" && status=0 || status=$?
    # A trapped signal interrupts the wait while the daemon is still stopping.
    kill -0 "$pid" 2>/dev/null || break
done
echo "orvfd ended with status $status; files kept in $root"
exit "$status"
