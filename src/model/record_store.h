#pragma once

#include <cstdint>
#include <vector>

#include "model/telemetry_record.h"

namespace orvel2 {

// Fixed storage for decoded records, slots numbered from 1. Emptying it only resets the count:
// slots keep their contents until a new record overwrites them.
class RecordStore {
  public:
    static constexpr std::int32_t kCapacity = 10000;
    static constexpr std::size_t kTimestampRoom = 40;  // "2014-01-19 12:34:56.000 UTC" and more
    static constexpr std::size_t kClockRoom = 24;      // "2014-01-19 12:34:56"

    RecordStore() : records_(kCapacity) {
        // Room for the usual texts up front, so that filling a slot allocates nothing.
        for (TelemetryRecord& record : records_) {
            record.timestampText.reserve(kTimestampRoom);
            record.clockText.reserve(kClockRoom);
        }
    }

    std::int32_t recordCount() const { return recordCount_; }

    // Slot `number` (1 to kCapacity), valid or not.
    const TelemetryRecord& record(std::int32_t number) const {
        return records_[static_cast<std::size_t>(number - 1)];
    }

    void clear() { recordCount_ = 0; }

    // Raises the count and hands out the new record's slot for the caller to fill completely;
    // nullptr when the store is full.
    TelemetryRecord* append() {
        if (recordCount_ >= kCapacity) return nullptr;
        ++recordCount_;
        return &records_[static_cast<std::size_t>(recordCount_ - 1)];
    }

  private:
    std::vector<TelemetryRecord> records_;
    std::int32_t recordCount_ = 0;
};

}  // namespace orvel2
