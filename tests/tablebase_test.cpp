// The Syzygy module against the 3- and 4-piece tables in data/syzygy: what
// loading reports, the results of positions whose outcome is known, which
// positions are refused, and the root probe's choice of moves. Every test is
// skipped in a build without tablebases.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fen.h"
#include "move.h"
#include "move_generation.h"
#include "tablebase.h"
#include "test_support.h"

namespace kestrune {
namespace {

using testing::board_of;
using testing::case_name;
using testing::move_of;
using testing::PrintTo;

const std::string TABLES = KESTRUNE_DATA_DIR "/syzygy";

// Every test of this fixture loads the tables afresh before its body, because tablebase_init
// replaces global state: the TablebaseInit rows leave anything from 0 to 4 pieces loaded, so the
// Tablebase tests cannot rely on what ran before them. A skip or a failed assertion here stops the
// test body from running.
class Tablebase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tablebases_built_in()) {
            GTEST_SKIP() << "built without Syzygy tablebases";
        }
        std::string message;
        ASSERT_EQ(tablebase_init(TABLES, message), 4) << message;
    }
};

// Runs only in a build without tablebase support, where init must report nothing found and the WDL
// and root probes must both refuse a position the tables would hold.
TEST(TablebaseBuild, StubsFindNoTables) {
    if (tablebases_built_in()) {
        GTEST_SKIP() << "built with Syzygy tablebases";
    }
    std::string message;
    EXPECT_EQ(tablebase_init(TABLES, message), 0);
    EXPECT_EQ(message, "this build has no tablebase support");
    EXPECT_EQ(tablebase_largest(), 0);
    EXPECT_FALSE(probe_wdl(board_of("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")).has_value());
    EXPECT_FALSE(probe_root(board_of("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")).has_value());
}

// `path` may list several folders joined by PATH_SEPARATOR; `largest` is both what tablebase_init
// returns and what tablebase_largest must report afterwards; `message` must match exactly.
struct InitCase {
    const char* name;
    std::string path;
    int largest;
    std::string message;
};

class TablebaseInit : public ::testing::TestWithParam<InitCase> {};

// Besides the count and the message, a row with no tables must leave probe_wdl refusing a plain
// KQvK position, and a row that loads tables must let it answer.
TEST_P(TablebaseInit, ReportsWhatItFound) {
    if (!tablebases_built_in()) {
        GTEST_SKIP() << "built without Syzygy tablebases";
    }
    const InitCase& c = GetParam();
    std::string message;
    EXPECT_EQ(tablebase_init(c.path, message), c.largest);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(tablebase_largest(), c.largest);
    // Nothing is probed without tables.
    EXPECT_EQ(probe_wdl(board_of("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")).has_value(), c.largest > 0);
}

#ifdef _WIN32
// The separator between folders in one tablebase path: ";" on Windows, ":" elsewhere.
#define PATH_SEPARATOR ";"
#else
#define PATH_SEPARATOR ":"
#endif

// In TheSetAndAMissingFolder the literals join into "<dir>/none:" (or ";") before `+ TABLES` makes
// a std::string; the missing folder is listed first yet still lets the set load, and its note
// follows the table count in the message. "<empty>" is read like an empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablebaseInit,
    ::testing::Values(
        InitCase{"TheSet", TABLES, 4, "found 35 WDL and 35 DTZ tables, up to 4 pieces"},
        InitCase{"TheSetAndAMissingFolder", KESTRUNE_DATA_DIR "/none" PATH_SEPARATOR + TABLES, 4,
                 "found 35 WDL and 35 DTZ tables, up to 4 pieces; no such folder: " KESTRUNE_DATA_DIR "/none"},
        InitCase{"MissingFolder", KESTRUNE_DATA_DIR "/none", 0, "no such folder: " KESTRUNE_DATA_DIR "/none"},
        InitCase{"FolderWithoutTables", KESTRUNE_DATA_DIR "/perft", 0,
                 "no Syzygy tables in " KESTRUNE_DATA_DIR "/perft"},
        InitCase{"EmptyPath", "", 0, "no tablebases loaded"},
        InitCase{"EmptyKeyword", "<empty>", 0, "no tablebases loaded"}),
    case_name);

