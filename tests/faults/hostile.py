"""Hostile input that well-formed MSC can be: on every input of a path at once, each in a
process of its own, until stopped (and never longer than a limit of its own). Of every
100 messages: 40 GOs to made-up cue lists (a new department each), 10 all-calls (ALL_OFF,
RESTORE and RESET to device 127 of All Types: every department there is), 5 GOs whose
number, list and path are 2,000 bytes each (digits, or control characters), and 45 GOs to
50 ordinary departments. Every cue number it sends has a '.', so that none is taken for a
GO of the harness's own (whose numbers have none)."""
import multiprocessing
import time

LONGEST = 300           # seconds: the load stops by itself
TEXT = 2000             # bytes of each long text


def _go(device, format_code, number, cue_list, path=b""):
    return (bytes([0xF0, 0x7F, device, 0x02, format_code, 0x01]) + number + b"\0" + cue_list
            + (b"\0" + path if path else b"") + b"\xF7")


def block(n):
    """The n-th hundred messages, each the bytes of one SysEx."""
    messages = []
    for i in range(40):
        messages.append(_go(1, 0x01, b"77.%d" % i, b"%d" % (1000 + (n * 40 + i) % 100000)))
    for i in range(10):
        messages.append(bytes([0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x08 + i % 3, 0xF7]))
    for i in range(5):
        filler = (b"7" if i % 2 else b"\x01") * TEXT
        messages.append(_go(2, 0x10, b"77." + filler, b"%d" % i + filler, filler))
    for i in range(45):
        messages.append(_go(3 + i % 5, 0x01 + 0x0F * (i % 2), b"77.%d" % (n % 1000), b"%d" % (i % 10)))
    return messages


def _send(each, rate, stop, sent, errors):
    try:
        sender = each.hostile_sender()
        try:
            began, count, ends = time.monotonic(), 0, time.monotonic() + LONGEST
            while not stop.is_set() and time.monotonic() < ends:
                for message in block(count // 100):
                    sender(message)
                count += 100
                with sent.get_lock():
                    sent.value += 100
                time.sleep(max(0.0, began + count / rate - time.monotonic()))
        finally:
            sender.close()
    except Exception as error:
        errors.put(f"hostile input on {each.name}: {error}")


class HostileLoad:
    """The load on each of the given inputs, RATE messages a second each."""

    def __init__(self, inputs, rate):
        self.context = multiprocessing.get_context("fork")
        self.inputs, self.rate = inputs, rate
        self.stop_event = self.context.Event()
        self.sent = self.context.Value("q", 0)
        self.errors = self.context.Queue()
        self.processes = []

    def start(self):
        self.stop_event.clear()
        for each in self.inputs:
            process = self.context.Process(target=_send, args=(each, self.rate, self.stop_event, self.sent, self.errors), daemon=True)
            process.start()
            self.processes.append(process)

    def count(self):
        return self.sent.value

    def wait_sent(self, count, limit):
        deadline = time.monotonic() + limit
        while self.count() < count and time.monotonic() < deadline and any(p.is_alive() for p in self.processes):
            time.sleep(0.05)
        return self.count() >= count

    def stop(self):
        self.stop_event.set()
        for process in self.processes:
            process.join(10)
            if process.is_alive():
                process.kill()
                process.join()
        self.processes = []

    def error_list(self):
        found = []
        while not self.errors.empty():
            found.append(self.errors.get())
        return found
