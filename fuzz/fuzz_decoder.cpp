// Decodes fuzzed logs in several ways and holds each against a model that takes the logs one
// byte at a time (decoder_model.h): through decodeStream in reads of chosen sizes, and through
// the push interface in one whole block, in blocks of chosen sizes and with the frame in flight
// abandoned at a chosen byte. Decodes must agree record for record, bit for bit, in their
// timestamps, hooks and frame health; the decode in blocks also reports the satellite's frames,
// whole; the JSON Lines and CSV written from the records must give them back. Or KISS-escapes
// fuzzed frame contents and demands them back from the deframer, also from one that keeps frames
// whole up to a chosen limit.
//
// Numbers of two bytes are big-endian. Log mode (bit 0 of byte 0 clear), a 16-byte header, then
// the log bytes:
//   0      flags: bits 1-2 logs - 1; bit 3 repeat the logs; bit 4 the stream decode's source ends
//          in a read error; bit 5 CSV with "," as decimal separator; bits 6-7 the limit of whole
//          frames for the deframer alone: the longest content, one less, 512, 513
//   1-2    read size of the stream decode, 1 + (n % 4096)
//   3      seed of the stream decode's read sizes (see SizeChooser)
//   4      repeat count - 1, halved (with bit 3)
//   5      yield at which the stream decode's hooks stop it during the first log (0: never)
//   6      seed of the block sizes of the push decodes, from 1 byte to the whole log
//   7-12   three split points of the log bytes
//   13     options of the abandoning decode: bit 0 track duplicates, bit 1 drop them, bit 2
//          stream records
//   14-15  byte of each log before which that decode abandons the frame in flight,
//          n % (log size + 2); log size + 1: never
// Frame mode (bit 0 of byte 0 set), a 7-byte header, then junk, then the frame contents:
//   1      junk bytes before the first FEND (FENDs among them are dropped)
//   2      bit 0 the last FEND is cut off; bit 1 frames share their FENDs; bits 2-4 the limit
//          of whole frames: 40 KiB, 1, 511, 512, 513, 4096, the longest content, one less
//   3      frame at which the sink stops the deframer (0: never)
//   4      seed of the feed sizes (see SizeChooser)
//   5-6    largest feed, 1 + (n % 4096)
//   contents: a byte h < 0xF0 and h bytes; or h >= 0xF0, n (16 bits), p and p % 32 bytes: a
//   pattern repeated to (n + 1) * (h - 0xEF) bytes.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "block_feeding.h"
#include "decode/byte_source.h"
#include "decode/decode_hooks.h"
#include "decode/frame_health.h"
#include "decode/kiss_deframer.h"
#include "decode/telemetry_decoder.h"
#include "decoder_model.h"
#include "export_readers.h"
#include "fuzz_check.h"
#include "loggen/log_generator.h"
#include "model/frame_buffer.h"
#include "model/record_store.h"

