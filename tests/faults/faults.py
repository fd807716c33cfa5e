"""The faults, one class each: prepare() before the program starts, apply() and lift()
while it runs (each may be called twice), release() and teardown() always, at the end:
release() undoes whatever holds a process (a frozen disk, a stalled share), teardown()
removes what prepare() made once the processes have gone."""
import errno
import fcntl
import os
import select
import shutil
import subprocess
import threading
import time

from flood import Flood
from hostile import HostileLoad
from processes import alive, children_named, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class Fault:
    name = ""
    slow = False

    def skip_reason(self, case):
        return None

    def prepare(self, case):
        pass

    def apply(self, case):
        pass

    def lift(self, case):
        pass

    def release(self, case):
        pass

    def teardown(self, case):
        pass


def provoke_warnings(case):
    """Input that the program says something about on standard error, on each input."""
    for each in case.inputs:
        each.provoke_warning()


class NoFault(Fault):
    name = "none"


class StderrPipe(Fault):
    """Standard error a pipe that nobody reads: the harness reads it until the fault,
    then stops and fills it, so that the program's next write to it would wait."""
    name = "stderr-pipe"
    F_SETPIPE_SZ = 1031

    def prepare(self, case):
        self.reader, self.writer = os.pipe()
        fcntl.fcntl(self.writer, self.F_SETPIPE_SZ, 4096)
        case.stderr = self.writer
        self.reading = threading.Event()
        self.reading.set()
        self.paused = threading.Event()
        self.closing = False
        self.said = bytearray()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while not self.closing:
            if not self.reading.is_set():
                self.paused.set()
                self.reading.wait()
                self.paused.clear()
                continue
            try:
                ready, _, _ = select.select([self.reader], [], [], 0.05)
                chunk = os.read(self.reader, 65536) if ready else None
            except OSError:
                return                      # closed at the end
            if ready:
                if not chunk:
                    return
                self.said = (self.said + chunk)[-65536:]

    def apply(self, case):
        self.reading.clear()
        self.paused.wait(5)
        filler = os.open(f"/proc/self/fd/{self.writer}", os.O_WRONLY | os.O_NONBLOCK)
        try:
            while True:
                os.write(filler, b"the pipe is full\n")
        except BlockingIOError:
            pass
        finally:
            os.close(filler)
        provoke_warnings(case)

    def lift(self, case):
        self.reading.set()

    def release(self, case):
        self.reading.set()

    def teardown(self, case):
        self.closing = True
        self.reading.set()
        for fd in (self.reader, self.writer):
            try:
                os.close(fd)
            except OSError:
                pass


def run(*command):
    subprocess.run(command, check=True, capture_output=True, timeout=60)


class FrozenStderr(Fault):
    """Standard error a file on a disk that stops answering: an ext4 image on a loop
    device, frozen with fsfreeze (in the harness's own mount namespace)."""
    name = "frozen-stderr"
    slow = True

    def skip_reason(self, case):
        if os.geteuid() != 0:
            return "needs root for its loop device and mount namespace"
        if not os.environ.get("CINDRAVOX_FAULTS_NAMESPACE"):
            return "needs a mount namespace of its own (unshare)"
        return None

    def prepare(self, case):
        self.image = os.path.join(case.work, "stderr.img")
        self.disk = os.path.join(case.work, "stderr-disk")
        os.mkdir(self.disk)
        with open(self.image, "wb") as image:
            image.truncate(32 << 20)
        run("mkfs.ext4", "-q", "-F", self.image)
        run("mount", "-o", "loop", self.image, self.disk)
        self.mounted = True
        self.frozen = False
        self.file = open(os.path.join(self.disk, "stderr.txt"), "wb")
        case.stderr = self.file.fileno()

    def apply(self, case):
        run("fsfreeze", "-f", self.disk)
        self.frozen = True
        provoke_warnings(case)

    def lift(self, case):
        self.release(case)

    def release(self, case):
        # A frozen file system stops every writer: it is thawed whatever happened.
        if getattr(self, "frozen", False):
            subprocess.run(["fsfreeze", "-u", self.disk], capture_output=True, timeout=60)
            self.frozen = False

    def teardown(self, case):
        if getattr(self, "file", None):
            self.file.close()
        if getattr(self, "mounted", False):
            if subprocess.run(["umount", self.disk], capture_output=True, timeout=60).returncode != 0:
                subprocess.run(["umount", "-l", self.disk], capture_output=True, timeout=60)


