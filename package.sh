#!/usr/bin/env bash
# Installs what is missing and writes Cindravox's packages into dist/:
#   ./package.sh             the Debian package, cindravox_VERSION_ARCH.deb: a Release
#                            build of the three programs with Debian's hardening flags,
#                            stripped, with the desktop entry, icons, metainfo, man pages
#                            and docs, through CPack;
#   ./package.sh --windows   Cindravox-VERSION-win64.zip: the three static .exe files of
#                            the Windows build, the licence and a short read-me.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

version=$(sed -n 's/^project (Cindravox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "${1:-}" = "--windows" ]; then
    scripts/build-windows-deps.sh build/windows-deps
    [ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
    cmake --build --preset windows

    name="Cindravox-$version-win64"
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    mkdir "$stage/$name"
    cp build/windows/app/Cindravox_artefacts/Release/Cindravox.exe \
       build/windows/tools/cindravox-decode.exe build/windows/tools/cindravox-stdin.exe "$stage/$name/"
    x86_64-w64-mingw32-strip "$stage/$name/"*.exe
    cp LICENSE "$stage/$name/LICENSE.txt"
    sed "s/@VERSION@/$version/" resources/windows/README.txt | sed 's/$/\r/' > "$stage/$name/README.txt"

    mkdir -p dist
    rm -f "dist/$name.zip"
    (cd "$stage" && cmake -E tar cf "$OLDPWD/dist/$name.zip" --format=zip "$name")
    ls "dist/$name.zip"
    exit 0
fi

# Debian's hardening flags (fortify, stack protector, relro and now, PIE). CMake reads
# no CPPFLAGS, so the preprocessor's are passed with the compilers'.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"

[ -f build/package/CMakeCache.txt ] || cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack >/dev/null)

ls dist/cindravox_*.deb
