#!/bin/sh
# usage: install_test.sh pkg-config|cmake CMAKE LIB_BUILD_DIR VERSION CC PROG.c [EXTRA_CFLAGS [GENERATOR]]
# Installs the library into a temporary prefix and builds the C program
# PROG.c against it as a user of the installed library would: through
# pkg-config, or as a CMake project calling find_package(kro VERSION).
set -eu
how=$1 cmake=$2 libbuild=$3 version=$4 cc=$5 prog=$6 extra=${7:-} generator=${8:-}

if [ "$how" = pkg-config ]; then
  command -v pkg-config >/dev/null 2>&1 || { echo "pkg-config not found"; exit 77; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

"$cmake" --install "$libbuild" --prefix "$tmp/prefix" >/dev/null

case $how in
pkg-config)
  pc=$(find "$tmp/prefix" -name kro.pc)
  [ -n "$pc" ] || { echo "kro.pc not installed"; exit 1; }
  export PKG_CONFIG_PATH="$(dirname "$pc")"
  [ "$(pkg-config --modversion kro)" = "$version" ] || { echo "kro.pc is not version $version"; exit 1; }
  libdir=$(pkg-config --variable=libdir kro)
  includedir=$(pkg-config --variable=includedir kro)
  for f in "$libdir/libkro.a" "$includedir/kro.h" "$includedir/kro/types.h" \
           "$includedir/kro/errors.h" "$includedir/kro/lookup.h" "$includedir/kro/trace.h"; do
    [ -f "$f" ] || { echo "missing $f"; exit 1; }
  done
  # shellcheck disable=SC2046,SC2086
  "$cc" -std=c11 -Wall -Wextra -Werror $extra -o "$tmp/prog" "$prog" \
    $(pkg-config --static --cflags --libs kro)
  exe=$tmp/prog
  ;;
cmake)
  [ -n "$(find "$tmp/prefix" -path '*/lib/cmake/kro/kroConfig.cmake')" ] || {
    echo "kroConfig.cmake not installed under lib/cmake/kro"; exit 1; }
  "$cmake" -S "$(dirname "$0")/cmake_user" -B "$tmp/build" ${generator:+-G "$generator"} \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DKRO_EXPECTED_VERSION="$version" -DKRO_USER_PROGRAM="$prog"
  "$cmake" --build "$tmp/build"
  exe=$tmp/build/prog
  ;;
*)
  echo "unknown way of using the library: $how"; exit 1 ;;
esac
"$exe"
