# A service that takes every connection and never answers, for as long as
# the test runs (at most 60 s). Writes its port to the file it is given.
# With a second argument (backslash escapes such as \r\n taken) it answers
# every request with exactly those bytes instead and closes the connection:
# a cut answer, or one that is not HTTP.
import codecs, os, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
reply = codecs.decode(sys.argv[2], "unicode_escape").encode("latin-1") if len(sys.argv) > 2 else None
held = []
s.settimeout(60)
try:
    while True:
        c = s.accept()[0]
        if reply is None:
            held.append(c)
            continue
        c.settimeout(5)
        head = b""
        while b"\r\n\r\n" not in head:
            piece = c.recv(4096)
            if not piece:
                break
            head += piece
        c.sendall(reply)
        c.close()
except OSError:
    pass
