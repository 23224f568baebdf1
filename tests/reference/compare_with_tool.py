#!/usr/bin/env python3
"""Runs orvel2-decode and the reference decoder on many logs and demands that
they agree exactly.

    compare_with_tool.py ORVEL2_DECODE ORVEL2_GENLOG SCRATCH_DIR
    compare_with_tool.py --known-answers

Logs come from orvel2-genlog and from byte-level builders below. For every
case the tool is run for csv (plain and with --times) and jsonl in a point
and a comma locale, for the report of every record (small cases) or of the
first, middle and last record, and for the frame counters of --format stats;
cases with duplicate telemetry frames are also run with --drop-duplicates.
The first disagreement of each case is shown with a diff; the exit status is
1 when anything disagrees.

Before that, the reference itself is checked against answers worked out by
hand (--known-answers does only that, without the tool).
"""

import difflib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_decoder as ref  # noqa: E402

FEND, FESC, TFEND, TFESC = ref.FEND, ref.FESC, ref.TFEND, ref.TFESC
POINT_LOCALE = "C.UTF-8"
COMMA_LOCALE = "de_DE.UTF-8"


# ---------------------------------------------------------------- log builders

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


def address(call, ssid_byte):
    padded = (call + "      ")[:6]
    return bytes((ord(c) << 1) & 0xFF for c in padded) + bytes([ssid_byte])


def telemetry(rng, length=80, call="VU4ZOD", ssid_byte=0x61, type_byte=99,
              command=0x00, set_bytes=None, source=None):
    """Content (positions 1..length) of a telemetry frame with random
    channel bytes; set_bytes maps position -> byte."""
    frame = bytearray(rng.randrange(256) for _ in range(max(length, 74)))
    frame[0] = command
    frame[1:8] = address("CQ", 0xE0)
    frame[8:15] = source if source is not None else address(call, ssid_byte)
    frame[15] = 0x03
    frame[16] = 0xF0
    frame[20] = type_byte
    clock = [rng.randrange(60), rng.randrange(60), rng.randrange(24),
             rng.randrange(1, 29), rng.randrange(1, 13), rng.randrange(100), 20]
    frame[21:28] = bytes(clock)
    frame[68:72] = bytes([rng.randrange(100), rng.randrange(24),
                          rng.randrange(60), rng.randrange(60)])
    for position, value in (set_bytes or {}).items():
        frame[position - 1] = value
    return bytes(frame[:length])


