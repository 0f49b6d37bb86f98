# A service that takes every connection and never answers, for as long as
# the test runs (at most 60 s). Writes its port to the file it is given.
import os, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
s.settimeout(60)
try:
    while True:
        held.append(s.accept()[0])
except OSError:
    pass
