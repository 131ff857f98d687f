#include "transposition.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform.h"

namespace kestrune {

static_assert(sizeof(std::atomic<std::uint64_t>) == 8 && std::atomic<std::uint64_t>::is_always_lock_free);

TranspositionTable::TranspositionTable(std::size_t mib) {
    if (!resize(mib)) {
        throw std::bad_alloc();
    }
}

TranspositionTable::~TranspositionTable() { platform::free_table(entries_, count_ * sizeof(Entry)); }

bool TranspositionTable::resize(std::size_t mib) {
    if (mib < 1 || mib > MAX_MIB) {
        return false;
    }
    // The old table goes first, so that the two never need room together;
    // when the new size cannot be had, the old size is taken again.
    const std::size_t old_mib = mib_;
    release();
    if (allocate(mib)) {
        return true;
    }
    if (old_mib == 0 || !allocate(old_mib)) {
        throw std::bad_alloc();
    }
    return false;
}

void TranspositionTable::release() {
    platform::free_table(entries_, count_ * sizeof(Entry));
    entries_ = nullptr;
    count_ = 0;
    mib_ = 0;
}

bool TranspositionTable::allocate(std::size_t mib) {
    const std::size_t count = mib * (std::size_t{1} << 20) / sizeof(Entry);
    // Huge-page aligned: random probes over a large table miss the TLB far less.
    void* memory = platform::allocate_table(count * sizeof(Entry));
    if (memory == nullptr) {
        return false;
    }
    entries_ = static_cast<Entry*>(memory);
    for (std::size_t i = 0; i < count; ++i) {
        new (&entries_[i]) Entry{};  // empty: both words zero
    }
    count_ = count;
    mib_ = mib;
    // The index takes the low bits of the key, as many as the next power of
    // two above the count needs.
    shift_ = 64U - static_cast<unsigned>(std::bit_width(std::bit_ceil(count) - 1));
    return true;
}

int TranspositionTable::hashfull() const {
    const std::size_t sample = std::min<std::size_t>(count_, 1000);
    std::size_t current = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        const std::uint64_t data = entries_[i].data.load(std::memory_order_relaxed);
        if (data != 0 && static_cast<std::uint8_t>(data >> 32) == generation_) {
            ++current;
        }
    }
    return static_cast<int>(current * 1000 / std::max<std::size_t>(sample, 1));
}

void TranspositionTable::clear() {
    for (std::size_t i = 0; i < count_; ++i) {
        entries_[i].check.store(0, std::memory_order_relaxed);
        entries_[i].data.store(0, std::memory_order_relaxed);
    }
}

}  // namespace kestrune
