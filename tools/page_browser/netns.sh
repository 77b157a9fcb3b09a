#!/bin/bash
# A private network namespace with two addresses of one plant network, for
# the browser test of pages of another host: the logger listens on the first,
# a foreign page is served from the second, Chromium runs inside. Nothing
# leaves the namespace; nothing is added to the root namespace.
#
#   netns.sh up PREFIX     prints "ns NAME LOGGER_ADDRESS FOREIGN_ADDRESS"
#   netns.sh down PREFIX   removes the namespace
# PREFIX: a short name (letters and digits, at most 8) so that runs do not meet.
set -u
action=${1:-}
prefix=${2:-}
if [[ ! "$action" =~ ^(up|down)$ || ! "$prefix" =~ ^[a-z0-9]{1,8}$ ]]; then
    echo "usage: $0 up|down PREFIX" >&2
    exit 2
fi
ns=${prefix}pg
# One /24 per prefix: the prefix's checksum picks it, so runs side by side differ.
net=$(( $(printf '%s' "$prefix" | cksum | cut -d' ' -f1) % 200 + 20 ))

ip netns del "$ns" 2>/dev/null
if [ "$action" = down ]; then
    exit 0
fi
set -e
ip netns add "$ns"
# Both hosts' addresses on the namespace's loopback device: the kernel needs
# no module for it, and the addresses are a private network's all the same.
ip -n "$ns" addr add "10.${net}.1.1/24" dev lo
ip -n "$ns" addr add "10.${net}.1.2/24" dev lo
ip -n "$ns" link set lo up
echo "ns $ns 10.${net}.1.1 10.${net}.1.2"
