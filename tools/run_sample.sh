#!/bin/sh
# Runs orvfd in the foreground on the bundled sample plant, inside a fresh
# temporary root made from samples/, together with its peers: the test cloud
# (tools/test_cloud) that receives the uploads, the simulated communication
# daemon (tools/orvfcd_sim) that answers for the plant's devices on the
# daemon's ComSocketPath, the simulated board (tools/orvf_board_sim) with the
# contact inputs and the analog input on the daemon's BoardSocketPath, and
# the simulated output-control daemon (tools/pvocd_sim), whose schedule the
# output control applies to the plant's two PCSs. Builds nothing.
# Run as root (with ip netns and tools/echonet_peer installed: npm ci --prefix
# tools/echonet_peer), the plant's ECHONET Lite channel gets an echonet-lite
# storage battery (and a solar unit) in network namespaces of their own
# (tools/echonet_netns.sh); the daemon and the test cloud then run in the
# namespace joined to them, the Unix-socket peers where they are. Otherwise
# the ECHONET Lite channel is left out of the plant.
#
# The root is made like a box that booted normally (the board's boot-status
# file is there), so a first start raises no abnormal-restart alarm. The
# terminal shows the daemon's Info, Warning, Error and Fatal lines, once
# each; every line, Debug included, is in the log files and in orvfd.out in
# the root, whose paths the banner gives at the start and again at the end.
#
# Usage: tools/run_sample.sh [BUILD_DIR]   (default ./build)
# SAMPLE_NOON=1 moves the simulated plant's clock so that its sun stands at
# noon when the run starts (the daemon keeps the real time): at night in
# Tokyo the powers and the irradiance would otherwise read 0.
# SAMPLE_OUTPUT_CONTROL=0 runs the plant without output control (and without
# tools/pvocd_sim). SAMPLE_ECHONET=0 leaves the ECHONET Lite channel out even
# as root. SAMPLE_TERMINAL=debug shows the Debug lines on the terminal too.
# Ctrl-C stops them all (the daemon in order, as SIGTERM does); so does the
# end of any one of them. The root with its files is kept for a look
# afterwards.
set -eu

build_dir=${1:-./build}
daemon=$build_dir/orvfd
simulator=$build_dir/tools/orvfcd_sim
cloud=$build_dir/tools/test_cloud
board_sim=$build_dir/tools/orvf_board_sim
pvocd_sim=$build_dir/tools/pvocd_sim
for program in "$daemon" "$simulator" "$cloud" "$board_sim"; do
    if [ ! -x "$program" ]; then
        echo "run_sample.sh: no program at $program; build it first (see README.md)" >&2
        exit 1
    fi
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)

output_control=${SAMPLE_OUTPUT_CONTROL:-1}
output_control_note="off (SAMPLE_OUTPUT_CONTROL=0)"
if [ "$output_control" = 1 ] && [ ! -x "$pvocd_sim" ]; then
    output_control=0
    output_control_note="off: no program at $pvocd_sim (it is built when SQLite's development files are installed)"
fi
if [ "$output_control" = 1 ] && ! command -v sqlite3 >/dev/null 2>&1; then
    output_control=0
    output_control_note="off: making the schedule file needs the sqlite3 program"
fi
# The levels of Logger.log's lines that the terminal shows.
case ${SAMPLE_TERMINAL:-info} in
verbose) terminal_levels=VDIWEF ;;
debug) terminal_levels=DIWEF ;;
*) terminal_levels=IWEF ;;
esac

# Longest wait for a peer to be ready, and for a process to end once asked;
# a loaded machine gets its time, a broken start does not hang the script.
start_deadline=30
stop_deadline=60

