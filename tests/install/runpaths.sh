#!/bin/sh
# runpaths.sh BUILD_DIR [PREFIX [RUNTIME]]: every program and library of
# the build tree (and of the installed prefix) has a runpath without empty
# entries (which the loader reads as the current folder) and with nothing
# but absolute or $ORIGIN-relative entries, the installed ones exactly
# $ORIGIN/../lib (or $ORIGIN/../lib:RUNTIME, the sanitizer runtime's folder
# of a sanitized build); and kvk, started in a folder of planted libraries,
# looks for none of them there.
build=$1
prefix=$2
runtime=${3:-}
status=0
for file in $(find "$build" $prefix -type f \( -perm -u+x -o -name '*.so*' \) -not -path '*/CMakeFiles/*' 2>/dev/null); do
    head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [ -n "$paths" ] || continue
    case ":$paths:" in
    *::*) echo "$file: empty entry in runpath [$paths]"; status=1; continue ;;
    esac
    old_ifs=$IFS
    IFS=:
    for entry in $paths; do
        case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *) echo "$file: relative entry '$entry' in runpath [$paths]"; status=1 ;;
        esac
    done
    IFS=$old_ifs
    # Installed, nothing of the build tree stays.
    case $file in
    "$prefix"/*)
        [ "$paths" = '$ORIGIN/../lib' ] || { [ -n "$runtime" ] && [ "$paths" = "\$ORIGIN/../lib:$runtime" ]; } ||
            { echo "$file: installed runpath [$paths]"; status=1; } ;;
    esac
done

# The loader's own account of where it looked, from a folder that holds
# libraries of the names kvk and the libraries need.
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
for name in libsqlite3.so.0 libcrypto.so.3 libkvcrypto.so.6 libkvkrb5.so.6 libstdc++.so.6; do
    : >"$planted/$name"
done
for program in "$build/tools/kvk/kvk" ${prefix:+"$prefix/bin/kvk"}; do
    [ -x "$program" ] || continue
    trace=$(cd "$planted" && KAVTEC_MACHINE_DIR="$planted" KAVTEC_USER_DIR="$planted" LD_DEBUG=libs \
        "$program" klist 2>&1 </dev/null)
    if echo "$trace" | grep -E 'trying file=[^/]|trying file=\./' >/dev/null; then
        echo "$program looks for libraries in the current folder:"
        echo "$trace" | grep 'trying file=' | grep -v 'file=/'
        status=1
    fi
done
exit $status
