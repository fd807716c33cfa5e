#!/usr/bin/python3
"""The fault harness: every input of both programs under every fault, checked as a crew
would check. Each case starts the program with its inputs, --web and --log, two crew
view viewers on GET /events, then:
  1. a GO before the fault: the path works, and the line is written;
  2. the fault; GOs sent through the path, one at a time: each must reach both viewers
     within GO_LIMIT; the resident memory of the program and its children, at its peak
     while the fault holds, within its bound; the crew view's list of days (/log/)
     answers within LOG_PAGE_LIMIT;
  3. the fault lifted: every message the viewers saw must be in the day's log;
  4. the fault again, a GO (within GO_LIMIT), SIGTERM: the program must end within
     QUIT_LIMIT; the fault lifted: that GO too must be in the log.

Usage: run.py [--build DIR] [--fault NAME]... [--path NAME]... [--fast] [--list]
The programs come from --build (a build folder), or from CINDRAVOX_DECODE and
CINDRAVOX_STDIN; the network MIDI peer from NODE_PATH (or DIR/network-peer). Prints a
line for each case; exits 1 if any failed. Needs root for the slow faults (loop device,
FUSE, cgroup), which it runs in a mount namespace of its own."""
import argparse
import csv
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from faults import FrozenStderr, MemoryLimit, NetworkFlood, NoFault, StalledShare, StderrPipe, WriterKilled
from inputs import NotSent, RtpMidiInput, StdinInput, UdpInput
from outputs import Target
from processes import ResidentPeak, VirtualDisplay, alive, end_process, free_ports, tree_resident_mb, wait_until, waiting_threads
from viewer import Viewer

GO_LIMIT = 1.0          # s from sending a GO to every viewer having it
LATE_LIMIT = 6.0        # s: what comes later than this is taken as never
QUIT_LIMIT = 2.0        # s from SIGTERM to the program's end
LOG_LIMIT = 15.0        # s for the log to hold every line once the fault is lifted
FOLDER_DEADLINE = 2.0   # s that the program gives a read of the log's folder before its 503
LOG_PAGE_LIMIT = FOLDER_DEADLINE + 1.0   # s for the crew view's list of days to answer, 200 or 503
VIEWERS = 2


class Program:
    def __init__(self, name, variable, executable, display, resident_bound_mb, all_at_once):
        self.name, self.variable, self.executable = name, variable, executable
        self.display, self.resident_bound_mb = display, resident_bound_mb
        self.all_at_once = all_at_once          # whether it reads every input beside its own

    def path(self, build):
        return os.environ.get(self.variable) or os.path.join(build, "tools", self.executable)

    def inputs_beside(self, own):
        """Every input opened on the path of the program's own input own."""
        mine = [name for name, (_, programs) in INPUTS.items() if self in programs]
        if self.all_at_once:
            return mine
        # The decode tool reads standard input only when it has no network input.
        return [name for name in mine if INPUTS[name][0].network] if INPUTS[own][0].network else [own]


# The bounds of resident memory, the program and its processes together, whatever it is
# sent: the README's figures ("What it holds, in bytes").
MONITOR = Program("monitor", "CINDRAVOX_STDIN", "cindravox-stdin", True, 150, all_at_once=True)
DECODE = Program("decode", "CINDRAVOX_DECODE", "cindravox-decode", False, 100, all_at_once=False)

# Every input, with its class in inputs.py and the programs that have it: a new input
# joins the harness here, by one line, and so makes a path for each of those programs.
INPUTS = {
    "stdin":    (StdinInput, (MONITOR, DECODE)),
    "udp":      (UdpInput, (MONITOR, DECODE)),
    "rtp-midi": (RtpMidiInput, (MONITOR, DECODE)),
}

PATHS = {f"{program.name}-{name}": (program, name)
         for program in (MONITOR, DECODE) for name, (_, programs) in INPUTS.items() if program in programs}

# Every output to control surfaces, each against a target that is no help (outputs.py):
# a new output joins by one line, and every case opens each of them.
OUTPUTS = {
    "companion-silent":     Target("--companion", "tcp", "silent"),     # takes the connection, never answers
    "companion-off":        Target("--companion", "tcp", "off"),        # nothing listens: refused
    "companion-osc-silent": Target("--companion-osc", "udp", "silent"),
    "osc-off":              Target("--osc", "udp", "off"),
}

