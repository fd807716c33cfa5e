#!/usr/bin/env bash
# Builds the Release benchmarks and prints what the monitor costs, each comparison made
# side by side in one run as a ratio: the benchmarks run REPETITIONS times (5 by
# default), interleaved, and each ratio is given as min, median and max over them.
# ./bench.sh --whole-program also measures the running program against a bare JUCE window,
# ./bench.sh --crew-view the web page's latency and cost, ./bench.sh --show-log the
# show log's, ./bench.sh --rtp-midi network MIDI sessions', ./bench.sh --memory the
# program's memory under hostile input, ./bench.sh --companion the outputs' to Companion,
# ./bench.sh --show-report the show report's against a year of show logs, ./bench.sh
# --alerts the alerts' checks against a reference performance, ./bench.sh --timecode
# MIDI Time Code's beside MSC, ./bench.sh --faults a GO's way to a viewer with every
# fault of the fault harness at once.
set -euo pipefail
cd "$(dirname "$0")"

usage="Usage: ./bench.sh [--whole-program | --crew-view | --show-log | --rtp-midi | --memory | --companion | --show-report | --alerts | --timecode | --faults]

Builds the Release benchmarks (Google Benchmark, in bench/) and prints what the monitor
costs. Each benchmark runs REPETITIONS times (5 by default), interleaved, and every
figure is given as min, median and max over the repetitions:

  Queue       boost's spsc queue time / MessageQueue time, on one thread and across
              two: 1.0 or more means the monitor's queue is as fast as boost's.
  Decoding    the time to decode one message, in ns: a full GO, a STOP, and a
              message that is not MSC.
  Painting    the time of one frame in ms at 500 x 300, 1920 x 1080 and 3840 x 2160,
              plain, fading and solid, beside one fill of the whole frame (the least a
              frame can cost); and as ratios: fading / plain, plain / one fill, and
              the old two-fill fade / the fade as drawn.

  --whole-program   also runs the monitor beside a bare JUCE window on a virtual
                    display: time to the mapped window, resident memory, idle CPU,
                    and the monitor's CPU under 1,000 MSC messages a second; then
                    the monitor with --follow-inputs --udp beside the monitor without
                    options, idle and under the same traffic, as ratios (aim: 1.1
                    or less).
  --crew-view       also the crew view (--web), on a virtual display: the time from
                    a GO written into the program to its event read by a viewer of
                    /events on the loopback, median and 99th percentile, for the
                    monitor (its 50 ms tick included; aim: 60 ms) and for
                    cindravox-decode (aim: 10 ms); and three monitors side by side
                    at 1,000 MSC messages a second to 50 departments with 0, 10 and
                    100 viewers: CPU and resident memory as ratios to 0 viewers (aim:
                    2 or less); with CINDRAVOX_BASELINE_STDIN naming another version's
                    cindravox-stdin, its CPU beside this one's with 100 viewers each
                    (aim: 1.05 or less); and the page in headless Chromium at that
                    rate: its main thread's busy share, Chromium's CPU, and how late
                    its timers ran.
  --show-log        also the show log: the time that a tick's hand-over of 50 messages
                    takes on the message thread with the log on, median and 99th
                    percentile; and two monitors on a virtual display at 1,000 MSC
                    messages a second, one writing the log and one with --no-log:
                    CPU as a ratio (aim: 1.1 or less); the crew view's start with a
                    year of days in the log against an empty folder (aim: 1.1 or
                    less); and a viewer's event delivery, median and 99th percentile,
                    alone and while five slow clients download a 50 MB day.
  --rtp-midi        also network MIDI sessions, on a virtual display: the time from an
                    RTP-MIDI packet to cindravox-decode's line, median and 99th
                    percentile (aim: 10 ms), also while a lookup of a name to invite
                    hangs (as root: equal within noise); and two monitors at 1,000 MSC messages a
                    second, through a session and through --udp: CPU as a ratio (aim:
                    1.2 or less).
  --memory          also the program's memory after an hour-equivalent of hostile
                    input (360,000 messages, MESSAGES to change: all-calls,
                    made-up lists, cue texts of thousands of bytes) to
                    cindravox-decode --udp --web --log with two viewers: the
                    resident memory of the program and its show-log writer
                    together, after the first tenth, at its peak and at the end
                    (the bound holds: no growth after the first tenth).
  --companion       also the outputs to control surfaces: the time from a GO sent to
                    cindravox-decode --udp on the loopback to its cue at a Companion
                    stand-in over HTTP, median and 99th percentile over 500 GOs (aim:
                    50 ms), alone and beside a second Companion target that takes
                    connections and never answers (aim: unchanged).
  --show-report     also the show report against a year of show logs (365 days of a
                    3-hour show at 2 MSC messages a second, generated): the time of
                    /report.json and /report.txt for the latest performance, median
                    and worst of 20 (aim: under 300 ms), the resident memory before
                    and at its peak (aim: bounded); and the crew view's page for
                    another viewer, median and 99th percentile, alone and while
                    reports are made one after another (aim: unchanged).
  --alerts          also the alerts' checks: two cindravox-decode --udp --web --log side
                    by side at 1,000 MSC messages a second to 50 departments, one with
                    --reference (a reference performance of 2,000 cues) and one without:
                    CPU as a ratio (aim: 1.1 or less), and the time from a GO sent to
                    its event read by a viewer of /events, median and 99th percentile,
                    for each (aim: unchanged). SECONDS_OF_TRAFFIC (20 by default) to change.
  --timecode        also MIDI Time Code beside MSC, on a virtual display: a GO's
                    arrival at cindravox-decode --rtp-midi --web to its event at a
                    viewer, median and 99th percentile, without timecode and while
                    four participants send 30 fps quarter frames, twice each (aim:
                    the same within noise); and two monitors with four network MIDI
                    inputs each at 20 GOs a second, one of them with 30 fps quarter
                    frames on all four: CPU as a ratio (aim: 1.05 or less).
  --faults          also a GO's arrival to a viewer of the crew view (/events), median
                    and 99th percentile over 600 GOs, for cindravox-decode and the
                    monitor over MSC over Ethernet, with no fault against every fault
                    of the fault harness (tests/faults) at once, with its own setups:
                    standard error on a frozen disk, the log's folder on a share that
                    stops answering, a flood on every network input, the log's writer
                    killed, a memory limit with hostile input on every input, and
                    outputs whose targets never answer (aim: the same within noise);
                    and every fault but the share, since a log that does not answer
                    may hold a GO for half a second. As root (loop device, FUSE,
                    cgroup), or with those faults left out, and said.
  --help            this text; runs nothing.