def timestamp(text):
    """Content of a timestamp frame; text is a str of code points < 256."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    return bytes([9]) + text


def binary_time(value, size=8):
    """Content of a timestamp frame holding the low `size` bytes of `value`,
    big-endian."""
    return bytes([9]) + (value % 256 ** size).to_bytes(size, "big")


def log_of(*contents):
    return b"".join(kiss(c) for c in contents)


# Timestamp fields at the edges of the number reader and of the text forms.
ODD_NUMBER_FIELDS = [
    " 12.5 km", "1 2", "x", "", " ", "-", "+", ".", "-.", "+.5", "5.", "-0",
    "-0.0", "-x", "1e999", "-1e999", "1e-999", "-1e-999", "1e", "1e+", "1E5",
    "1e+5x", "2.5e-3", "1.5e3.2", "1..2", "--1", "+-1", "0x10", "12,5",
    "\t3\n.\n5", "1 e 2", "1e 2", "\r7", "7\r", "\xb2", "1\xb2", "9" * 400,
    "0." + "0" * 400 + "1", "0.125", "0.375", "2.675", "1.005", "-0.005",
    "-0.001", "1e15", "1e16", "123456789012345678", "0.1", "1e-5", "1e-320",
    "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
    "1.7976931348623159e308", "12.3456789012345", "99999.995", "-99.995",
    "0.000001", "123456.7891", "1e0400", "00012.50", "1e-0007",
    "1e" + "9" * 30, "0e99999", "1e-" + "9" * 30, "1" * 300 + "e-300",
    "2.2250738585072011e-308", "9007199254740993",
    "9007199254740993.0000000001", "0.1e1", "1.e5", ".5e1", "- 5", "+ .5",
    " 1 . 5 e 3", "\x0b5", "\x0c5", "\xa05", "5\xa0", "1e5.5", "1e+-5", "e5",
]


def timestamp_texts(rng):
    texts = ["2014-01-19 12:34:56 UTC;123.4;45.6;100",
             "2014-01-19 12:34:56 UTC;200", "UTC", "UTC;1", "UTC;1;2",
             "UTC;1;2;3;4;5", "abc;UTC;1;2;3", "2014-01-19 utc;5;6;7",
             "Utc;1;2;3", "no time here;1;2;3", "", ";;;", "UTC;;;",
             "\x00\x01\"\\\x7f\x80\xa0\xc0\xdb\xff UTC;1;2;3",
             "caf\xe9 UTC \xc0\xdb\xdc\xdd;\xc0;\xdb;\xdd",
             "line\nbreak\ttab UTC;1;2;3", "UT;C;1", "UTC" + ";" * 10]
    for field in ODD_NUMBER_FIELDS:
        texts.append("2015-02-03 04:05:06 UTC;%s;%s;%s" %
                     (field, rng.choice(ODD_NUMBER_FIELDS), field))
    return texts


def random_garbage(rng, n, alphabet=None):
    if alphabet is None:
        return bytes(rng.randrange(256) for _ in range(n))
    return bytes(rng.choice(alphabet) for _ in range(n))


BIASED_BYTES = [FEND, FESC, TFEND, TFESC, 9, 99, 0x00, 0xAC, 0x41]


def mutated(rng, log):
    """The log with 1 to 5 bytes changed, inserted or deleted, and sometimes cut short."""
    data = bytearray(log)
    for _ in range(rng.randrange(1, 6)):
        kind = rng.randrange(3)
        at = rng.randrange(len(data) + 1)
        byte = rng.choice(BIASED_BYTES + [rng.randrange(256)])
        if kind == 0 and at < len(data):
            data[at] = byte
        elif kind == 1:
            data.insert(at, byte)
        elif at < len(data):
            del data[at]
    if rng.random() < 0.3:
        data = data[:rng.randrange(len(data))]
    return bytes(data)


def crafted_cases(rng):
    """(name, [log bytes, ...]) built byte by byte."""
    cases = []
    texts = timestamp_texts(rng)

    def add(name, *logs):
        cases.append((name, list(logs)))

    add("empty log", b"")
    add("only FENDs", b"\xc0" * 7)
    add("no FEND at all", bytes(b for b in random_garbage(rng, 300) if b != FEND))
    add("lone FESC", b"\xdb")
    add("three empty logs", b"", b"\xc0", b"\xdb\xc0")

    # KISS framing with a telemetry frame around each feature.
    t = telemetry(rng)
    add("shared FEND between frames",
        b"\xc0" + escape(t) + b"\xc0" + escape(telemetry(rng)) + b"\xc0")
    add("runs of FENDs", b"\xc0\xc0\xc0" + escape(t) + b"\xc0\xc0\xc0\xc0" +
        escape(telemetry(rng)) + b"\xc0\xc0")
    add("bytes before first FEND",
        b"\xdb\x09UTC;1;2;3\xdc\xdd" + kiss(t),
        b"\x09 lost;4" + b"\xc0" + escape(telemetry(rng)) + b"\xc0")
    # kiss() escapes FEND and FESC only: TFEND and TFESC stand for themselves.
    kiss_bytes = {29: FEND, 30: FESC, 31: TFEND, 32: TFESC, 37: FEND, 38: FEND,
                  57: FESC, 58: FESC, 73: TFESC, 74: TFEND}
    add("KISS bytes in values", kiss(telemetry(rng, set_bytes=kiss_bytes)))
    raw = escape(telemetry(rng, length=90))
    for insert, label in ((b"\xdb", "FESC before a data byte"),
                          (b"\xdb\x41", "FESC then plain byte"),
                          (b"\xdb\xdb", "FESC FESC"),
                          (b"\xdb\xdb\xdc", "FESC FESC TFEND"),
                          (b"\xdb\xc0", "FESC then FEND")):
        for cut in (1, 10, 40, 75, 80):
            add("%s at %d" % (label, cut),
                b"\xc0" + raw[:cut] + insert + raw[cut:] + b"\xc0")
    add("escape flag cleared by FEND",
        b"\xc0" + escape(telemetry(rng)) + b"\xdb\xc0\xdc" +
        escape(telemetry(rng))[1:] + b"\xc0")

    # Lengths around the telemetry minimum and the 512-byte buffer.
    for length in (1, 2, 14, 21, 72, 73, 74, 75, 511, 512, 513, 600, 2000,
                   32766, 32767, 32768, 70000):
        add("telemetry content length %d" % length,
            log_of(timestamp("UTC;1;2;3"), telemetry(rng, length=length)))
    add("short frames", log_of(*[telemetry(rng, length=rng.randrange(1, 74))
                                 for _ in range(30)]))
    # The text runs from position 2; "UTC;" takes positions 2 to 5.
    add("timestamp number cut at 512",
        log_of(timestamp("UTC;1" + " " * 505 + "23"), t,
               timestamp("UTC;" + "1" * 600), t))
    add("timestamp fields beyond 512",
        log_of(timestamp("UTC;12" + " " * 505 + ";7;8"), t,
               timestamp("UTC;12" + " " * 500 + ";7;8"), t))
    add("timestamp of 40000 positions",
        log_of(timestamp("UTC;1;2;3" + "4" * 40000), t))
    add("UTC only beyond 512",
        log_of(timestamp("UTC;5"), t, timestamp("x" * 520 + "UTC;9"), t))
    add("timestamp of exactly 512 positions",
        log_of(timestamp("UTC;" + " " * 505 + "42"), t,
               timestamp("UTC;" + " " * 506 + "42"), t))

    # Cut-off frames at the end of a log.
    add("cut-off telemetry", log_of(timestamp("UTC;1;2;3")) + b"\xc0" +
        escape(telemetry(rng, length=100)))
    add("cut-off timestamp then next log",
        log_of(timestamp("A UTC;1;2;3"), t) + b"\xc0" + escape(timestamp("B UTC;7;8")),
        kiss(telemetry(rng)))
    add("cut-off inside escape",
        log_of(t) + b"\xc0" + escape(timestamp("T UTC")) + b"\xdb",
        kiss(telemetry(rng)))
    add("cut-off after escaped FEND",
        log_of(t) + b"\xc0" + escape(timestamp("T UTC")) + b"\xdb\xdc",
        kiss(telemetry(rng)))
    add("cut-off bare command 9",
        log_of(timestamp("A UTC;1;2;3"), t) + b"\xc0\x09", kiss(telemetry(rng)))
    add("cut-off frame not continued by next log",
        b"\xc0" + escape(telemetry(rng))[:40], escape(telemetry(rng))[40:] +
        b"\xc0" + escape(telemetry(rng)) + b"\xc0")

    # Timestamps and pass position across frames and logs.
    add("telemetry before any timestamp", log_of(t, timestamp("UTC;1;2;3"), t))
    add("timestamp carries to next log, position does not",
        log_of(timestamp("first UTC;10;20;30"), t),
        log_of(t, timestamp("second UTC;40"), t), log_of(t))
    add("lower-case utc keeps position",
        log_of(timestamp("UTC;10;20;30"), t, timestamp("x utc;1;2;3"), t))
    add("telemetry with command 9 is a timestamp",
        log_of(timestamp("UTC;10;20;30"), t, telemetry(rng, command=9), t))
    for i in range(0, len(texts), 8):
        frames = []
        for text in texts[i:i + 8]:
            frames += [timestamp(text), telemetry(rng)]
        add("timestamp texts %d" % i, log_of(*frames))

    # Source address and type byte.
    variants = [("VU4ZOD", 0x60, 99), ("VU4ZOD", 0x62, 99), ("VU4ZOD", 0x7E, 99),
                ("VU4ZOD", 0xE7, 99), ("VU4ZOE", 0x60, 99), ("vu4zod", 0x60, 99),
                ("VU4ZO", 0x60, 99), (" VU4ZO", 0x60, 99), ("VU4ZOD", 0x60, 98),
                ("VU4ZOD", 0x60, 227), ("VU4ZOD", 0x61, 99)]
    frames = [timestamp("UTC;1;2;3")]
    for call, ssid_byte, type_byte in variants:
        frames.append(telemetry(rng, call=call, ssid_byte=ssid_byte,
                                type_byte=type_byte))
    for command in (0x00, 0x01, 0x08, 0x0A, 0x10, 0x63, 0xFF, FEND, FESC):
        frames.append(telemetry(rng, command=command))
    # Bit 0 of each call byte is not part of the character.
    frames.append(telemetry(rng, source=bytes([0xAD, 0xAB, 0x69, 0xB5, 0x9F,
                                               0x89, 0x60])))
    frames.append(telemetry(rng, source=bytes([0x96, 0x96, 0x68, 0x82, 0x94,
                                               0x94, 0x60])))
    add("source address and type byte", log_of(*frames))

    # Extreme raw numbers on every channel position.
    frames = [timestamp("UTC;-0;-1e-999;1e999")]
    for pair in ((0x80, 0x00), (0x7F, 0xFF), (0xFF, 0xFF), (0x00, 0x00),
                 (0x00, 0x80), (0x00, 0x01), (0x77, 0x3D), (0xFF, 0x7F)):
        set_bytes = {}
        for p in range(29, 69, 2):
            set_bytes[p], set_bytes[p + 1] = pair
        set_bytes[73], set_bytes[74] = pair
        frames.append(telemetry(rng, set_bytes=set_bytes))
    frames.append(timestamp("UTC;-1e999;1e-999;-0.001"))
    frames.append(telemetry(rng))
    add("extreme raw numbers and positions", log_of(*frames))

    # 10000 records of 40 kinds, and two more: every one is written.
    kinds = [telemetry(rng, length=74) for _ in range(40)]
    full = log_of(*[kinds[i % len(kinds)] for i in range(10000)])
    add("exactly 10000 records", full)
    add("two frames past 10000", full, log_of(timestamp("late UTC;1"), t, t))

    # Garbage frames between telemetry frames.
    pieces = [b"\xc0"]
    for i in range(60):
        pieces.append(escape(telemetry(rng)) + b"\xc0")
        n = rng.randrange(0, 30)
        start = rng.choice([b"", b"\x09", b"\x09UTC;", b"\x00"])
        junk = start + random_garbage(rng, n, [b for b in range(256) if b != FEND])
        pieces.append(junk + b"\xc0")
    add("garbage between frames", b"".join(pieces))

    # Dense KISS bytes mixed with pieces of timestamps and telemetry, so
    # that framing faults show up in the records.
    tokens = [bytes([b]) for b in BIASED_BYTES] + [
        b"\xc0\x09", b"UTC", b";", b"1", b".5", b"e9", b"-", b" ", b"\xdb\xdc",
        b"\xdb\xdd", b"\xc0\xc0", b"UTC;", b";12.5", b";-3e2", b"7"]
    for i in range(8):
        pieces = []
        for _ in range(300):
            if rng.random() < 0.08:
                pieces.append(rng.choice([b"\xc0", b""]) + escape(telemetry(rng)) +
                              rng.choice([b"\xc0", b"", b"\xdb"]))
            elif rng.random() < 0.5:
                pieces.append(rng.choice(tokens))
            else:
                pieces.append(bytes([rng.randrange(256)]))
        add("KISS byte soup %d" % i, b"".join(pieces))
    for i in range(4):
        add("random bytes %d" % i, random_garbage(rng, 4000))

    # Mutations of otherwise valid logs.
    for i in range(20):
        frames = []
        for _ in range(rng.randrange(3, 15)):
            if rng.random() < 0.25:
                frames.append(timestamp(rng.choice(texts)))
            else:
                frames.append(telemetry(rng, length=rng.choice([74, 80, 120, 700])))
        logs = [mutated(rng, log_of(*frames))]
        if rng.random() < 0.4:
            logs.append(log_of(telemetry(rng), timestamp(rng.choice(texts)),
                               telemetry(rng)))
        add("mutated log %d" % i, *logs)
    return cases


# Values of binary timestamps around the edges of their rules.
LAST_MILLISECOND = 253402300799999
BINARY_TIMES = [
    0, 1, 999, 1000, 1683099536077, LAST_MILLISECOND, LAST_MILLISECOND + 1,
    2 ** 63, 2 ** 64 - 1, 0x0000018CC0DBDBC0, 0x000001DCDDC0DB00,
    0xC0C0C0C0C0C0C0C0, 0xDBDBDBDBDBDBDBDB, 0x00005554433B3132,
    0x00003B313B323B33, 0x000055544300C0DB, 0x0000000000555443,
]


def counter_cases(rng):
    """(name, [log bytes, ...]) aimed at binary timestamps, the frame
    counters and duplicates."""
    cases = []

    def add(name, *logs):
        cases.append((name, list(logs)))

    def tel(**kw):
        return telemetry(rng, **kw)

    frames = [timestamp("T UTC;10;20;30"), tel()]
    for value in BINARY_TIMES:
        frames += [binary_time(value), tel()]
    add("binary timestamps at the edges", log_of(*frames))
    frames = [timestamp("T UTC;10;20;30"), tel()]
    for size in (1, 2, 7, 9, 16):
        frames += [binary_time(1683099536077, size), tel(), binary_time(0), tel()]
    frames += [timestamp(b"\x00\x00\x01\x87UTC\xcd\xca"), tel(),
               timestamp(b"\x00\x00\x01\x87UTC\xcd\xca;5"), tel()]
    add("timestamp frames of other sizes", log_of(*frames))
    # Each KISS byte once at every position of the 8 bytes.
    frames = []
    for position in range(8):
        for special in (FEND, FESC, TFEND, TFESC):
            value = bytearray(binary_time(1683099536077))
            value[1 + position] = special
            frames += [bytes(value), tel()]
    add("binary timestamps with KISS bytes", log_of(*frames))
    add("binary timestamp carries to the next log, position does not",
        log_of(timestamp("A UTC;1;2;3"), tel(), binary_time(1683099536077), tel()),
        log_of(tel(), timestamp("B UTC;4;5;6"), binary_time(1), tel()),
        log_of(tel()))
    add("cut-off binary timestamps",
        log_of(tel()) + b"\xc0" + escape(binary_time(0x000001DCDDC0DB00)),
        log_of(tel()) + b"\xc0" + escape(binary_time(LAST_MILLISECOND + 1)),
        log_of(tel()) + b"\xc0" + escape(binary_time(5))[:-1],
        log_of(tel()))
    add("binary timestamp with a bad escape inside",
        b"\xc0\x09\x00\x00\x01\x87\xdb\x41\xe0\x8c\xca\xcd\xc0" + kiss(tel()) +
        b"\xc0\x09\x00\x00\x01\x87\xe0\x8c\xca\xcd\xdb\xc0" + kiss(tel()) +
        b"\xc0\x09\x00\x00\x01\x87\xe0\xdb\xdb\xdc\x8c\xca\xcd\xc0" + kiss(tel()))

    # Bad escapes in every place: inside frames, between them, before the
    # first FEND, at the end of a log.
    t = escape(tel(length=90))
    add("bad escapes",
        b"\xdb\x41\xdb" + b"\xc0" + t + b"\xc0",
        b"\xc0" + t[:80] + b"\xdb\xdb\xdb\x41" + t[80:] + b"\xc0" +
        b"\xdb\x41\xc0\xdb\xc0\xdb\xdb\xc0\xdb\xdb\xdb\xdc\xc0" +
        t[:5] + b"\xdb\xdc\xdb\xdd\xdb\xc0" + t + b"\xdb",
        b"\xc0" + t + b"\xc0\xdb",
        b"\xc0\xdb\xdb\xdb\xdb\xdb\xdb\xdb",
        b"\xc0" + t + b"\xc0" + t[:100])

    # One frame of every kind, then the sizes around 74 and 512.
    kinds = [timestamp("T UTC;1;2;3"), timestamp("no time"),
             binary_time(1683099536077), binary_time(LAST_MILLISECOND + 1),
             tel(), tel(length=73), tel(call="DL1ABC"), tel(type_byte=98),
             tel(command=0x10), tel(length=513), tel(length=513, call="OK2XYZ"),
             timestamp("U" * 700 + " UTC;1"), timestamp("x" * 700)]
    add("one frame of every kind", log_of(*kinds), log_of(*kinds[::-1]))
    add("frame sizes around the limits",
        log_of(*[tel(length=n) for n in (72, 73, 74, 75, 510, 511, 512, 513,
                                         514, 1000)]),
        log_of(*[tel(length=n, call="G4KLX") for n in (73, 74, 512, 513)]),
        log_of(*[tel(length=n, type_byte=0) for n in (73, 74, 512, 513)]),
        log_of(*[timestamp("UTC" + "1" * (n - 4)) for n in (511, 512, 513)]))

    # Duplicates: positions 2 to 74 decide, within a log and across logs.
    a = tel(length=80)

    def changed(frame, position, value):
        out = bytearray(frame)
        out[position - 1] = value
        return bytes(out)

    frames = [timestamp("T UTC;1;2;3"), a]
    for command in (0x10, 0x20, 0x50, 0xF0, 0x01):
        frames.append(changed(a, 1, command))
    frames += [a[:74], a + b"\x01\x02", changed(a, 75, a[74] ^ 1),
               changed(a, 80, a[79] ^ 1), changed(a, 74, a[73] ^ 1),
               changed(a, 2, a[1] ^ 1), changed(a, 22, a[21] ^ 1),
               changed(a, 15, 0x7E), a[:73], changed(a, 21, 98),
               binary_time(7), a, a]
    b = tel(length=600)
    frames += [b, b[:74], b[:512], b[:513], changed(b, 1, 0x30)]
    add("duplicates within a log", log_of(*frames))
    first = [tel() for _ in range(20)]
    add("duplicates across logs",
        log_of(*first),
        log_of(*[first[rng.randrange(20)] for _ in range(30)]),
        log_of(*first[:5]) + b"\xc0" + escape(first[5]),
        log_of(first[5]))
    # The same log heard on two ports, interleaved.
    frames = []
    for frame in [tel() for _ in range(25)]:
        frames.append(frame)
        if rng.random() < 0.6:
            frames.append(changed(frame, 1, 0x10))
    add("two ports", log_of(*frames))

    # Mutations of logs with binary timestamps and repeated frames.
    pool = [tel(length=rng.choice([74, 80, 600])) for _ in range(6)]
    for i in range(12):
        frames = []
        for _ in range(rng.randrange(4, 20)):
            frames.append(binary_time(rng.choice(BINARY_TIMES + [
                rng.randrange(LAST_MILLISECOND)])))
            frames.append(rng.choice(pool))
        add("mutated binary log %d" % i, mutated(rng, log_of(*frames)),
            log_of(rng.choice(pool)))
    return cases


def generator_cases(genlog, folder):
    """(name, [path, ...]) of logs made by orvel2-genlog."""
    runs = [
        ("realistic 1x5", ["--seed", "1", "--passes", "1", "--per-pass", "5"]),
        ("realistic 4x30", ["--seed", "2", "--passes", "4", "--per-pass", "30"]),
        ("realistic 10x50", ["--seed", "3", "--passes", "10", "--per-pass", "50"]),
        ("damaged 3x20", ["--seed", "4", "--passes", "3", "--per-pass", "20", "--damage"]),
        ("damaged 8x40", ["--seed", "5", "--passes", "8", "--per-pass", "40", "--damage"]),
        ("cut-off 2x10", ["--seed", "6", "--passes", "2", "--per-pass", "10", "--cut-off"]),
        ("damaged cut-off", ["--seed", "7", "--passes", "5", "--per-pass", "25",
                             "--damage", "--cut-off"]),
        ("size 20000", ["--seed", "8", "--size", "20000"]),
        ("size 200000 damaged", ["--seed", "9", "--size", "200000", "--damage"]),
        ("size 5000 cut-off", ["--seed", "10", "--size", "5000", "--cut-off"]),
        ("over 10000 records", ["--seed", "11", "--passes", "26", "--per-pass", "400"]),
        ("over 10000 damaged", ["--seed", "12", "--passes", "30", "--per-pass", "400",
                                "--damage"]),
        ("binary times 1x5", ["--seed", "13", "--passes", "1", "--per-pass", "5",
                              "--binary-times"]),
        ("binary times 6x40", ["--seed", "14", "--passes", "6", "--per-pass", "40",
                               "--binary-times"]),
        ("binary times damaged", ["--seed", "15", "--passes", "8", "--per-pass", "40",
                                  "--binary-times", "--damage"]),
        ("binary times cut-off", ["--seed", "16", "--passes", "2", "--per-pass", "10",
                                  "--binary-times", "--cut-off"]),
        ("binary times damaged cut-off", ["--seed", "17", "--passes", "5", "--per-pass",
                                          "25", "--binary-times", "--damage", "--cut-off"]),
        ("binary times size 150000 damaged", ["--seed", "18", "--size", "150000",
                                              "--binary-times", "--damage"]),
        ("duplicates 4x30", ["--seed", "19", "--passes", "4", "--per-pass", "30",
                             "--duplicates"]),
        ("duplicates damaged cut-off", ["--seed", "20", "--passes", "6", "--per-pass", "30",
                                        "--duplicates", "--damage", "--cut-off"]),
        ("duplicates binary times damaged", ["--seed", "21", "--passes", "8", "--per-pass",
                                             "40", "--duplicates", "--binary-times",
                                             "--damage"]),
        ("duplicates size 100000", ["--seed", "22", "--size", "100000", "--duplicates",
                                    "--binary-times"]),
        ("over 10000 binary duplicates", ["--seed", "23", "--passes", "27", "--per-pass",
                                          "400", "--binary-times", "--duplicates"]),
    ]
    paths = {}
    for name, args in runs:
        path = os.path.join(folder, "gen_%d.kss" % len(paths))
        subprocess.run([genlog] + args + ["-o", path], check=True)
        paths[name] = path
    cases = [(name, [path]) for name, path in paths.items()]
    cases.append(("several generator logs",
                  [paths["realistic 1x5"], paths["cut-off 2x10"],
                   paths["damaged 3x20"], paths["realistic 4x30"]]))
    cases.append(("same log twice", [paths["damaged cut-off"]] * 2))
    cases.append(("over 10000 across logs",
                  [paths["realistic 10x50"], paths["over 10000 records"],
                   paths["damaged 3x20"]]))
    cases.append(("text and binary timestamps",
                  [paths["realistic 4x30"], paths["binary times cut-off"],
                   paths["damaged 3x20"], paths["binary times 1x5"]]))
    cases.append(("duplicate logs", [paths["duplicates 4x30"], paths["binary times 1x5"],
                                     paths["duplicates 4x30"]]))
    return cases


# ---------------------------------------------------------------- known answers

def stats_line(**counts):
    keys = ["frames", "timestamps", "timestamps_cleared", "cut_off", "short",
            "other_stations", "not_telemetry", "telemetry", "dropped_full",
            "duplicates", "bad_escapes", "oversized", "records"]
    return "{" + ",".join('"%s":%d' % (k, counts.get(k, 0)) for k in keys) + "}\n"


def known_answer_failures():
    """Checks the reference against answers worked out by hand; returns the
    failures as texts."""
    failures = []
    rng = random.Random(1683099536)

    def expect(what, expected, actual):
        if expected != actual:
            failures.append("%s: expected %r, reference gives %r" % (what, expected, actual))

    def expect_start(what, expected, actual):
        expect(what, expected, actual[:len(expected)])

    def tel(**kw):
        return telemetry(rng, **kw)

    # Binary timestamps. The KISS bytes of the first frame are written out:
    # 0x0000_0187_E08C_CACD ms is 2023-05-03 07:38:56.077 UTC.
    log = (b"\xc0\x09\x00\x00\x01\x87\xe0\x8c\xca\xcd\xc0" + kiss(tel()) +
           log_of(timestamp("A UTC;10;20;30"), binary_time(0), tel(),
                  binary_time(253402300799999), tel(),
                  binary_time(253402300800000), tel()) +
           # 00 00 01 8C C0 DB DB C0, escaped
           b"\xc0\x09\x00\x00\x01\x8c\xdb\xdc\xdb\xdd\xdb\xdd\xdb\xdc\xc0" + kiss(tel()) +
           log_of(timestamp("B UTC;1;2;3"), bytes.fromhex("0900000187e08cca"), tel(),
                  timestamp("C UTC"), bytes.fromhex("09000000000187e08cca"), tel(),
                  bytes.fromhex("0900005554433b3132"), tel(),  # \0\0UTC;12
                  bytes.fromhex("0900003b313b323b33"), tel()) +  # \0\0;1;2;3
           # 00 00 01 DC DD C0 DB 00: TFEND and TFESC stand for themselves
           b"\xc0\x09\x00\x00\x01\xdc\xdd\xdb\xdc\xdb\xdd\x00\xc0" + kiss(tel()) +
           # cut off by the end of the log, still taken
           b"\xc0\x09\x00\x00\x00\x01\x00\x00\x00\x00")
    decoder = ref.decode_logs([log, log_of(tel())])
    expected = [
        ("2023-05-03 07:38:56.077 UTC", [0.0, 0.0, 0.0]),
        ("1970-01-01 00:00:00.000 UTC", [10.0, 20.0, 30.0]),
        ("9999-12-31 23:59:59.999 UTC", [10.0, 20.0, 30.0]),
        ("", [10.0, 20.0, 30.0]),
        ("2023-12-31 17:11:23.328 UTC", [10.0, 20.0, 30.0]),
        ("", [1.0, 2.0, 3.0]),
        ("", [1.0, 2.0, 3.0]),
        ("\x00\x00UTC", [12.0, 2.0, 3.0]),
        ("4032-05-21 05:03:03.987 UTC", [12.0, 2.0, 3.0]),
        ("2034-11-26 03:33:56.608 UTC", [12.0, 2.0, 3.0]),
        ("1970-02-19 17:02:47.296 UTC", [0.0, 0.0, 0.0]),
    ]
    got = [(r.timestamp, [r.azimuth, r.elevation, r.illumination] + r.values[21:24])
           for r in decoder.records]
    expect("binary timestamps", [(t, p + p) for t, p in expected], got)
    expect("binary timestamps: stats", stats_line(
        frames=25, timestamps=11, timestamps_cleared=3, telemetry=11, records=11),
        ref.stats_text(decoder, False))

    # One frame of every kind; A has the clock and uptime bytes of the
    # examples, 2014-01-19 12:34:56 and 05d 03h 07m 09s.
    a = bytearray(tel(length=80, set_bytes={22: 56, 23: 34, 24: 12, 25: 19, 26: 1,
                                            27: 14, 28: 20, 69: 5, 70: 3, 71: 7,
                                            72: 9}))
    a_port = bytearray(a)
    a_port[0], a_port[79] = 0x10, a[79] ^ 0xFF  # a duplicate all the same
    a_74 = bytearray(a)
    a_74[73] ^= 1
    b = tel(length=80, set_bytes={22: 1, 23: 2, 24: 3, 25: 4, 26: 5, 27: 6, 28: 20})
    a_escaped = escape(a)
    assert FEND not in a[74:] and FESC not in a[74:]
    first = (b"\xc0\xc0" +
             log_of(timestamp("caf\xe9 UTC;1;2;3"), bytes(a), bytes(a_port), bytes(a_74),
                    bytes(a[:73]), tel(call="DL1ABC"), tel(type_byte=98),
                    tel(length=600), tel(length=513, call="OK2XYZ"), tel(length=512),
                    timestamp("nothing")) +
             # FESC FESC FESC x after position 76: two bad escapes, content intact
             b"\xc0" + a_escaped[:-4] + b"\xdb\xdb\xdb\x41" + a_escaped[-4:] + b"\xc0" +
             b"\xc0\xdb\x41\xc0" +  # an empty frame, one bad escape
             b"\xc0" + escape(a[:50]) + b"\xdb\xc0" +  # FESC FEND still ends it
             b"\xc0" + escape(b) + b"\xdb")  # cut off inside an escape
    second = log_of(bytes(a), binary_time(1683099536077), b,
                    bytes.fromhex("09000000000187e08cca"))
    decoder = ref.decode_logs([first, second])
    expect("every kind: stats", stats_line(
        frames=18, timestamps=2, timestamps_cleared=2, cut_off=1, short=2,
        other_stations=2, not_telemetry=1, telemetry=8, duplicates=3,
        bad_escapes=5, oversized=2, records=8), ref.stats_text(decoder, False))
    expect("every kind: stats --drop-duplicates", stats_line(
        frames=18, timestamps=2, timestamps_cleared=2, cut_off=1, short=2,
        other_stations=2, not_telemetry=1, telemetry=8, duplicates=3,
        bad_escapes=5, oversized=2, records=5), ref.stats_text(decoder, True))
    csv = ref.csv_bytes(decoder.records, ",", times=True).split(b"\r\n")
    expect_start("--times header", b"Record;Timestamp;Clock;Uptime;Solar 0 Volt     ;",
                 csv[0])
    expect_start("--times row 1",
                 b"1;caf\xe9 UTC;2014-01-19 12:34:56;05d 03h 07m 09s;", csv[1])
    expect("--times rows", 8 + 2, len(csv))
    written = decoder.written_records(True)
    csv = ref.csv_bytes(written, ".", times=True).split(b"\r\n")
    expect("--times --drop-duplicates rows", 5 + 2, len(csv))
    expect_start("--times --drop-duplicates row 5",
                 b"5;2023-05-03 07:38:56.077 UTC;2006-05-04 03:02:01;", csv[5])
    expect("--drop-duplicates jsonl",
           [(1, "café UTC"), (2, "café UTC"), (3, "café UTC"), (4, "café UTC"),
            (5, "2023-05-03 07:38:56.077 UTC")],
           [(o["record"], o["timestamp"]) for o in ref.json_objects(written)])
    expect_start("plain csv has no times", b"Solar 0 Volt     ;",
                 ref.csv_bytes(decoder.records, "."))

    # Bad escapes one by one: (log, bad escapes, frames, cut off)
    for log, bad, frames, cut_off in (
            (b"\xc0\xdb\xdb\xdb\x41\xc0", 2, 0, 0),
            (b"\xc0\xdb\xc0", 1, 0, 0),
            (b"\xc0\xdb", 1, 0, 0),
            (b"\xc0\xdb\xdc\xdb\xdd\xc0", 0, 1, 0),
            (b"\xc0\xdb\xdb\xdc\xc0", 1, 1, 0),
            (b"\xc0\x41\xdb", 1, 1, 1),
            (b"\xc0\x41\xdb\xc0\xdb\xdb", 2, 1, 0)):
        counters = ref.decode_logs([log]).counters
        expect("bad escapes in %s" % log.hex(" "), (bad, frames, cut_off),
               (counters["bad_escapes"], counters["frames"], counters["cut_off"]))
    return failures


# ---------------------------------------------------------------- comparison

class Disagreement(Exception):
    pass


def run_tool(decode, args, locale):
    env = dict(os.environ)
    for key in ("LC_ALL", "LC_NUMERIC", "LANGUAGE"):
        env.pop(key, None)
    env["LANG"] = locale
    result = subprocess.run([decode] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    return result.returncode, result.stdout, result.stderr


def text_diff(expected, actual):
    exp_lines = expected.decode("utf-8", "replace").splitlines(keepends=True)
    act_lines = actual.decode("utf-8", "replace").splitlines(keepends=True)
    for number, (e, a) in enumerate(zip(exp_lines, act_lines), start=1):
        if e != a:
            column = next((i for i, (x, y) in enumerate(zip(e, a)) if x != y),
                          min(len(e), len(a)))
            return ("first difference in line %d, column %d\n"
                    "  reference: %r\n  tool:      %r" % (number, column + 1, e, a))
    return ("line counts differ: reference %d, tool %d\n%s" %
            (len(exp_lines), len(act_lines),
             "".join(list(difflib.unified_diff(exp_lines, act_lines,
                                               "reference", "tool", n=1))[:12])))


def expect_bytes(what, expected, actual):
    if expected != actual:
        raise Disagreement("%s differs\n%s" % (what, text_diff(expected, actual)))


def exact(value):
    """A comparison key that tells -0.0 from 0.0 and every bit apart."""
    if isinstance(value, float):
        return ("float", struct.pack("<d", value).hex())
    if value is None:
        return ("null",)
    if isinstance(value, int):
        return exact(float(value))
    if isinstance(value, list):
        return [exact(v) for v in value]
    return ("text", value)


def parse_jsonl(data):
    objects = []
    for number, line in enumerate(data.split(b"\n")[:-1], start=1):
        try:
            pairs = json.loads(line.decode("utf-8"), object_pairs_hook=list,
                               parse_int=float, parse_float=float,
                               parse_constant=lambda c: "bad constant " + c)
        except (UnicodeDecodeError, ValueError) as error:
            raise Disagreement("jsonl line %d is not UTF-8 JSON (%s): %r" %
                               (number, error, line[:200]))
        objects.append(pairs)
    if data and not data.endswith(b"\n"):
        raise Disagreement("jsonl output does not end with a line feed")
    return objects


def compare_jsonl(what, expected_objects, actual):
    got = parse_jsonl(actual)
    if len(got) != len(expected_objects):
        raise Disagreement(what + ": reference has %d records, tool %d" %
                           (len(expected_objects), len(got)))
    for expected, pairs in zip(expected_objects, got):
        keys = [k for k, _ in pairs]
        if keys != list(expected):
            raise Disagreement(what + " record %d: keys %r, expected %r" %
                               (expected["record"], keys, list(expected)))
        for key, value in pairs:
            if exact(value) != exact(expected[key]):
                if key == "values" and len(value) != len(expected[key]):
                    detail = "reference has %d values, tool %d" % (
                        len(expected[key]), len(value))
                elif key == "values":
                    index = next(i for i in range(len(value))
                                 if exact(value[i]) != exact(expected[key][i]))
                    detail = "values[%d]: reference %r, tool %r" % (
                        index, expected[key][index], value[index])
                else:
                    detail = "reference %r, tool %r" % (expected[key], value)
                raise Disagreement(what + " record %d, %s: %s" %
                                   (expected["record"], key, detail))


def check_case(decode, name, paths):
    contents = []
    for path in paths:
        with open(path, "rb") as f:
            contents.append(f.read())
    decoder = ref.decode_logs(contents)
    records = decoder.records

    def run_ok(what, args, locale=POINT_LOCALE):
        code, out, err = run_tool(decode, args + paths, locale)
        if code != 0:
            raise Disagreement("%s: tool exit status %d, stderr %r" % (what, code, err))
        # Every record is written, however many: nothing to warn about.
        expect_bytes(what + " stderr", b"", err)
        return out

    for locale, decimal in ((POINT_LOCALE, "."), (COMMA_LOCALE, ",")):
        for times in (False, True):
            what = "csv%s in %s" % (" --times" if times else "", locale)
            out = run_ok(what, ["--format", "csv"] + (["--times"] if times else []),
                         locale)
            expect_bytes(what, ref.csv_bytes(records, decimal, times), out)

    # JSON numbers keep their point whatever the locale.
    for locale in (POINT_LOCALE, COMMA_LOCALE):
        what = "jsonl in %s" % locale
        compare_jsonl(what, ref.json_objects(records),
                      run_ok(what, ["--format", "jsonl"], locale))

    for drop in (False, True):
        options = ["--drop-duplicates"] if drop else []
        what = "stats" + (" --drop-duplicates" if drop else "")
        expect_bytes(what, ref.stats_text(decoder, drop).encode(),
                     run_ok(what, ["--format", "stats"] + options))

    count = len(records)
    if count <= 16:
        # Small crafted logs carry the odd numbers: report every record.
        reports = [(n, locale, decimal) for n in range(1, count + 1)
                   for locale, decimal in ((POINT_LOCALE, "."), (COMMA_LOCALE, ","))]
    else:
        numbers = {1, (count + 1) // 2, count}
        if count > 10000:
            numbers.add(10001)
        reports = [(n, POINT_LOCALE, ".") for n in sorted(numbers)]
        reports.append(((count + 1) // 2, COMMA_LOCALE, ","))
    for number, locale, decimal in reports:
        what = "report of record %d in %s" % (number, locale)
        out = run_ok(what, ["--format", "report", "--record", str(number)], locale)
        expect_bytes(what, ref.report_text(records[number - 1], decimal)
                     .encode("utf-8"), out)
    check_missing_records(decode, paths, count, [])

    written = decoder.written_records(drop_duplicates=True)
    if len(written) == count:
        # Nothing to drop: the output stays as it is.
        what = "csv --drop-duplicates"
        expect_bytes(what, ref.csv_bytes(records, "."),
                     run_ok(what, ["--format", "csv", "--drop-duplicates"]))
        return count
    drop = ["--drop-duplicates"]
    for locale, decimal in ((POINT_LOCALE, "."), (COMMA_LOCALE, ",")):
        for times in (False, True):
            what = "csv%s --drop-duplicates in %s" % (" --times" if times else "", locale)
            out = run_ok(what, ["--format", "csv"] + (["--times"] if times else []) + drop,
                         locale)
            expect_bytes(what, ref.csv_bytes(written, decimal, times), out)
    what = "jsonl --drop-duplicates"
    compare_jsonl(what, ref.json_objects(written), run_ok(what, ["--format", "jsonl"] + drop))
    # The first record whose number moves, and the last one.
    moved = next((n for n in range(1, len(written) + 1)
                  if written[n - 1] is not records[n - 1]), len(written))
    for number in sorted({moved, len(written)}):
        what = "report of record %d --drop-duplicates" % number
        out = run_ok(what, ["--format", "report", "--record", str(number)] + drop)
        expect_bytes(what, ref.report_text(written[number - 1], ".").encode("utf-8"), out)
    check_missing_records(decode, paths, len(written), drop)
    return count


def check_missing_records(decode, paths, count, options):
    """A record outside those written is refused, with nothing on standard
    output."""
    for number in (0, count + 1):
        code, out, _ = run_tool(decode, ["--format", "report", "--record", str(number)] +
                                options + paths, POINT_LOCALE)
        if code == 0 or out:
            raise Disagreement("report of missing record %d%s: exit status %d, "
                               "%d bytes of output" % (number, "".join(" " + o for o in options),
                                                       code, len(out)))


def check_usage_errors(decode, path):
    """--times goes with csv only; anything else is wrong usage."""
    for args in (["--format", "jsonl", "--times"], ["--format", "stats", "--times"],
                 ["--format", "report", "--record", "1", "--times"],
                 ["--times", "--format", "jsonl", "--drop-duplicates"]):
        code, out, _ = run_tool(decode, args + [path], POINT_LOCALE)
        if code != 2 or out:
            raise Disagreement("%s: exit status %d, %d bytes of output; expected wrong "
                               "usage (2) and no output" % (" ".join(args), code, len(out)))


def main(argv):
    if argv[1:] == ["--known-answers"]:
        failures = known_answer_failures()
        for failure in failures:
            print("KNOWN ANSWER MISSED: " + failure)
        print("%d known answers missed" % len(failures))
        return 1 if failures else 0
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    decode, genlog, scratch = argv[1:]
    failures = known_answer_failures()
    if failures:
        for failure in failures:
            print("KNOWN ANSWER MISSED: " + failure)
        return 1
    os.makedirs(scratch, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="compare_", dir=scratch)

    rng = random.Random(20140119)
    cases = generator_cases(genlog, folder)
    crafted = crafted_cases(rng) + counter_cases(random.Random(1683099536077))
    for index, (name, logs) in enumerate(crafted):
        paths = []
        for part, data in enumerate(logs):
            path = os.path.join(folder, "crafted_%03d_%d.kss" % (index, part))
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        cases.append((name, paths))

    failures = 0
    total_records = 0
    try:
        check_usage_errors(decode, cases[0][1][0])
    except Disagreement as error:
        failures += 1
        print("DISAGREEMENT in usage\n%s\n" % error)
    for name, paths in cases:
        try:
            total_records += check_case(decode, name, paths)
        except Disagreement as error:
            failures += 1
            print("DISAGREEMENT in case %r (logs: %s)\n%s\n" %
                  (name, " ".join(paths), error))

    print("%d cases, %d logs, %d records compared, %d disagreeing cases" %
          (len(cases), sum(len(p) for _, p in cases), total_records, failures))
    if failures:
        print("logs kept in %s" % folder)
        return 1
    shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
