"""The program's outputs to control surfaces, each against a target that is no help: one
that takes connections and datagrams and never answers, or none at all (off). The table
of outputs in run.py names them; every case opens each of them, so that no fault is
checked without them. Their targets are on the loopback, on the case's own ports."""
import socket
import threading


class Target:
    """An output (its option: --companion, --companion-osc, --osc) and its target
    (silent: takes what it is sent and never answers; off: nothing on its port)."""

    def __init__(self, option, transport, behaviour):
        self.option, self.transport, self.behaviour = option, transport, behaviour

    def __call__(self, case, port):
        return TargetRun(self, case, port)


class TargetRun:
    def __init__(self, target, case, port):
        self.target, self.case, self.port = target, case, port
        self.socket = None
        self.closing = False
        self.lock = threading.Lock()
        self.connections = 0
        self.received = 0
        kind = socket.SOCK_STREAM if target.transport == "tcp" else socket.SOCK_DGRAM
        if target.behaviour == "silent":
            self.socket = socket.socket(socket.AF_INET, kind)
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.socket.bind(("127.0.0.1", port))
            if kind == socket.SOCK_STREAM:
                self.socket.listen(16)
            threading.Thread(target=self._accept if kind == socket.SOCK_STREAM else self._read, args=(self.socket,),
                             daemon=True).start()
        elif kind == socket.SOCK_STREAM:
            # Bound and not listening: the port is refused, and no one else takes it meanwhile.
            self.socket = socket.socket(socket.AF_INET, kind)
            self.socket.bind(("127.0.0.1", port))

    def options(self):
        return [self.target.option, f"127.0.0.1:{self.port}"]

    def _accept(self, server):
        while not self.closing:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, sock):
        # What it is sent is read and counted, and nothing ever goes back.
        while not self.closing:
            try:
                chunk = sock.recv(65536)
            except OSError:
                return
            if not chunk and self.target.transport == "tcp":
                sock.close()
                return
            with self.lock:
                self.received += len(chunk)

    def summary(self):
        if self.target.behaviour != "silent":
            return None
        with self.lock:
            return (f"{self.connections} connection(s), " if self.target.transport == "tcp" else "") + f"{self.received} bytes"

    def said_to_answer(self, stderr):
        """Whether the program said, on standard error (its text), that this target
        answers again: it never does."""
        return any(f"127.0.0.1:{self.port}: answers again" in line for line in stderr.splitlines())

    def heard_from_program(self):
        """Whether the program sent its target anything: a silent one must have heard."""
        with self.lock:
            return self.connections > 0 or self.received > 0

    def stop(self):
        self.closing = True
        if self.socket is not None:
            try:
                self.socket.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.socket.close()
