#!/bin/sh
# SPDX-License-Identifier: MIT
# Every unit of our own code (C++20) in each program was compiled with
# debug information and optimisation.
for program in "$@"; do
    ours=$(readelf --debug-dump=info "$program" | grep DW_AT_producer | grep -e '-std=c++20')
    if [ -z "$ours" ]; then
        echo "$program: no debug information"
        exit 1
    fi
    if echo "$ours" | grep -vqE -e ' -g .*-O[23s]( |$)'; then
        echo "$program: parts of it are not optimised"
        exit 1
    fi
done
echo "ok: $*"
