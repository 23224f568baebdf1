#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The same files every time (fixed seeds), so that they can be committed. The input layouts are
described at the top of each fuzz_*.cpp.
"""

import pathlib
import random
import struct
import sys

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
CALL = "VU4ZOD"


def escape(content):
    out = bytearray()
    for b in content:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out)


def kiss(content):
    return bytes([FEND]) + escape(content) + bytes([FEND])


def address(call, ssid, last):
    call = call.ljust(6)[:6]
    return bytes(ord(c) << 1 for c in call) + bytes([0x60 | (ssid & 0x0F) << 1 | int(last)])


def header(destination, source, ssid=0):
    return bytes([0x00]) + address(destination, 0, False) + address(source, ssid, True) + b"\x03\xf0"


def telemetry(rng, clock=(56, 34, 12, 19, 1, 14, 20), uptime=(5, 3, 7, 9), source=CALL, ssid=0,
              raws=None):
    content = bytearray(header("CQ", source, ssid))
    content += bytes(80 - len(content))
    content[17:20] = b"\x10\x00\x01"
    content[20] = 99
    content[21:28] = bytes(clock)
    for channel in range(20):
        raw = raws[channel] if raws else rng.randrange(-32768, 32768)
        little = channel <= 3 or 15 <= channel <= 17 or channel == 19
        content[28 + 2 * channel:30 + 2 * channel] = struct.pack("<h" if little else ">h", raw)
    content[68:72] = bytes(uptime)
    content[72:74] = bytes([0x77, 0x3D])
    for i in range(74, 80):
        content[i] = 0xA0 + i
    return bytes(content)


def timestamp(text):
    return bytes([9]) + (text.encode("latin-1") if isinstance(text, str) else text)


def binary_timestamp(milliseconds):
    return bytes([9]) + struct.pack(">Q", milliseconds)


def other_station(rng):
    content = header("APRS", rng.choice(["DL1ABC", "VU4ZO", "VU4ZOE", "W1AW"]), rng.randrange(16))
    content += b"!4903.50N/07201.75W-Test 001234"
    return content


def a_pass(rng, frames, start=(0, 0, 10, 3, 5, 14, 20)):
    log = bytearray()
    s, m, h, d, mo, y, c = start
    for i in range(frames):
        if i % 3 == 0:
            az, el = rng.uniform(0, 360), rng.uniform(0, 90)
            log += kiss(timestamp(f"20{y:02d}-{mo:02d}-{d:02d} {h:02d}:{m:02d}:{s:02d}.{rng.randrange(1000):03d}"
                                  f" UTC;{az:.1f};{el:.1f};{rng.choice([100, 57])}"))
        log += kiss(telemetry(rng, (s, m, h, d, mo, y, c), (1, h, m, s), ssid=rng.choice([0, 0, 0, 3])))
        if rng.random() < 0.4:
            log += kiss(other_station(rng))
        s += 7
        m, s = m + s // 60, s % 60
        h, m = h + m // 60, m % 60
    return bytes(log)


def log_input(logs, flags=0, block=64 * 1024, read_seed=0, repeat=0, stop=0, push_seed=0,
              options=0, abandon=None):
    """fuzz_decoder's log mode: a 16-byte header, then the logs side by side.

    abandon: the byte of each log before which the abandoning decode drops the frame in flight,
    taken modulo the log's size + 2; None: never in the first log."""
    data = b"".join(logs)
    cuts, at = [], 0
    for log in logs[:-1]:
        at += len(log)
        cuts.append(at)
    cuts += [len(data)] * (3 - len(cuts))
    if abandon is None:
        abandon = len(logs[0]) + 1
    flags = (flags & ~0x07) | (len(logs) - 1) << 1
    head = bytes([flags]) + struct.pack(">H", (block - 1) % 65536)
    head += bytes([read_seed, repeat, stop, push_seed]) + struct.pack(">HHH", *cuts)
    head += bytes([options]) + struct.pack(">H", abandon % 65536)
    return head + data


def frame_input(contents, junk=b"", cut_off=False, shared=False, stop=0, seed=0, largest=4096):
    """fuzz_decoder's frame mode: a 7-byte header, junk, then the contents."""
    head = bytes([1, len(junk), int(cut_off) | int(shared) << 1, stop, seed])
    head += struct.pack(">H", largest - 1)
    body = bytearray()
    for content in contents:
        if isinstance(content, tuple):  # (size, pattern): a long content
            size, pattern = content
            body += bytes([0xF0]) + struct.pack(">H", size - 1) + bytes([len(pattern)]) + pattern
        else:
            assert len(content) < 0xF0
            body += bytes([len(content)]) + content
    return head + junk + bytes(body)