namespace {

using namespace orvel2;
using namespace fuzzdecoder;
using fuzzcheck::hex;
using fuzzcheck::InputReader;
using fuzzcheck::numberText;
using fuzzcheck::quoted;
using fuzzcheck::sameBits;

constexpr std::size_t kStored = FrameBuffer::kSize;

// A limit of whole frames: fixed ones about the bytes stored, or at or just below the longest
// content, so that frames lie below, at and above it.
std::size_t wholeLimit(unsigned choice, std::size_t longest) {
    static constexpr std::array<std::size_t, 6> kFixed = {40 * 1024, 1, 511, 512, 513, 4096};
    if (choice < kFixed.size()) return kFixed[choice];
    return choice == kFixed.size() ? longest : std::max<std::size_t>(longest, 1) - 1;
}

// ---- Frame mode -------------------------------------------------------------------------------

void checkFrameContents(InputReader& in) {
    const std::size_t junkSize = in.byte();
    const std::uint8_t options = in.byte();
    const std::size_t stopAt = in.byte();
    const std::uint8_t seed = in.byte();
    const std::size_t largest = 1 + in.u16() % 4096;

    Bytes junk;
    for (const std::uint8_t byte : in.take(junkSize)) {
        if (byte != kFend) junk.push_back(byte);
    }
    std::vector<Bytes> contents;
    std::size_t total = 0;
    // Room for a frame longer than the longest length reported, and not much more.
    constexpr std::size_t kBudget = 40 * 1024;
    while (in.left() > 0 && total < kBudget) {
        const std::uint8_t head = in.byte();
        Bytes content;
        if (head < 0xF0) {
            const ByteSpan part = in.take(head);
            content.assign(part.begin(), part.end());
        } else {
            const std::size_t size =
                std::min<std::size_t>((in.u16() + std::size_t{1}) * (head - 0xEF), kBudget);
            Bytes pattern;
            const ByteSpan part = in.take(in.byte() % 32);
            pattern.assign(part.begin(), part.end());
            if (pattern.empty()) pattern.push_back(head);
            content.resize(size);
            for (std::size_t i = 0; i < size; ++i)
                content[i] = pattern[i % pattern.size()];
        }
        total += content.size();
        contents.push_back(std::move(content));
    }

    const bool cutOff = (options & 1) != 0 && !contents.empty();
    const bool sharedFends = (options & 2) != 0;
    Bytes log = junk;
    if (sharedFends) log.push_back(kFend);
    for (const Bytes& content : contents) {
        const Bytes frame = loggen::kissFrame(content);
        FUZZ_REQUIRE(frame.size() >= 2 && frame.front() == kFend && frame.back() == kFend,
                     "loggen frame without its FENDs");
        log.insert(log.end(), frame.begin() + (sharedFends ? 1 : 0), frame.end());
    }
    if (cutOff) log.pop_back();

    // Escaped properly, the contents come back with no bad escape; the deframer that keeps
    // frames whole gives each within its limit whole too.
    std::size_t longest = 0;
    for (const Bytes& content : contents)
        longest = std::max(longest, content.size());
    const std::size_t limit = wholeLimit((options >> 2) & 7, longest);
    std::vector<Event> expected;
    if (!junk.empty()) expected.push_back({.kind = Event::Kind::Skipped});
    for (const Bytes& content : contents) {
        if (content.empty()) continue;
        const std::size_t stored = std::min(content.size(), kStored);
        expected.push_back({.stored = Bytes(content.begin(), content.begin() + stored),
                            .frameLength = static_cast<int>(std::min<std::size_t>(
                                content.size() + 1, KissDeframer::kMaxFrameLength))});
    }
    if (cutOff && !contents.back().empty()) expected.back().endOfFile = true;
    std::vector<Event> expectedWhole = expected;
    for (std::size_t c = 0, e = junk.empty() ? 0 : 1; c < contents.size(); ++c) {
        if (contents[c].empty()) continue;
        if (contents[c].size() <= limit) expectedWhole[e].whole = contents[c];
        ++e;
    }

    // The model must agree with the contents; else the model is wrong, not the deframer.
    const DeframedLog modelled = modelDeframe(log, kNever, limit);
    FUZZ_REQUIRE(modelled.badEscapes == 0, "model of the format: bad escapes");
    for (const auto& [modelLimit, wanted] :
         {std::pair{std::size_t{0}, &expected}, std::pair{limit, &expectedWhole}}) {
        const DeframedLog kept = keepingWhole(modelled, modelLimit);
        FUZZ_REQUIRE(kept.events == *wanted, "model of the format, whole frames up to " +
                                                 std::to_string(modelLimit) + ": " +
                                                 firstDifference(kept.events, *wanted));
    }

    // Both deframers are kept from input to input: reset() must be enough.
    static KissDeframer plain;
    static KissDeframer keeping;
    keeping.keepWholeFrames(limit);
    for (const auto& [deframer, wanted] :
         {std::pair{&plain, &expected}, std::pair{&keeping, &expectedWhole}}) {
        const std::string which =
            deframer == &plain ? "" : " kept whole up to " + std::to_string(limit) + " bytes";
        SizeChooser sizes(seed);
        EventRecorder stopping(*deframer, stopAt);
        const bool finished = feedDeframer(*deframer, log, sizes, largest, kNever, stopping);
        const bool stops = stopAt > 0 && stopAt <= wanted->size();
        FUZZ_REQUIRE(finished == !stops, "deframer" + which + (finished ? " went on" : " stopped") +
                                             " with the sink stopping at event " +
                                             std::to_string(stopAt) + " of " +
                                             std::to_string(wanted->size()));
        const std::vector<Event> expectedPart(wanted->begin(),
                                              wanted->begin() + (stops ? stopAt : wanted->size()));
        FUZZ_REQUIRE(stopping.events == expectedPart,
                     "frames" + which + " of escaped contents, log " + hex(log) + ": " +
                         firstDifference(stopping.events, expectedPart) + "\n  got " +
                         describe(stopping.events) + "\n  expected " + describe(expectedPart));

        // Again after the stop, the whole way: in other feed sizes, and with every FEND and FESC
        // on a block edge, both ways.
        for (const std::uint8_t otherSeed :
             {static_cast<std::uint8_t>(seed + 3), std::uint8_t{1}, std::uint8_t{2}}) {
            SizeChooser otherSizes(otherSeed);
            EventRecorder all(*deframer);
            FUZZ_REQUIRE(feedDeframer(*deframer, log, otherSizes, 4096 + 1 - largest, kNever, all),
                         "deframer stopped with a sink that never stops");
            FUZZ_REQUIRE(all.events == *wanted,
                         "frames" + which + " of escaped contents after a reset, size seed " +
                             std::to_string(otherSeed) + ", log " + hex(log) + ": " +
                             firstDifference(all.events, *wanted));
            FUZZ_REQUIRE(deframer->badEscapes == 0,
                         std::to_string(deframer->badEscapes) + " bad escapes in escaped contents");
        }
    }
}

// ---- Log mode: hooks and outcomes -------------------------------------------------------------

// Counts what the decoder tells, and holds each record handed on against the model's.
class RecordingHooks final : public DecodeHooks {
  public:
    // `satellite`: the frames satelliteFrame must get, for a decoder that reports them.
    RecordingHooks(std::string name, const TelemetryDecoder& decoder,
                   const std::vector<TelemetryRecord>& expected,
                   const std::vector<SatelliteFrame>* satellite = nullptr)
        : name(std::move(name)), decoder_(decoder), expected_(expected), satellite_(satellite) {}

