#!/usr/bin/python3
"""cindravox-decode --udp --web with its standard error and standard output pipes that
nobody reads (full before it starts, as a terminal held by Ctrl-S or a stalled log
reader leaves them): every GO still reaches a crew-view viewer at once, and SIGTERM ends
the tool within 2 s. Then, with standard error a file: the process that writes it is
started again after a SIGKILL, and says so. Needs CINDRAVOX_DECODE.

Prints one line per check; exits 1 at the first that fails.
"""
import fcntl
import http.client
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

decode = os.environ["CINDRAVOX_DECODE"]
# ThreadSanitizer waits a second at every exit, to catch races there: not the tool's time.
tsan = os.environ.get("TSAN_OPTIONS")
os.environ["TSAN_OPTIONS"] = (tsan + ":" if tsan else "") + "atexit_sleep_ms=0"
web_port = 20000 + random.randrange(12000)
udp_port = web_port + 1
go = bytes.fromhex("474d41004d5343001800000" "0f07f01020101312e3500" "32f7")


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        sys.exit(1)


def wait_for(condition, seconds, step=0.02):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(step)
    return condition()


def full_pipe():
    """A pipe already full: the next write to it waits until somebody reads."""
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags)
    return read_end, write_end


def send(datagram):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        udp.sendto(datagram, ("127.0.0.1", udp_port))


def open_events():
    try:
        connection = http.client.HTTPConnection("127.0.0.1", web_port, timeout=5)
        connection.request("GET", "/events")
        response = connection.getresponse()
        return connection, response
    except OSError:
        return None


class Events:
    """The live feed, read a line at a time; a read waits 5 s at most."""

    def __init__(self):
        opened = []
        check("the crew view answers", wait_for(lambda: opened.append(open_events()) or opened[-1] is not None, 10, 0.05))
        self.connection, self.response = opened[-1]

    def next_message(self):
        """The next event with an id, or None."""
        try:
            while True:
                line = self.response.fp.readline()
                if not line:
                    return None
                if line.startswith(b'data: {"id"'):
                    return line
        except (socket.timeout, TimeoutError):
            return None

    def wait_live(self):
        try:
            while True:
                line = self.response.fp.readline()
                if not line or line.strip() == b": live":
                    return bool(line)
        except (socket.timeout, TimeoutError):
            return False


def writers_of(pid):
    """The tool's helper processes that write its lines (not yet ended)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue
        if "(line writer) " not in fields:
            continue
        state, parent = fields[fields.rindex(")") + 2:].split()[:2]
        if int(parent) == pid and state != "Z":
            found.append(int(entry))
    return found


# Standard error and standard output: pipes full before the tool starts, never read.
err_read, err_write = full_pipe()
out_read, out_write = full_pipe()
tool = subprocess.Popen([decode, "--udp", str(udp_port), "--web", str(web_port), "--web-bind", "127.0.0.1", "--time"],
                        stdin=subprocess.DEVNULL, stdout=out_write, stderr=err_write)
os.close(err_write)
os.close(out_write)

try:
    events = Events()
    check("the viewer is live", events.wait_live())

    for cue in range(3):
        sent = time.monotonic()
        send(go)
        message = events.next_message()
        late = time.monotonic() - sent
        check(f"GO {cue + 1} reaches the viewer at once ({1000 * late:.0f} ms)", message is not None and late < 2)

    asked = time.monotonic()
    tool.send_signal(signal.SIGTERM)
    try:
        status = tool.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
    took = time.monotonic() - asked
    check(f"SIGTERM ends the tool within 2 s ({took:.2f} s, status {status})", status == 0 and took < 2)
    events.response.close()
finally:
    if tool.poll() is None:
        tool.kill()
        tool.wait()
    # Its writer processes still wait on the pipes; with nobody to read them they end.
    os.close(err_read)
    os.close(out_read)

# Standard error a file: its writer process, killed, is started again.
with tempfile.TemporaryDirectory() as work:
    err_path = os.path.join(work, "err")
    with open(err_path, "w") as err:
        tool = subprocess.Popen([decode, "--udp", str(udp_port)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
    try:
        said = lambda text: text in open(err_path).read()
        check("the tool says where it listens", wait_for(lambda: said(f"listening on UDP port {udp_port}"), 10))
        writers = writers_of(tool.pid)
        check(f"one process writes standard error ({writers})", len(writers) == 1)
        os.kill(writers[0], signal.SIGKILL)
        check("it ends", wait_for(lambda: not writers_of(tool.pid), 10))

        # A datagram that is not MSC is counted, and the count said at the end.
        send(b"junk")
        send(go)
        tool.send_signal(signal.SIGTERM)
        check("SIGTERM ends the tool", tool.wait(timeout=10) == 0)
        check("a new writer said what happened",
              wait_for(lambda: said("cindravox-decode: standard error: its writer process ended (status 137); a new one was started"), 10))
        check("and the lines of the end", wait_for(lambda: said("cindravox-decode: 1 datagram(s) that were not MSC over Ethernet ignored"), 10))
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