# Every fault: a new one joins by one line (and its class in faults.py).
FAULTS = {fault.name: fault for fault in (NoFault, StderrPipe, FrozenStderr, StalledShare, NetworkFlood, WriterKilled, MemoryLimit)}


class Case:
    def __init__(self, fault, path_name, build):
        self.fault = fault()
        self.path_name = path_name
        self.program_kind, self.own_input = PATHS[path_name]
        self.build = build
        self.work = tempfile.mkdtemp(prefix=f"faults-{self.fault.name}-{path_name}-")
        web, udp, rtp, _, peer, _, *outputs = free_ports(6 + len(OUTPUTS))
        self.ports = {"web": web, "udp": udp, "rtp-midi": rtp, "peer": peer}
        self.input_names = self.program_kind.inputs_beside(self.own_input)
        self.output_ports = dict(zip(OUTPUTS, outputs))
        self.outputs = {}
        self.log_dir = os.path.join(self.work, "log")
        self.log_read_dir = None
        self.stderr = None
        self.preexec = None
        self.program = None
        self.display = None
        self.viewers = []
        self.started = []
        self.failures, self.notes, self.measures = [], [], []
        self.inputs = [INPUTS[name][0](self) for name in self.input_names]
        self.path_input = self.inputs[self.input_names.index(self.own_input)]
        self.cue = 0

    def note(self, text):
        self.notes.append(text)

    def fail(self, text):
        self.failures.append(text)

    # The program.

    def start(self):
        kind = self.program_kind
        command = [kind.path(self.build)]
        if kind is MONITOR:
            command.append("--no-options")
        for each in self.inputs:
            command += each.options()
        for name, target in OUTPUTS.items():
            self.outputs[name] = target(self, self.output_ports[name])
            command += self.outputs[name].options()
        command += ["--web", str(self.ports["web"]), "--web-bind", "127.0.0.1", "--log", self.log_dir]
        environment = dict(os.environ, HOME=os.path.join(self.work, "home"))
        os.makedirs(environment["HOME"])
        if kind.display:
            self.display = VirtualDisplay()
            environment["DISPLAY"] = self.display.start()
        stderr = self.stderr if self.stderr is not None else open(os.path.join(self.work, "stderr.txt"), "wb")
        self.program = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=open(os.path.join(self.work, "stdout.txt"), "wb"),
                                        stderr=stderr, env=environment, preexec_fn=self.preexec)
        self.started.append(self.program)

    def connect_viewers(self):
        if not wait_until(self._web_answers, 30, 0.05):
            raise RuntimeError(f"the crew view did not answer on port {self.ports['web']} within 30 s")
        for number in range(VIEWERS):
            viewer = Viewer(self.ports["web"], str(number + 1)).start()
            self.viewers.append(viewer)
            if not viewer.wait_live(10):
                raise RuntimeError(f"viewer {number + 1} not live within 10 s ({viewer.ended})")

    def _web_answers(self):
        if self.program.poll() is not None:
            raise RuntimeError(f"the program ended at the start with status {self.program.returncode}")
        import socket
        try:
            socket.create_connection(("127.0.0.1", self.ports["web"]), 0.5).close()
            return True
        except OSError:
            return False

    # A GO through the path, and how long until every viewer had it.

    def send_go(self, limit=GO_LIMIT, what="GO"):
        self.cue += 1
        cue = str(self.cue)
        sent = time.monotonic()
        try:
            self.path_input.send_go(cue)
        except NotSent as problem:
            self.fail(f"{what} {cue} not sent: {problem}")
            return cue, None
        return cue, self._waits(cue, sent, limit, f"{what} {cue}")

    def expect_extra(self, cue, what):
        """A GO that another sender sent: it must reach every viewer too."""
        self._waits(cue, time.monotonic(), LATE_LIMIT, f"GO {cue} of {what}")

    def _waits(self, cue, sent, limit, what):
        waits = []
        for viewer in self.viewers:
            arrived = viewer.wait_for_cue(cue, sent + LATE_LIMIT)
            if arrived is None:
                self.fail(f"{what} not seen by viewer {viewer.name} within {LATE_LIMIT:.0f} s"
                          + (f" (stream: {viewer.ended})" if viewer.ended else ""))
                return None
            waits.append(arrived - sent)
        if max(waits) > limit:
            self.fail(f"{what} reached the viewers after {1000 * max(waits):.0f} ms (limit {1000 * limit:.0f})")
        return max(waits)

    # The show log.

    def check_log_page(self):
        """The crew view's list of days answers, whatever the folder does."""
        import http.client
        asked = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", self.ports["web"], timeout=LOG_PAGE_LIMIT)
        try:
            connection.request("GET", "/log/")
            status = connection.getresponse().status
            self.measures.append(f"/log/ {status} in {1000 * (time.monotonic() - asked):.0f} ms")
            if status not in (200, 503):
                self.fail(f"GET /log/ answered {status}")
        except OSError as error:
            self.fail(f"GET /log/ not answered within {LOG_PAGE_LIMIT:.0f} s ({error})")
        finally:
            connection.close()

    def logged_ids(self):
        found = set()
        for name in glob.glob(os.path.join(self.log_read_dir or self.log_dir, "*.csv")):
            with open(name, newline="") as file:
                rows = list(csv.reader(file))
            # The header names the columns: a day's file keeps those it was begun with,
            # and columns are added after Id.
            if not rows or "Id" not in rows[0]:
                continue
            column = rows[0].index("Id")
            found.update(int(row[column]) for row in rows[1:] if len(row) > column and row[column].isdigit())
        return found

    def seen_ids(self):
        ids = set()
        for viewer in self.viewers:
            ids |= viewer.ids
        return ids

    def check_log(self, what, limit=LOG_LIMIT):
        seen = self.seen_ids()
        wait_until(lambda: seen <= self.logged_ids(), limit, 0.1)
        missing = seen - self.logged_ids()
        if missing:
            self.fail(f"{what}: {len(missing)} of the {len(seen)} messages the viewers saw are not in the log within {limit:.0f} s")
        return len(seen) - len(missing), len(seen)

    # The run.

    def run(self):
        kind = self.program_kind
        self.fault.prepare(self)
        self.start()
        self.connect_viewers()
        for each in self.inputs:
            each.start() if each is self.path_input else None

        cue, wait = self.send_go(LATE_LIMIT, "GO before the fault")
        if wait is None or not wait_until(lambda: self.seen_ids() <= self.logged_ids(), 10, 0.05):
            raise RuntimeError("the path does not work before the fault: " + "; ".join(self.failures or ["its GO is not logged"]))
        before_mb = tree_resident_mb(self.program.pid)

        peak = ResidentPeak(self.program.pid).start()
        self.fault.apply(self)
        waits = [self.send_go()[1] for _ in range(5)]
        self.measures.append("go " + "/".join("-" if w is None else f"{1000 * w:.0f}" for w in waits) + " ms")
        self.check_log_page()
        during_mb = peak.stop()
        self.measures.append(f"rss {before_mb:.0f}->peak {during_mb:.0f} MB (bound {kind.resident_bound_mb})")
        if during_mb > kind.resident_bound_mb:
            self.fail(f"resident memory {during_mb:.0f} MB at its peak, over its bound of {kind.resident_bound_mb} MB")
        if self.program.poll() is not None:
            raise ProgramEnded(self.program.returncode)
        self.fault.lift(self)
        logged, seen = self.check_log("once the fault was lifted")
        self.measures.append(f"log {logged}/{seen}")

        self.fault.apply(self)
        cue, wait = self.send_go(what="GO before SIGTERM")
        self.measures.append("last go " + ("-" if wait is None else f"{1000 * wait:.0f} ms"))
        asked = time.monotonic()
        self.program.send_signal(signal.SIGTERM)
        try:
            self.program.wait(QUIT_LIMIT)
            self.measures.append(f"quit {time.monotonic() - asked:.2f} s")
            if self.program.returncode != 0:
                self.fail(f"SIGTERM: ended with status {self.program.returncode}")
        except subprocess.TimeoutExpired:
            waiting = waiting_threads(self.program.pid)
            self.fail(f"SIGTERM: still running {QUIT_LIMIT:.0f} s later" + (f" (waiting: {', '.join(waiting)})" if waiting else ""))
            self.measures.append("quit -")
        self.fault.lift(self)
        if self.program.poll() is None:
            self.program.wait(10)
        # What the program handed its writer before it ended is written once the disk answers.
        logged, seen = self.check_log("after SIGTERM and the fault lifted")
        self.measures.append(f"log after quit {logged}/{seen}")
        # Where standard error is the harness's own file, what it says of the targets.
        said = ""
        if self.stderr is None:
            with open(os.path.join(self.work, "stderr.txt"), errors="replace") as file:
                said = file.read()
        for name, output in self.outputs.items():
            if output.summary() is not None:
                self.measures.append(f"{name} {output.summary()}")
                if not output.heard_from_program():
                    self.fail(f"output {name}: its target heard nothing from the program")
            if output.said_to_answer(said):
                self.fail(f"output {name}: said to answer again, though its target never answers")

    def cleanup(self):
        for viewer in self.viewers:
            viewer.close()
        try:
            self.fault.release(self)
        except Exception as error:
            self.note(f"release: {error}")
        for each in self.inputs:
            each.stop()
        for output in self.outputs.values():
            output.stop()
        for process in reversed(self.started):
            # The program's children too: the writer may outlive it.
            for pid in _tree(process.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            end_process(process)
        if self.display:
            self.display.stop()
        try:
            self.fault.teardown(self)
        except Exception as error:
            self.note(f"teardown: {error}")
        if not os.environ.get("CINDRAVOX_FAULTS_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)


class ProgramEnded(Exception):
    def __init__(self, status):
        super().__init__(f"the program ended during the fault, status {status}")


def _tree(pid):
    from processes import descendants
    return [each for each in descendants(pid) if each != pid and alive(each)]


def run_case(fault_name, path_name, build):
    fault = FAULTS[fault_name]
    case = Case(fault, path_name, build)
    label = f"{fault_name} x {path_name}"
    skip = case.fault.skip_reason(case)
    if skip:
        print(f"SKIP  {label}: {skip}", flush=True)
        shutil.rmtree(case.work, ignore_errors=True)
        return "skipped"
    started = time.monotonic()
    error = None
    try:
        case.run()
    except Exception as problem:
        error = problem
        if isinstance(problem, ProgramEnded):
            case.fail(str(problem))
    finally:
        case.cleanup()
    took = f"({time.monotonic() - started:.0f} s)"
    details = "; ".join(case.measures + case.notes)
    if error is not None and not isinstance(error, ProgramEnded):
        print(f"ERROR {label}: {error} {took}" + (f" [{details}]" if details else ""), flush=True)
        return "failed"
    if case.failures:
        print(f"FAIL  {label}: {'; '.join(case.failures)} [{details}] {took}", flush=True)
        return "failed"
    print(f"PASS  {label}: {details} {took}", flush=True)
    return "passed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("CINDRAVOX_BUILD", "build/release"))
    parser.add_argument("--fault", action="append", choices=list(FAULTS))
    parser.add_argument("--path", action="append", choices=list(PATHS))
    parser.add_argument("--fast", action="store_true", help="leave out the slow faults (disk, share, cgroup)")
    parser.add_argument("--list", action="store_true", help="list the cases and end")
    parser.add_argument("--names", choices=["faults", "paths", "outputs"], help="print the table's names, separated by ';', and end")
    arguments = parser.parse_args()

    if arguments.names:
        print(";".join({"faults": FAULTS, "paths": PATHS, "outputs": OUTPUTS}[arguments.names]), end="")
        return 0

    faults = arguments.fault or [name for name, fault in FAULTS.items() if not (arguments.fast and fault.slow)]
    paths = arguments.path or list(PATHS)
    if arguments.list:
        for fault in faults:
            for path in paths:
                print(f"{fault} x {path}")
        return 0

    # The frozen disk and the share are mounted in a mount namespace of the harness's own,
    # so that nothing of them is left on the machine whatever happens.
    if os.geteuid() == 0 and not os.environ.get("CINDRAVOX_FAULTS_NAMESPACE") and shutil.which("unshare"):
        os.environ["CINDRAVOX_FAULTS_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    network_peer = os.path.join(arguments.build, "network-peer", "node_modules")
    if not os.environ.get("NODE_PATH") and os.path.isdir(network_peer):
        os.environ["NODE_PATH"] = os.path.abspath(network_peer)

    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for fault in faults:
        for path in paths:
            counts[run_case(fault, path, arguments.build)] += 1
    print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped", flush=True)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
