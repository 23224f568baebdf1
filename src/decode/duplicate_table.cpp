/*
 * Keeps each distinct key once. keys_ and hashes_ grow in insertion order; slots_ is a
 * power-of-two, linear-probing index that holds key positions plus one. insert probes from the
 * hash's slot to a free one, comparing stored hashes before bytes. On a miss it appends the key,
 * growing first so that no more than half the slots are ever used.
 */
#include "decode/duplicate_table.h"

#include <algorithm>
#include <cstring>

namespace orvel2 {

namespace {

// A power of two, so slots_ (twice this) is one too and `hash & mask` picks a slot.
constexpr std::size_t kInitialKeys = 16384;

std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

std::uint64_t hashOf(const std::uint8_t* bytes) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
    std::size_t i = 0;
    // For 73-byte keys: nine 8-byte words cover 72 bytes, then the last byte is mixed alone.
    for (; i + 8 <= DuplicateTable::kKeySize; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        hash = mix(hash ^ word);
    }
    for (; i < DuplicateTable::kKeySize; ++i)
        hash = mix(hash ^ bytes[i]);
    return hash;
}

}  // namespace

DuplicateTable::DuplicateTable() {
    keys_.reserve(kInitialKeys);
    hashes_.reserve(kInitialKeys);
    slots_.assign(2 * kInitialKeys, 0);
}

void DuplicateTable::clear() {
    keys_.clear();
    hashes_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
}

void DuplicateTable::place(std::uint32_t index, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    // The probe always ends, because the table is at most half full.
    while (slots_[slot] != 0)
        slot = (slot + 1) & mask;
    slots_[slot] = index + 1;
}

void DuplicateTable::grow() {
    // Doubling keeps the size a power of two; every key is placed again from its saved hash.
    slots_.assign(2 * slots_.size(), 0);
    for (std::uint32_t i = 0; i < keys_.size(); ++i)
        place(i, hashes_[i]);
}

bool DuplicateTable::insert(const std::uint8_t* bytes) {
    const std::uint64_t hash = hashOf(bytes);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint32_t index = slots_[slot] - 1;
        if (hashes_[index] == hash && std::memcmp(keys_[index].data(), bytes, kKeySize) == 0) {
            return false;
        }
    }
    // E.g. with 32768 slots and 16384 keys, the next new key makes 2 × 16385 = 32770 > 32768, so
    // the table grows to 65536 first.
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    Key& key = keys_.emplace_back();
    std::memcpy(key.data(), bytes, kKeySize);
    hashes_.push_back(hash);
    place(static_cast<std::uint32_t>(keys_.size() - 1), hash);
    return true;
}

}  // namespace orvel2
