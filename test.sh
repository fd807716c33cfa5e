#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in three builds:
# Release (g++, with the end-to-end tests on a virtual display), AddressSanitizer with
# UndefinedBehaviorSanitizer (clang++), and ThreadSanitizer (clang++).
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

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

echo "All builds and tests passed."
