"""A route service on 127.0.0.1 that answers each request its own way, in
turn: the first request the first way of the list, the second the second,
the last way for every request after. Ways: forward (passed to an upstream
service, the stand-in, and its answer passed back), silent (the request is
taken and never answered), http500 (an HTTP 500), garbage (bytes that are no
HTTP). So a service that works for the first plan and falls silent or fails
once guidance runs is "forward,silent" or "forward,http500".

Every request is counted and written to the log (when one is given), one
line each: its number, the way it was answered, its kind (reroute: it
carries the car's yaw distance; refresh: it asks the traffic of a route held;
plan), the time it came and its query.

As a program (for the command tests):
    route_proxy.py PORTFILE LOG WAYS [UPSTREAM]
writes its port to PORTFILE once it listens and serves until it is killed.
"""
import os
import socket
import sys
import threading
import time
import urllib.parse

WAYS = ("forward", "silent", "http500", "garbage")


class RouteProxy:
    def __init__(self, ways, upstream=None, log=None):
        for w in ways:
            if w not in WAYS:
                raise ValueError("unknown way %s (%s)" % (w, ", ".join(WAYS)))
        if "forward" in ways and not upstream:
            raise ValueError("forward needs an upstream service")
        self.ways, self.upstream, self.log = list(ways), upstream, log
        self.requests, self.held = 0, []
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.url = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                c = self.sock.accept()[0]
            except OSError:
                return
            threading.Thread(target=self.serve, args=(c,), daemon=True).start()

    def serve(self, c):
        # One connection may carry several requests (keep-alive).
        data = b""
        try:
            while True:
                while b"\r\n\r\n" not in data:
                    piece = c.recv(65536)
                    if not piece:
                        c.close()
                        return
                    data += piece
                head, data = data.split(b"\r\n\r\n", 1)
                target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
                with self.lock:
                    self.requests += 1
                    n = self.requests
                    way = self.ways[min(n, len(self.ways)) - 1]
                    if self.log:
                        query = urllib.parse.urlsplit(target).query
                        kind = "reroute" if "yawdist=" in query else "refresh" if "route_traffic=2" in query else "plan"
                        with open(self.log, "a") as f:
                            f.write("%d %s %s %.3f %s\n" % (n, way, kind, time.time(), query))
                if way == "silent":
                    self.held.append(c)
                    return
                if way in ("http500", "garbage"):
                    c.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"
                              b"error" if way == "http500" else b"\x00\x01garbage that is no HTTP\r\n\r\n")
                    c.close()
                    return
                c.sendall(self.forward(target))
        except OSError:
            c.close()

    def forward(self, target):
        """The upstream's whole answer to a GET of target, as it came."""
        u = urllib.parse.urlsplit(self.upstream)
        up = socket.create_connection((u.hostname, u.port), timeout=60)
        up.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (target, u.netloc)).encode())
        answer = b""
        while True:
            piece = up.recv(65536)
            if not piece:
                break
            answer += piece
        up.close()
        # Passed on whole, with the connection kept for the next request.
        head, body = answer.split(b"\r\n\r\n", 1)
        lines = [l for l in head.split(b"\r\n") if not l.lower().startswith((b"connection:", b"content-length:",
                                                                           b"transfer-encoding:"))]
        if any(l.lower().startswith(b"transfer-encoding:") for l in head.split(b"\r\n")):
            body = dechunk(body)
        return b"\r\n".join(lines + [b"Content-Length: %d" % len(body)]) + b"\r\n\r\n" + body

    def stop(self):
        self.sock.close()
        for c in self.held:
            c.close()
        return self.requests


def dechunk(body):
    out = b""
    while body:
        size, body = body.split(b"\r\n", 1)
        n = int(size.split(b";")[0], 16)
        if n == 0:
            break
        out, body = out + body[:n], body[n + 2:]
    return out


if __name__ == "__main__":
    portfile, log, ways = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
    proxy = RouteProxy(ways, sys.argv[4] if len(sys.argv) > 4 else None, log)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(proxy.port))
    os.rename(portfile + ".tmp", portfile)
    while True:
        time.sleep(3600)
