#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in three builds:
# Release (g++, with the end-to-end tests on a virtual display), AddressSanitizer with
# UndefinedBehaviorSanitizer (clang++), and ThreadSanitizer (clang++); after the Release
# build, the real-MIDI checks of its programs in a virtual machine with the kernel's ALSA
# sequencer (tests/alsa/guest.sh); a fourth build for Windows (MinGW-w64), whose tests
# run under Wine, and whose programs then run under Wine in the same kind of virtual
# machine; a fifth build for arm64 (a Raspberry Pi), cross-compiled, whose tests run under
# qemu-user; then builds the Debian packages for amd64 and arm64 and checks them,
# unpacked, without installing them. Exits non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh || exit 1

# Every build compiles through ccache. Paths under this folder are hashed relative to
# it, so that a second run, in this clone or another one, reuses what the first compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

failed=()
version=$(sed -n 's/^project (Cindravox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

for preset in release asan tsan; do
    echo "=== $preset"

    if [ ! -f "build/$preset/CMakeCache.txt" ]; then
        cmake --preset "$preset" >/dev/null || { failed+=("$preset (configure)"); continue; }
    fi

    cmake --build --preset "$preset" || { failed+=("$preset (build)"); continue; }
    ctest --preset "$preset" || failed+=("$preset (tests)")

    if [ "$preset" = release ]; then
        echo "=== real MIDI, in a virtual machine"
        tests/alsa/guest.sh build/release || failed+=("real MIDI (guest)")
    fi
done

echo "=== windows"
if scripts/build-windows-deps.sh build/windows-deps \
     && { [ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null; } \
     && cmake --build --preset windows; then
    (
        source scripts/virtual-display.sh
        source scripts/wine-session.sh
        trap 'stop_wine_session; stop_virtual_display' EXIT
        start_virtual_display && start_wine_session && ctest --preset windows
    ) || failed+=("windows (tests)")

    echo "=== real MIDI under Wine, in a virtual machine"
    tests/alsa/guest.sh build/windows || failed+=("real MIDI under Wine (guest)")
else
    failed+=("windows (build)")
fi

echo "=== arm64 (Raspberry Pi), under qemu-user"
if { [ -f build/arm64/CMakeCache.txt ] || cmake --preset arm64 >/dev/null; } && cmake --build --preset arm64; then
    ctest --preset arm64 || failed+=("arm64 (tests)")
else
    failed+=("arm64 (build)")
fi

echo "=== package"
if ./package.sh; then
    CINDRAVOX_SHOTS="$PWD/build/package/screenshots" tests/package/check.sh "dist/cindravox_${version}_amd64.deb" || failed+=("package (checks)")
else
    failed+=("package (build)")
fi

echo "=== arm64 package"
if ./package.sh --arch arm64; then
    tests/package/check-arm64.sh "dist/cindravox_${version}_arm64.deb" || failed+=("arm64 package (checks)")
else
    failed+=("arm64 package (build)")
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

echo "All builds and tests passed."
