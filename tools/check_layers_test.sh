#!/bin/bash
# Shows that tools/check_layers.sh refuses every upward include: a tree in
# which each folder includes every folder below it passes; the same tree with
# one include from a folder into one above it fails, for every pair of
# folders, in a header or a source, in a subfolder, in quotes or in angle
# brackets; so do the ECHONET Lite stack including the daemon or Poco, and a
# source folder that has no place in the order.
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

# The order the check holds to, lowest first.
layers=(foundation platform settings message database devicedef rs485 upload echonet control command core)

make_tree() {
    rm -rf "${tree:?}"/*
    local below=() folder lower
    for folder in "${layers[@]}"; do
        mkdir -p "$tree/$folder"
        echo "#pragma once" > "$tree/$folder/A.h"
        {
            echo "#include \"$folder/A.h\""
            for lower in "${below[@]}"; do echo "#include \"$lower/A.h\""; done
            echo "#include <Poco/Timestamp.h>"
            echo "#include <vector>"
        } > "$tree/$folder/B.cpp"
        below+=("$folder")
    done
    mkdir -p "$tree/echonet/stack" "$tree/tests/foundation" "$tree/tools" "$tree/build/x"
    echo "#pragma once" > "$tree/echonet/stack/A.h"
    printf '#include "echonet/stack/A.h"\n#include <cstdint>\n' > "$tree/echonet/stack/B.cpp"
    echo '#include "echonet/stack/A.h"' >> "$tree/echonet/B.cpp"
    # Tests, tools and build folders are no layers.
    echo '#include "core/A.h"' > "$tree/tests/foundation/ATest.cpp"
    echo '#include "core/A.h"' > "$tree/tools/Peer.cpp"
    touch "$tree/build/CMakeCache.txt"
    echo '#include "core/A.h"' > "$tree/build/x/Generated.cpp"
}

status=0
fail() {
    echo "FAIL     $1"
    status=1
}
refused() {
    if bash "$check" "$tree" >/dev/null; then
        fail "$1 was not caught"
    else
        echo "OK       $1 is caught"
    fi
}

make_tree
if ! bash "$check" "$tree" >/dev/null; then
    fail "a tree that keeps its layers was refused"
    bash "$check" "$tree" | grep -v '^OK' | sed 's/^/    /'
fi

# Every folder including each folder above it, all in one tree, each in a
# file of its own: the check must name every one of them. The file that
# includes alternates between a header, a source and a subfolder's source,
# the include between quotes and angle brackets.
make_tree
injected=()
pairs=0
for ((i = 0; i < ${#layers[@]}; ++i)); do
    for ((j = i + 1; j < ${#layers[@]}; ++j)); do
        lower=${layers[$i]}
        upper=${layers[$j]}
        case $((pairs % 3)) in
            0) file="$lower/Up_$upper.h" ;;
            1) file="$lower/Up_$upper.cpp" ;;
            2) file="$lower/sub/Up_$upper.cpp" ;;
        esac
        [ -d "$tree/$lower/sub" ] || mkdir "$tree/$lower/sub"
        if ((pairs % 4 == 3)); then
            echo "#include <$upper/A.h>" > "$tree/$file"
        else
            echo "#include \"$upper/A.h\"" > "$tree/$file"
        fi
        injected+=("$file")
        pairs=$((pairs + 1))
    done
done
if output=$(bash "$check" "$tree"); then
    fail "a tree with $pairs upward includes passed"
fi
missed=0
for file in "${injected[@]}"; do
    case $output in
        *"    $file:1:#include"*) ;;
        *)
            upper=${file##*Up_}
            fail "${file%%/*}/ including ${upper%.*}/ was not caught"
            missed=$((missed + 1))
            ;;
    esac
done
((missed == 0)) && echo "OK       $pairs upward includes, one for each pair of folders, are caught"

make_tree
echo '#include "echonet/EchonetLite.h"' >> "$tree/echonet/stack/B.cpp"
refused "echonet/stack/ including the rest of echonet/"
make_tree
echo '#include "foundation/A.h"' >> "$tree/echonet/stack/A.h"
refused "echonet/stack/ including foundation/"
make_tree
echo '#include <Poco/Timestamp.h>' >> "$tree/echonet/stack/B.cpp"
refused "echonet/stack/ using Poco"
make_tree
echo '#include "Local.h"' >> "$tree/upload/B.cpp"
refused "an include outside every folder"
make_tree
mkdir -p "$tree/gateway"
echo '#include "foundation/A.h"' > "$tree/gateway/Gateway.cpp"
refused "a source folder without a place"
exit $status
