#!/bin/bash
# Fails when a source of a lower layer includes a folder above it:
# foundation/ includes only foundation/, platform/ only foundation/ and
# platform/, settings/ only foundation/ and settings/, message/ (the message
# and measurement types) only foundation/ and message/; database/ and
# devicedef/ include nothing of the pollers, the upload, the control, the
# commands or the logger core.
#
# Usage: tools/check_layers.sh SOURCE_DIR
set -u
if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
cd "$1" || exit 2

status=0
check() {
    local folder=$1 allowed=$2
    local hits
    hits=$(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/*.h "$folder"/*.cpp "$folder"/*.in 2>/dev/null |
        grep -v -E "#[[:space:]]*include[[:space:]]*\"($allowed)/" || true)
    if [ -n "$hits" ]; then
        echo "LAYER    $folder/ includes a folder it may not use:"
        echo "$hits" | sed 's/^/    /'
        status=1
    else
        echo "OK       $folder/"
    fi
}
check foundation 'foundation'
check platform 'foundation|platform'
check settings 'foundation|settings'
check message 'foundation|message'
check database 'foundation|settings|message|database'
check devicedef 'foundation|settings|message|database|devicedef'

# The RS-485 device and channel controllers, their states and the
# interfaces they declare reach the layers above only through those
# interfaces; the older stand-ins of the folder still include them and are
# not checked yet.
check_files() {
    local label=$1 allowed=$2
    shift 2
    local files=()
    for f in "$@"; do [ -e "$f" ] && files+=("$f"); done
    [ ${#files[@]} -eq 0 ] && return
    local hits
    hits=$(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" 2>/dev/null |
        grep -v -E "#[[:space:]]*include[[:space:]]*\"($allowed)/" || true)
    if [ -n "$hits" ]; then
        echo "LAYER    $label includes a folder it may not use:"
        echo "$hits" | sed 's/^/    /'
        status=1
    else
        echo "OK       $label"
    fi
}
check_files "rs485/ device controller" 'foundation|settings|message|database|devicedef|rs485' \
    rs485/RS485Device*.h rs485/RS485Device*.cpp rs485/RS485OutputControl.h rs485/RS485OutputControl.cpp
check_files "rs485/ channel controller" 'foundation|settings|message|database|devicedef|rs485' \
    rs485/RS485Channel*.h rs485/RS485Channel*.cpp rs485/ChannelResult.h rs485/RebootOControlResult.h \
    rs485/RebootOControlResult.cpp rs485/RS485SendCommandRequest.h rs485/RS485SendCommandRequest.cpp \
    rs485/RS485OneShotDeviceServices.h rs485/RS485OneShotDeviceServices.cpp
exit $status
