#!/bin/bash
# Runs test binaries under strace with ORVF_ROOT pointing at a fresh temporary
# folder and fails when any traced file access reaches one of the daemon's
# board locations outside that root (/media, /mnt, /usr/local, /var/local,
# /var/tmp): every such path must be relocated by the root prefix.
#
# Usage: tools/check_root_confinement.sh BUILD_DIR [TEST ...]
#   TEST is a test executable name under BUILD_DIR/tests (e.g.
#   foundation_FileUtilTest) or a path to one; without TEST a default set runs.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [TEST ...]" >&2
    exit 2
fi
build_dir=$1
shift
if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed" >&2
    exit 2
fi

tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
    tests=(foundation_FileUtilTest foundation_ProcessRunnerTest foundation_WatchdogTest foundation_SystemCommandTest)
fi

root=$(mktemp -d /tmp/orvfconfXXXXXX) || exit 2
traces=$(mktemp -d /tmp/orvftraceXXXXXX) || exit 2
cleanup() { rm -rf "$root" "$traces"; }
trap cleanup EXIT

# A quoted path argument that begins with a board location.
forbidden='"(/media|/mnt|/usr/local|/var/local|/var/tmp)(/[^"]*)?"'

status=0
for test in "${tests[@]}"; do
    case $test in
        */*) binary=$test ;;
        *) binary=$build_dir/tests/$test ;;
    esac
    name=$(basename "$binary")
    if [ ! -x "$binary" ]; then
        echo "MISSING  $binary"
        status=1
        continue
    fi
    trace=$traces/$name.trace
    # Only the file calls stop the program, and only they are traced: a
    # seccomp filter lets every other call (the writes, the futexes, the
    # sanitizers' own calls) run at full speed. LeakSanitizer cannot run
    # under ptrace; everything else stays on. PATH
    # holds only the system folders, so that a shell or program started by a
    # test does not search /usr/local/bin for its tools (that is the system's
    # own lookup, not a path of the daemon).
    PATH=/usr/sbin:/usr/bin:/sbin:/bin ORVF_ROOT=$root ASAN_OPTIONS=detect_leaks=0 \
        strace -f --seccomp-bpf -qq -e trace=%file -e signal=none -o "$trace" "$binary" >"$traces/$name.out" 2>&1
    rc=$?
    hits=$(grep -E "$forbidden" "$trace" | grep -v -E '^[0-9]+ +\+\+\+' || true)
    if [ -n "$hits" ]; then
        echo "ESCAPED  $name: file accesses outside $root:"
        echo "$hits" | head -n 20 | sed 's/^/    /'
        status=1
    elif [ $rc -ne 0 ]; then
        echo "FAILED   $name (exit $rc; no escaped path); last output:"
        tail -n 20 "$traces/$name.out" | sed 's/^/    /'
        status=1
    else
        echo "OK       $name ($(wc -l <"$trace") traced calls)"
    fi
done
exit $status