// A `wdl` of nullopt means the probe must refuse the position.
struct WdlCase {
    const char* name;
    const char* fen;
    std::optional<Wdl> wdl;
};

class TablebaseWdl : public Tablebase, public ::testing::WithParamInterface<WdlCase> {};

// Presence is compared first, and the values only when both are present; comparing names makes a
// failure print readable results.
TEST_P(TablebaseWdl, KnownResults) {
    const WdlCase& c = GetParam();
    const std::optional<Wdl> wdl = probe_wdl(board_of(c.fen));
    ASSERT_EQ(wdl.has_value(), c.wdl.has_value()) << c.fen;
    if (wdl) {
        EXPECT_STREQ(wdl_name(*wdl), wdl_name(*c.wdl)) << c.fen;
    }
}

// The KPvKP pair differs only in the en passant square: with e3 black can capture and draw,
// without it black loses. A mated side probes as Loss, and a halfmove clock of just 1 is already
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablebaseWdl,
    ::testing::Values(WdlCase{"KQvKWhiteToMove", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1", Wdl::Win},
                      WdlCase{"KQvKBlackToMove", "8/8/8/8/8/2k5/8/KQ6 b - - 0 1", Wdl::Loss},
                      WdlCase{"KvK", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", Wdl::Draw},
                      WdlCase{"KBvK", "8/8/8/4k3/8/8/3B4/4K3 w - - 0 1", Wdl::Draw},
                      WdlCase{"KNNvK", "8/8/8/4k3/8/8/3NN3/4K3 b - - 0 1", Wdl::Draw},
                      WdlCase{"KRvKPRookWins", "8/8/8/8/8/1k6/p7/K6R w - - 0 1", Wdl::Win},
                      WdlCase{"KRvKPPawnOnTheSeventhDraws", "8/8/8/8/1k6/8/p7/4K2R w - - 0 1", Wdl::Draw},
                      WdlCase{"KRvKPPawnQueensWithCheck", "7R/8/8/8/8/8/1pk5/7K b - - 0 1", Wdl::Win},
                      WdlCase{"KPvKPOnlyEnPassantDraws", "8/8/8/8/3pP3/8/4K3/k7 b - e3 0 1", Wdl::Draw},
                      WdlCase{"KPvKPWithoutEnPassantLoses", "8/8/8/8/3pP3/8/4K3/k7 b - - 0 1", Wdl::Loss},
                      WdlCase{"Checkmated", "k1Q5/8/1K6/8/8/8/8/8 b - - 0 1", Wdl::Loss},
                      WdlCase{"Stalemated", "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", Wdl::Draw},
                      // Refused: a castling right, five pieces, a running halfmove clock.
                      WdlCase{"CastlingRightNotProbed", "r3k3/8/8/8/8/8/8/4K3 b q - 0 1", std::nullopt},
                      WdlCase{"FivePiecesNotProbed", "4k3/8/8/8/8/8/8/RRQ1K3 w - - 0 1", std::nullopt},
                      WdlCase{"RunningClockNotProbed", "8/8/8/8/8/2k5/8/KQ6 w - - 1 1", std::nullopt}),
    case_name);

// `dtz` is signed: positive for a win, negative for a loss (-14 here), 0 for a draw. An empty
// `best` means no single best move is checked.
struct RootCase {
    const char* name;
    const char* fen;
    Wdl wdl;
    int dtz;
    // The moves that keep the result, as a set, and the best of them when it
    // is the only one with the shortest distance to zeroing.
    std::set<std::string> keeping;
    const char* best;
};

// Inherits Tablebase's SetUp, so the tables are loaded before each row runs.
class TablebaseRoot : public Tablebase, public ::testing::WithParamInterface<RootCase> {};

// Gathers UCI texts into a set; its size equals the list's only when no two moves print alike,
// which the test below relies on.
std::set<std::string> texts(const MoveList& moves) {
    std::set<std::string> out;
    for (const Move m : moves) {
        out.insert(to_uci(m));
    }
    return out;
}

TEST_P(TablebaseRoot, KeepsOnlyMovesThatHoldTheResult) {
    const RootCase& c = GetParam();
    const BoardState board = board_of(c.fen);
    const std::optional<RootProbe> probe = probe_root(board);
    ASSERT_TRUE(probe.has_value()) << c.fen;
    EXPECT_STREQ(wdl_name(probe->wdl), wdl_name(c.wdl));
    EXPECT_EQ(probe->dtz, c.dtz);
    // Every legal move once, ranked best first.
    const MoveList legal = generate_moves(board, false);
    // The root probe must hold exactly as many moves as there are legal moves, and the loop below
    // finds each legal move exactly once among them.
    ASSERT_EQ(probe->moves.size(), legal.size());
    EXPECT_EQ(texts(legal).size(), legal.size());
    for (const Move m : legal) {
        EXPECT_EQ(std::count_if(probe->moves.begin(), probe->moves.end(),
                                [m](const TablebaseMove& t) { return t.move == m; }),
                  1)
            << to_uci(m);
    }
    // Sorting with `a.rank > b.rank` accepts equal ranks, so this checks that ranks never increase
    // from front to back.
    EXPECT_TRUE(std::is_sorted(probe->moves.begin(), probe->moves.end(),
                               [](const TablebaseMove& a, const TablebaseMove& b) { return a.rank > b.rank; }));
    // The kept moves are compared as a set, so their order is checked only through kept[0] when a
    // best move is given.
    const MoveList kept = moves_keeping_result(*probe);
    EXPECT_EQ(texts(kept), c.keeping);
    if (*c.best != '\0') {
        EXPECT_EQ(to_uci(kept[0]), c.best);
        EXPECT_EQ(probe->moves.front().dtz, c.dtz) << "the best move keeps the root's distance to zeroing";
    }
}

// In PromotionMates the root's dtz is 1 because the pawn's move resets the clock. b6c6 also keeps
// the win, while c7c8n and c7c8b do not. The two late-clock rows keep the same moves and distances
// as the plain KQvK rows: cursed wins and blessed losses still count as keeping the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablebaseRoot,
    ::testing::Values(
        // Mate at once beats the king's step that also wins.
        RootCase{"PromotionMates", "k7/2P5/1K6/8/8/8/8/8 w - - 0 1", Wdl::Win, 1, {"b6c6", "c7c8q", "c7c8r"}, ""},
        // Only the queen wins; the knight, bishop and rook promotions draw.
        RootCase{"OnlyTheQueenPromotionWins", "7R/8/8/8/8/8/1pk5/7K b - - 0 1", Wdl::Win, 1, {"b2b1q"}, "b2b1q"},
        RootCase{"UnderpromotionsDraw", "8/6P1/5K1k/8/8/8/8/8 w - - 0 1", Wdl::Win, 1, {"f6f7", "g7g8q", "g7g8r"}, ""},
        RootCase{"OnlyEnPassantDraws", "8/8/8/8/3pP3/8/4K3/k7 b - e3 0 1", Wdl::Draw, 0, {"d4e3"}, "d4e3"},
        RootCase{"RookMustNotBlockItsKing",
                 "8/8/8/8/1k6/8/p7/4K2R w - - 0 1",
                 Wdl::Draw,
                 0,
                 {"e1d2", "e1e2", "e1f2", "h1h4"},
                 ""},
        RootCase{"KQvKWins",
                 "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",
                 Wdl::Win,
                 11,
                 {"a1a2", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1", "b1a2", "b1b2", "b1e4", "b1b5", "b1f5",
                  "b1b6", "b1g6", "b1b7", "b1h7", "b1b8"},
                 ""},
        RootCase{"KQvKLosesWhateverTheKingDoes",
                 "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",
                 Wdl::Loss,
                 -14,
                 {"c3d2", "c3c4", "c3d4"},
                 ""},
        // Near the end of the 50 moves the same win is cursed and the loss blessed.
        RootCase{"KQvKLateInTheFiftyMovesIsCursed",
                 "8/8/8/8/8/2k5/8/KQ6 w - - 95 1",
                 Wdl::CursedWin,
                 11,
                 {"a1a2", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1", "b1a2", "b1b2", "b1e4", "b1b5", "b1f5",
                  "b1b6", "b1g6", "b1b7", "b1h7", "b1b8"},
                 ""},
        RootCase{"KQvKLateInTheFiftyMovesIsBlessed",
                 "8/8/8/8/8/2k5/8/KQ6 b - - 95 1",
                 Wdl::BlessedLoss,
                 -14,
                 {"c3d2", "c3c4", "c3d4"},
                 ""}),
    case_name);

