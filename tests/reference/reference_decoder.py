#!/usr/bin/env python3
"""Reference decoder for Orvel-2 KISS logs, written apart from the C++ core.

It favours plain, byte-by-byte code over speed so that a reader can check
each rule by eye. It is used by compare_with_tool.py to cross-check
orvel2-decode, and it can be run on its own:

    python3 reference_decoder.py --format csv|jsonl|report|stats [--record N]
                                 [--decimal ,] [--times] [--drop-duplicates]
                                 LOG...
"""

import argparse
import datetime
import json
import math
import sys

FEND = 0xC0
FESC = 0xDB
TFEND = 0xDC
TFESC = 0xDD

FRAME_BUFFER_SIZE = 512
TIMESTAMP_COMMAND = 9
TELEMETRY_TYPE = 99
SATELLITE_CALL = "VU4ZOD"
# Positions 1..74 are read from a telemetry frame, so it has to reach 74.
TELEMETRY_MIN_CONTENT = 74
# A binary timestamp: 8 bytes after the command byte, milliseconds since
# 1970-01-01 00:00:00 UTC, big-endian, below the first millisecond of 10000.
BINARY_TIME_SIZE = 8
BINARY_TIME_LIMIT = 253402300800000

# Keys of the frame health counters in output order; "records" follows them.
# No record is ever dropped for want of room, so "dropped_full" stays 0.
COUNTER_KEYS = ["frames", "timestamps", "timestamps_cleared", "cut_off",
                "short", "other_stations", "not_telemetry", "telemetry",
                "dropped_full", "duplicates", "bad_escapes", "oversized"]


# ---------------------------------------------------------------- channels

def _solar(r):
    return r / 1024 * 3.3 * 124.9 / 24.9


def _battery_cell(r):
    return r / 1024 * 3.3 / 0.6


def _times(factor):
    return lambda r: r * factor


def _radio_temp(r):
    return float(r - 30500)


def _identity(r):
    return float(r)


# (name, unit, position, byte order, conversion); position None = pass position
CHANNELS = [
    ("Solar 0 Volt     ", "V", 29, "LE", _solar),
    ("Solar 1 Volt     ", "V", 31, "LE", _solar),
    ("Solar 2 Volt     ", "V", 33, "LE", _solar),
    ("Solar 3 Volt     ", "V", 35, "LE", _solar),
    ("Solar 4 Volt     ", "V", 37, "BE", _times(0.00125)),
    ("Curr Solar Panel ", "mA", 39, "BE", _times(0.1)),
    ("3.3V CDH Volt    ", "V", 41, "BE", _times(0.00125)),
    ("3.3V Ant deploy  ", "V", 43, "BE", _times(0.00125)),
    ("3.3V Ch 1 Curr   ", "mA", 45, "BE", _times(0.1)),
    ("3.3V Ch 2 Curr   ", "mA", 47, "BE", _times(0.1)),
    ("5V IPU Volt      ", "V", 49, "BE", _times(0.00125)),
    ("5V Gyro 2 Volt   ", "V", 51, "BE", _times(0.00125)),
    ("5V Ch 1 Curr     ", "mA", 53, "BE", _times(0.0001)),
    ("5V Ch 2 Curr     ", "mA", 55, "BE", _times(0.0001)),
    ("12V BattPack Volt", "V", 57, "BE", _times(0.00125)),
    ("12V Batt 1 Volt  ", "V", 59, "LE", _battery_cell),
    ("12V Batt 2 Volt  ", "V", 61, "LE", _battery_cell),
    ("12V Batt 3 Volt  ", "V", 63, "LE", _battery_cell),
    ("Batt Pack Curr   ", "mA", 65, "BE", _times(0.0001)),
    ("Status 1         ", "", 67, "LE", _identity),
    ("Status 2         ", "", 73, "LE", _identity),
    ("QTH Sat_Az       ", "deg", None, None, None),
    ("QTH Sat_El       ", "deg", None, None, None),
    ("QTH Sat_Illum    ", "%", None, None, None),
    ("Radio Temp       ", "C", 73, "BE", _radio_temp),
]


def signed_byte(b):
    return b - 256 if b > 127 else b


