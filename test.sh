#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest in five builds:
# Release (g++ with Debian's hardening flags, with the end-to-end tests on a virtual
# display), Windows (MinGW-w64, its tests under Wine), AddressSanitizer with
# UndefinedBehaviorSanitizer (clang++), ThreadSanitizer (clang++), and arm64 for a
# Raspberry Pi (cross-compiled, its tests under qemu-user). The real-MIDI checks of the
# Release and the Windows programs run in one boot of a virtual machine with the
# kernel's ALSA sequencer (tests/alsa/guest.sh). The Debian packages for amd64 and
# arm64 are made from the Release and arm64 builds that the tests run on, and checked
# unpacked, without installing them. Each build is compiled once.
#
# After the Release build, two lanes run side by side: one compiles the other builds in
# turn (niced, so that tests keep their pace), boots the guest as soon as the Windows
# build is there, then makes the packages and runs the arm64 tests; the other runs the
# other builds' tests, each as soon as its build is there. Each step's
# output is kept in build/steps/ and printed whole when the step ends. Prints the table
# of steps at the end; exits non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")"

# Every build compiles through ccache. Paths under this folder are hashed relative to
# it, so that a second run, in this clone or another one, reuses what the first compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

version=$(sed -n 's/^project (Cindravox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stepsDir="$PWD/build/steps"
rm -rf "$stepsDir"
mkdir -p "$stepsDir"
runStart=$SECONDS

# say LINE...: prints whole lines, never in the middle of another lane's.
say()
{
    {
        flock 9
        printf '%s\n' "$@"
    } 9>> "$stepsDir/.lock"
}

# step NAME COMMAND...: runs the command as one timed step, its output kept in
# build/steps/NAME.log and printed when it ends; returns its status. Its line of the
# table: name, start and length in seconds, status.
step()
{
    local name="$1" start=$SECONDS status=0 log
    shift
    log="$stepsDir/$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '-').log"
    say "=== $name: started"
    "$@" > "$log" 2>&1 < /dev/null || status=$?
    printf '%s\t%d\t%d\t%d\n' "$name" $((start - runStart)) $((SECONDS - start)) "$status" >> "$stepsDir/table"
    {
        flock 9
        echo "=== $name: $([ "$status" -eq 0 ] && echo ok || echo "FAILED (status $status)") after $(minutes $((SECONDS - start))) min"
        cat "$log"
    } 9>> "$stepsDir/.lock"
    return "$status"
}

minutes()
{
    awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'
}

build_preset()   # build_preset PRESET: configures (once) and builds, niced
{
    if [ "$1" = windows ]; then
        scripts/build-windows-deps.sh build/windows-deps || return 1
    fi

    # ./run.sh may have configured the Release build without the tests and benchmarks.
    if [ ! -f "build/$1/CMakeCache.txt" ]; then
        cmake --preset "$1" || return 1
    elif grep -q '^CINDRAVOX_BUILD_TESTS:BOOL=OFF' "build/$1/CMakeCache.txt"; then
        cmake --preset "$1" -DCINDRAVOX_BUILD_TESTS=ON -DCINDRAVOX_BUILD_BENCHMARKS=ON || return 1
    fi

    nice -n "$buildNiceness" cmake --build --preset "$1"
}

# built PRESET: waits until the build lane has finished that build; true if it built.
built()
{
    while [ ! -e "$stepsDir/finished-$1" ] && kill -0 "$buildLane" 2>/dev/null; do
        sleep 1
    done

    [ -e "$stepsDir/built-$1" ]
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

# The builds after the Release one, in turn, and the real-MIDI guest. QEMU emulates one
# CPU on one core; the builds take what the tests leave of the other.
build_lane()
{
    local preset guestPid="" guestBuilds=()

    for preset in windows asan tsan arm64; do
        step "$preset: build" build_preset "$preset" && touch "$stepsDir/built-$preset"
        touch "$stepsDir/finished-$preset"

        if [ "$preset" = windows ]; then
            [ -e "$stepsDir/built-release" ] && guestBuilds+=(build/release)
            [ -e "$stepsDir/built-windows" ] && guestBuilds+=(build/windows)
            if [ ${#guestBuilds[@]} -gt 0 ]; then
                step "real MIDI guest (${guestBuilds[*]#build/})" tests/alsa/guest.sh "${guestBuilds[@]}" &
                guestPid=$!
            fi
        fi
    done

    # Once everything is built, the packages and the arm64 tests, beside the tests of
    # the other lane.
    if [ -e "$stepsDir/built-release" ]; then
        step "package amd64" ./package.sh \
            && step "package amd64: checks" env CINDRAVOX_SHOTS="$PWD/build/release/screenshots/package" \
                    tests/package/check.sh "dist/cindravox_${version}_amd64.deb"
    fi

    if [ -e "$stepsDir/built-arm64" ]; then
        step "package arm64" ./package.sh --arch arm64 \
            && step "package arm64: checks" tests/package/check-arm64.sh "dist/cindravox_${version}_arm64.deb"
        step "arm64: tests" ctest --preset arm64
    fi

    [ -z "$guestPid" ] || wait "$guestPid"
}

print_steps()
{
    echo
    printf '%-36s %6s %8s  %s\n' step start minutes result
    sort -t $'\t' -k 2,2n -s "$stepsDir/table" | while IFS=$'\t' read -r name start took status; do
        printf '%-36s %6s %8s  %s\n' "$name" "$(minutes "$start")" "$(minutes "$took")" \
               "$([ "$status" -eq 0 ] && echo ok || echo FAILED)"
    done
    printf '%-36s %6s %8s\n' total "" "$(minutes $((SECONDS - runStart)))"
}

finish()
{
    local failed
    print_steps
    failed=$(awk -F '\t' '$4 != 0 { printf "%s%s", sep, $1; sep = ", " }' "$stepsDir/table")

    if [ -n "$failed" ]; then
        echo "FAILED: $failed"
        exit 1
    fi

    echo "All builds and tests passed."
    exit 0
}

step "install" scripts/install-deps.sh --tests || finish

# Alone on the machine, the Release build takes both cores.
buildNiceness=0
step "release: build" build_preset release && touch "$stepsDir/built-release"

buildNiceness=5
build_lane &
buildLane=$!

[ -e "$stepsDir/built-release" ] && step "release: tests" ctest --preset release
built windows && step "windows: tests under Wine" windows_tests

for preset in asan tsan; do
    built "$preset" && step "$preset: tests" ctest --preset "$preset"
done

wait "$buildLane"
finish
