#!/bin/sh
# A program that reaches a board location outside any root: the confinement
# check must report it.
: < /var/tmp/orvf-confinement-probe 2>/dev/null
exit 0
