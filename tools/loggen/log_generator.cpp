/*
 * Builds synthetic KISS logs of satellite passes from a splitmix64 generator seeded from the
 * options, so the same options give the same bytes. generateLog walks the passes and advances a
 * Clock between telemetry frames. For each step it builds Telemetry values from the clock, uptime
 * and a sun phase, packs them into 80-byte frame content and hands that to a Receiver, which puts
 * binary timestamp frames in front when asked. Text timestamps, duplicates, other stations'
 * frames, beacons and damage are mixed in by chance from the same Random, so adding or reordering
 * a draw changes every later byte.
 */
#include "loggen/log_generator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvel2::loggen {

namespace {

// FEND delimits frames and FESC starts an escape; TFEND or TFESC after FESC stands for an escaped
// FEND or FESC.
constexpr std::uint8_t kFend = 0xC0, kFesc = 0xDB, kTfend = 0xDC, kTfesc = 0xDD;

// splitmix64: the same stream on every platform.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces modulo bound, so bound must be positive; e.g. below(12) gives 0 to 11.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Because unit() is below 1, chance(0) is never true and chance(1) always is.
    bool chance(double p) { return unit() < p; }

  private:
    std::uint64_t state_;
};

// Writes the call padded with spaces or cut to six characters, each shifted left one bit, then the
// SSID byte: 0x60, the SSID's low four bits shifted left one, and the low bit set only for the
// last address.
void appendAddress(Bytes& out, std::string_view call, int ssid, bool last) {
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = i < call.size() ? call[i] : ' ';
        out.push_back(static_cast<std::uint8_t>(c << 1));
    }
    out.push_back(static_cast<std::uint8_t>(0x60 | ((ssid & 0x0F) << 1) | (last ? 1 : 0)));
}

// Positions are 1-based as in the frame layout, so position 29 writes vector indices 28 and 29,
// low byte first.
void putLe(Bytes& b, int position, std::int16_t value) {
    b[position - 1] = static_cast<std::uint8_t>(value & 0xFF);
    b[position] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Same 1-based position as putLe, but high byte first.
void putBe(Bytes& b, int position, std::int16_t value) {
    b[position - 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    b[position] = static_cast<std::uint8_t>(value & 0xFF);
}

// Channels 0-3 and 15-17 and 19 are little-endian, the rest big-endian.
bool littleEndianChannel(int channel) {
    return channel <= 3 || (channel >= 15 && channel <= 17) || channel == 19;
}

std::int16_t clampRaw(double value) {
    // Clamps to the int16 range before rounding so that out-of-range values saturate; e.g. 40000.4
    // becomes 32767 and -1.6 becomes -2.
    return static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value))));
}

struct Clock {
    int year, month, day, hour, minute, second;