class StalledShare(Fault):
    """The log folder on a share that stops answering: stalling_share.py, a FUSE file
    system of the harness's own passing through to a real folder until told to stop."""
    name = "stalled-share"
    slow = True

    def skip_reason(self, case):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            return "needs root and /dev/fuse for its FUSE file system"
        if not os.environ.get("CINDRAVOX_FAULTS_NAMESPACE"):
            return "needs a mount namespace of its own (unshare)"
        if subprocess.run(["/usr/bin/python3", "-c", "import fuse"], capture_output=True).returncode != 0:
            return "needs Debian's python3-fuse (scripts/install-deps.sh installs it)"
        return None

    def prepare(self, case):
        self.real = os.path.join(case.work, "share-real")
        self.mountpoint = os.path.join(case.work, "share")
        os.mkdir(self.real)
        os.mkdir(self.mountpoint)
        self.share = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "stalling_share.py"), self.real, self.mountpoint],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=open(os.path.join(case.work, "share.err"), "wb"))
        self.stopped = False
        self._expect(b"mounted")
        case.log_dir = os.path.join(self.mountpoint, "log")
        case.log_read_dir = os.path.join(self.real, "log")

    def _expect(self, word):
        # Its answers come at once: a share that does not say them is the harness's fault.
        while True:
            line = self.share.stdout.readline()
            if not line:
                raise RuntimeError(f"the stalling share ended before saying {word.decode()}")
            if line.strip() == word:
                return

    def _tell(self, word, answer):
        self.share.stdin.write(word + b"\n")
        self.share.stdin.flush()
        self._expect(answer)

    def apply(self, case):
        self._tell(b"stop", b"stopped")
        self.stopped = True

    def lift(self, case):
        self.release(case)

    def release(self, case):
        if getattr(self, "stopped", False):
            self._tell(b"answer", b"answering")
            self.stopped = False

    def teardown(self, case):
        if getattr(self, "share", None) is None:
            return
        if subprocess.run(["umount", self.mountpoint], capture_output=True, timeout=60).returncode != 0:
            subprocess.run(["umount", "-l", self.mountpoint], capture_output=True, timeout=60)
        self.share.stdin.close()
        try:
            self.share.wait(10)
        except subprocess.TimeoutExpired:
            self.share.kill()
            self.share.wait()


class NetworkFlood(Fault):
    """A hostile flood on every network input the program has (flood.py)."""
    name = "flood"

    def skip_reason(self, case):
        if not ({"udp", "rtp-midi"} & set(case.input_names)):
            return "the program has no network input on this path"
        return None

    def prepare(self, case):
        self.flood = None
        self.markers = iter(["900", "901", "902"])

    def apply(self, case):
        udp = case.ports["udp"] if "udp" in case.input_names else None
        rtp = case.ports["rtp-midi"] if "rtp-midi" in case.input_names else None
        marker = next(self.markers)
        self.flood = Flood(udp, rtp, marker)
        self.flood.start()
        if rtp:
            # The flood's own participant is let in: its first GO reaches the viewers.
            case.expect_extra(marker, "the flood's network MIDI participant")

    def lift(self, case):
        self.release(case)

    def release(self, case):
        if getattr(self, "flood", None) is not None:
            self.flood.stop()
            for error in self.flood.error_list():
                case.note(f"flood: {error}")
            self.flood = None


class WriterKilled(Fault):
    """The show log's writer process killed (SIGKILL)."""
    name = "writer-killed"

    def apply(self, case):
        writers = children_named(case.program.pid, "show-log writer")
        if not writers:
            case.note("no 'show-log writer' process to kill")
            case.failures.append("no 'show-log writer' process under the program")
            return
        for writer in writers:
            os.kill(writer, 9)
        wait_until(lambda: not any(alive(writer) for writer in writers), 5)
        case.note(f"killed writer {','.join(map(str, writers))}")

    def lift(self, case):
        writers = children_named(case.program.pid, "show-log writer")
        case.note(f"writer after: {','.join(map(str, writers)) or 'none'}")