    void busy() override { ++busyCalls; }
    bool yield() override {
        FUZZ_REQUIRE(decoder_.decoding(), name + ": yield while the decoder is not decoding");
        return ++yields != stopAt;
    }
    void timestampSeen(std::string_view text) override {
        FUZZ_REQUIRE(text == decoder_.currentTimestamp(),
                     name + ": timestampSeen gave " + quoted(text) + ", the decoder holds " +
                         quoted(decoder_.currentTimestamp()));
        seen.emplace_back(text);
    }
    void recordAdded(const TelemetryRecord& record, std::int64_t number) override {
        FUZZ_REQUIRE(number == ++added, name + ": recordAdded numbered " + std::to_string(number) +
                                            " after " + std::to_string(added - 1));
        FUZZ_REQUIRE(number == decoder_.recordsMade(),
                     name + ": recordAdded " + std::to_string(number) + " with " +
                         std::to_string(decoder_.recordsMade()) + " records made");
        const RecordStore& store = decoder_.store();
        FUZZ_REQUIRE(store.recordCount() > 0 && &record == &store.record(store.recordCount()),
                     name + ": recordAdded with a record that is not the store's latest");
        FUZZ_REQUIRE(static_cast<std::size_t>(number) <= expected_.size(),
                     name + ": record " + std::to_string(number) + " made, the model made " +
                         std::to_string(expected_.size()));
        const std::string difference =
            recordDifference(record, expected_[static_cast<std::size_t>(number - 1)]);
        FUZZ_REQUIRE(difference.empty(), name + ": recordAdded " + std::to_string(number) +
                                             " vs the model: " + difference);
    }
    void satelliteFrame(std::span<const std::uint8_t> frame,
                        std::string_view timestampText) override {
        FUZZ_REQUIRE(satellite_ != nullptr, name + ": satelliteFrame without being asked for");
        FUZZ_REQUIRE(timestampText == decoder_.currentTimestamp(),
                     name + ": satelliteFrame with " + quoted(timestampText) +
                         ", the decoder holds " + quoted(decoder_.currentTimestamp()));
        const std::string what = name + ": satellite frame " + std::to_string(++satelliteFrames);
        FUZZ_REQUIRE(satelliteFrames <= satellite_->size(),
                     what + ", the model has " + std::to_string(satellite_->size()));
        const SatelliteFrame& wanted = (*satellite_)[satelliteFrames - 1];
        // The content after the command byte; none of a frame longer than reported whole.
        const ByteSpan content =
            wanted.frame->whole ? ByteSpan(*wanted.frame->whole).subspan(1) : ByteSpan();
        FUZZ_REQUIRE(std::ranges::equal(frame, content),
                     what + ": " + hex(frame) + "\n  the model's " + hex(content));
        FUZZ_REQUIRE(
            timestampText == wanted.timestamp,
            what + " at " + quoted(timestampText) + ", the model's at " + quoted(wanted.timestamp));
    }
    void finished() override { ++finishedCalls; }

