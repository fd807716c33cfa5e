#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in three builds:
# Release (g++, with the end-to-end tests on a virtual display), AddressSanitizer with
# UndefinedBehaviorSanitizer (clang++), and ThreadSanitizer (clang++); then builds the
# Debian package and checks it, unpacked, without installing it.
# Exits non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh || exit 1

failed=()

for preset in release asan tsan; do
    echo "=== $preset"

    if [ ! -f "build/$preset/CMakeCache.txt" ]; then
        cmake --preset "$preset" >/dev/null || { failed+=("$preset (configure)"); continue; }
    fi

    cmake --build --preset "$preset" || { failed+=("$preset (build)"); continue; }
    ctest --preset "$preset" || failed+=("$preset (tests)")
done

echo "=== package"
if ./package.sh; then
    CINDRAVOX_SHOTS="$PWD/build/package/screenshots" tests/package/check.sh dist/cindravox_*.deb || failed+=("package (checks)")
else
    failed+=("package (build)")
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

echo "All builds and tests passed."