def read_le16(frame, position):
    """frame holds position 1 at index 0; the high byte carries the sign."""
    low = frame[position - 1]
    high = frame[position]
    return signed_byte(high) * 256 + low


def read_be16(frame, position):
    high = frame[position - 1]
    low = frame[position]
    return signed_byte(high) * 256 + low


# ---------------------------------------------------------------- KISS frames

class Frame:
    """One unescaped frame: its first 512 bytes, its true content length and
    whether the log ended before its closing FEND."""

    def __init__(self, stored, length, cut_off):
        self.stored = bytes(stored)
        self.length = length
        self.cut_off = cut_off


def split_frames(data):
    """Cut one log into frames with standard KISS rules; returns the frames
    and the number of bad escapes."""
    frames = []
    bad_escapes = 0
    seen_first_fend = False
    escaped = False
    stored = bytearray()
    length = 0

    def add(byte):
        nonlocal length
        if length < FRAME_BUFFER_SIZE:
            stored.append(byte)
        length += 1

    for b in data:
        if not seen_first_fend:
            # Whatever precedes the first FEND is not part of any frame.
            if b == FEND:
                seen_first_fend = True
            continue
        if b == FEND:
            # FESC FEND: the escape is bad, yet the FEND still ends the frame.
            if escaped:
                bad_escapes += 1
            # Back-to-back FENDs delimit nothing: no empty frame.
            if length > 0:
                frames.append(Frame(stored, length, cut_off=False))
            stored = bytearray()
            length = 0
            escaped = False
            continue
        if escaped:
            escaped = False
            if b == TFEND:
                add(FEND)
            elif b == TFESC:
                add(FESC)
            else:
                # A protocol error: both are lost, and a second FESC starts
                # no escape of its own.
                bad_escapes += 1
            continue
        if b == FESC:
            escaped = True
            continue
        add(b)

    # A FESC left pending at the end of the log has nothing to stand for.
    if escaped:
        bad_escapes += 1
    if seen_first_fend and length > 0:
        frames.append(Frame(stored, length, cut_off=True))
    return frames, bad_escapes


# ---------------------------------------------------------------- numbers

DIGITS = "0123456789"


def read_number(field):
    """Leading decimal number of a timestamp field; blanks inside are ignored."""
    text = ""
    for ch in field:
        if ch not in (" ", "\t", "\n"):
            text += ch

    number = ""
    i = 0
    if i < len(text) and text[i] in "+-":
        number += text[i]
        i += 1
    digit_count = 0
    seen_point = False
    while i < len(text):
        ch = text[i]
        if ch in DIGITS:
            digit_count += 1
        elif ch == "." and not seen_point:
            seen_point = True
        else:
            break
        number += ch
        i += 1
    if digit_count == 0:
        return 0.0

    # An exponent counts only when digits follow its letter and sign.
    if i < len(text) and text[i] in "Ee":
        j = i + 1
        exponent = "e"
        if j < len(text) and text[j] in "+-":
            exponent += text[j]
            j += 1
        exponent_digits = ""
        while j < len(text) and text[j] in DIGITS:
            exponent_digits += text[j]
            j += 1
        if exponent_digits:
            number += exponent + exponent_digits

    # float() rounds correctly and overflows to infinity, underflows to zero.
    return float(number)


# ---------------------------------------------------------------- decoding

class Record:
    def __init__(self, timestamp, clock, uptime, azimuth, elevation,
                 illumination, values, duplicate):
        self.timestamp = timestamp
        self.clock = clock
        self.uptime = uptime
        self.azimuth = azimuth
        self.elevation = elevation
        self.illumination = illumination
        self.values = values
        # Positions 2 to 74 equal those of an earlier telemetry frame.
        self.duplicate = duplicate


def source_address(frame):
    call = ""
    for position in range(9, 15):
        call += chr(frame[position - 1] >> 1)
    call = call.strip(" ")
    ssid = (frame[15 - 1] & 0x1E) // 2
    if ssid > 0:
        call += "-" + str(ssid)
    return call


def two_digits(b):
    return "%02d" % b


