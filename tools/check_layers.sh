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
# The same for single units of a folder whose other units may still reach up.
check_units() {
    local allowed=$1
    shift
    local unit hits
    for unit in "$@"; do
        hits=$(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$unit".h "$unit".cpp 2>/dev/null |
            grep -v -E "#[[:space:]]*include[[:space:]]*\"($allowed)/" || true)
        if [ -n "$hits" ]; then
            echo "LAYER    $unit includes a folder it may not use:"
            echo "$hits" | sed 's/^/    /'
            status=1
        else
            echo "OK       $unit"
        fi
    done
}
check foundation 'foundation'
check platform 'foundation|platform'
check settings 'foundation|settings'
check message 'foundation|message'
check database 'foundation|settings|message|database'
check devicedef 'foundation|settings|message|database|devicedef'

# Units of rs485/ that reach the layers above only through the interfaces
# they declare: the device controller and its states, the contact watch and
# the board's stop commands. The older stand-ins of the folder still include
# the layers above and are not checked yet.
device_units=()
for source in rs485/RS485Device*.h rs485/RS485Device*.cpp rs485/RS485OutputControl.h; do
    [ -e "$source" ] || continue
    unit=${source%.*}
    [[ " ${device_units[*]} " == *" $unit "* ]] || device_units+=("$unit")
done
check_units 'foundation|platform|settings|message|database|devicedef|rs485' "${device_units[@]}" \
    rs485/DiDoController rs485/InputContactController rs485/ContactWatchOutlets rs485/CtifWrapper rs485/AngifWrapper
exit $status
