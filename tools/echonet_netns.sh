#!/bin/bash
# Private network namespaces for trying the ECHONET Lite side without any
# traffic leaving the machine: a bridge namespace joins, by veth pairs, one
# namespace for the daemon's host layer and one per device, where echonet-lite
# (tools/echonet_peer) plays a storage battery and a solar inverter. Multicast
# is routed to the veth of each namespace; nothing is added to the root
# namespace but the veth ends while they are moved.
#
#   echonet_netns.sh up PREFIX [SIM]  prints "host NS ADDRESS" and one "device KIND NS ADDRESS SERIAL" per device;
#                                     with SIM (the echonet_sim program) a simulated node joins too, its
#                                     faults switched by lines written to /run/PREFIXsim.in
#   echonet_netns.sh down PREFIX   stops the devices and removes the namespaces
# PREFIX: a short name (letters and digits, at most 6) so that runs do not meet.
set -u
here=$(cd "$(dirname "$0")" && pwd)
action=${1:-}
prefix=${2:-}
sim=${3:-}
if [[ ! "$action" =~ ^(up|down)$ || ! "$prefix" =~ ^[a-z0-9]{1,6}$ ]]; then
    echo "usage: $0 up|down PREFIX" >&2
    exit 2
fi
br=${prefix}br
nodes=(host bat pv)
kinds=(host battery solar)
serials=(- "BAT${prefix}01" "PV${prefix}01")
if [ -n "$sim" ]; then
    nodes+=(sim)
    kinds+=(sim)
    serials+=(SIM-B001)
fi
# One /24 per prefix: the prefix's checksum picks it, so runs side by side differ.
net=$(( $(printf '%s' "$prefix" | cksum | cut -d' ' -f1) % 200 + 20 ))

down() {
    for n in host bat pv sim; do
        if [ -f "/run/${prefix}${n}.pid" ]; then
            kill "$(cat "/run/${prefix}${n}.pid")" 2>/dev/null
            rm -f "/run/${prefix}${n}.pid" "/run/${prefix}${n}.log" "/run/${prefix}${n}.in"
        fi
        ip netns del "${prefix}${n}" 2>/dev/null
    done
    ip netns del "$br" 2>/dev/null
    return 0
}

if [ "$action" = down ]; then
    down
    exit 0
fi

down
set -e
ip netns add "$br"
ip -n "$br" link add br0 type bridge
ip -n "$br" link set br0 up
ip -n "$br" link set lo up
for i in "${!nodes[@]}"; do
    n=${nodes[$i]}
    ns=${prefix}${n}
    addr=10.${net}.0.$((i + 1))
    ip netns add "$ns"
    # Both ends are made inside the namespaces: nothing appears in the root one.
    ip -n "$ns" link add eth0 type veth peer name "p$i" netns "$br"
    ip -n "$br" link set "p$i" master br0
    ip -n "$br" link set "p$i" up
    ip -n "$ns" addr add "$addr/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up
    ip -n "$ns" route add 224.0.0.0/4 dev eth0
    if [ "$n" = host ]; then
        echo "host $ns $addr"
    elif [ "$n" = sim ]; then
        # Opened for reading and writing, so that the simulator never sees the end of its input.
        rm -f "/run/${ns}.in"
        mkfifo "/run/${ns}.in"
        ip netns exec "$ns" "$sim" "$addr" "$here/echonet_sim/plant.objects" <> "/run/${ns}.in" \
            > "/run/${ns}.log" 2>&1 &
        echo $! > "/run/${ns}.pid"
        echo "device sim $ns $addr ${serials[$i]}"
    else
        ip netns exec "$ns" node "$here/echonet_peer/el_device.js" "${kinds[$i]}" "$addr" "${serials[$i]}" \
            > "/run/${ns}.log" 2>&1 &
        echo $! > "/run/${ns}.pid"
        echo "device ${kinds[$i]} $ns $addr ${serials[$i]}"
    fi
done
# Wait (at most 10 s) until every device says it is ready.
for i in "${!nodes[@]}"; do
    [ "${nodes[$i]}" = host ] && continue
    for _ in $(seq 100); do
        grep -q ": ready" "/run/${prefix}${nodes[$i]}.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q ": ready" "/run/${prefix}${nodes[$i]}.log" || { echo "device ${nodes[$i]} did not start" >&2; cat "/run/${prefix}${nodes[$i]}.log" >&2; down; exit 1; }
done
