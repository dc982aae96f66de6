#!/bin/sh
# usage: install_test.sh CMAKE LIB_BUILD_DIR CC PROG.c [EXTRA_CFLAGS]
set -eu
cmake=$1 libbuild=$2 cc=$3 prog=$4 extra=${5:-}

command -v pkg-config >/dev/null 2>&1 || { echo "pkg-config not found"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

"$cmake" --install "$libbuild" --prefix "$tmp/prefix" >/dev/null

pc=$(find "$tmp/prefix" -name kro.pc)
[ -n "$pc" ] || { echo "kro.pc not installed"; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir=$(pkg-config --variable=libdir kro)
includedir=$(pkg-config --variable=includedir kro)
for f in "$libdir/libkro.a" "$includedir/kro.h" "$includedir/kro/types.h" \
         "$includedir/kro/errors.h" "$includedir/kro/lookup.h" "$includedir/kro/trace.h"; do
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
done

# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $extra -o "$tmp/prog" "$prog" \
  $(pkg-config --static --cflags --libs kro)
"$tmp/prog"