root=$(mktemp -d /tmp/orvfsample.XXXXXX)
settings=$root/usr/local/etc/marulahome/SettingsXML
mkdir -p "$settings" "$root/cloud/received" "$root/orvfcd" "$root/board" "$root/var/tmp"
cp "$source_dir/samples/SystemSetting.xml" "$source_dir/samples/LoggerSetting.xml" "$settings/"
# The definition files the plant's devices name.
cp -r "$source_dir/samples/DeviceXML" "$root/usr/local/etc/marulahome/"
cp "$source_dir/samples/orvfcd_sim_plant.json" "$root/orvfcd/plant.json"
# What the board's start script leaves for a logger that booted normally
# (LoggerBootStatusFilePath, which the daemon reads and removes at start):
# two lines, the first not "update". Without it the daemon takes its start
# for an abnormal restart and raises an alarm.
printf 'boot\nsample\n' >"$root/var/tmp/logger_reboot"
sun="the day in Tokyo time (sunrise 05:00, sunset 19:00; 0 at night)"
if [ "${SAMPLE_NOON:-0}" = 1 ]; then
    minutes=$(date -u +%H:%M | awk -F: '{ print $1 * 60 + $2 }')
    offset=$(((720 - minutes + 1440) % 1440))
    [ "$offset" -le 720 ] || offset=$((offset - 1440))
    sed -i -e "s|\"utcOffsetMinutes\": *-*[0-9]*|\"utcOffsetMinutes\": $offset|" "$root/orvfcd/plant.json"
    sun="a simulated day that is at noon now (SAMPLE_NOON=1)"
fi
# Shorter waits than on a logger in the field, so that a first look sees the
# devices polled every ten seconds and the summary rows in the database and
# at the cloud within a few minutes.
sed -i \
    -e 's|<SummaryDBWriteInterval>[^<]*<|<SummaryDBWriteInterval>1<|' \
    -e 's|<AfterSummaryCloudSendInterval>[^<]*<|<AfterSummaryCloudSendInterval>10<|' \
    -e 's|<SummaryCloudSendSummaryCount>[^<]*<|<SummaryCloudSendSummaryCount>1<|' \
    "$settings/LoggerSetting.xml"
# The daemon's board is the board simulator, on a socket under the root.
board_setting=/mnt/system/orvboard/orvf_board.sock
sed -i -e "s|<BoardSocketPath>[^<]*<|<BoardSocketPath>$board_setting<|" "$settings/LoggerSetting.xml"
sed -i -e 's|<receptionInterval>[^<]*<|<receptionInterval>10<|' "$settings/SystemSetting.xml"
# Output control: a plant id turns it on. The simulated output-control
# daemon answers the target powers from a schedule that starts now and
# steps every two minutes through 60, 30, 60 and 100 % of the certified
# capacity (the PCSs' rated outputs together), for a day; each PCS is set
# to that rate. Its socket is the daemon's OutputControlSocketPath.
pvocd_socket=$root/mnt/system/pvoctrl/orvalen.octrl
schedule_db=$root/pvocd/schedule.db
if [ "$output_control" = 1 ]; then
    mkdir -p "$root/pvocd" "$(dirname "$pvocd_socket")"
    sed -i -e 's|<outputControlPlantId>[^<]*<|<outputControlPlantId>OC-SAMPLE-0001<|' "$settings/SystemSetting.xml"
    awk -v start="$(date +%s)" 'BEGIN {
        print "CREATE TABLE output_control_schedule (time INTEGER PRIMARY KEY, controlRate INTEGER);"
        print "BEGIN;"
        split("60 30 60 100", rates, " ")
        for (i = 0; i < 720; i++) {
            printf "INSERT INTO output_control_schedule VALUES (%d, %d);\n", start + 120 * i, rates[i % 4 + 1]
        }
        print "COMMIT;"
    }' | sqlite3 "$schedule_db"
    output_control_note="on: tools/pvocd_sim answers the target powers from $schedule_db
                 (60, 30, 60, 100 % of the certified capacity, two minutes each, from the start)"
