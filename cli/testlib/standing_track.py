"""standing_track.py IN OUT SECONDS: the NMEA-0183 drive IN (as `track gen
--nmea` writes it) with the receiver standing at its first position for
SECONDS first, a fix a second: a phone that waits while its user plans the
route and starts guidance, then drives. The fixes of the drive keep their
spacing, later by SECONDS."""
import sys


def checksum(body):
    c = 0
    for ch in body.encode("ascii"):
        c ^= ch
    return "%02X" % c


def seconds_of(hhmmss):
    return int(hhmmss[0:2]) * 3600 + int(hhmmss[2:4]) * 60 + float(hhmmss[4:])


def hhmmss_of(t):
    t %= 86400
    h, rest = divmod(t, 3600)
    m, s = divmod(rest, 60)
    return "%02d%02d%05.2f" % (h, m, s)


def with_time(sentence, t, standing=False):
    """The sentence at time t (seconds of the day), its checksum anew; a
    standing RMC has speed 0."""
    body = sentence.strip()[1:].split("*")[0]
    f = body.split(",")
    f[1] = hhmmss_of(t)
    if standing and f[0].endswith("RMC"):
        f[7] = "0.0"
    body = ",".join(f)
    return "$%s*%s\n" % (body, checksum(body))


def main():
    src, out, stand = sys.argv[1], sys.argv[2], int(sys.argv[3])
    lines = [l for l in open(src) if l.startswith("$") and l.split(",")[0][3:] in ("RMC", "GGA")]
    if not lines:
        sys.exit("standing_track.py: no RMC or GGA sentences in " + src)
    start = seconds_of(lines[0].split(",")[1])
    first = [l for l in lines if seconds_of(l.split(",")[1]) == start]
    with open(out, "w") as o:
        for k in range(stand):
            for l in first:
                o.write(with_time(l, start + k, standing=True))
        for l in lines:
            o.write(with_time(l, seconds_of(l.split(",")[1]) + stand))


if __name__ == "__main__":
    main()
