// The parallel search in-process: which depths each helper takes, the line a
// helper publishes, and the pool's report of its deepest line.
#include "search_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Depths 1-12 as a string: 'x' searched, '.' skipped.
std::string pattern_of(std::size_t helper) {
    std::string pattern;
    for (int depth = 1; depth <= 12; ++depth) {
        pattern += helper_searches_depth(helper, depth) ? 'x' : '.';
    }
    return pattern;
}

TEST(HelperDepths, EachHelperHasItsOwnPatternOverHalfTheDepths) {
    EXPECT_EQ(pattern_of(0), "x.x.x.x.x.x.");  // with Threads 2, a depth ahead every other iteration
    EXPECT_EQ(pattern_of(1), ".x.x.x.x.x.x");
    EXPECT_EQ(pattern_of(2), "..xx..xx..xx");
    EXPECT_EQ(pattern_of(5), "x..xx..xx..x");
    EXPECT_EQ(pattern_of(6), "x...xxx...xx");
    // Each group's patterns together cover every depth equally often: group
    // g holds 2g helpers, g of them on any one depth.
    struct Group {
        std::size_t first, size;
    };
    for (const Group group : {Group{0, 2}, Group{2, 4}, Group{6, 6}}) {
        for (int depth = 1; depth <= 60; ++depth) {
            std::size_t searching = 0;
            for (std::size_t helper = group.first; helper < group.first + group.size; ++helper) {
                if (helper_searches_depth(helper, depth)) {
                    ++searching;
                }
            }
            EXPECT_EQ(searching, group.size / 2) << "group from helper " << group.first << ", depth " << depth;
        }
    }
}

TEST(PublishedLines, RoundTripThroughOneWord) {
    const BoardState board = testing::board_of(START_FEN);
    for (const PublishedLine line : {PublishedLine{1, testing::move_of(board, "e2e4"), -29999},
                                     PublishedLine{254, testing::move_of(board, "g1f3"), 29999},
                                     PublishedLine{7, testing::move_of(board, "a2a3"), 0}}) {
        const PublishedLine back = unpack_line(pack_line(line));
        EXPECT_EQ(back.depth, line.depth);
        EXPECT_EQ(back.move, line.move);
        EXPECT_EQ(back.score, line.score);
    }
    EXPECT_EQ(unpack_line(0).depth, 0);
}

// The helpers search until told to stop, whatever the main thread's depth
// limit, and publish legal root moves; a new search starts with none, so the
// main thread never takes a line of the position before.
TEST(SearchPoolLines, DeepestLineIsLegalAndNeverStale) {
    TranspositionTable table;
    SearchSignals signals;
    SearchPool pool(table, signals);
    ASSERT_EQ(pool.resize(3), 3U);
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
    Game game;
    game.board = testing::board_of(fen);
    game.position_keys = {game.board.hash};
    SearchLimits limits;
    limits.max_depth = 1;
    pool.start(game, limits);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pool.deepest_line().depth < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    pool.halt();
    const PublishedLine deepest = pool.deepest_line();
    EXPECT_GE(deepest.depth, 4);
    EXPECT_TRUE(testing::is_legal(fen, uci_text(deepest.move).view())) << uci_text(deepest.move).view();
    EXPECT_GT(pool.finish(), 0U);

    game.board = testing::board_of(START_FEN);
    game.position_keys = {game.board.hash};
    pool.start(game, limits);
    const PublishedLine fresh = pool.deepest_line();
    if (fresh.depth != 0) {
        EXPECT_TRUE(testing::is_legal(START_FEN, uci_text(fresh.move).view()));
    }
    pool.finish();
}

}  // namespace
}  // namespace kestrune