    std::string name;
    std::vector<std::string> seen;
    std::size_t yields = 0;
    std::size_t stopAt = 0;  // the yield that stops the decode, from 1; 0 never
    std::int64_t added = 0;
    int busyCalls = 0;
    int finishedCalls = 0;
    std::size_t satelliteFrames = 0;

  private:
    const TelemetryDecoder& decoder_;
    const std::vector<TelemetryRecord>& expected_;
    const std::vector<SatelliteFrame>* satellite_;
};

// What a decoder ended with, for comparing decoders with each other and with the model.
struct Outcome {
    std::string name;
    std::function<const TelemetryRecord&(std::int32_t)> record;
    std::int32_t count = 0;
    std::int64_t made = 0;
    std::int64_t added = 0;  // recordAdded calls
    std::string timestamp;
    const std::vector<std::string>* seen = nullptr;
    FrameHealth health;
};

Outcome outcomeOf(const TelemetryDecoder& decoder, const RecordingHooks& hooks) {
    const RecordStore& store = decoder.store();
    return {hooks.name,
            [&store](std::int32_t n) -> const TelemetryRecord& { return store.record(n); },
            store.recordCount(),
            decoder.recordsMade(),
            hooks.added,
            std::string(decoder.currentTimestamp()),
            &hooks.seen,
            decoder.health()};
}

Outcome outcomeOf(const ModelDecoder& model, std::string name) {
    const auto made = static_cast<std::int64_t>(model.made.size());
    return {std::move(name),
            [&model](std::int32_t n) -> const TelemetryRecord& { return model.storeRecord(n); },
            model.storeCount(),
            made,
            made,
            model.timestamp,
            &model.seen,
            model.health};
}

void requireSame(const Outcome& a, const Outcome& b) {
    const std::string what = a.name + " vs " + b.name;
    const auto entriesA = a.health.entries();
    const auto entriesB = b.health.entries();
    for (std::size_t i = 0; i < entriesA.size(); ++i) {
        FUZZ_REQUIRE(entriesA[i].value == entriesB[i].value,
                     what + ": frame health " + std::string(entriesA[i].key) + " " +
                         std::to_string(entriesA[i].value) + " vs " +
                         std::to_string(entriesB[i].value));
    }
    FUZZ_REQUIRE(a.count == b.count, what + ": record count " + std::to_string(a.count) + " vs " +
                                         std::to_string(b.count));
    FUZZ_REQUIRE(a.made == b.made && a.added == b.added,
                 what + ": records made " + std::to_string(a.made) + " vs " +
                     std::to_string(b.made) + ", handed on " + std::to_string(a.added) + " vs " +
                     std::to_string(b.added));
    FUZZ_REQUIRE(a.timestamp == b.timestamp, what + ": current timestamp " + quoted(a.timestamp) +
                                                 " vs " + quoted(b.timestamp));
    if (*a.seen != *b.seen) {
        std::size_t i = 0;
        while (i < a.seen->size() && i < b.seen->size() && (*a.seen)[i] == (*b.seen)[i])
            ++i;
        fuzzcheck::fail(what + ": " + std::to_string(a.seen->size()) + " vs " +
                        std::to_string(b.seen->size()) + " timestamps seen; number " +
                        std::to_string(i + 1) + " " +
                        (i < a.seen->size() ? quoted((*a.seen)[i]) : "none") + " vs " +
                        (i < b.seen->size() ? quoted((*b.seen)[i]) : "none"));
    }
    for (std::int32_t n = 1; n <= a.count; ++n) {
        const std::string difference = recordDifference(a.record(n), b.record(n));
        FUZZ_REQUIRE(difference.empty(),
                     what + ": record " + std::to_string(n) + ": " + difference);
    }
}

// Brings a decoder kept from the last input into a known state: a new set, timestamp "UTC".
void prime(TelemetryDecoder& decoder) {
    static const Bytes kPrimer = loggen::kissFrame(loggen::timestampContent("UTC"));
    DecodeHooks hooks;
    SizeChooser whole(0);
    pushLog(decoder, hooks, kPrimer, whole, kPrimer.size());
    decoder.startSet();
    const FrameHealth& health = decoder.health();
    FUZZ_REQUIRE(decoder.currentTimestamp() == "UTC" && decoder.store().recordCount() == 0 &&
                     decoder.recordsMade() == 0 && !decoder.decoding(),
                 "a decoder does not start over");
    for (const auto& [key, value] : health.entries())
        FUZZ_REQUIRE(value == 0, "frame health " + std::string(key) + " after startSet");
}

// A decoder of each set of options for the abandoning decode, kept from input to input:
// building one fills 10000 slots.
TelemetryDecoder& abandoningDecoder(const DecoderOptions& options) {
    static std::array<std::unique_ptr<TelemetryDecoder>, 8> decoders;
    const std::size_t index = (options.trackDuplicates ? 1 : 0) | (options.dropDuplicates ? 2 : 0) |
                              (options.streamRecords ? 4 : 0);
    if (!decoders[index]) decoders[index] = std::make_unique<TelemetryDecoder>(options);
    return *decoders[index];
}

void requireYields(const RecordingHooks& hooks, std::size_t expected, std::size_t log) {
    FUZZ_REQUIRE(hooks.yields == expected, hooks.name + ", log " + std::to_string(log) + ": " +
                                               std::to_string(hooks.yields) + " yields, " +
                                               std::to_string(expected) + " expected");
}

// ---- Log mode ---------------------------------------------------------------------------------

void checkLogs(InputReader& in, std::uint8_t flags) {
    const std::size_t logCount = 1 + ((flags >> 1) & 3);
    const bool repeat = (flags & 8) != 0;
    const bool endInError = (flags & 16) != 0;
    const std::string_view separator = (flags & 32) != 0 ? "," : ".";
    const std::size_t readSize = 1 + in.u16() % 4096;
    const std::uint8_t readSeed = in.byte();
    const std::uint8_t repeatByte = in.byte();
    const std::size_t repeatCount = repeat ? 1 + 2 * std::size_t{repeatByte} : 1;
    const std::size_t stopAt = in.byte();
    const std::uint8_t pushSeed = in.byte();
    std::array<std::size_t, 3> splits{};
    for (std::size_t& split : splits)
        split = in.u16();
    const std::uint8_t optionBits = in.byte();
    const DecoderOptions abandonOptions{.trackDuplicates = (optionBits & 1) != 0,
                                        .dropDuplicates = (optionBits & 2) != 0,
                                        .streamRecords = (optionBits & 4) != 0};
    const std::size_t abandonPoint = in.u16();
    const ByteSpan data = in.rest();
    for (std::size_t& split : splits)
        split %= data.size() + 1;
    std::sort(splits.begin(), splits.end());
    std::vector<ByteSpan> logs;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < logCount; ++i) {
        logs.push_back(data.subspan(from, splits[i] - from));
        from = splits[i];
    }
    logs.push_back(data.subspan(from));

