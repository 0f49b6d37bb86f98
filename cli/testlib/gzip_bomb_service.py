# A service that answers every request (any method, any path) with status
# 200 and one gzip member of 256 MiB of zero bytes: about 260 kB on the wire.
# Prints "listening on http://127.0.0.1:PORT/" and serves until it is ended.
# With "--write FILE" it only writes the member to FILE (a body to send).
# With "--mib N" the member unpacks to N MiB instead.
# With "--plain BYTES" the answer is a plain JSON object of BYTES bytes
# (blanks between its braces), its Content-Length saying so.
import http.server, sys, zlib

UNPACKED = (int(sys.argv[2]) if sys.argv[1:2] == ["--mib"] else 256) * 1024 * 1024


def member():
    z = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: a gzip header and trailer
    block = bytes(1024 * 1024)
    out = [z.compress(block) for _ in range(UNPACKED // len(block))]
    out.append(z.flush())
    return b"".join(out)


PLAIN = sys.argv[1:2] == ["--plain"]
BODY = b"{" + b" " * (int(sys.argv[2]) - 2) + b"}" if PLAIN else member()
if sys.argv[1:2] == ["--write"]:
    with open(sys.argv[2], "wb") as f:
        f.write(BODY)
    sys.exit(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n:
            self.rfile.read(n)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if not PLAIN:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("listening on http://127.0.0.1:%d/" % server.server_address[1], flush=True)
server.serve_forever()
