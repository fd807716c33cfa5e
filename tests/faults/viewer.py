"""A crew view viewer: reads GET /events (Server-Sent Events) in a thread of its own and
keeps, for each message event, its id, cue number and the moment its last line arrived,
so that a case can wait for a cue and say how long it took."""
import http.client
import json
import threading
import time


class Viewer:
    def __init__(self, port, name):
        self.port = port
        self.name = name
        self.condition = threading.Condition()
        self.live = False
        self.ended = None            # why the stream ended, once it has
        self.arrivals = {}           # cue number -> (monotonic time, id), the first one
        self.ids = set()             # the ids of every message event after ': live'
        self.connection = None
        self.sock = None
        self.thread = threading.Thread(target=self._read, name=f"viewer {name}", daemon=True)

    def start(self):
        self.thread.start()
        return self

    def wait_live(self, limit):
        with self.condition:
            return self.condition.wait_for(lambda: self.live or self.ended is not None, limit) and self.live

    def wait_for_cue(self, cue, deadline):
        """The moment the cue arrived, or None if it has not by the monotonic deadline."""
        with self.condition:
            self.condition.wait_for(lambda: cue in self.arrivals or self.ended is not None,
                                    max(0.0, deadline - time.monotonic()))
            arrival = self.arrivals.get(cue)
            return arrival[0] if arrival else None

    def id_of(self, cue):
        with self.condition:
            arrival = self.arrivals.get(cue)
            return arrival[1] if arrival else None

    def close(self):
        if self.sock is not None:
            try:
                self.sock.shutdown(2)
            except OSError:
                pass

    def _read(self):
        try:
            self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=None)
            self.connection.request("GET", "/events")
            self.sock = self.connection.sock
            response = self.connection.getresponse()
            if response.status != 200:
                raise RuntimeError(f"GET /events answered {response.status}")
            event, data = "", []
            while True:
                line = response.readline()
                if not line:
                    raise RuntimeError("the stream ended")
                line = line.decode("utf-8", "replace").rstrip("\r\n")
                if line == ": live":
                    with self.condition:
                        self.live = True
                        self.condition.notify_all()
                elif line.startswith("event:"):
                    event = line[6:].strip()
                elif line.startswith("data:"):
                    data.append(line[5:].lstrip())
                elif line == "":
                    if data and event == "":
                        self._message("\n".join(data), time.monotonic())
                    event, data = "", []
        except Exception as error:          # the program ended, or the harness closed it
            with self.condition:
                self.ended = str(error)
                self.condition.notify_all()

    def _message(self, data, arrived):
        try:
            message = json.loads(data)
        except ValueError:
            return
        if "cueNumber" not in message or not self.live:
            return                          # before ': live' it is the kept history
        with self.condition:
            self.ids.add(message["id"])
            self.arrivals.setdefault(message["cueNumber"], (arrived, message["id"]))
            self.condition.notify_all()
