"""What the harness asks of the system about processes, displays and ports."""
import os
import random
import signal
import socket
import subprocess
import threading
import time


def descendants(pid):
    """The process and every process under it."""
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as children:
                    queue.extend(int(child) for child in children.read().split())
        except OSError:
            pass
    return found


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_resident_mb(pid):
    return sum(resident_kb(each) for each in descendants(pid)) / 1024


def children_named(pid, name):
    found = []
    for child in descendants(pid)[1:]:
        if not alive(child):
            continue
        try:
            with open(f"/proc/{child}/comm") as comm:
                if comm.read().strip() == name:
                    found.append(child)
        except OSError:
            pass
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def free_ports(count):
    """count ports in a row, free for TCP and UDP on the loopback."""
    for _ in range(200):
        first = random.randrange(20000, 60000 - count)
        sockets = []
        try:
            for port in range(first, first + count):
                for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
                    probe = socket.socket(socket.AF_INET, kind)
                    sockets.append(probe)
                    probe.bind(("127.0.0.1", port))
            return list(range(first, first + count))
        except OSError:
            pass
        finally:
            for probe in sockets:
                probe.close()
    raise RuntimeError("no free ports")


def wait_until(condition, limit, step=0.02):
    deadline = time.monotonic() + limit
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


class VirtualDisplay:
    """Xvfb with the openbox window manager, as scripts/virtual-display.sh starts them."""

    def __init__(self):
        self.processes = []
        self.display = None

    def start(self):
        for _ in range(3):
            if self._start_once():
                return self.display
            self.stop()
        raise RuntimeError("the virtual display did not start")

    def _start_once(self):
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(reader, "rb") as announced:
            number = announced.readline().strip()
        if not number:
            return False
        self.display = ":" + number.decode()
        environment = dict(os.environ, DISPLAY=self.display)
        self.processes.append(subprocess.Popen(["openbox"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return wait_until(lambda: b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=environment,
                                                                 capture_output=True, timeout=5).stdout, 20, 0.05)

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []


def end_process(process):
    """Ends a process that the harness started, and waits for it."""
    if process.poll() is None:
        try:
            process.send_signal(signal.SIGKILL)
        except OSError:
            pass
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        pass


def waiting_threads(pid):
    """What the process's threads wait in, where it tells: 'name: kernel function' each,
    for those that wait in something other than the usual poll or futex."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            name = open(f"/proc/{pid}/task/{task}/comm").read().strip()
            wchan = open(f"/proc/{pid}/task/{task}/wchan").read().strip()
        except OSError:
            continue
        if wchan not in ("0", "", "do_epoll_wait", "do_sys_poll", "futex_wait_queue", "futex_wait_queue_me", "do_select", "hrtimer_nanosleep"):
            found.append(f"{name}: {wchan}")
    return found


class ResidentPeak:
    """The highest resident memory of a process and its children together, read ten
    times a second on a thread of its own until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = tree_resident_mb(pid)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._sample, name="resident peak", daemon=True)

    def start(self):
        self.thread.start()
        return self

    def _sample(self):
        while not self.stopping.wait(0.1):
            self.peak = max(self.peak, tree_resident_mb(self.pid))

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return max(self.peak, tree_resident_mb(self.pid))
