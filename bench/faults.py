#!/usr/bin/python3
"""A GO's arrival to a viewer of the crew view (/events, the later of the fault harness's
two viewers), median and 99th percentile, with every fault of the fault harness
(tests/faults) active at once against none, on the same path and with its own setups:
standard error on a frozen disk (a pipe never read where the disk cannot be had: one
standard error cannot be both), the log folder on a share that stops answering, a flood
on every network input, the show log's writer killed, a memory limit with hostile input
on every input, and the harness's outputs whose targets never answer or are off (which
every case has, none too). Also every fault but the stalled share: a log that does not
answer may hold each GO for half a second, by its rule, so that figure says what the
others cost.

GOS GOs a round (200 by default), one after another with PAUSE seconds between them
(0.02), ROUNDS rounds (3) interleaved: none, every fault, every fault but the share.
PATHS names the harness's paths (decode-udp monitor-udp by default).
Usage: faults.py BUILD_DIR. As root, in a mount namespace of its own; the faults that
need root are left out otherwise, and said."""
import os
import shutil
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "faults"))

import faults as harness_faults  # noqa: E402
import run as harness  # noqa: E402

GOS = int(os.environ.get("GOS", "200"))
PAUSE = float(os.environ.get("PAUSE", "0.02"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
PATH_NAMES = os.environ.get("PATHS", "decode-udp monitor-udp").split()


def every_fault(leave_out=()):
    """A fault made of the harness's faults, each but those left out and none."""
    chosen = [f for f in harness.FAULTS.values() if f is not harness_faults.NoFault and f.name not in leave_out]
    # One standard error: on the frozen disk where it can be had, else a pipe never read.
    chosen = [f for f in chosen if f is not harness_faults.StderrPipe]

    class EveryFault(harness_faults.Fault):
        name = "every-fault" if not leave_out else "every-fault-but-" + "-".join(leave_out)

        def __init__(self):
            self.members = [f() for f in chosen]
            self.left_out = []

        def skip_reason(self, case):
            kept = []
            for member in self.members:
                reason = member.skip_reason(case)
                if reason is None:
                    kept.append(member)
                else:
                    self.left_out.append(f"{member.name} ({reason})")
            if any(isinstance(m, harness_faults.FrozenStderr) for m in self.members) and \
                    not any(isinstance(m, harness_faults.FrozenStderr) for m in kept):
                kept.append(harness_faults.StderrPipe())
            self.members = kept
            return None

        def names(self):
            return ", ".join(m.name for m in self.members)

        def prepare(self, case):
            for member in self.members:
                member.prepare(case)

        def apply(self, case):
            for member in self.members:
                member.apply(case)

        def lift(self, case):
            for member in self.members:
                member.lift(case)

        def release(self, case):
            for member in self.members:
                member.release(case)

        def teardown(self, case):
            for member in reversed(self.members):
                member.teardown(case)
    return EveryFault


def one_round(fault, path, build):
    """The waits of GOS GOs through the path while the fault holds, in s (None: lost)."""
    case = harness.Case(fault, path, build)
    fault_object = case.fault
    fault_object.skip_reason(case)
    waits = []
    try:
        fault_object.prepare(case)
        case.start()
        case.connect_viewers()
        case.path_input.start()
        if case.send_go(harness.LATE_LIMIT, "GO before the fault")[1] is None:
            raise RuntimeError("the path does not work: " + "; ".join(case.failures))
        fault_object.apply(case)
        for _ in range(GOS):
            waits.append(case.send_go(harness.LATE_LIMIT)[1])
            time.sleep(PAUSE)
        fault_object.lift(case)
        case.program.send_signal(signal.SIGTERM)
    finally:
        case.cleanup()
    for failure in case.failures:
        print(f"    ({fault_object.name} x {path}: {failure})", flush=True)
    return waits, getattr(fault_object, "names", lambda: "none")(), getattr(fault_object, "left_out", [])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    build = sys.argv[1]
    if os.geteuid() == 0 and not os.environ.get("CINDRAVOX_FAULTS_NAMESPACE") and shutil.which("unshare"):
        os.environ["CINDRAVOX_FAULTS_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    network_peer = os.path.join(build, "network-peer", "node_modules")
    if not os.environ.get("NODE_PATH") and os.path.isdir(network_peer):
        os.environ["NODE_PATH"] = os.path.abspath(network_peer)

    conditions = [("none", harness_faults.NoFault), ("every fault", every_fault()),
                  ("every fault but the stalled share", every_fault(("stalled-share",)))]
    print(f"A GO's arrival to a viewer of /events, {GOS} GOs a round, {ROUNDS} rounds interleaved, in ms")
    for path in PATH_NAMES:
        waits = {name: [] for name, _ in conditions}
        described = {}
        for _ in range(ROUNDS):
            for name, fault in conditions:
                got, names, left_out = one_round(fault, path, build)
                waits[name] += got
                described[name] = (names, left_out)
        print(f"  {path}")
        print(f"    {'':<40} {'median':>8} {'p99':>8} {'lost':>6}")
        figures = {}
        for name, _ in conditions:
            arrived = [w for w in waits[name] if w is not None]
            lost = len(waits[name]) - len(arrived)
            figures[name] = (statistics.median(arrived) * 1000, percentile(arrived, 0.99) * 1000) if arrived else (float("nan"),) * 2
            print(f"    {name:<40} {figures[name][0]:>8.2f} {figures[name][1]:>8.2f} {lost:>6}")
        base = figures["none"][1]
        for name, _ in conditions[1:]:
            label = f"p99, {name} / none"
            print(f"    {label:<40} {figures[name][1] / base if base else float('nan'):>8.2f}")
        for name, _ in conditions[1:]:
            names, left_out = described[name]
            print(f"    {name}: {names}" + (f"; left out: {'; '.join(left_out)}" if left_out else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