    // The deframer alone against the model of the format: fed as the stream decode reads, with
    // every FEND and FESC on a block edge, both ways, and with the frame in flight abandoned.
    std::vector<DeframedLog> deframed;
    std::vector<DeframedLog> abandoned;
    std::vector<std::size_t> abandonAt;
    static KissDeframer deframer;
    auto requireEvents = [&](const EventRecorder& recorder, const DeframedLog& expected,
                             ByteSpan log, const std::string& how) {
        FUZZ_REQUIRE(recorder.events == expected.events,
                     "deframing " + hex(log) + " " + how + ": " +
                         firstDifference(recorder.events, expected.events) + "\n  got " +
                         describe(recorder.events) + "\n  expected " + describe(expected.events));
        FUZZ_REQUIRE(deframer.badEscapes == expected.badEscapes,
                     "deframing " + hex(log) + " " + how + ": " +
                         std::to_string(deframer.badEscapes) + " bad escapes, " +
                         std::to_string(expected.badEscapes) + " expected");
    };
    // The model keeps frames whole as far as the decoder reports them; the deframer is fed
    // each way without keeping them and keeping them up to a limit of its own.
    for (const ByteSpan log : logs) {
        deframed.push_back(modelDeframe(log, kNever, kLongestReportedFrame));
        std::size_t longest = 0;
        for (const Event& event : deframed.back().events)
            longest = std::max(longest, static_cast<std::size_t>(event.frameLength - 1));
        static constexpr std::array<unsigned, 4> kLimitChoices = {6, 7, 3, 4};
        const std::size_t limit = wholeLimit(kLimitChoices[flags >> 6], longest);
        const std::string kept = limit == 0 ? "" : ", kept whole up to " + std::to_string(limit);
        for (const std::uint8_t seed : {readSeed, std::uint8_t{1}, std::uint8_t{2}}) {
            for (const std::size_t seedLimit : {std::size_t{0}, limit}) {
                deframer.keepWholeFrames(seedLimit);
                SizeChooser sizes(seed);
                EventRecorder recorder(deframer);
                FUZZ_REQUIRE(feedDeframer(deframer, log, sizes, readSize, kNever, recorder),
                             "deframer stopped with a sink that never stops");
                requireEvents(recorder, keepingWhole(deframed.back(), seedLimit), log,
                              "in blocks of up to " + std::to_string(readSize) + ", size seed " +
                                  std::to_string(seed) + (seedLimit == 0 ? "" : kept));
            }
        }
        const std::size_t at = abandonPoint % (log.size() + 2);
        abandonAt.push_back(at <= log.size() ? at : kNever);
        abandoned.push_back(abandonAt.back() == kNever
                                ? deframed.back()
                                : modelDeframe(log, abandonAt.back(), kLongestReportedFrame));
        if (abandonAt.back() != kNever) {
            deframer.keepWholeFrames(limit);
            SizeChooser sizes(pushSeed);
            EventRecorder recorder(deframer);
            FUZZ_REQUIRE(feedDeframer(deframer, log, sizes, log.size(), at, recorder),
                         "deframer stopped with a sink that never stops");
            requireEvents(recorder, keepingWhole(abandoned.back(), limit), log,
                          "abandoning before byte " + std::to_string(at) + ", size seed " +
                              std::to_string(pushSeed) + kept);
        }
    }