    // Carries seconds into minutes, hours and days; e.g. 23:59:50 advanced by 14 becomes 00:00:04
    // of the next day. seconds must not be negative, since % keeps the sign.
    void advance(int seconds) {
        second += seconds;
        minute += second / 60;
        second %= 60;
        hour += minute / 60;
        minute %= 60;
        day += hour / 24;
        hour %= 24;
        // After this loop day stays within 1 to 28, which every month has, so
        // millisecondsSince1970 always gets a valid date.
        while (day > 28) {  // every month is 28 days long here; good enough for test data
            day -= 28;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
};

std::string timestampText(const Clock& c, int millis, double az, double el, double illum,
                          Random& random) {
    char text[128];
    // The fields are date and time with milliseconds, then azimuth, elevation and illumination
    // separated by semicolons.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC;%.1f;%.1f;%.0f",
                  c.year, c.month, c.day, c.hour, c.minute, c.second, millis, az, el, illum);
    std::string result = text;
    // rfind finds the semicolon before the illumination, so 5% of texts end at the elevation.
    if (random.chance(0.05)) result = result.substr(0, result.rfind(';'));  // no illumination
    return result;
}

// sun = 0.5 + 0.5 sin(phase) runs from 0 to 1 and moves the sun-dependent channels together. Each
// channel is a centre plus uniform noise of the given spread, converted into raw counts and
// clamped; e.g. channel 6 without noise is 3.3 / 0.00125 = 2640.
Telemetry telemetryAt(const Clock& clock, int uptimeSeconds, double phase, Random& random) {
    Telemetry t;
    t.clock[0] = static_cast<std::uint8_t>(clock.second);
    t.clock[1] = static_cast<std::uint8_t>(clock.minute);
    t.clock[2] = static_cast<std::uint8_t>(clock.hour);
    t.clock[3] = static_cast<std::uint8_t>(clock.day);
    t.clock[4] = static_cast<std::uint8_t>(clock.month);
    // The year is split into two bytes; e.g. 2014 gives 14 and then 20, the yy, cc order of the
    // Telemetry defaults.
    t.clock[5] = static_cast<std::uint8_t>(clock.year % 100);
    t.clock[6] = static_cast<std::uint8_t>(clock.year / 100);
    const double sun = 0.5 + 0.5 * std::sin(phase);
    auto noise = [&](double spread) { return (random.unit() - 0.5) * spread; };
    for (int i = 0; i < 4; ++i)
        t.raw[i] = clampRaw((0.5 + 3.8 * sun + noise(0.2)) * 24.9 / 124.9 / 3.3 * 1024);
    t.raw[4] = clampRaw((0.4 + 3.9 * sun + noise(0.2)) / 0.00125);
    t.raw[5] = clampRaw((20 + 380 * sun + noise(10)) / 0.1);
    t.raw[6] = clampRaw((3.3 + noise(0.05)) / 0.00125);
    t.raw[7] = clampRaw((3.3 + noise(0.05)) / 0.00125);
    t.raw[8] = clampRaw((120 + noise(20)) / 0.1);
    t.raw[9] = clampRaw((80 + noise(20)) / 0.1);
    t.raw[10] = clampRaw((5.0 + noise(0.1)) / 0.00125);
    t.raw[11] = clampRaw((5.0 + noise(0.1)) / 0.00125);
    t.raw[12] = clampRaw((1.5 + noise(0.4)) / 0.0001);
    t.raw[13] = clampRaw((0.8 + noise(0.4)) / 0.0001);
    t.raw[14] = clampRaw((11.8 + 0.6 * sun + noise(0.1)) / 0.00125);
    for (int i = 15; i < 18; ++i)
        t.raw[i] = clampRaw((3.9 + 0.2 * sun + noise(0.05)) * 0.6 / 3.3 * 1024);
    t.raw[18] = clampRaw((sun - 0.45 + noise(0.2)) / 0.0001);
    // Channel 19 takes 16 random bits, so any int16 value can appear there.
    t.raw[19] = static_cast<std::int16_t>(random.next() & 0xFFFF);
    // temperature runs from 10 to 39, so radio runs from 30510 to 30539 and is stored high byte
    // first.
    const int temperature = 10 + static_cast<int>(25 * sun) + random.below(5);
    const int radio = 30500 + temperature;
    t.last[0] = static_cast<std::uint8_t>(radio >> 8);
    t.last[1] = static_cast<std::uint8_t>(radio & 0xFF);
    // Uptime seconds become days mod 256, hours, minutes and seconds; e.g. 90061 gives 1, 1, 1, 1.
    t.uptime[0] = static_cast<std::uint8_t>(uptimeSeconds / 86400 % 256);
    t.uptime[1] = static_cast<std::uint8_t>(uptimeSeconds / 3600 % 24);
    t.uptime[2] = static_cast<std::uint8_t>(uptimeSeconds / 60 % 60);
    t.uptime[3] = static_cast<std::uint8_t>(uptimeSeconds % 60);
    return t;
}

// Milliseconds since 1970-01-01 00:00:00 UTC at the start of the clock's second.
std::int64_t millisecondsSince1970(const Clock& c) {
    using namespace std::chrono;
    const sys_days day = year{c.year} / c.month / c.day;
    return (day.time_since_epoch().count() * 86400LL + c.hour * 3600LL + c.minute * 60LL +
            c.second) *
           1000;
}

// Appends received frames to the log; with binary timestamps each comes after a timestamp
// frame that holds its time of reception.
class Receiver {
  public:
    // Holds references to the log and the generator, so both must outlive it. next_ is the
    // reception time in milliseconds of the next frame; it starts at 0 until reachClock raises it.
    Receiver(Bytes& log, bool binaryTimestamps, Random& random)
        : log_(log), binary_(binaryTimestamps), random_(random) {}