fi
# ComSocketPath of the sample daemon settings, under the root as the daemon
# resolves it.
com_socket=$root/mnt/system/orvcom/orvalen.com
mkdir -p "$(dirname "$com_socket")"
control_socket=$root/orvfcd/control.sock
exchange_log=$root/orvfcd/exchanges.jsonl
board_socket=$root$board_setting
mkdir -p "$(dirname "$board_socket")"
board_control_socket=$root/board/control.sock
daemon_out=$root/orvfd.out
banner=$root/sample.txt

daemon_pid=
simulator_pid=
cloud_pid=
board_pid=
pvocd_pid=
terminal_pid=
echonet_prefix=
stopping=0
daemon_status=

# A child that has ended stays a zombie until it is waited for; it is not
# running any more.
running() {
    [ -n "$1" ] || return 1
    state=$(sed -e 's/^.*) //' -e 's/ .*//' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# Asks the process to end and waits for it up to the deadline, then kills
# it; the exit status goes to $ended_status.
stop_process() {
    pid=$1
    name=$2
    ended_status=0
    [ -n "$pid" ] || return 0
    if running "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        waited=0
        while running "$pid" && [ "$waited" -lt $((stop_deadline * 10)) ]; do
            sleep 0.1 || true
            waited=$((waited + 1))
        done
        if running "$pid"; then
            echo "run_sample.sh: $name did not end within ${stop_deadline}s; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null && ended_status=0 || ended_status=$?
}

# Gives a process that ends on its own a few seconds, then ends it.
await_process() {
    [ -n "$1" ] || return 0
    waited=0
    while running "$1" && [ "$waited" -lt 50 ]; do
        sleep 0.1 || true
        waited=$((waited + 1))
    done
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup() {
    trap '' INT TERM HUP
    if [ -n "$daemon_pid" ]; then
        stop_process "$daemon_pid" orvfd
        daemon_status=$ended_status
        daemon_pid=
    fi
    # The terminal's view ends with the daemon, after its last lines.
    await_process "$terminal_pid"
    terminal_pid=
    stop_process "$pvocd_pid" pvocd_sim
    pvocd_pid=
    stop_process "$simulator_pid" orvfcd_sim
    simulator_pid=
    stop_process "$board_pid" orvf_board_sim
    board_pid=
    stop_process "$cloud_pid" test_cloud
    cloud_pid=
    if [ -n "$echonet_prefix" ]; then
        "$source_dir/tools/echonet_netns.sh" down "$echonet_prefix" || true
        echonet_prefix=
    fi
}
trap 'cleanup' EXIT
trap 'stopping=1' INT TERM HUP

# ECHONET Lite: the devices in namespaces of their own, the daemon (and the
# cloud it reaches on its loopback) in the namespace joined to them.
in_netns=
echonet_note="left out (needs root, ip netns and npm ci --prefix tools/echonet_peer)"
if [ "${SAMPLE_ECHONET:-1}" = 0 ]; then
    echonet_note="left out (SAMPLE_ECHONET=0)"
elif [ "$(id -u)" = 0 ] && [ -d "$source_dir/tools/echonet_peer/node_modules/echonet-lite" ] &&
    command -v ip >/dev/null 2>&1 && ip netns list >/dev/null 2>&1; then
    echonet_prefix=s$(($$ % 100000))
    if netns_out=$("$source_dir/tools/echonet_netns.sh" up "$echonet_prefix" 2>&1); then
        host_ns=$(echo "$netns_out" | awk '$1 == "host" { print $2 }')
        in_netns="ip netns exec $host_ns"
        echonet_note=$(echo "$netns_out" | awk '$1 == "device" { printf "%s%s %s at %s (namespace %s)", sep, $2, $5, $4, $3; sep = ", " }')
        echonet_note="$echonet_note; orvfd and the cloud run in namespace $host_ns"
    else
        echo "run_sample.sh: no ECHONET Lite namespaces: $netns_out" >&2
        "$source_dir/tools/echonet_netns.sh" down "$echonet_prefix" >/dev/null 2>&1 || true
        echonet_prefix=
        echonet_note="left out (the namespaces could not be made)"
    fi
fi
if [ -z "$in_netns" ]; then
    # Without its devices the channel would only search the machine's own network.
    sed -i -e '/<channel no="4">/,/<\/channel>/d' "$settings/SystemSetting.xml"
    echo "run_sample.sh: the ECHONET Lite device is $echonet_note"
fi

# Waits until the check succeeds; fails when the process ends or the
# deadline passes first.
wait_ready() {
    pid=$1
    name=$2
    shift 2
    waited=0
    until "$@"; do
        if ! running "$pid"; then
            echo "run_sample.sh: $name ended during its start; see its output in $root" >&2
            return 1
        fi
        if [ "$waited" -ge $((start_deadline * 10)) ] || [ "$stopping" = 1 ]; then
            echo "run_sample.sh: $name not ready within ${start_deadline}s; see its output in $root" >&2
            return 1
        fi
        sleep 0.1 || true
        waited=$((waited + 1))
    done
}

has_port() { [ -s "$root/cloud/port" ]; }
has_sockets() { [ -S "$com_socket" ] && [ -S "$control_socket" ]; }
has_board_sockets() { [ -S "$board_socket" ] && [ -S "$board_control_socket" ]; }
has_pvocd_socket() { [ -S "$pvocd_socket" ]; }

$in_netns "$cloud" --port 0 --port-file "$root/cloud/port" --record "$root/cloud/received" \
    >"$root/cloud/test_cloud.log" 2>&1 &
cloud_pid=$!
wait_ready "$cloud_pid" test_cloud has_port
cloud_port=$(tr -d '\n' <"$root/cloud/port")
# The plant's serverUrl names the cloud on the loopback address; its port is
# the one the test cloud got.
sed -i -e "s|<serverUrl>http://127.0.0.1:[0-9]*/|<serverUrl>http://127.0.0.1:$cloud_port/|" \
    "$settings/SystemSetting.xml"

"$simulator" --socket "$com_socket" --plant "$root/orvfcd/plant.json" --control "$control_socket" \
    --log "$exchange_log" >"$root/orvfcd/orvfcd_sim.log" 2>&1 &
simulator_pid=$!
wait_ready "$simulator_pid" orvfcd_sim has_sockets

# One command line to the simulator's control socket, one reply line back.
cat >"$root/orvfcd/control" <<EOF
#!/bin/sh
# Usage: $root/orvfcd/control COMMAND...   ('help' lists the commands)
exec python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall((" ".join(sys.argv[2:]) + "\n").encode())
print(s.makefile().readline().rstrip("\n"))' "$control_socket" "\$@"
EOF
chmod +x "$root/orvfcd/control"

"$board_sim" --socket "$board_control_socket" --board-socket "$board_socket" \
    >"$root/board/orvf_board_sim.log" 2>&1 &
board_pid=$!
wait_ready "$board_pid" orvf_board_sim has_board_sockets

# One command line to the board's control socket; the answer (one line, or
# the lines up to END) back.
cat >"$root/board/control" <<EOF
#!/bin/sh
# Usage: $root/board/control COMMAND...   ('help' lists the commands)
exec python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall((" ".join(sys.argv[2:]) + "\\n").encode())
for line in s.makefile():
    line = line.rstrip("\\n")
    if line == "END":
        break
    print(line)
    if line == "OK" or line.startswith("ERR"):
        break' "$board_control_socket" "\$@"
EOF
chmod +x "$root/board/control"

# The output-control daemon before orvfd, which asks it for the target
# powers as soon as its logging starts.
pvocd_line=
if [ "$output_control" = 1 ]; then
    "$pvocd_sim" --socket "$pvocd_socket" --schedule-db "$schedule_db" >"$root/pvocd/pvocd_sim.log" 2>&1 &
    pvocd_pid=$!
    wait_ready "$pvocd_pid" pvocd_sim has_pvocd_socket
    pvocd_line="pvocd_sim:       pid $pvocd_pid, serving $pvocd_socket"
fi

# Started in the background, the daemon ignores the terminal's SIGINT; this
# shell turns Ctrl-C into the SIGTERM the daemon stops on. The daemon echoes
# every log line on its standard output, once for each log file the line
# goes to: all of that is kept in orvfd.out.
ORVF_ROOT=$root $in_netns "$daemon" >"$daemon_out" &
daemon_pid=$!

data=$root/media/sdcard/marulahome
cat >"$banner" <<EOF
Sample root:     $root
Plant:           channel 1 (Modbus RTU, 9600 8N1): PCS-1 KW-PCS10 at 1, meter MET-1 HM-300 at 2,
                 sensor SNS-1 LS-30M at 3; channel 2 (LAN, Modbus TCP): PCS-2 KW-PCS50T at
                 192.168.10.51 unit 1. Polled every 10 s, summary period 1 minute. Powers and
                 irradiance follow $sun.
ECHONET Lite:    channel 4: $echonet_note
Output control:  $output_control_note
orvfd pid:       $daemon_pid
Log files:       $data/Log/
                 (Logger.log: every line, Debug included; InfoLogger.log: Info and above;
                 OutputScheduleLog/: the output control's decisions; in $root/tmp/marulahome/Log/
                 when the card folder cannot be written); all the daemon printed: $daemon_out
Databases:       $data/Database/ (Summary/ holds the summary rows)
Watchdog:        $root/mnt/system/check/orvl
Cloud:           http://127.0.0.1:$cloud_port/ (pid $cloud_pid); requests listed in
                 $root/cloud/test_cloud.log, bodies in $root/cloud/received/
orvfcd_sim:      pid $simulator_pid, serving $com_socket
  exchanges:     $exchange_log (one JSON line per exchange)
  rates:         grep '"writes"' $exchange_log
                 (PCS-1: register 0x0300 in tenths of a percent; PCS-2: 0x1201 in percent)
  control:       $control_socket
  e.g.           $root/orvfcd/control status 1 2 4   (the meter times out; 'clear' ends it,
                 'help' lists the faults)
orvf_board_sim:  pid $board_pid, board socket $board_socket
  control:       $board_control_socket
  e.g.           $root/board/control contact 2 on    (contact 2, the OVGR relay; 'off' ends it)
                 $root/board/control analog 2400     (the analog input, in counts)
                 $root/board/control dump            (stored stop frames, triggers, contacts)
${pvocd_line:+$pvocd_line
}Power signals:   kill -PWR $daemon_pid (failure), kill -USR2 $daemon_pid (return). Ctrl-C stops all.
This text:       $banner, shown again when the run ends.
EOF
cat "$banner"
echo "The daemon's lines at levels $terminal_levels (README.md says which ones a healthy sample prints):"

# The terminal's view of the daemon: Logger.log's lines at the chosen
# levels, without the file name in front. It ends with the daemon.
tail -n +1 -F --pid="$daemon_pid" "$daemon_out" 2>/dev/null |
    sed -u -n -e "s/^Logger\.log \(\[[^]]*\] \[[$terminal_levels]\] \)/\1/p" &
terminal_pid=$!

# Ctrl-C reaches the whole foreground group: the sleep below may end early,
# the programs (started in the background) do not see it.
ended=
while [ "$stopping" = 0 ]; do
    if ! running "$daemon_pid"; then ended=orvfd; break; fi
    if ! running "$simulator_pid"; then ended=orvfcd_sim; break; fi
    if ! running "$cloud_pid"; then ended=test_cloud; break; fi
    if ! running "$board_pid"; then ended=orvf_board_sim; break; fi
    if [ -n "$pvocd_pid" ] && ! running "$pvocd_pid"; then ended=pvocd_sim; break; fi
    sleep 0.2 || true
done
[ -z "$ended" ] || echo "run_sample.sh: $ended ended; stopping the others"
cleanup
trap - EXIT
echo
cat "$banner"
echo "orvfd ended with status $daemon_status; files kept in $root"
exit "$daemon_status"
