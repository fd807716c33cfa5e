#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in five builds:
# Release (g++ with Debian's hardening flags, with the end-to-end tests on a virtual
# display), Windows (MinGW-w64, its tests under Wine), AddressSanitizer with
# UndefinedBehaviorSanitizer (clang++), ThreadSanitizer (clang++), and arm64 for a
# Raspberry Pi (cross-compiled, its tests under qemu-user). The real-MIDI checks of the
# Release and the Windows programs run in one boot of a virtual machine with the
# kernel's ALSA sequencer (tests/alsa/guest.sh), on one core while the other builds the
# sanitizer and arm64 builds. Last, the Debian packages for amd64 and arm64 are made from
# the Release and arm64 builds that were tested, and checked unpacked, without installing
# them. Each build is compiled once. Prints the time of every step at the end; exits
# non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")"

# Every build compiles through ccache. Paths under this folder are hashed relative to
# it, so that a second run, in this clone or another one, reuses what the first compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

failed=()
steps=()
version=$(sed -n 's/^project (Cindravox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# record NAME SECONDS STATUS [NOTE]: a line of the table of steps.
record()
{
    local result=ok
    [ "$3" -eq 0 ] || { result=FAILED; failed+=("$1"); }
    steps+=("$(printf '%-34s %6s  %-6s %s' "$1" "$(awk -v s="$2" 'BEGIN { printf "%.1f", s / 60 }')" "$result" "${4:-}")")
}

# step NAME COMMAND...: runs the command as one timed step; a failure is recorded, and
# returned, and the run goes on.
step()
{
    local name="$1" start=$SECONDS status=0
    shift
    echo "=== $name"
    "$@" || status=$?
    record "$name" $((SECONDS - start)) "$status"
    return "$status"
}

configure_and_build()   # configure_and_build PRESET [NICENESS]
{
    if [ ! -f "build/$1/CMakeCache.txt" ]; then
        cmake --preset "$1" >/dev/null || return 1
    fi

    nice -n "${2:-0}" cmake --build --preset "$1"
}

windows_tests()
{
    (
        source scripts/virtual-display.sh
        source scripts/wine-session.sh
        trap 'stop_wine_session; stop_virtual_display' EXIT
        start_virtual_display && start_wine_session && ctest --preset windows
    )
}

print_steps()
{
    echo
    printf '%-34s %6s  %s\n' step minutes result
    printf '%s\n' "${steps[@]}"
    printf '%-34s %6s\n' "total" "$(awk -v s="$SECONDS" 'BEGIN { printf "%.1f", s / 60 }')"
}

step "install" scripts/install-deps.sh || { print_steps; exit 1; }

built=()
step "release: build" configure_and_build release && built+=(release)
[[ " ${built[*]} " == *" release "* ]] && step "release: tests" ctest --preset release

if step "windows: build" bash -c 'scripts/build-windows-deps.sh build/windows-deps && { [ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null; } && cmake --build --preset windows'; then
    built+=(windows)
    step "windows: tests under Wine" windows_tests
fi

# The real-MIDI guest emulates one CPU on one of the two cores, and the sanitizer and
# arm64 builds take the other meanwhile: niced a little, so that the guest keeps its core,
# but not so far that other load on the machine would starve them.
guestBuilds=()
for preset in release windows; do
    [[ " ${built[*]} " == *" $preset "* ]] && guestBuilds+=("build/$preset")
done

guestPid=""
if [ ${#guestBuilds[@]} -gt 0 ]; then
    echo "=== real MIDI, in a virtual machine (${guestBuilds[*]}), beside the builds that follow"
    rm -f build/guest.status
    {
        start=$SECONDS
        tests/alsa/guest.sh "${guestBuilds[@]}" > build/guest.log 2>&1
        echo "$? $((SECONDS - start))" > build/guest.status
    } &
    guestPid=$!
fi

for preset in asan tsan arm64; do
    besideGuest=""
    [ -n "$guestPid" ] && kill -0 "$guestPid" 2>/dev/null && besideGuest="(beside the guest)"
    start=$SECONDS
    echo "=== $preset: build"
    status=0
    configure_and_build "$preset" 5 || status=$?
    record "$preset: build" $((SECONDS - start)) "$status" "$besideGuest"
    [ "$status" -eq 0 ] && built+=("$preset")
done

if [ -n "$guestPid" ]; then
    wait "$guestPid"
    echo "=== real MIDI, in a virtual machine: its output"
    cat build/guest.log
    read -r status took < build/guest.status 2>/dev/null || { status=1; took=0; }
    record "real MIDI guest (Linux, Windows)" "$took" "$status"
fi

for preset in asan tsan arm64; do
    [[ " ${built[*]} " == *" $preset "* ]] && step "$preset: tests" ctest --preset "$preset"
done

if [[ " ${built[*]} " == *" release "* ]]; then
    step "package amd64" ./package.sh \
        && step "package amd64: checks" env CINDRAVOX_SHOTS="$PWD/build/release/screenshots/package" \
                tests/package/check.sh "dist/cindravox_${version}_amd64.deb"
fi

if [[ " ${built[*]} " == *" arm64 "* ]]; then
    step "package arm64" ./package.sh --arch arm64 \
        && step "package arm64: checks" tests/package/check-arm64.sh "dist/cindravox_${version}_arm64.deb"
fi

print_steps

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi

echo "All builds and tests passed."
