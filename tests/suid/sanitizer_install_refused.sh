#!/bin/sh
# usage: sanitizer_install_refused.sh CMAKE SOURCE_DIR SCRATCH_DIR
# Configuring a sanitizer build that would install kro_suid set-user-id
# root fails, and the message names the options that cannot go together.
set -u
cmake=$1 source=$2 scratch=$3
failures=0
for sanitizer in KRO_SANITIZE KRO_SANITIZE_THREAD; do
  rm -rf "$scratch"
  if "$cmake" -S "$source" -B "$scratch" -DKRO_INSTALL_SUID=ON "-D$sanitizer=ON" \
       -DKRO_BUILD_TESTS=OFF -DKRO_BUILD_BENCH=OFF -DKRO_BUILD_MODULES=OFF >"$scratch.log" 2>&1; then
    echo "FAIL: KRO_INSTALL_SUID with $sanitizer configured"
    failures=$((failures + 1))
  elif ! tr -s ' \n' '  ' <"$scratch.log" |
       grep -q "KRO_INSTALL_SUID cannot be combined with KRO_SANITIZE or KRO_SANITIZE_THREAD"; then
    echo "FAIL: KRO_INSTALL_SUID with $sanitizer: no refusal naming the options"
    cat "$scratch.log"
    failures=$((failures + 1))
  fi
done
rm -rf "$scratch" "$scratch.log"
[ "$failures" = 0 ]
