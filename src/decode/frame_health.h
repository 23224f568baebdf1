#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvel2 {

// What became of one frame: a timestamp, a record, or why it is neither.
enum class FrameOutcome : std::uint8_t {
    TimestampTaken,    // a command-9 frame set the timestamp text
    TimestampCleared,  // a command-9 frame cleared it
    CutOff,            // no closing FEND: ended by the end of the log or abandoned
    Short,             // content ends before the last position a record reads
    OtherStation,      // source address without the satellite's call sign
    NotTelemetry,      // the satellite's, but not of the telemetry type
    RecordAppended,    // telemetry that became a record
    DroppedFull,       // telemetry with no room left in the store
    DroppedDuplicate,  // telemetry equal to an earlier frame, left out as asked
};

// How the frames of one set of logs fared. Each non-empty frame counts in `frames` and in
// exactly one of the next seven; the last four count across them.
struct FrameHealth {
    std::int64_t frames = 0;
    std::int64_t timestamps = 0;
    std::int64_t timestampsCleared = 0;
    std::int64_t cutOff = 0;
    std::int64_t shortFrames = 0;
    std::int64_t otherStations = 0;
    std::int64_t notTelemetry = 0;
    std::int64_t telemetry = 0;
    std::int64_t droppedFull = 0;
    std::int64_t duplicates = 0;
    std::int64_t badEscapes = 0;
    std::int64_t oversized = 0;

    struct Entry {
        std::string_view key;
        std::int64_t value;
    };
    // The counters under their published names, in their published order.
    std::array<Entry, 12> entries() const {
        return {{{"frames", frames},
                 {"timestamps", timestamps},
                 {"timestamps_cleared", timestampsCleared},
                 {"cut_off", cutOff},
                 {"short", shortFrames},
                 {"other_stations", otherStations},
                 {"not_telemetry", notTelemetry},
                 {"telemetry", telemetry},
                 {"dropped_full", droppedFull},
                 {"duplicates", duplicates},
                 {"bad_escapes", badEscapes},
                 {"oversized", oversized}}};
    }
};

}  // namespace orvel2
