/*
 * Checks the transposition table through its public calls. store writes one packed 64-bit word per
 * slot, and probe reads it back or returns the MISS word when the slot holds another key.
 * new_search, clear, hashfull and resize change what later probes and counts see. The fixture
 * tests share one 16 MiB table that SetUp empties. The size test builds its own table and resizes
 * it in place.
 */
#include "transposition.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>

namespace kestrune {
namespace {

// What probe returns when the slot's key does not match; tests compare the whole word against it
// rather than single fields.
constexpr std::uint64_t MISS = 0x0300000000000000ULL;

// 16 MiB each: one table serves a whole suite, cleared before every test.
class TranspositionTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { table_ = std::make_unique<TranspositionTable>(); }
    static void TearDownTestSuite() { table_.reset(); }
    // Clearing before each test keeps one test's stores from turning another test's expected MISS
    // into a hit on the shared table.
    void SetUp() override { table_->clear(); }

    static TranspositionTable& table() { return *table_; }

private:
    static inline std::unique_ptr<TranspositionTable> table_;
};

// One round-trip parameter: the arguments handed to store, with the key kept so that probe looks
// in the same slot.
struct StoredEntry {
    std::uint64_t key;
    Bound kind;
    std::uint8_t depth;
    std::uint16_t move;
    std::int16_t score;
};

// Lets gtest print a failing parameter readably; the enum and the uint8_t depth are cast to int so
// they print as numbers, not characters.
void PrintTo(const StoredEntry& e, std::ostream* os) {
    *os << "kind " << static_cast<int>(e.kind) << " depth " << static_cast<int>(e.depth) << " move " << e.move
        << " score " << e.score;
}

class TableRoundTrip : public TranspositionTableTest, public ::testing::WithParamInterface<StoredEntry> {};

TEST_P(TableRoundTrip, ReadsBackEveryField) {
    const StoredEntry e = GetParam();
    table().store(e.key, e.kind, e.depth, Move(e.move), e.score);
    const TtData data = table().probe(e.key);
    EXPECT_EQ(data.kind(), e.kind);
    EXPECT_EQ(data.depth(), e.depth);
    EXPECT_EQ(data.move(), Move(e.move));
    EXPECT_EQ(data.score(), e.score);
    EXPECT_EQ(data.bits & 0x0000FF0000000000ULL, 0U) << "bits 40-47 must stay zero";
}

// The values reach each field's edges: depth 255 and 0, move 0xFFFF, scores -32768 and 29998, a
// key of all ones, and a key whose only set bit is bit 20.
INSTANTIATE_TEST_SUITE_P(Entries, TableRoundTrip,
                         ::testing::Values(StoredEntry{0x9D39247E33776D41ULL, Bound::Exact, 5, 0x031C, 42},
                                           StoredEntry{0x2AF7398005AAA5C7ULL, Bound::Lower, 12, 0x4F2D, -1},
                                           StoredEntry{0x44DB015024623547ULL, Bound::Upper, 255, 0xFFFF, -29999},
                                           StoredEntry{0xFFFFFFFFFFFFFFFFULL, Bound::Exact, 0, 0x0000, 29998},
                                           StoredEntry{0x0000000000100000ULL, Bound::Upper, 1, 0x8000, -32768}),
                         testing::printed_name);

TEST_F(TranspositionTableTest, PacksTheDataWord) {
    const std::uint64_t key = 0x0123456789ABCDEFULL;
    table().store(key, Bound::Lower, 7, Move(0xABCD), -2);
    // Worked: depth 7 sits in bits 48-55 as 0x07, the search count in bits 32-39, move 0xABCD in
    // bits 16-31 and score -2 as 0xFFFE in the low 16.
    EXPECT_EQ(table().probe(key).bits, 0x01070001ABCDFFFEULL) << "the first search's entries carry 1";
    // The same store after new_search differs only in that count, now 2.
    table().new_search();
    table().store(key, Bound::Lower, 7, Move(0xABCD), -2);
    EXPECT_EQ(table().probe(key).bits, 0x01070002ABCDFFFEULL);
}

// How full the table is counts the sampled entries this search stored.
TEST_F(TranspositionTableTest, HashfullCountsThisSearchsEntries) {
    EXPECT_EQ(table().hashfull(), 0);
    // Keys 0 to 499 land in slots 0 to 499, since the 16 MiB table indexes by the low 20 bits.
    for (std::uint64_t slot = 0; slot < 500; ++slot) table().store(slot, Bound::Exact, 1, Move(1), 0);
    EXPECT_EQ(table().hashfull(), 500);
    table().new_search();
    EXPECT_EQ(table().hashfull(), 0) << "older entries are not this search's";
    table().store(0, Bound::Exact, 1, Move(1), 0);
    EXPECT_EQ(table().hashfull(), 1);
}

TEST_F(TranspositionTableTest, RejectsAnotherKeyOnTheSameSlot) {
    const std::uint64_t key = 0x0123456789ABCDEFULL;
    const std::uint64_t same_slot = key ^ 0xF00000ULL;  // differs above the 20 index bits
    table().store(key, Bound::Exact, 3, Move(0x0123), 10);
    EXPECT_EQ(table().probe(same_slot).bits, MISS);
    EXPECT_EQ(table().probe(key ^ 1).bits, MISS);  // another slot, still empty
}

TEST_F(TranspositionTableTest, AlwaysReplaces) {
    const std::uint64_t first = 0x1111111111122222ULL;
    const std::uint64_t second = 0x3333333333322222ULL;  // same low 20 bits
    table().store(first, Bound::Exact, 20, Move(0x0101), 50);
    table().store(second, Bound::Upper, 1, Move(0x0202), -50);
    // No depth check guards the slot: the later store wins outright, so the deeper first entry is
    // gone and its key misses.
    EXPECT_EQ(table().probe(first).bits, MISS);
    EXPECT_EQ(table().probe(second).move(), Move(0x0202));

    // A shallower entry for the same key overwrites a deeper one too.
    table().store(second, Bound::Lower, 0, Move(0x0303), 7);
    EXPECT_EQ(table().probe(second).depth(), 0);
    EXPECT_EQ(table().probe(second).kind(), Bound::Lower);
}

TEST_F(TranspositionTableTest, ClearForgetsEveryEntry) {
    const std::uint64_t keys[] = {0x9D39247E33776D41ULL, 0x2AF7398005AAA5C7ULL, 0x00000000000FFFFFULL};
    for (const std::uint64_t key : keys) {
        table().store(key, Bound::Exact, 4, Move(0x0555), 99);
    }
    table().clear();
    for (const std::uint64_t key : keys) {
        EXPECT_EQ(table().probe(key).bits, MISS) << std::hex << key;
    }
}

TEST_F(TranspositionTableTest, ZeroSlotMatchesKeyZeroOnly) {
    const TtData zero = table().probe(0);
    EXPECT_EQ(zero.kind(), Bound::Exact);
    EXPECT_EQ(zero.depth(), 0);
    EXPECT_EQ(zero.move(), Move(0));
    EXPECT_EQ(zero.score(), 0);
    EXPECT_EQ(table().probe(0x100000).bits, MISS);  // slot 0 again, another key
    EXPECT_EQ(table().probe(1).bits, MISS);
}

// Sizes other than 16 MiB: any whole number of MiB, each slot reachable and
// keys spread over all of them; a size that cannot be had keeps the table.
TEST(TranspositionTableSize, AnyMebibyteCountIndexesEverySlot) {
    TranspositionTable table(1);
    EXPECT_EQ(table.entry_count(), 65536U);
    // One MiB gives 65536 = 2^16 slots, so the index is the low 16 bits here: 0x...ABCDEF gives
    // 0xCDEF.
    EXPECT_EQ(table.index(0x123456789ABCDEFULL), 0xCDEFU);
    for (const std::size_t mib : {std::size_t{3}, std::size_t{16}, std::size_t{20}}) {
        ASSERT_TRUE(table.resize(mib));
        EXPECT_EQ(table.size_mib(), mib);
        const std::size_t count = table.entry_count();
        EXPECT_EQ(count, mib * 65536);
        EXPECT_EQ(table.index(~0ULL), count - 1);
        EXPECT_EQ(table.index(0), 0U);
        // Consecutive low bits walk the whole table in order.
        std::size_t previous = 0;
        // For 3 MiB the count is 196608, not a power of two; bit_ceil gives 262144, so 64 keys
        // 4096 apart span the low 18 bits, and their slots must rise while staying under 196608.
        const std::uint64_t low_bits = std::bit_ceil(count);
        for (std::uint64_t key = 0; key < low_bits; key += low_bits / 64) {
            const std::size_t slot = table.index(key);
            EXPECT_LT(slot, count);
            EXPECT_GE(slot, previous);
            previous = slot;
        }
        // A store and probe after each resize shows the new storage works at that size.
        table.store(0xDEADBEEF12345678ULL, Bound::Exact, 3, Move(0x0123), 5);
        EXPECT_EQ(table.probe(0xDEADBEEF12345678ULL).move(), Move(0x0123));
    }
    // 16 MiB takes the low 20 bits, as the fixed table always did.
    ASSERT_TRUE(table.resize(16));
    EXPECT_EQ(table.index(0xFEDCBA9876543210ULL), 0x43210U);
    table.store(1, Bound::Lower, 2, Move(0x0456), 6);
    // Both refused sizes return false, leave size_mib at 16 and keep the entry stored for key 1.
    EXPECT_FALSE(table.resize(0));
    EXPECT_FALSE(table.resize(TranspositionTable::MAX_MIB + 1));
    EXPECT_EQ(table.size_mib(), 16U);
    EXPECT_EQ(table.probe(1).move(), Move(0x0456)) << "a refused size keeps the entries";
}

}  // namespace
}  // namespace kestrune