MIN_TIME (0.2 s by default) sets each benchmark's least running time."

case "${1:-}" in
    --help|-h) echo "$usage"; exit 0 ;;
    ""|--whole-program|--crew-view|--show-log|--rtp-midi|--memory|--companion|--show-report|--alerts|--timecode|--faults) ;;
    *) echo "bench.sh: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
esac

scripts/install-deps.sh --tests
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

results=$(mktemp)
trap 'rm -f "$results"' EXIT

build/release/bench/cindravox-bench \
    --benchmark_repetitions="${REPETITIONS:-5}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="${MIN_TIME:-0.2}" \
    --benchmark_filter='-showlog' \
    --benchmark_format=csv 2>/dev/null > "$results"

awk -F, '
    function spread (a, n,    i, j, t) {
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return sprintf ("%8.2f %8.2f %8.2f", a[1], a[int ((n + 1) / 2)], a[n])
    }
    # ratio of the times of two benchmarks, repetition by repetition
    function ratio (label, top, bottom,    i, n, r) {
        n = 0
        for (i = 1; i <= count[top] && i <= count[bottom]; ++i) r[++n] = time[top, i] / time[bottom, i]
        if (n > 0) printf "  %-52s %s\n", label, spread (r, n)
    }
    function absolute (label, name, unit,    i, n, r) {
        n = 0
        for (i = 1; i <= count[name]; ++i) r[++n] = time[name, i]
        if (n > 0) printf "  %-52s %s  %s\n", label, spread (r, n), unit
    }
    NR > 1 && $1 ~ /^"/ {
        name = $1; gsub (/"/, "", name)
        if (name ~ /_(mean|median|stddev|cv)$/) next
        time[name, ++count[name]] = $3
    }
    END {
        printf "%-54s %8s %8s %8s\n", "", "min", "median", "max"
        print "Queue, boost spsc time / MessageQueue time (1.0 or more: as fast as boost)"
        for (s = 3; s <= 12; s += 9) {
            ratio ("one thread, " s "-byte messages", "queue/one thread/boost spsc/" s, "queue/one thread/MessageQueue/" s)
            ratio ("two threads, " s "-byte messages", "queue/two threads/boost spsc/" s "/real_time", "queue/two threads/MessageQueue/" s "/real_time")
        }
        print "Decoding one message"
        absolute ("GO with number, list and path", "decode/go with number list and path", "ns")
        absolute ("STOP", "decode/stop", "ns")
        absolute ("not MSC", "decode/not msc", "ns")
        print "Painting one frame"
        split ("500/300 1920/1080 3840/2160", sizes, " ")
        for (i = 1; i <= 3; ++i) {
            size = sizes[i]
            label = size; sub ("/", " x ", label)
            absolute (label ", plain (k = 0)", "paint/frame/" size "/0", "ms")
            absolute (label ", fading (k = 10)", "paint/frame/" size "/10", "ms")
            absolute (label ", solid flash (k = 24)", "paint/frame/" size "/24", "ms")
            absolute (label ", one fill of the whole frame", "paint/one fill/" size, "ms")
            ratio (label ", fading / plain", "paint/frame/" size "/10", "paint/frame/" size "/0")
            ratio (label ", plain / one fill", "paint/frame/" size "/0", "paint/one fill/" size)
            ratio (label ", fading drawn as two fills / as drawn", "paint/background as two fills/" size "/10", "paint/frame/" size "/10")
        }
    }' "$results"

