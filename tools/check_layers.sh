#!/bin/bash
# Fails when a source of the daemon includes a folder above its own. The
# daemon's folders are layers, lowest first (the README's layout table):
#
#   foundation platform settings message database devicedef rs485 upload
#   echonet control command core
#
# A source of a folder (subfolders included) includes only its own folder
# and the folders before it; where a lower one must call up, it declares an
# interface or a hook that a higher one registers. Every folder that holds
# sources, other than tests/, tools/, samples/, bench/ and build folders,
# has its place in the order. The ECHONET Lite stack (echonet/stack/) is
# plain C++ on its own: it includes nothing of the daemon but itself, and
# no Poco.
#
# Usage: tools/check_layers.sh SOURCE_DIR
set -u
if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
cd "$1" || exit 2

layers=(foundation platform settings message database devicedef rs485 upload echonet control command core)
# Not layers of the daemon: test programs, peers and scripts, sample files,
# benchmarks.
outside=(tests tools samples bench)

# Every include line of the layers' sources, judged in one pass: a quoted
# include names the file's own folder or one below it; an angle-bracket
# include names no folder above it. The stack's rules apply to its files
# besides.
mapfile -d '' files < <(find "${layers[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) \
    -print0 2>/dev/null | sort -z)
report=$(awk -v layers="${layers[*]}" '
    BEGIN {
        n = split(layers, order, " ")
        for (i = 1; i <= n; ++i) rank[order[i]] = i
    }
    FNR == 1 {
        split(FILENAME, parts, "/")
        own = parts[1]
        stack = own == "echonet" && parts[2] == "stack"
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]/ {
        text = $0
        sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
        quoted = substr(text, 1, 1) == "\""
        path = substr(text, 2)
        slash = index(path, "/")
        top = slash > 0 ? substr(path, 1, slash - 1) : ""
        where = FILENAME ":" FNR ":" $0
        if (stack) {
            if ((quoted && path !~ /^echonet\/stack\//) || (!quoted && (top in rank))) {
                bad["echonet/stack"] = bad["echonet/stack"] "    " where "\n"
            } else if (!quoted && top == "Poco") {
                poco = poco "    " where "\n"
            }
            next
        }
        if (quoted ? !(top in rank) || rank[top] > rank[own] : (top in rank) && rank[top] > rank[own]) {
            bad[own] = bad[own] "    " where "\n"
        }
    }
    END {
        order[n + 1] = "echonet/stack"
        for (i = 1; i <= n + 1; ++i) {
            if (order[i] in bad) {
                printf "LAYER    %s/ includes a folder it may not use:\n%s", order[i], bad[order[i]]
            } else {
                printf "OK       %s/\n", order[i]
            }
        }
        if (poco != "") printf "LAYER    echonet/stack/ uses Poco:\n%s", poco
    }' /dev/null "${files[@]}")
echo "$report"
status=0
case $report in *LAYER*) status=1 ;; esac

# Every folder with sources has its place.
while IFS= read -r dir; do
    [ -f "$dir/CMakeCache.txt" ] && continue
    case " ${layers[*]} ${outside[*]} " in *" $dir "*) continue ;; esac
    echo "LAYER    $dir/ holds sources but has no place in the layer order"
    status=1
done < <(find . -mindepth 2 -maxdepth 3 -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | cut -d/ -f2 | sort -u)
exit $status
