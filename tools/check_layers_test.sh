#!/bin/bash
# Shows that tools/check_layers.sh catches a lower layer reaching up: a tree
# whose folders include only what lies below them passes, and the same tree
# with one include from database/ or devicedef/ into a folder above fails.
#
# Usage: tools/check_layers_test.sh SOURCE_DIR
set -u
if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
check=$1/tools/check_layers.sh
tree=$(mktemp -d /tmp/orvflayersXXXXXX) || exit 2
trap 'rm -rf "$tree"' EXIT

make_tree() {
    rm -rf "${tree:?}"/*
    for folder in foundation platform settings message database devicedef upload core; do
        mkdir -p "$tree/$folder"
        echo "#pragma once" > "$tree/$folder/A.h"
    done
    echo '#include "foundation/A.h"' > "$tree/message/B.h"
    printf '#include "message/A.h"\n#include "settings/A.h"\n' > "$tree/database/B.cpp"
    printf '#include "database/A.h"\n#include "devicedef/A.h"\n' > "$tree/devicedef/B.cpp"
}

status=0
make_tree
if ! bash "$check" "$tree" >/dev/null; then
    echo "FAIL     a tree that keeps its layers was refused"
    status=1
fi
for case in "database upload" "database core" "devicedef upload" "devicedef rs485" "devicedef control" "message database"; do
    set -- $case
    make_tree
    echo "#include \"$2/A.h\"" >> "$tree/$1/B.cpp"
    if bash "$check" "$tree" >/dev/null; then
        echo "FAIL     $1/ including $2/ was not caught"
        status=1
    else
        echo "OK       $1/ including $2/ is caught"
    fi
done
for above in control core upload; do
    make_tree
    mkdir -p "$tree/rs485"
    printf '#include "rs485/A.h"\n#include "%s/A.h"\n' "$above" > "$tree/rs485/RS485DeviceX.cpp"
    if bash "$check" "$tree" >/dev/null; then
        echo "FAIL     the device controller including $above/ was not caught"
        status=1
    else
        echo "OK       the device controller including $above/ is caught"
    fi
done
exit $status