def decoder_corpus():
    rng = random.Random(2014)
    one = a_pass(rng, 12)
    two = a_pass(rng, 9, start=(30, 59, 23, 28, 12, 99, 19))
    corpus = {
        "log-pass": log_input([one]),
        "log-pass-blocks-of-7": log_input([one], block=7, read_seed=3),
        "log-pass-blocks-of-64": log_input([one], block=64, read_seed=2, push_seed=1),
        "log-two-logs": log_input([one, two], block=100, read_seed=9, push_seed=7),
        "log-four-logs-csv-comma": log_input([two[:300], two[300:700], two[700:], one],
                                               flags=0x20, block=513),
        "log-read-error": log_input([one], flags=0x10, block=300, read_seed=1),
        "log-stopped": log_input([one, two], stop=5, block=50),
        # A small log many times over: the store fills up and frames are dropped.
        "log-store-full": log_input([b"".join(kiss(telemetry(rng)) for _ in range(20))],
                                    flags=0x08, repeat=255),
    }

    # Raw numbers whose bytes are FEND and FESC.
    raws = [0x00C0, 0x00DB, 0x7FC0, 0x7FFF, -32768, 0xDBC0 - 0x10000] + list(range(14))
    escaped = telemetry(rng, clock=(0xC0, 0xDB, 12, 19, 1, 14, 20), uptime=(0xDB, 0xC0, 255, 100),
                        raws=raws)
    corpus["log-escapes"] = log_input([kiss(escaped) + kiss(timestamp("A;B UTC\xc0\xdb;1;2;3"))])

    cut = kiss(timestamp("2014-01-19 12:34:56.000 UTC;10;20;30")) + kiss(telemetry(rng))[:-1]
    corpus["log-cut-off-telemetry"] = log_input([cut])
    corpus["log-cut-off-timestamp"] = log_input([kiss(telemetry(rng)) + kiss(timestamp("1 UTC;5"))[:-3]])
    corpus["log-junk-first"] = log_input([b"noise\xdb\xdd" + kiss(telemetry(rng)), b"\x01\x02\x03"])
    corpus["log-bad-escapes"] = log_input(
        [kiss(telemetry(rng))[:40] + bytes([FESC, 0x41]) + kiss(telemetry(rng))[40:]
         + bytes([FEND, 0x09, FESC, FEND, FEND]) + kiss(telemetry(rng))[:-1] + bytes([FESC])])
    # A FESC that ends a block, then a FEND that ends the frame, then a frame within one block.
    corpus["log-escape-on-block-edge"] = log_input(
        [bytes([FEND, 0x41, FESC, FEND, 0x42, 0x43, FEND]) + kiss(telemetry(rng))], block=3,
        read_seed=2)
    big = bytearray(header("BIG", CALL)) + bytes(rng.randrange(256) for _ in range(700))
    big[20] = 99
    corpus["log-oversized-frame"] = log_input([kiss(bytes(big)) + kiss(telemetry(rng))], block=256)
    corpus["log-short-frames"] = log_input(
        [b"".join(kiss(telemetry(rng)[:n]) for n in (1, 16, 21, 73, 74, 75))])
    corpus["log-back-to-back-fends"] = log_input(
        [bytes([FEND] * 5) + kiss(telemetry(rng))[1:] + bytes([FEND] * 3)])
    texts = [
        "2014-01-19 12:34:56.000 UTC;123.4;45.6;100",
        "2014-01-19 12:34:56.000 UTC",
        "no time zone;1;2;3",
        "UTC;1e999;-1e-999;.5",
        "\xe4\xf6\xfc UTC \xff;1 2;-;x",
        "x" * 70 + ";" + "UTC" + ";7" * 6,
        "y" * 61 + "UTC;1;2",
        "",
        "UT" + "C" * 3 + ";;;;;",
        "z" * 300 + "\x80 UTC;" + "9" * 30 + ";1e-310;-0",
    ]
    corpus["log-timestamp-texts"] = log_input(
        [b"".join(kiss(timestamp(t)) + kiss(telemetry(rng)) for t in texts)])
    corpus["log-empty"] = log_input([b""])

    # Times of reception as 8 bytes of milliseconds: the first and last that count, leap days,
    # bytes that need escapes, the first that is too late, one that holds "UTC", and 7 and 9 bytes.
    milliseconds = [1390134896123, 0, 951782400000, 4107542399999, 253402300799999,
                    253402300800000, 0xC0DBC0DB00, 2 ** 64 - 1]
    binary = [binary_timestamp(ms) for ms in milliseconds]
    binary += [bytes([9, 0]) + b"UTC" + bytes(4), bytes([9]) + bytes(7), bytes([9]) + bytes(9)]
    corpus["log-binary-timestamps"] = log_input(
        [kiss(timestamp("2014-01-19 12:00:00.000 UTC;10;20;30"))
         + b"".join(kiss(b) + kiss(telemetry(rng)) for b in binary)], block=11, read_seed=1,
        push_seed=2)
    corpus["log-binary-timestamp-cut-off"] = log_input(
        [kiss(telemetry(rng)) + kiss(binary_timestamp(1390134896123))[:-1]])

    # Telemetry heard twice: on another port (byte 0), with other bytes after position 74, and
    # one that differs at position 74 only, which is no repeat.
    first = telemetry(rng)
    other_port = bytes([0x10]) + first[1:]
    other_tail = first[:74] + bytes(6)
    not_repeat = first[:73] + bytes([first[73] ^ 1]) + first[74:]
    heard_twice = kiss(first) + kiss(other_port) + kiss(timestamp("1 UTC;5")) + kiss(other_tail) \
        + kiss(not_repeat) + kiss(first)
    corpus["log-duplicates"] = log_input([heard_twice, kiss(first)], push_seed=3)
    corpus["log-duplicates-dropped"] = log_input([heard_twice, kiss(first)], options=0x03)
    corpus["log-duplicates-streamed"] = log_input([heard_twice], options=0x07, flags=0x08, repeat=3)

    # The connection lost in the middle of a telemetry frame, of an escape and of the last frame.
    lost = kiss(timestamp("2014-01-19 12:34:56.000 UTC;1;2;3")) + kiss(escaped) + kiss(first)
    corpus["log-abandoned-frame"] = log_input([lost], abandon=len(kiss(timestamp(
        "2014-01-19 12:34:56.000 UTC;1;2;3"))) + 30, push_seed=5)
    after_fesc = lost.index(bytes([FESC])) + 1
    corpus["log-abandoned-escape"] = log_input([lost], abandon=after_fesc, options=0x01)
    corpus["log-abandoned-at-end"] = log_input([lost[:-1]], abandon=len(lost) - 1, options=0x04)
    corpus["log-abandoned-junk"] = log_input([b"junk" + lost], abandon=2)

    # Data frames of the satellite, reported whole: one byte short of its AX.25 header, just the
    # header, on port 1, after a new time, longer than 512 bytes; and frames that are not: a
    # command that is not data, another station, one cut off. The deframer alone keeps frames
    # whole up to one less than the longest.
    sat = header("CQ", CALL)
    long_data = sat + bytes(range(256)) * 3
    corpus["log-satellite-frames"] = log_input(
        [b"".join(kiss(c) for c in (sat[:-1], sat, sat + b"\x00", bytes([0x10]) + sat[1:] + b"p1",
                                     bytes([0x01]) + sat[1:] + b"x",
                                     timestamp("2014-01-19 12:34:56.000 UTC"), sat + b"later",
                                     long_data, header("CQ", "VU4ZOE") + b"other"))
         + kiss(sat + b"cut")[:-1]], flags=0x40, block=64, push_seed=5)

    corpus["frames-plain"] = frame_input([b"\x00AB", b"", b"\x09UTC", bytes([FEND, FESC, TFEND, TFESC])])
    corpus["frames-shared-fends"] = frame_input([b"abc", bytes([FESC]) * 3, b"d"], shared=True)
    corpus["frames-junk-cut-off"] = frame_input([b"xyz", b"last"], junk=b"\x01\xdb\x02", cut_off=True,
                                                seed=5, largest=3)
    corpus["frames-long"] = frame_input([(513, b"\xc0\x01"), (512, b"\xdb"), (600, b""), b"\x09"],
                                        seed=7, largest=100)
    corpus["frames-longest"] = frame_input([(40000, b"\x00\xc0\xdb\x55"), b"end"], largest=4096)
    corpus["frames-stopped"] = frame_input([b"a", b"b", b"c"], junk=b"j", stop=2)
    return corpus