// Winning moves come first because the list is sorted by rank; the loop checks only that leading
// run and stops at the first non-winning move. Their distances must be positive and must never
// decrease, starting from 0.
TEST_F(Tablebase, WinningRootMovesComeShortestDistanceFirst) {
    const std::optional<RootProbe> probe = probe_root(board_of("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"));
    ASSERT_TRUE(probe.has_value());
    int previous = 0;
    for (const TablebaseMove& m : probe->moves) {
        if (m.wdl != Wdl::Win) {
            break;
        }
        EXPECT_GE(m.dtz, previous) << to_uci(m.move);
        EXPECT_GT(m.dtz, 0) << to_uci(m.move);
        previous = m.dtz;
    }
    // The root's distance is one ply more than the best reply leaves.
    EXPECT_EQ(probe->moves.front().dtz, probe->dtz);
}

// Right after loading no table is mapped yet: threads that probe the same
// tables at once map them while they read them.
TEST_F(Tablebase, ConcurrentProbesAgreeWithOneThread) {
    // The ninth position, a lone black pawn against a king, appears only here.
    std::vector<BoardState> boards;
    for (const char* fen :
         {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", "8/8/8/8/8/2k5/8/KQ6 b - - 0 1", "8/8/8/8/8/1k6/p7/K6R w - - 0 1",
          "8/8/8/8/1k6/8/p7/4K2R w - - 0 1", "7R/8/8/8/8/8/1pk5/7K b - - 0 1", "8/8/8/8/3pP3/8/4K3/k7 b - e3 0 1",
          "8/8/8/4k3/8/8/3NN3/4K3 b - - 0 1", "8/6P1/5K1k/8/8/8/8/8 w - - 0 1", "3k4/8/8/8/8/8/2K4p/8 b - - 0 1"}) {
        boards.push_back(board_of(fen));
    }
    // Each call probes every board 50 times and clears `out` at the start of each round, so only
    // the last round's results are kept for comparison.
    auto probe_all = [&boards](std::vector<std::optional<Wdl>>& out) {
        for (int round = 0; round < 50; ++round) {
            out.clear();
            for (const BoardState& board : boards) {
                out.push_back(probe_wdl(board));
            }
        }
    };
    std::vector<std::optional<Wdl>> first, second, alone;
    // std::thread copies its arguments, and a copy cannot bind to the lambda's non-const
    // reference, so std::ref hands the helper `second` itself while the main thread fills `first`
    // at the same time.
    std::thread helper(probe_all, std::ref(second));
    probe_all(first);
    // Joining before `alone` runs limits the overlapping probes to the first two passes and makes
    // `second` complete before it is compared.
    helper.join();
    probe_all(alone);
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    // Every one of the nine positions must be answered, so agreement cannot come from both runs
    // refusing alike.
    EXPECT_EQ(std::count(alone.begin(), alone.end(), std::nullopt), 0);
}

// The root probe refuses the same positions as probe_wdl: one with a castling right and one with
// five pieces.
TEST_F(Tablebase, RootProbeRefusesWhatTheTablesDoNotHold) {
    for (const char* fen : {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "4k3/8/8/8/8/8/8/RRQ1K3 w - - 0 1"}) {
        EXPECT_FALSE(probe_root(board_of(fen)).has_value()) << fen;
    }
}

// A checkmated root still gives a result, a Loss with no moves; for stalemate only the Draw result
// is checked.
TEST_F(Tablebase, RootProbeOfAPositionWithoutMoves) {
    const std::optional<RootProbe> mated = probe_root(board_of("k1Q5/8/1K6/8/8/8/8/8 b - - 0 1"));
    ASSERT_TRUE(mated.has_value());
    EXPECT_EQ(mated->wdl, Wdl::Loss);
    EXPECT_TRUE(mated->moves.empty());
    const std::optional<RootProbe> stalemated = probe_root(board_of("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"));
    ASSERT_TRUE(stalemated.has_value());
    EXPECT_EQ(stalemated->wdl, Wdl::Draw);
}

}  // namespace
}  // namespace kestrune
