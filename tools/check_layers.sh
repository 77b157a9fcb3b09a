#!/bin/bash
# Fails when a source of a lower layer includes a folder above it:
# foundation/ includes only foundation/, platform/ only foundation/ and
# platform/, settings/ only foundation/ and settings/, message/ (the message
# and measurement types) only foundation/ and message/; database/ and
# devicedef/ include nothing of the pollers, the upload, the control, the
# commands or the logger core; rs485/ nothing of the upload, the control, the
# commands or the logger core; command/ nothing of the logger core or the
# ECHONET side.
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

# The RS-485 side reaches the summaries, the controls and the logger core
# only through the interfaces it declares and they register.
check rs485 'foundation|platform|settings|message|database|devicedef|rs485'

# The commands reach the logger core only through the hook it registers.
check command 'foundation|platform|settings|message|database|devicedef|rs485|upload|control|command'

# The ECHONET Lite stack is plain C++ on its own: it includes nothing of the
# daemon but itself, and no Poco.
check echonet/stack 'echonet/stack'
poco=$(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Poco/' echonet/stack/*.h echonet/stack/*.cpp 2>/dev/null || true)
if [ -n "$poco" ]; then
    echo "LAYER    echonet/stack/ uses Poco:"
    echo "$poco" | sed 's/^/    /'
    status=1
fi

# Nothing below the ECHONET side includes it (the logger core still starts
# the ECHONET channel controller directly).
for folder in foundation platform settings message database devicedef rs485 upload control command; do
    hits=$(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"echonet/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
    if [ -n "$hits" ]; then
        echo "LAYER    $folder/ includes echonet/:"
        echo "$hits" | sed 's/^/    /'
        status=1
    fi
done
exit $status
