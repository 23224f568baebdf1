#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel2 {

// Remembers the telemetry frames of a set by their positions 2 to 74, to tell repeats (the same
// frame heard on two ports or by two receivers). Open addressing; the room is reserved up front
// and doubles when the table is half full, so most frames allocate nothing.
class DuplicateTable {
  public:
    static constexpr std::size_t kKeySize = 73;
    using Key = std::array<std::uint8_t, kKeySize>;

    DuplicateTable();

    // Adds the key at `bytes` (kKeySize bytes); false when it was there already.
    bool insert(const std::uint8_t* bytes);
    void clear();
    std::size_t size() const { return keys_.size(); }

  private:
    void grow();
    void place(std::uint32_t index, std::uint64_t hash);

    std::vector<Key> keys_;
    std::vector<std::uint64_t> hashes_;  // of keys_, to regrow without rehashing
    std::vector<std::uint32_t> slots_;   // index into keys_ + 1, 0 when free
};

}  // namespace orvel2