    // Rounds after the one that fills the store only add to the dropped frames: two are plenty.
    std::size_t telemetryPerRound = 0;
    for (const DeframedLog& log : deframed)
        telemetryPerRound +=
            std::count_if(log.events.begin(), log.events.end(), ModelDecoder::isTelemetry);
    const std::size_t rounds = std::min(
        repeatCount, telemetryPerRound == 0 ? 2 : RecordStore::kCapacity / telemetryPerRound + 2);

    const bool stops = stopAt > 0 && stopAt <= deframed[0].yields();
    const DecoderOptions tracking{.trackDuplicates = true};
    // Reporting satellite frames changes nothing else: the decode in blocks reports them.
    const DecoderOptions reporting{.trackDuplicates = true, .reportSatelliteFrames = true};
    ModelDecoder model(reporting);
    ModelDecoder stoppedModel(DecoderOptions{});
    ModelDecoder abandonModel(abandonOptions);
    for (ModelDecoder* m : {&model, &stoppedModel, &abandonModel}) {
        m->timestamp = "UTC";
        m->made.reserve(RecordStore::kCapacity);
    }
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            model.decodeLog(deframed[i]);
            stoppedModel.decodeLog(deframed[i], round == 0 && i == 0 && stops ? stopAt : 0);
            abandonModel.decodeLog(abandoned[i]);
        }
    }

    // The stream decode in reads of chosen sizes; the push decodes in one block per log, in
    // blocks of chosen sizes, and abandoning.
    static TelemetryDecoder streamed;
    static TelemetryDecoder whole(tracking);
    static TelemetryDecoder pieces(reporting);
    TelemetryDecoder& abandoning = abandoningDecoder(abandonOptions);
    for (TelemetryDecoder* decoder : {&streamed, &whole, &pieces, &abandoning})
        prime(*decoder);
    RecordingHooks streamHooks("stream decode in reads of up to " + std::to_string(readSize),
                               streamed, stoppedModel.made);
    RecordingHooks wholeHooks("push decode in whole logs", whole, model.made);
    RecordingHooks piecesHooks("push decode in blocks, size seed " + std::to_string(pushSeed),
                               pieces, model.made, &model.satelliteFrames);
    std::string optionNames;
    for (const auto& [set, name] : {std::pair{abandonOptions.trackDuplicates, " tracking"},
                                    std::pair{abandonOptions.dropDuplicates, " dropping"},
                                    std::pair{abandonOptions.streamRecords, " streaming"}}) {
        if (set) optionNames += name;
    }
    RecordingHooks abandoningHooks("abandoning push decode" + optionNames, abandoning,
                                   abandonModel.made);
    std::size_t decodes = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            ++decodes;
            const bool firstLog = round == 0 && i == 0;
            ChunkedSource source(logs[i], readSeed, endInError);
            streamHooks.yields = 0;
            streamHooks.stopAt = firstLog ? stopAt : 0;
            const DecodeResult result = streamed.decodeStream(source, streamHooks, readSize);
            const bool stopped = firstLog && stops;
            FUZZ_REQUIRE(result.status == (stopped ? DecodeResult::Status::Stopped
                                                   : DecodeResult::Status::Finished),
                         "decode status " + std::to_string(static_cast<int>(result.status)) +
                             " with the hooks stopping at yield " + std::to_string(stopAt) +
                             " of " + std::to_string(deframed[i].yields()));
            if (!stopped) {
                requireYields(streamHooks, deframed[i].yields(), i);
                FUZZ_REQUIRE(result.readErrorNumber == (endInError ? EIO : 0),
                             "read error " + std::to_string(result.readErrorNumber));
            }
            FUZZ_REQUIRE(!streamed.decoding(), "decoder still decoding after a decode");

            SizeChooser oneBlock(0);
            wholeHooks.yields = 0;
            FUZZ_REQUIRE(pushLog(whole, wholeHooks, logs[i], oneBlock, logs[i].size()),
                         "push decode of a whole log did not finish");
            requireYields(wholeHooks, deframed[i].yields(), i);

            SizeChooser blocks(pushSeed);
            piecesHooks.yields = 0;
            FUZZ_REQUIRE(pushLog(pieces, piecesHooks, logs[i], blocks, logs[i].size()),
                         "push decode in blocks did not finish");
            requireYields(piecesHooks, deframed[i].yields(), i);

            SizeChooser abandonBlocks(readSeed);
            abandoningHooks.yields = 0;
            FUZZ_REQUIRE(pushLog(abandoning, abandoningHooks, logs[i], abandonBlocks,
                                 logs[i].size(), abandonAt[i]),
                         "abandoning push decode did not finish");
            requireYields(abandoningHooks, abandoned[i].yields(), i);
            FUZZ_REQUIRE(!abandoning.decoding(), "decoder still decoding after finishLog");
        }
    }
    const int decodeCount = static_cast<int>(decodes);
    FUZZ_REQUIRE(streamHooks.busyCalls == 0 && wholeHooks.busyCalls == 0 &&
                     piecesHooks.busyCalls == 0 && abandoningHooks.busyCalls == 0,
                 "busy without a file to open");
    FUZZ_REQUIRE(streamHooks.finishedCalls == decodeCount - (stops ? 1 : 0) &&
                     wholeHooks.finishedCalls == decodeCount &&
                     piecesHooks.finishedCalls == decodeCount &&
                     abandoningHooks.finishedCalls == decodeCount,
                 "finished " + std::to_string(streamHooks.finishedCalls) + ", " +
                     std::to_string(wholeHooks.finishedCalls) + ", " +
                     std::to_string(piecesHooks.finishedCalls) + ", " +
                     std::to_string(abandoningHooks.finishedCalls) + " times for " +
                     std::to_string(decodeCount) + " decodes");

    FUZZ_REQUIRE(piecesHooks.satelliteFrames == model.satelliteFrames.size(),
                 piecesHooks.name + ": " + std::to_string(piecesHooks.satelliteFrames) +
                     " satellite frames, the model has " +
                     std::to_string(model.satelliteFrames.size()));

    const Outcome wholeOutcome = outcomeOf(whole, wholeHooks);
    requireSame(outcomeOf(pieces, piecesHooks), wholeOutcome);
    requireSame(wholeOutcome, outcomeOf(model, "the model"));
    requireSame(outcomeOf(streamed, streamHooks), outcomeOf(stoppedModel, "the model"));
    requireSame(outcomeOf(abandoning, abandoningHooks),
                outcomeOf(abandonModel, "the model abandoning"));

    const RecordStore& store = whole.store();
    FUZZ_REQUIRE(validUtf8(whole.currentTimestamp()),
                 "current timestamp not UTF-8: " + quoted(whole.currentTimestamp()));
    for (std::int32_t n = 1; n <= store.recordCount(); ++n) {
        const TelemetryRecord& record = store.record(n);
        FUZZ_REQUIRE(validUtf8(record.timestampText),
                     "record " + std::to_string(n) +
                         " timestamp not UTF-8: " + quoted(record.timestampText));
        FUZZ_REQUIRE(clockShape(record.clockText),
                     "record " + std::to_string(n) + " clock " + quoted(record.clockText));
        FUZZ_REQUIRE(uptimeShape(record.uptimeText),
                     "record " + std::to_string(n) + " uptime " + quoted(record.uptimeText));
    }
    if (store.recordCount() <= 300) {
        checkJsonLines(store);
        checkCsv(store, separator);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    if ((flags & 1) != 0) {
        checkFrameContents(in);
    } else {
        checkLogs(in, flags);
    }
    return 0;
}