def binary_time_text(milliseconds):
    """YYYY-MM-DD HH:MM:SS.mmm UTC of milliseconds since 1970."""
    moment = (datetime.datetime(1970, 1, 1) +
              datetime.timedelta(milliseconds=milliseconds))
    return "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC" % (
        moment.year, moment.month, moment.day, moment.hour, moment.minute,
        moment.second, moment.microsecond // 1000)


class Decoder:
    """State of one run: the records, the timestamp, the counters and the
    telemetry frames seen outlive each log."""

    def __init__(self):
        self.records = []
        self.current_timestamp = ""
        self.counters = {key: 0 for key in COUNTER_KEYS}
        self.telemetry_seen = set()

    def decode_log(self, data):
        position = [0.0, 0.0, 0.0]  # azimuth, elevation, illumination
        frames, bad_escapes = split_frames(data)
        self.counters["bad_escapes"] += bad_escapes
        for frame in frames:
            self.interpret(frame, position)

    def count(self, key):
        self.counters[key] += 1

    def interpret(self, frame, position):
        content = frame.stored
        self.count("frames")
        if frame.length > FRAME_BUFFER_SIZE:
            self.count("oversized")
        if content[0] == TIMESTAMP_COMMAND:
            if self.take_timestamp(frame, position):
                self.count("timestamps")
            else:
                self.count("timestamps_cleared")
            return
        if frame.cut_off:
            self.count("cut_off")
            return
        if frame.length < TELEMETRY_MIN_CONTENT:
            self.count("short")
            return
        if SATELLITE_CALL not in source_address(content):
            self.count("other_stations")
            return
        if content[21 - 1] != TELEMETRY_TYPE:
            self.count("not_telemetry")
            return
        self.count("telemetry")
        key = content[2 - 1:TELEMETRY_MIN_CONTENT]
        duplicate = key in self.telemetry_seen
        if duplicate:
            self.count("duplicates")
        self.telemetry_seen.add(key)
        self.records.append(self.build_record(content, position, duplicate))

    def take_timestamp(self, frame, position):
        """Returns whether a timestamp text was taken; else it was cleared."""
        # Positions 2..512 at most; bytes map one to one onto U+0000..U+00FF.
        text = frame.stored[1:FRAME_BUFFER_SIZE].decode("latin-1")
        if frame.length - 1 == BINARY_TIME_SIZE and "UTC" not in text:
            milliseconds = 0
            for byte in frame.stored[1:1 + BINARY_TIME_SIZE]:
                milliseconds = milliseconds * 256 + byte
            if milliseconds < BINARY_TIME_LIMIT:
                # The pass position stays as it is.
                self.current_timestamp = binary_time_text(milliseconds)
                return True
        if "UTC" not in text:
            self.current_timestamp = ""
            return False
        fields = text.split(";")
        self.current_timestamp = fields[0]
        for index in (1, 2, 3):
            if index < len(fields):
                position[index - 1] = read_number(fields[index])
        return True

    def build_record(self, frame, position, duplicate):
        def byte(p):
            return frame[p - 1]

        clock = (two_digits(byte(28)) + two_digits(byte(27)) + "-" +
                 two_digits(byte(26)) + "-" + two_digits(byte(25)) + " " +
                 two_digits(byte(24)) + ":" + two_digits(byte(23)) + ":" +
                 two_digits(byte(22)))
        uptime = (two_digits(byte(69)) + "d " + two_digits(byte(70)) + "h " +
                  two_digits(byte(71)) + "m " + two_digits(byte(72)) + "s")
        values = []
        for index, (_, _, pos, order, convert) in enumerate(CHANNELS):
            if pos is None:
                values.append(position[index - 21])
            elif order == "LE":
                values.append(convert(read_le16(frame, pos)))
            else:
                values.append(convert(read_be16(frame, pos)))
        return Record(self.current_timestamp, clock, uptime, position[0],
                      position[1], position[2], values, duplicate)

    def written_records(self, drop_duplicates):
        """The records the tool writes, in order."""
        if not drop_duplicates:
            return self.records
        return [r for r in self.records if not r.duplicate]


def decode_logs(log_contents):
    """Decode several logs (bytes) as one run; returns the Decoder."""
    decoder = Decoder()
    for data in log_contents:
        decoder.decode_log(data)
    return decoder


# ---------------------------------------------------------------- text forms

def two_decimal_text(value, decimal):
    return ("%.2f" % value).replace(".", decimal)


def status_text(value):
    return "&H%X" % (int(value) & 0xFFFFFFFF)


def general_number_text(value, decimal):
    return ("%.15g" % value).replace(".", decimal)


def pad_right(text, width):
    if len(text) < width:
        return text + " " * (width - len(text))
    return text


# ---------------------------------------------------------------- outputs

def csv_bytes(records, decimal, times=False):
    """The CSV; with times, record number, timestamp, clock and uptime lead
    each line. Texts are written with the bytes the log holds."""
    header = "".join(name + ";" for name, _, _, _, _ in CHANNELS)
    if times:
        header = "Record;Timestamp;Clock;Uptime;" + header
    lines = [header.encode("latin-1")]
    for number, record in enumerate(records, start=1):
        line = b""
        if times:
            for text in (str(number), record.timestamp, record.clock,
                         record.uptime):
                line += text.encode("latin-1") + b";"
        line += "".join(two_decimal_text(v, decimal) + ";"
                        for v in record.values).encode("latin-1")
        lines.append(line)
    return b"".join(line + b"\r\n" for line in lines)


def shown_texts(record, decimal):
    texts = []
    for index, value in enumerate(record.values):
        if index in (19, 20):
            texts.append(status_text(value))
        else:
            texts.append(two_decimal_text(value, decimal))
    texts[21] = general_number_text(record.azimuth, decimal)
    texts[22] = general_number_text(record.elevation, decimal)
    texts[23] = general_number_text(record.illumination, decimal)
    return texts


def report_text(record, decimal):
    texts = shown_texts(record, decimal)
    lines = ["Orvel-2 Telemetry Decoder", "=" * 55, ""]
    for k in range(0, 24, 2):
        left_name, left_unit = CHANNELS[k][0], CHANNELS[k][1]
        right_name, right_unit = CHANNELS[k + 1][0], CHANNELS[k + 1][1]
        lines.append(pad_right(left_name, 32) + pad_right(texts[k], 10) +
                     pad_right(left_unit, 10) + " |  " +
                     pad_right(right_name, 32) + pad_right(texts[k + 1], 10) +
                     pad_right(right_unit, 8))
    return "".join(line + "\r\n" for line in lines)


def json_number(value):
    return value if math.isfinite(value) else None


def json_objects(records):
    """The jsonl lines as Python objects, keys in output order."""
    objects = []
    for number, record in enumerate(records, start=1):
        objects.append({
            "record": number,
            "timestamp": record.timestamp,
            "clock": record.clock,
            "uptime": record.uptime,
            "azimuth": json_number(record.azimuth),
            "elevation": json_number(record.elevation),
            "illumination": json_number(record.illumination),
            "values": [json_number(v) for v in record.values],
        })
    return objects


def jsonl_text(records):
    return "".join(json.dumps(o, ensure_ascii=False, separators=(",", ":")) + "\n"
                   for o in json_objects(records))


def stats_text(decoder, drop_duplicates):
    counts = dict(decoder.counters)
    counts["records"] = len(decoder.written_records(drop_duplicates))
    return "{" + ",".join('"%s":%d' % (key, counts[key])
                          for key in COUNTER_KEYS + ["records"]) + "}\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--format", choices=("csv", "jsonl", "report", "stats"),
                        default="csv")
    parser.add_argument("--record", type=int)
    parser.add_argument("--decimal", default=".")
    parser.add_argument("--times", action="store_true")
    parser.add_argument("--drop-duplicates", action="store_true")
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args(argv)
    if args.times and args.format != "csv":
        parser.error("--times goes with --format csv")

    contents = []
    for path in args.logs:
        with open(path, "rb") as f:
            contents.append(f.read())
    decoder = decode_logs(contents)
    records = decoder.written_records(args.drop_duplicates)

    if args.format == "csv":
        out = csv_bytes(records, args.decimal, args.times)
    elif args.format == "jsonl":
        out = jsonl_text(records).encode("utf-8")
    elif args.format == "stats":
        out = stats_text(decoder, args.drop_duplicates).encode("utf-8")
    else:
        if args.record is None or not 1 <= args.record <= len(records):
            sys.stderr.write("reference_decoder: no record %s\n" % args.record)
            return 2
        out = report_text(records[args.record - 1], args.decimal).encode("utf-8")
    sys.stdout.buffer.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
