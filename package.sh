#!/usr/bin/env bash
# Installs what is missing and writes Cindravox's packages into dist/:
#   ./package.sh             the Debian package, cindravox_VERSION_ARCH.deb: the three
#                            programs of the Release build (build/release, which has
#                            Debian's hardening flags and which ./test.sh tests),
#                            stripped, with the desktop entry, icons, metainfo, man pages,
#                            docs and the crew view's service, through CPack;
#   ./package.sh --arch arm64  the same for arm64 (a Raspberry Pi with a 64-bit OS), from
#                            the arm64 build, its dependencies computed for arm64;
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

# The package's architecture: this machine's, or arm64 (--arch arm64), cross-compiled
# for a Raspberry Pi with Debian's aarch64 compiler and arm64 libraries. Either build
# compiles with Debian's hardening flags itself (cmake/DebianFlags.cmake).
arch=$(dpkg --print-architecture)
preset=release

if [ "${1:-}" = "--arch" ]; then
    case "${2:-}" in
        "$arch") ;;
        arm64) arch=arm64; preset=arm64 ;;
        *) echo "package.sh: no build for architecture '${2:-}' (amd64 or arm64)" >&2; exit 2 ;;
    esac
fi

[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
grep -q '^CINDRAVOX_DEBIAN_FLAGS:BOOL=ON' "build/$preset/CMakeCache.txt" \
    || { echo "package.sh: build/$preset was configured without Debian's hardening flags; remove it and run again" >&2; exit 1; }

# What the package installs; after ./test.sh, all of it is built already.
cmake --build --preset "$preset" --target Cindravox cindravox-decode cindravox-stdin cindravox-compressed-docs
# dpkg-shlibdeps, run by CPack, computes the dependencies for DEB_HOST_ARCH.
(cd "build/$preset" && DEB_HOST_ARCH="$arch" cpack >/dev/null)

ls "dist/cindravox_${version}_$arch.deb"
