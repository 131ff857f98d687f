// The parallel search in-process: which depths each helper takes, the line a
// helper publishes, and the pool's report of its deepest line.
#include "search_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fen.h"

#include "test_support.h"

namespace kestrune {
namespace {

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

class DiscardingSink final : public OutputSink {
public:
    void write_line(std::string_view) override {}
};

Game game_of(const std::string& fen) {
    Game game;
    game.board = testing::board_of(fen);
    game.position_keys = {repetition_key(game.board)};
    return game;
}

// The helpers search on after the main thread's depth limit, until told to
// stop, and publish legal root moves; every search answers with a legal move
// and reply of its own position, never a line of the position before.
TEST(SearchPoolGo, AnswersWithLegalMovesOfTheCurrentPositionOnly) {
    TranspositionTable table;
    SearchSignals signals;
    DiscardingSink sink;
    SearchPool pool(table, sink, signals);
    ASSERT_EQ(pool.resize(3), 3U);
    const std::vector<std::string> fens = {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
                                           std::string(START_FEN), "8/8/8/8/8/2k5/8/K7 w - - 0 1"};
    std::uint64_t helper_nodes = 0;
    for (int round = 0; round < 6; ++round) {
        const std::string& fen = fens[static_cast<std::size_t>(round) % fens.size()];
        SearchLimits limits;
        limits.max_depth = static_cast<std::uint8_t>(3 + round % 4);
        const SearchAnswer answer = pool.go(game_of(fen), limits, StrengthSettings{});
        ASSERT_TRUE(answer.found);
        EXPECT_TRUE(testing::is_legal(fen, uci_text(answer.best_move).view())) << fen;
        if (answer.ponder_move) {
            const BoardState after = make_move_unrecorded(testing::board_of(fen), answer.best_move);
            EXPECT_TRUE(parse_uci(uci_text(*answer.ponder_move).view(), after).move.has_value());
        }
        helper_nodes += pool.wait_idle();
        const PublishedLine deepest = pool.deepest_line();
        if (deepest.depth > 0) {
            EXPECT_TRUE(testing::is_legal(fen, uci_text(deepest.move).view())) << fen;
        }
    }
    EXPECT_GT(helper_nodes, 0U) << "the helpers searched";
}

// A level searches alone: the helpers stay asleep and count nothing.
TEST(SearchPoolGo, ALevelSearchesOnTheMainThreadAlone) {
    TranspositionTable table;
    SearchSignals signals;
    DiscardingSink sink;
    SearchPool pool(table, sink, signals);
    ASSERT_EQ(pool.resize(2), 2U);
    const SearchAnswer answer = pool.go(game_of(std::string(START_FEN)), SearchLimits{}, strength_settings(1200));
    ASSERT_TRUE(answer.found);
    EXPECT_TRUE(testing::is_legal(START_FEN, uci_text(answer.best_move).view()));
    EXPECT_EQ(pool.wait_idle(), 0U);
    EXPECT_EQ(pool.deepest_line().depth, 0);
}

}  // namespace
}  // namespace kestrune
