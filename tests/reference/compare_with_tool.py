#!/usr/bin/env python3
"""Runs orvel2-decode and the reference decoder on many logs and demands that
they agree exactly.

    compare_with_tool.py ORVEL2_DECODE ORVEL2_GENLOG SCRATCH_DIR

Logs come from orvel2-genlog and from byte-level builders below. For every
case the tool is run for csv and jsonl in a point and a comma locale, and for
the report of every record (small cases) or of the first, middle and last
record. The first disagreement of each case is shown with a diff; the exit
status is 1 when anything disagrees.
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

    # The store's capacity: exactly full, then overflowing by two.
    kinds = [telemetry(rng, length=74) for _ in range(40)]
    full = log_of(*[kinds[i % len(kinds)] for i in range(10000)])
    add("exactly 10000 records", full)
    add("two frames past the store", full, log_of(timestamp("late UTC;1"), t, t))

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
        data = bytearray(log_of(*frames))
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
        logs = [bytes(data)]
        if rng.random() < 0.4:
            logs.append(log_of(telemetry(rng), timestamp(rng.choice(texts)),
                               telemetry(rng)))
        add("mutated log %d" % i, *logs)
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
    cases.append(("store fills across logs",
                  [paths["realistic 10x50"], paths["over 10000 records"],
                   paths["damaged 3x20"]]))
    return cases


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
    stderr_expected = ref.drop_message(decoder).encode()

    def run_ok(what, args, locale):
        code, out, err = run_tool(decode, args + paths, locale)
        if code != 0:
            raise Disagreement("%s: tool exit status %d, stderr %r" % (what, code, err))
        expect_bytes(what + " stderr", stderr_expected, err)
        return out

    for locale, decimal in ((POINT_LOCALE, "."), (COMMA_LOCALE, ",")):
        out = run_ok("csv in %s" % locale, ["--format", "csv"], locale)
        expect_bytes("csv in %s" % locale,
                     ref.csv_text(records, decimal).encode("utf-8"), out)

    # JSON numbers keep their point whatever the locale.
    for locale in (POINT_LOCALE, COMMA_LOCALE):
        what = "jsonl in %s" % locale
        compare_jsonl(what, ref.json_objects(records),
                      run_ok(what, ["--format", "jsonl"], locale))

    count = len(records)
    if count <= 16:
        # Small crafted logs carry the odd numbers: report every record.
        reports = [(n, locale, decimal) for n in range(1, count + 1)
                   for locale, decimal in ((POINT_LOCALE, "."), (COMMA_LOCALE, ","))]
    else:
        reports = [(n, POINT_LOCALE, ".") for n in sorted({1, (count + 1) // 2, count})]
        reports.append(((count + 1) // 2, COMMA_LOCALE, ","))
    for number, locale, decimal in reports:
        what = "report of record %d in %s" % (number, locale)
        out = run_ok(what, ["--format", "report", "--record", str(number)], locale)
        expect_bytes(what, ref.report_text(records[number - 1], decimal)
                     .encode("utf-8"), out)

    # A record outside the store is refused, with nothing on standard output.
    for number in (0, count + 1):
        code, out, _ = run_tool(decode, ["--format", "report", "--record",
                                         str(number)] + paths, POINT_LOCALE)
        if code == 0 or out:
            raise Disagreement("report of missing record %d: exit status %d, "
                               "%d bytes of output" % (number, code, len(out)))
    return count


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    decode, genlog, scratch = argv[1:]
    os.makedirs(scratch, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="compare_", dir=scratch)

    rng = random.Random(20140119)
    cases = generator_cases(genlog, folder)
    for index, (name, logs) in enumerate(crafted_cases(rng)):
        paths = []
        for part, data in enumerate(logs):
            path = os.path.join(folder, "crafted_%03d_%d.kss" % (index, part))
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        cases.append((name, paths))

    failures = 0
    total_records = 0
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
