#!/usr/bin/env python3
"""A stand-in for Companion on the loopback, for the outputs' tests: its HTTP remote
control (POST /api/custom-variable/NAME/value, keep-alive, 404 for a variable it does not
have) and its OSC (/custom-variable/NAME/value with one string, over UDP).

Usage: companion-standin.py HTTP_PORT OSC_PORT RECORD CONTROL VARIABLE...

Each request and message it takes is a line of RECORD, as JSON: {"via": "http" or "osc",
"name", "value", "connection", "time"}; VARIABLE... are the variables it has, and so is each
line of the file CONTROL.variables, as a variable made in Companion while it runs. While
the file CONTROL holds "silent", it accepts connections and reads requests but never
answers; while it holds "slow", it answers each request after 20 ms. It ends after 10
minutes."""

import json
import os
import socket
import sys
import threading
import time
import urllib.parse

httpPort, oscPort, recordPath, controlPath = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
variables = set(sys.argv[5:])
recordLock = threading.Lock()
connections = iter(range(1, 1 << 30))


def mode():
    try:
        with open(controlPath) as control:
            return control.read().strip()
    except FileNotFoundError:
        return ""


def has(variable):
    if variable in variables:
        return True
    try:
        with open(controlPath + ".variables") as made:
            return variable in made.read().split()
    except FileNotFoundError:
        return False


def record(**fields):
    fields["time"] = time.monotonic()
    with recordLock, open(recordPath, "a") as out:
        out.write(json.dumps(fields) + "\n")


def readRequest(stream):
    head = stream.readline()
    if not head:
        return None
    method, target, _ = head.decode("latin-1").split(" ", 2)
    headers = {}
    while True:
        line = stream.readline().decode("latin-1").strip()
        if not line:
            break
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    body = stream.read(int(headers.get("content-length", "0")))
    return method, target, body


def serve(connection):
    number = next(connections)
    stream = connection.makefile("rb")
    try:
        while True:
            request = readRequest(stream)
            if request is None:
                return
            method, target, body = request
            if mode() == "silent":
                # Taken, never answered: the client gives up and closes.
                while mode() == "silent" and stream.read(1):
                    pass
                return
            if mode() == "slow":
                time.sleep(0.02)
            path, _, query = target.partition("?")
            parts = path.split("/")
            value = body.decode("utf-8")
            if query:
                value = urllib.parse.parse_qs(query, keep_blank_values=True).get("value", [value])[0]
            if method != "POST" or len(parts) != 5 or parts[1:3] != ["api", "custom-variable"] or parts[4] != "value":
                status = "400 Bad Request"
            elif not has(parts[3]):
                status = "404 Not Found"
            else:
                status = "200 OK"
                record(via="http", name=parts[3], value=value, connection=number)
            answer = b"ok" if status.startswith("200") else status.encode()
            connection.sendall(("HTTP/1.1 %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % (status, len(answer))).encode() + answer)
    except (ConnectionError, ValueError):
        pass
    finally:
        connection.close()


def oscString(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8"), (end + 4) & ~3


def listenOsc():
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", oscPort))
    while True:
        data, _ = udp.recvfrom(65536)
        address, at = oscString(data, 0)
        tags, at = oscString(data, at)
        value, _ = oscString(data, at) if tags == ",s" else ("", at)
        parts = address.split("/")
        if len(parts) == 4 and parts[1] == "custom-variable" and parts[3] == "value":
            record(via="osc", name=parts[2], value=value, connection=0)


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", httpPort))
server.listen(16)
threading.Thread(target=listenOsc, daemon=True).start()
threading.Timer(600, lambda: os._exit(0)).start()
open(recordPath, "a").close()
print("listening", flush=True)

while True:
    client, _ = server.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