    // The next frame is heard within a second after the satellite clock's `clock`.
    void reachClock(const Clock& clock) {
        // std::max keeps the times from going backwards when the frames have already run past this
        // clock second.
        next_ = std::max(next_, millisecondsSince1970(clock) + random_.below(1000));
    }
    // Delays the next time by less than 256 ms so that its last byte is `byte`.
    void moveLowByteTo(std::uint8_t byte) {
        // Adds (byte - low byte) mod 256; e.g. low byte 0x30 and target 0xC0 add 144 ms, and an
        // equal byte adds nothing.
        next_ += static_cast<std::uint8_t>(byte - static_cast<std::uint8_t>(next_));
    }
    // The timestamp frame of the next frame, when the log has them.
    void timestamp() {
        if (!binary_) return;
        appendKissFrame(log_, binaryTimestampContent(static_cast<std::uint64_t>(next_)));
        next_ += 20 + random_.below(700);  // the next frame comes a little later
    }
    void frame(std::span<const std::uint8_t> content) {
        // The timestamp goes first so that it holds the time of the frame written after it;
        // without binary timestamps only the content is written.
        timestamp();
        appendKissFrame(log_, content);
    }

  private:
    Bytes& log_;
    bool binary_;
    Random& random_;
    std::int64_t next_ = 0;
};

// The same frame as heard by another receiver, or on another port of the TNC.
Bytes repeated(const Bytes& content, Random& random) {
    Bytes copy = content;
    // Half the copies get command byte 0x10, 0x20 or 0x30, a data frame on KISS port 1, 2 or 3;
    // the rest stay identical to the original.
    if (random.chance(0.5)) copy[0] = static_cast<std::uint8_t>(0x10 * (1 + random.below(3)));
    return copy;
}

Bytes otherStationFrame(Random& random) {
    static constexpr std::string_view kCalls[] = {"DL1ABC", "OK2XYZ", "G4KLX", "VK5ABC",
                                                  "JA1QRZ", "VU2ORV", "W1AW",  "VU4ZO"};
    static constexpr std::string_view kTexts[] = {"!4903.50N/07201.75W-Test 001234",
                                                  ">Station on the air", "=5230.00N/01323.00E_",
                                                  "CQ CQ de satellite gateway", ":ALL      :hello"};
    // Call, SSID and text are picked independently: 8 × 16 × 5 combinations before the random
    // padding.
    const auto& call = kCalls[random.below(std::size(kCalls))];
    Bytes content = ax25Header("APRS", call, random.below(16));
    const auto& text = kTexts[random.below(std::size(kTexts))];
    content.insert(content.end(), text.begin(), text.end());
    // Some carry the telemetry type byte at position 21 and are long enough to be one.
    while (content.size() < 80 && random.chance(0.3))
        content.push_back(static_cast<std::uint8_t>(random.next()));
    // Index 20 is position 21, the spot where telemetryContent puts the type byte 99.
    if (content.size() >= 21 && random.chance(0.2)) content[20] = 99;
    return content;
}

}  // namespace

