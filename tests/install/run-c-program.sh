#!/bin/sh
# Builds one C program against an installed prefix with pkg-config and runs it
# with the installed libraries. Usage:
#   run-c-program.sh PREFIX LIBDIR SOURCE.c OUTPUT VECTORS_DIR [EXTRA_CFLAGS]
# CC names the compiler (default cc).
set -eu
prefix=$1 libdir=$2 source=$3 output=$4 vectors=$5 extra=${6:-}

# The .pc files name the prefix they were configured for; point them at the
# one we installed into.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --define-variable=prefix="$prefix" --cflags --libs kvkrb5 kvcrypto journal32)

# shellcheck disable=SC2086 # the flags are word lists
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror -o "$output" "$source" $flags $extra

# Named objects and configuration stay in a scratch desktop of this run.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" "$scratch/machine" "$scratch/user"
chmod 700 "$scratch/run"
export XDG_RUNTIME_DIR="$scratch/run" KAVTEC_MACHINE_DIR="$scratch/machine" KAVTEC_USER_DIR="$scratch/user"
LD_LIBRARY_PATH="$prefix/$libdir" "$output" "$vectors"