def live_input(ops, no_recording=False, destroy=False, failing_write=0, seed=0, largest=4096):
    """fuzz_live: a 5-byte header, then the operations."""
    head = bytes([int(no_recording) | int(destroy) << 1, failing_write, seed])
    return head + struct.pack(">H", largest - 1) + b"".join(ops)


def arrive(data, block=0xEF):
    """The bytes arriving in blocks of up to `block` bytes (below 2048)."""
    ops = []
    for at in range(0, len(data), block):
        part = data[at:at + block]
        if len(part) < 0xF0:
            ops.append(bytes([len(part)]) + part)
        else:
            ops.append(bytes([0xF8 + len(part) // 256, len(part) % 256]) + part)
    return b"".join(ops)


def arrive_at(milliseconds):
    return bytes([0xF1]) + struct.pack(">q", milliseconds)


def later(milliseconds):
    return bytes([0xF2]) + struct.pack(">H", milliseconds)


def repeated(pattern, size, block):
    """`pattern` repeated to `size` bytes (a multiple of 1 to 4 times 65536 at most)."""
    times = (size + 65535) // 65536
    assert size % times == 0
    return bytes([0xF2 + times]) + struct.pack(">HH", size // times - 1, block - 1) \
        + bytes([len(pattern)]) + pattern


BREAK, STOP = bytes([0xF0]), bytes([0xF7])


def live_corpus():
    rng = random.Random(2024)
    one = a_pass(rng, 6)
    bare = kiss(telemetry(rng)) + kiss(other_station(rng))
    corpus = {
        # A pass as a TNC hands it on: blocks that split frames, time going on between them.
        "pass": live_input([arrive(one[i:i + 100]) + later(1000) for i in range(0, len(one), 100)],
                           seed=3, largest=64),
        "junk-first-byte-blocks": live_input([arrive(b"\x01\x02" + bare, block=1)], seed=1),
        "failing-write": live_input([arrive(one[i:i + 150]) for i in range(0, len(one), 150)],
                                    failing_write=3),
        "no-recording-destroyed": live_input([arrive(one, block=500)], no_recording=True,
                                             destroy=True, seed=2, largest=7),
    }

    # Breaks: before any FEND, in a frame, in an escape, between frames; then a stop and more.
    frame = kiss(telemetry(rng))
    escaped = kiss(telemetry(rng, clock=(0xC0, 0xDB, 12, 19, 1, 14, 20)))
    fesc = escaped.index(bytes([FESC]))
    corpus["breaks-and-stop"] = live_input(
        [BREAK, arrive(b"junk"), BREAK, arrive(frame[:40]), BREAK, arrive(frame[40:] + frame),
         arrive(escaped[:fesc + 1]), BREAK, arrive(escaped), BREAK, arrive(frame[:-1]), STOP,
         arrive(frame), BREAK])
    # Frames broken off with a bad escape in them, or with nothing but one.
    corpus["break-after-bad-escape"] = live_input(
        [arrive(frame[:30] + bytes([FESC, 0x41])), BREAK, arrive(bytes([FEND, FESC, 0x41])), BREAK,
         arrive(frame)])

    # Arrival times: before 1970, the first and last milliseconds that count, after 9999, the
    # extremes, and a leap day.
    times = [-1, 0, 951782400000, 253402300799999, 253402300800000, -2 ** 63, 2 ** 63 - 1]
    corpus["arrival-times"] = live_input(
        [arrive_at(ms) + arrive(kiss(bytes([0x00, 0x01]))) for ms in times]
        + [arrive_at(2 ** 63 - 1), later(65535), arrive(kiss(b"\x10x"))])

    # Which frames get a timestamp: by command byte (escaped ones too, bad escapes first), and
    # whether the frame before set a time (text, binary, cleared, on port 1, or before a break).
    contents = [b"\x00a", b"\x10b", b"\x01c", b"\xc0d", b"\xdbe", b"\x0f", b"\x90"]
    framed = b"".join(kiss(c) for c in contents)
    framed += bytes([FEND, FESC, 0x41, 0x00, 0x42, FEND, FEND, FESC, 0x41, FEND])
    for before in (timestamp("2014-01-19 12:00:00.000 UTC;1;2;3"), binary_timestamp(1390134896123),
                   timestamp("no time"), b"\x19 UTC", binary_timestamp(253402300800000)):
        framed += kiss(before) + kiss(b"\x00after")
    corpus["timestamps-and-commands"] = live_input(
        [arrive(framed), arrive(kiss(timestamp("1 UTC"))), BREAK, arrive(kiss(b"\x00x"))])

    # Frames of 64 KiB and more: plain, cut in an escape, cut after a pair of FESCs, exactly at
    # the limit, cut while the connection breaks.
    corpus["long-frames"] = live_input(
        [arrive(b"\xc0\x00"), repeated(b"abc\xdb\xdc", 4 * 65536, 4096), arrive(b"\xc0"),
         arrive(b"\x00"), repeated(b"x", 65535, 65535), arrive(b"\xc0"),
         arrive(b"\xc0\x00"), repeated(b"y", 70000, 999), BREAK, arrive(frame)])
    corpus["long-frame-cut-in-escape"] = live_input(
        [arrive(b"\xc0\x00"), repeated(b"\xdb\xdc", 2 * 65536, 65536), arrive(b"\xc0")])
    corpus["long-frame-cut-after-escape-pair"] = live_input(
        [arrive(b"\xc0\x00\x00"), repeated(b"\xdb", 65536, 300), arrive(b"\xc0" + frame)])
    return corpus


def settings_corpus():
    cases = [
        "screenshot = yes", "SCREENSHOT=NO", "SCREENSHOT=", "SCREENSHOT=YES # on",
        "#SCREENSHOT=NO", " #SCREENSHOT=NO", "IMAGE_PATH = /shots/ ", "IMAGE_PATH=",
        "IMAGE_PATH", "IMAGE_PATH=a=b", "IMAGE_PATH2=x", "IMAGE PATH=x", "IMAGE_PATH\t=x",
    ]
    corpus = {f"case-{i:02d}": (text + "\n").encode() for i, text in enumerate(cases)}
    corpus["file-crlf"] = b"# conf.ini\r\nIMAGE_PATH=C:\\Shots\\ \r\n\r\nSCREENSHOT=No\r\nscreenshot=YeS\r\n"
    corpus["file-no-last-newline"] = b"SCREENSHOT=NO\nImage_Path= /a b/"
    corpus["file-later-wins"] = b"IMAGE_PATH=/one/\nSCREENSHOT=NO\nIMAGE_PATH=/two/\nSCREENSHOT=YES\n"
    # A CR that ends the file counts as a line end whose LF is missing.
    corpus["file-last-cr"] = b"SCREENSHOT=NO\nIMAGE_PATH=/x/\rSCREENSHOT=YES\r"
    corpus["file-odd-bytes"] = b"IMAGE_PATH=\xc3\xa9t\xe9/\x00x\rSCREENSHOT\r=YES\n\r\n=\n"
    corpus["file-forwarding"] = (b"SIDS_URL = https://Db.Example/api/telemetry/ \r\ncallsign=dl1abc/p\n"
                                 b"Latitude=-33.86\nLONGITUDE= 151.2 \nNORAD_ID=99999\nSIDS_URL=\n")
    return corpus


def number_corpus():
    numbers = [
        " 12.5 km", "1 2", "x", "-3.5e2", "1e999", "1e-999", ".5", "5.", "12e", "--5",
        "-0", "- 5", "+.5", "-.", "1..2", "1.5e+", "1.5E-3x", "1\t2\n3.4e\n1", "123456789012345",
        "1234567890123456", "0.000000000000001", "9007199254740993", "4.9e-324", "2e-324",
        "1e-310", "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308",
        "0e99999999999", "1e-99999999999", "-1e99999999999", "9" * 400, "0." + "0" * 330 + "1e330",
        "12;", "7 UTC",
    ]
    corpus = {f"number-{i:02d}": text.encode() for i, text in enumerate(numbers)}
    # Timestamp texts, whose start may be read as a time.
    times = [
        "2014-09-24 11:00:17.787 UTC;197.4;0.0;30", "2000-02-29 23:59:59.5 UTC",
        "1969-12-31 23:59:59 UTC", "0001-01-01 00:00:00.000 UTC", "2001-02-29 00:00:00 UTC",
    ]
    corpus.update({f"time-{i:02d}": text.encode() for i, text in enumerate(times)})
    return corpus


def main():
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    total = 0
    for target, files in (("fuzz_decoder", decoder_corpus()), ("fuzz_settings", settings_corpus()),
                          ("fuzz_number", number_corpus()), ("fuzz_live", live_corpus())):
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)
            total += len(data)
        print(f"{target}: {len(files)} files")
    print(f"{total} bytes in all")
    return 0


if __name__ == "__main__":
    sys.exit(main())
