#!/usr/bin/env bash
# Installs what is missing and writes the Debian package dist/cindravox_VERSION_ARCH.deb:
# a Release build of the three programs with Debian's hardening flags, stripped, with
# the desktop entry, icons, metainfo, man pages and docs, through CPack.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Debian's hardening flags (fortify, stack protector, relro and now, PIE). CMake reads
# no CPPFLAGS, so the preprocessor's are passed with the compilers'.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"

[ -f build/package/CMakeCache.txt ] || cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack >/dev/null)

ls dist/cindravox_*.deb
