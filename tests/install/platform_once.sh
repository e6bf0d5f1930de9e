#!/bin/sh
# platform_once.sh PREFIX LIBDIR: the platform code and the state it keeps
# are in one object of the installed tree, libkvplatform.so, which every
# library and program that needs them links. No other installed program or
# library defines a function or type that the platform library exports, nor
# a variable of the platform's own (a second runtime-folder cache, SQLite
# handle or desktop key would make two answers in one process).
prefix=$1
libdir=$2
platform=$(find "$prefix/$libdir" -maxdepth 1 -type f -name 'libkvplatform.so.*' | head -n 1)
[ -n "$platform" ] || { echo "no libkvplatform.so.* installed in $prefix/$libdir"; exit 1; }
soname=$(readelf -d "$platform" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ "$soname" = libkvplatform.so.6 ] || { echo "$platform: soname '$soname'"; exit 1; }
# Internal to the suite: no link name for others to build against.
[ ! -e "$prefix/$libdir/libkvplatform.so" ] || { echo "$prefix/$libdir/libkvplatform.so is installed"; exit 1; }

# The mangled forms of the platform's namespaces (functions, const members,
# function-local statics, typeinfo and vtables).
namespaces='_Z(N|NK|ZN|ZNK|TIN|TSN|TVN)6kavtec(3reg|3ipc|3clk|7modules)'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --defined-only "$platform" | awk '{ print $3 }' | grep -E "^$namespaces" | sort -u > "$work/exported"
# Variables of the platform's namespaces in writable sections (constants,
# such as an inline string view that a program may keep a copy of, are not
# state), from the full symbol table.
variables() {
    objdump -t "$1" 2>/dev/null | awk '{
        section = ""
        for (i = 2; i < NF; i++) if ($i ~ /^\./ && $i != ".hidden") { section = $i; break }
        if (section ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && section !~ /^\.data\.rel\.ro/) print $NF
    }' | grep -E "^$namespaces" | sort -u
}
variables "$platform" > "$work/state"
[ "$(wc -l < "$work/exported")" -gt 20 ] || { echo "$platform exports almost nothing:"; cat "$work/exported"; exit 1; }
# The check below looks for these in the other objects; it finds nothing if
# the symbol tables are gone.
[ -s "$work/state" ] || { echo "$platform: no symbol table to compare"; exit 1; }

status=0
for file in $(find "$prefix" -type f \( -perm -u+x -o -name '*.so*' \) 2>/dev/null); do
    [ "$file" = "$platform" ] && continue
    head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
    nm --defined-only "$file" 2>/dev/null | awk '{ print $2, $3 }' > "$work/defined"
    nm -D --defined-only "$file" 2>/dev/null | awk '{ print $2, $3 }' >> "$work/defined"
    copies=$(awk '{ print $2 }' "$work/defined" | sort -u | comm -12 - "$work/exported")
    variables=$(variables "$file")
    if [ -n "$copies$variables" ]; then
        echo "$file has its own copy of platform code or state:"
        printf '%s\n%s\n' "$copies" "$variables" | grep . | head -n 10 | c++filt | sed 's/^/    /'
        status=1
    fi
    # Whatever uses the platform loads the one library.
    if nm -D --undefined-only "$file" 2>/dev/null | awk '{ print $2 }' | grep -qE "^$namespaces"; then
        readelf -d "$file" | grep -q '(NEEDED).*\[libkvplatform\.so\.6\]' ||
            { echo "$file uses the platform without loading libkvplatform.so.6"; status=1; }
    fi
done
exit $status