if [ "${1:-}" = "--whole-program" ]; then
    bench/whole-program.sh
fi

if [ "${1:-}" = "--crew-view" ]; then
    echo
    bench/crew-view.sh
fi

if [ "${1:-}" = "--show-log" ]; then
    echo
    echo "Show log, a tick's hand-over of 50 messages on the message thread"
    build/release/bench/cindravox-bench --benchmark_filter='^showlog/' --benchmark_counters_tabular=true 2>/dev/null \
        | awk '/showlog\/format line/ { printf "  one line formatted on the writer'"'"'s thread: %s %s\n", $3, $4 }
               /showlog\/tick hand-over/ { printf "  median %.1f us, 99th percentile %.1f us\n", $(NF - 1), $NF }
               /showlog\/queue of 100,000/ { printf "  the writer'"'"'s queue of 100,000 messages while the disk does not answer: %.1f MB, %d bytes each\n", $(NF - 1), $NF }'
    bench/show-log.sh
    /usr/bin/python3 bench/show-log-downloads.py build/release/tools/cindravox-decode
fi

if [ "${1:-}" = "--memory" ]; then
    echo
    /usr/bin/python3 bench/memory.py build/release/tools/cindravox-decode
fi

if [ "${1:-}" = "--rtp-midi" ]; then
    echo
    bench/rtp-midi.sh
fi

if [ "${1:-}" = "--companion" ]; then
    echo
    /usr/bin/python3 bench/companion.py build/release/tools/cindravox-decode
fi

if [ "${1:-}" = "--show-report" ]; then
    echo
    /usr/bin/python3 bench/show-report.py build/release/tools/cindravox-decode
fi

if [ "${1:-}" = "--alerts" ]; then
    echo "Alerts against a reference performance"
    /usr/bin/python3 bench/alerts.py build/release/tools/cindravox-decode "${SECONDS_OF_TRAFFIC:-20}"
fi

if [ "${1:-}" = "--timecode" ]; then
    echo
    bench/timecode.sh
fi

if [ "${1:-}" = "--faults" ]; then
    echo
    /usr/bin/python3 bench/faults.py build/release
fi
