#!/usr/bin/env python3
"""A scripted HTTP server for tests of programs that cannot host the C++ one
(the Windows programs under Wine): the request path names a reply, and each
reply is a list of steps described as data (send bytes, pause, stall, close,
reset, repeat), after which the connection is closed. "/echo" answers with the request's head as its body, so a test
can check what it sent.

Usage: fault_http_server.py PORT_FILE   (listens on 127.0.0.1, a free port,
written to PORT_FILE once listening)."""
import socket
import struct
import sys
import threading
import time


def head(status, reason, headers):
    lines = ["HTTP/1.1 %d %s" % (status, reason)] + headers
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def respond(status, reason, body, headers=(), content_length=True):
    headers = list(headers)
    if content_length:
        headers.append("Content-Length: %d" % len(body))
    steps = [("send", head(status, reason, headers) + body)]
    if not content_length:
        steps.append(("close",))
    return steps


ENDLESS_HEAD = head(200, "OK", ["Content-Length: 100000000"])

# name -> steps. ("send", bytes), ("pause", ms), ("stall",), ("close",),
# ("reset",), ("repeat", bytes, ms): bytes again and again, ms apart.
REPLIES = {
    "ok": respond(200, "OK", b"0123456789"),
    "not-found": respond(404, "Not Found", b"missing"),
    "redirect": respond(302, "Found", b"", ["Location: /ok"]),
    "garbage": [("send", b"this is not http\r\n\r\n"), ("close",)],
    "close-at-once": [("close",)],
    "silent": [("stall",)],
    "short-body": [("send", head(200, "OK", ["Content-Length: 1000"]) + b"x" * 100), ("close",)],
    "reset-in-body": [("send", head(200, "OK", ["Content-Length: 1000"]) + b"x" * 100), ("pause", 200),
                      ("reset",)],
    "stall-in-body": [("send", head(200, "OK", ["Content-Length: 1000"]) + b"x" * 100), ("stall",)],
    "no-length": respond(200, "OK", b"y" * 5000, content_length=False),
    "two-lengths": [("send", head(200, "OK", ["Content-Length: 5", "Content-Length: 6"]) + b"12345"),
                    ("close",)],
    "header-trickle": [("send", b"HTTP/1.1 200 OK\r\n"), ("repeat", b"X-Slow: 1\r\n", 500)],
    "endless-continue": [("repeat", b"HTTP/1.1 100 Continue\r\n\r\n", 2)],
    "body-trickle": [("send", ENDLESS_HEAD), ("repeat", b"x", 2000)],
    "endless-body": [("send", ENDLESS_HEAD), ("repeat", b"x" * 1024, 5)],
    "slow-body-above-floor": [("send", head(200, "OK", ["Content-Length: 4096"]))]
                             + [("pause", 400), ("send", b"x" * 1024)] * 4,
    "large-announced": [("send", head(200, "OK", ["Content-Length: %d" % (300 << 10)])), ("stall",)],
    "endless-no-length": [("send", head(200, "OK", [])), ("repeat", b"z" * (64 << 10), 0)],
}


def read_request(conn, pending):
    """The request head and body; None when the client went away."""
    while b"\r\n\r\n" not in pending[0]:
        data = conn.recv(65536)
        if not data:
            return None
        pending[0] += data
    raw, rest = pending[0].split(b"\r\n\r\n", 1)
    length = 0
    for line in raw.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            return None
        rest += data
    pending[0] = rest[length:]
    return raw + b"\r\n\r\n", rest[:length]


def wait_while_client_stays(conn, seconds):
    """False once the client has closed its side."""
    conn.settimeout(seconds)
    try:
        return conn.recv(65536, socket.MSG_PEEK) != b""
    except socket.timeout:
        return True
    except OSError:
        return False
    finally:
        conn.settimeout(None)


def play(conn, steps):
    """Plays a reply; False when it ended the connection itself."""
    for step in steps:
        action = step[0]
        if action == "send":
            conn.sendall(step[1])
        elif action == "pause":
            time.sleep(step[1] / 1000.0)
        elif action == "stall":
            while wait_while_client_stays(conn, 1.0):
                pass
            return False
        elif action == "close":
            conn.shutdown(socket.SHUT_WR)
            return False
        elif action == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        elif action == "repeat":
            while True:
                conn.sendall(step[1])
                if step[2] > 0 and not wait_while_client_stays(conn, step[2] / 1000.0):
                    return False
    return True


def serve(conn):
    pending = [b""]
    try:
        while True:
            request = read_request(conn, pending)
            if request is None:
                return
            raw, body = request
            path = raw.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
            name = path.lstrip("/").split("?")[0]
            if name == "echo":
                steps = respond(200, "OK", raw + body)
            else:
                steps = REPLIES.get(name, respond(500, "No Such Reply", name.encode()))
            # One reply per connection: Wine's WinHTTP keeps connections in
            # a pool shared by all sessions, and a connection left open would
            # carry the next case's request to a reply still being played.
            play(conn, steps)
            return
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    with open(sys.argv[1], "w") as port_file:
        port_file.write("%d\n" % listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