void appendKissFrame(Bytes& out, std::span<const std::uint8_t> content) {
    // Opens and closes with FEND and escapes each FEND or FESC inside; e.g. content C0 41 DB
    // becomes C0 DB DC 41 DB DD C0.
    out.push_back(kFend);
    for (const std::uint8_t b : content) {
        if (b == kFend) {
            out.push_back(kFesc);
            out.push_back(kTfend);
        } else if (b == kFesc) {
            out.push_back(kFesc);
            out.push_back(kTfesc);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kFend);
}

Bytes kissFrame(std::span<const std::uint8_t> content) {
    Bytes out;
    appendKissFrame(out, content);
    return out;
}

Bytes ax25Header(std::string_view destination, std::string_view source, int sourceSsid) {
    // Command byte, two 7-byte addresses, control and PID make a 17-byte header, so bytes appended
    // after it start at index 17.
    Bytes content{0x00};
    appendAddress(content, destination, 0, false);
    appendAddress(content, source, sourceSsid, true);
    content.push_back(0x03);  // UI frame
    content.push_back(0xF0);  // no layer 3
    return content;
}

Bytes telemetryContent(const Telemetry& telemetry, std::string_view source, int ssid) {
    Bytes content = ax25Header("CQ", source, ssid);
    // Pads the header with zeros to 80 bytes before the fixed positions are filled.
    content.resize(80, 0);
    content[17] = 0x10;  // frame counter and flags ahead of the type byte
    content[18] = 0x00;
    content[19] = 0x01;
    content[20] = 99;
    // Clock bytes go to indices 21 to 27, raw channels to 28 to 67, uptime to 68 to 71 and last to
    // 72 and 73.
    for (int i = 0; i < 7; ++i)
        content[21 + i] = telemetry.clock[i];
    for (int channel = 0; channel < 20; ++channel) {
        // Channel 0 uses position 29, which is indices 28 and 29; channel 19 uses position 67,
        // which is indices 66 and 67.
        const int position = 29 + 2 * channel;
        if (littleEndianChannel(channel)) {
            putLe(content, position, telemetry.raw[channel]);
        } else {
            putBe(content, position, telemetry.raw[channel]);
        }
    }
    for (int i = 0; i < 4; ++i)
        content[68 + i] = telemetry.uptime[i];
    content[72] = telemetry.last[0];
    content[73] = telemetry.last[1];
    // The trailing six bytes get 0xA0 plus their index, cut to a byte; e.g. index 74 holds 0xEA.
    for (std::size_t i = 74; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(0xA0 + i);
    return content;
}

Bytes timestampContent(std::string_view text) {
    Bytes content{0x09};
    content.insert(content.end(), text.begin(), text.end());
    return content;
}

Bytes binaryTimestampContent(std::uint64_t millisecondsSince1970) {
    Bytes content{0x09};
    // Eight bytes follow command byte 9, most significant first, so the content is always 9 bytes
    // long.
    for (int shift = 56; shift >= 0; shift -= 8)
        content.push_back(static_cast<std::uint8_t>(millisecondsSince1970 >> shift));
    return content;
}

Bytes generateLog(const LogOptions& options) {
    Random random(options.seed);
    Bytes log;
    // The start date and time come from the seed; day stays within 1 to 28, as Clock needs.
    Clock clock{options.startYear, 1 + random.below(12), 1 + random.below(28),
                random.below(24),  random.below(60),     random.below(60)};
    int uptime = random.below(200000);
    Receiver receiver(log, options.binaryTimestamps, random);
    for (int pass = 0; pass < options.passes; ++pass) {
        // Each pass gets its own peak elevation between 5 and 85 and a starting azimuth below 360.
        const double maxElevation = 5 + random.unit() * 80;
        const double startAzimuth = random.unit() * 360;
        const int frames = options.telemetryPerPass;
        for (int i = 0; i < frames; ++i) {
            // progress goes from 0 to 1 over the pass; a single frame gets 0.5, the pass's peak.
            const double progress = frames > 1 ? static_cast<double>(i) / (frames - 1) : 0.5;
            // Text timestamps come before frames i = 0, 3, 6 and so on, and only when binary
            // timestamps are off.
            if (i % 3 == 0 && !options.binaryTimestamps) {
                const double az = std::fmod(startAzimuth + 150 * progress, 360.0);
                // Elevation follows half a sine: 0 at both ends of the pass and maxElevation at
                // progress 0.5.
                const double el = maxElevation * std::sin(3.14159265358979 * progress);
                // Illumination is 100 for 80% of frames and otherwise a whole number from 0 to 99.
                const double illum = random.chance(0.8) ? 100 : std::floor(random.unit() * 100);
                const std::string text =
                    timestampText(clock, random.below(1000), az, el, illum, random);
                appendKissFrame(log, timestampContent(text));
            }
            if (options.binaryTimestamps) {
                receiver.reachClock(clock);
                // The first time of a pass holds a FEND or FESC byte, so that it is escaped.
                if (i == 0) receiver.moveLowByteTo(pass % 2 == 0 ? kFend : kFesc);
            }
            // The phase progress * 6 + pass moves the sun-dependent channels through about one
            // sine cycle per pass. 10% of frames use SSID 1 to 15 instead of 0.
            const Bytes telemetry =
                telemetryContent(telemetryAt(clock, uptime, progress * 6 + pass, random), "VU4ZOD",
                                 random.chance(0.9) ? 0 : 1 + random.below(15));
            receiver.frame(telemetry);
            Bytes lateRepeat;
            if (options.duplicates) {
                if (random.chance(0.12)) receiver.frame(repeated(telemetry, random));
                // A late repeat is kept and written after any other traffic of this step, so it
                // does not follow its original directly.
                if (random.chance(0.05)) lateRepeat = repeated(telemetry, random);
            }
            if (options.otherTraffic) {
                // Each further frame follows with chance 0.4, so a run of exactly n other frames
                // has probability 0.4^n × 0.6.
                while (random.chance(0.4))
                    receiver.frame(otherStationFrame(random));
                if (random.chance(0.05)) {  // the satellite's other kinds of frames
                    Bytes beacon = ax25Header("BEACON", "VU4ZOD", 0);
                    const std::string_view text = "Orvel-2 beacon: all systems nominal";
                    beacon.insert(beacon.end(), text.begin(), text.end());
                    // Growing to at least 21 bytes makes sure index 20 exists before the type byte
                    // 0x3E is set.
                    beacon.resize(std::max<std::size_t>(beacon.size(), 21));
                    beacon[20] = 0x3E;
                    receiver.frame(beacon);
                }
            }
            if (!lateRepeat.empty()) receiver.frame(lateRepeat);  // by a slower receiver
            if (options.damage) {
                if (random.chance(0.1)) {  // line noise between frames
                    // Writes 0 to 19 random bytes outside any frame.
                    for (int n = random.below(20); n > 0; --n)
                        log.push_back(static_cast<std::uint8_t>(random.next()));
                }
                if (random.chance(0.05)) {  // a bad escape inside an otherwise good frame
                    Bytes damaged = telemetryContent(telemetryAt(clock, uptime, 0, random));
                    Bytes frame = kissFrame(damaged);
                    // Index 40 of the KISS frame lies inside the content. FESC followed by 0x41,
                    // which is neither TFEND nor TFESC, is an invalid escape. The frame goes into
                    // the log directly, with only its timestamp put before it.
                    frame.insert(frame.begin() + 40, {kFesc, 0x41});
                    receiver.timestamp();
                    log.insert(log.end(), frame.begin(), frame.end());
                }
                if (random.chance(0.03)) {  // an oversized frame
                    Bytes big = ax25Header("BIG", "VU4ZOD", 0);
                    // 700 random bytes after the 17-byte header make a 717-byte content.
                    for (int n = 0; n < 700; ++n)
                        big.push_back(static_cast<std::uint8_t>(random.next()));
                    big[20] = 99;
                    receiver.frame(big);
                }
                if (random.chance(0.05)) {  // a short frame from the satellite
                    Bytes shortFrame = telemetryContent(telemetryAt(clock, uptime, 0, random));
                    // Cut to 20 to 73 bytes, shorter than the 80 bytes of a full telemetry frame.
                    shortFrame.resize(20 + random.below(54));
                    receiver.frame(shortFrame);
                }
                // Three FENDs in a row leave empty frames between the delimiters.
                if (random.chance(0.05)) log.insert(log.end(), {kFend, kFend, kFend});
            }
            // 5 to 14 seconds pass between telemetry frames, counted on both the clock and the
            // uptime.
            const int step = 5 + random.below(10);
            clock.advance(step);
            uptime += step;
        }
        // Between passes the clock moves 3600 to 10799 seconds, while uptime moves exactly 3600.
        clock.advance(3600 + random.below(7200));
        uptime += 3600;
    }
    if (options.cutOffEnd) {
        const Bytes last = kissFrame(telemetryContent(telemetryAt(clock, uptime, 0, random)));
        if (options.binaryTimestamps) {
            receiver.reachClock(clock);
            receiver.timestamp();
        }
        // Drops the closing FEND and 0 to 19 more bytes, so the log ends inside an unterminated
        // frame.
        log.insert(log.end(), last.begin(), last.end() - 1 - random.below(20));
    }
    return log;
}

Bytes generateLogOfSize(const LogOptions& options, std::size_t targetBytes) {
    Bytes log;
    // Each part is a one-pass, 40-frame log (the LogOptions defaults) with seed × 1000003 + pass
    // as its seed, wrapping modulo 2^64. Parts are added until the total reaches targetBytes; a
    // target of 0 makes no part.
    for (std::uint64_t pass = 0; log.size() < targetBytes; ++pass) {
        LogOptions part;
        part.seed = options.seed * 1000003 + pass;
        part.otherTraffic = options.otherTraffic;
        part.damage = options.damage;
        part.startYear = options.startYear;
        part.binaryTimestamps = options.binaryTimestamps;
        part.duplicates = options.duplicates;
        const Bytes bytes = generateLog(part);
        log.insert(log.end(), bytes.begin(), bytes.end());
    }
    // Cuts the last part where the size is reached, so the log usually ends inside a frame.
    log.resize(targetBytes);
    return log;
}

// The other options keep their defaults: other traffic on, text timestamps, no duplicates, start
// year 2014.
Bytes generateLogOfSize(std::uint64_t seed, std::size_t targetBytes, bool damage) {
    LogOptions options;
    options.seed = seed;
    options.damage = damage;
    return generateLogOfSize(options, targetBytes);
}

}  // namespace orvel2::loggen