class MemoryLimit(Fault):
    """A memory limit on the program and its children, a cgroup of their own with
    memory.max (v2) or memory.limit_in_bytes (v1), under the harness's own cgroup; while
    it holds, hostile input (hostile.py) on every input of the path, so that a program
    that grows with what it is sent is killed within seconds. An OOM kill in the group
    (the program's or one of its processes') is the case's failure."""
    name = "memory-limit"
    slow = True
    LIMIT = 256 << 20
    RATE = 1000         # hostile messages a second on each input
    WARM = 4000         # of them on each input before the GOs: the history and the board full

    @staticmethod
    def _hierarchy():
        """(the folder of the harness's own cgroup, the limit's file, its 'no limit')."""
        own = {}
        for line in open("/proc/self/cgroup").read().splitlines():
            _, controllers, path = line.split(":", 2)
            own[controllers] = path.lstrip("/")
        for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
            try:
                if "memory" in open(os.path.join(root, "cgroup.controllers")).read().split():
                    nested = os.path.join(root, own.get("", ""))
                    # A v2 group passes the controller on only where its parent lets it.
                    try:
                        if "memory" in open(os.path.join(nested, "cgroup.subtree_control")).read().split():
                            return nested, "memory.max", "max"
                    except OSError:
                        pass
                    return root, "memory.max", "max"
            except OSError:
                pass
        for controllers, path in own.items():
            if "memory" in controllers.split(","):
                nested = os.path.join("/sys/fs/cgroup/memory", path)
                if os.path.exists(os.path.join(nested, "memory.limit_in_bytes")):
                    return nested, "memory.limit_in_bytes", "-1"
        return None

    def skip_reason(self, case):
        found = self._hierarchy()
        if found is None:
            return "no memory cgroup here (neither cgroup v2's memory controller nor v1's)"
        if not os.access(found[0], os.W_OK):
            return f"{found[0]} is not writable here"
        return None

    def prepare(self, case):
        parent, self.limit_file, self.unlimited = self._hierarchy()
        self.group = os.path.join(parent, f"cindravox-faults-{os.getpid()}-{case.ports['web']}")
        os.mkdir(self.group)
        self._set(str(self.LIMIT))
        self.load = None
        procs = os.path.join(self.group, "cgroup.procs")

        def join():
            with open(procs, "w") as file:
                file.write(str(os.getpid()))
        case.preexec = join

    def _set(self, value):
        with open(os.path.join(self.group, self.limit_file), "w") as file:
            file.write(value)

    def _read(self, name):
        try:
            return open(os.path.join(self.group, name)).read()
        except OSError:
            return None

    def oom_kills(self):
        for name in ("memory.events", "memory.oom_control"):
            text = self._read(name)
            if text is not None:
                for line in text.splitlines():
                    if line.startswith("oom_kill "):
                        return int(line.split()[1])
        return None

    def apply(self, case):
        self._set(str(self.LIMIT))
        members = self._read("cgroup.procs").split()
        if str(case.program.pid) not in members:
            raise RuntimeError(f"the program is not in the cgroup {self.group}")
        self.load = HostileLoad(case.inputs, self.RATE)
        self.load.start()
        wanted = self.WARM * len(case.inputs)
        began = time.monotonic()
        if not self.load.wait_sent(wanted, 4 * wanted / (self.RATE * len(case.inputs)) + 10):
            case.fail(f"the hostile input sent {self.load.count()} of {wanted} messages")
        case.note(f"hostile {self.load.count()} in {time.monotonic() - began:.1f} s")

    def lift(self, case):
        self.release(case)

    def release(self, case):
        if getattr(self, "load", None) is not None:
            sent = self.load.count()
            self.load.stop()
            for error in self.load.error_list():
                # Standard input closes as the program ends: no fault of its.
                if "Broken pipe" not in error:
                    case.note(error)
            case.note(f"hostile sent {sent}")
            self.load = None
        if getattr(self, "group", None):
            for name in ("memory.max_usage_in_bytes", "memory.peak"):
                text = self._read(name)
                if text is not None:
                    case.note(f"cgroup peak {int(text) >> 20} of {self.LIMIT >> 20} MB")
            kills = self.oom_kills()
            if kills and kills != getattr(self, "kills_said", 0):
                self.kills_said = kills
                case.fail(f"{kills} process(es) of the program killed for memory in a limit of {self.LIMIT >> 20} MB")
            self._set(self.unlimited)

    def teardown(self, case):
        if getattr(self, "group", None):
            wait_until(lambda: not (self._read("cgroup.procs") or "").strip(), 10)
            try:
                os.rmdir(self.group)
            except OSError as error:
                if error.errno != errno.ENOENT:
                    case.note(f"cgroup not removed: {error}")
