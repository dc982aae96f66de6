#!/bin/sh
# usage: install_test.sh HOW CMAKE LIB_BUILD_DIR VERSION CC PROG.c [EXTRA_CFLAGS [GENERATOR]]
# Installs the library into a temporary prefix and builds the C program
# PROG.c against it as a user of the installed library would. HOW is
# pkg-config (kro.pc, the shared library), pkg-config-static (kro-static.pc),
# cmake (find_package(kro VERSION) and kro::kro, the shared library) or
# cmake-static (kro::kro_static). The program must depend on libkro.so.1
# exactly when it was linked with the shared library.
set -eu
how=$1 cmake=$2 libbuild=$3 version=$4 cc=$5 prog=$6 extra=${7:-} generator=${8:-}

case $how in *-static) shared=no pc=kro-static target=kro::kro_static ;;
                      *) shared=yes pc=kro target=kro::kro ;;
esac
if [ "${how%-static}" = pkg-config ]; then
  command -v pkg-config >/dev/null 2>&1 || { echo "pkg-config not found"; exit 77; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

"$cmake" --install "$libbuild" --prefix "$tmp/prefix" >/dev/null

case $how in
pkg-config*)
  pcfile=$(find "$tmp/prefix" -name "$pc.pc")
  [ -n "$pcfile" ] || { echo "$pc.pc not installed"; exit 1; }
  export PKG_CONFIG_PATH="$(dirname "$pcfile")"
  [ "$(pkg-config --modversion "$pc")" = "$version" ] || { echo "$pc.pc is not version $version"; exit 1; }
  libdir=$(pkg-config --variable=libdir "$pc")
  includedir=$(pkg-config --variable=includedir "$pc")
  for f in "$libdir/libkro.a" "$libdir/libkro.so" "$libdir/libkro.so.1" "$includedir/kro.h" \
           "$includedir/kro/types.h" "$includedir/kro/errors.h" "$includedir/kro/lookup.h" \
           "$includedir/kro/trace.h"; do
    [ -e "$f" ] || { echo "missing $f"; exit 1; }
  done
  # shellcheck disable=SC2046,SC2086
  "$cc" -std=c11 -Wall -Wextra -Werror $extra -o "$tmp/prog" "$prog" \
    $(pkg-config --cflags --libs "$pc") -Wl,-rpath,"$libdir"
  exe=$tmp/prog
  ;;
cmake*)
  [ -n "$(find "$tmp/prefix" -path '*/lib/cmake/kro/kroConfig.cmake')" ] || {
    echo "kroConfig.cmake not installed under lib/cmake/kro"; exit 1; }
  "$cmake" -S "$(dirname "$0")/cmake_user" -B "$tmp/build" ${generator:+-G "$generator"} \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DKRO_EXPECTED_VERSION="$version" -DKRO_USER_PROGRAM="$prog" -DKRO_TARGET="$target"
  "$cmake" --build "$tmp/build"
  exe=$tmp/build/prog
  ;;
*)
  echo "unknown way of using the library: $how"; exit 1 ;;
esac
needs=$(objdump -p "$exe" | awk '$1 == "NEEDED" && $2 ~ /^libkro\./ { print $2 }')
if [ "$shared" = yes ] && [ "$needs" != libkro.so.1 ]; then
  echo "the program linked with the shared library needs '$needs', not libkro.so.1"; exit 1
elif [ "$shared" = no ] && [ -n "$needs" ]; then
  echo "the program linked with the static library still needs $needs"; exit 1
fi
"$exe"
