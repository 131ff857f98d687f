// Helper threads meeting every other command: Threads and Hash changed
// between and during searches, new games, new positions, "stop" at any
// moment. Every answer must be a legal move of the position searched, no
// command may hang, and "quit" must end the engine. Built with sanitizers,
// these let AddressSanitizer and ThreadSanitizer watch a helper that outlives
// its search or reads a table being freed. KESTRUNE_STORM_SECONDS lengthens
// the storm (a few seconds by default).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_session.h"
#include "fen.h"
#include "test_support.h"

namespace {

using kestrune::testing::await_ready;
using kestrune::testing::bestmove_of;
using kestrune::testing::EngineProcess;
using kestrune::testing::expect_banner;
using kestrune::testing::is_legal;
using kestrune::testing::Lines;
using namespace std::chrono_literals;

#ifdef KESTRUNE_SANITIZED
constexpr int ROUNDS = 6;
#else
constexpr int ROUNDS = 20;
#endif

const std::string START(kestrune::START_FEN);
const std::string KINGS = "8/8/8/8/8/2k5/8/K7 w - - 0 1";  // only a1a2, a1b1 and a1b2 are legal

// Reads through the search's answer and checks it is legal in `fen`.
void expect_legal_answer(EngineProcess& engine, const std::string& fen, const std::string& what) {
    const Lines lines = engine.read_until("bestmove ", 30s);
    ASSERT_FALSE(lines.empty()) << what << ": no answer";
    ASSERT_EQ(lines.back().rfind("bestmove ", 0), 0U) << what << ": no answer";
    EXPECT_TRUE(is_legal(fen, bestmove_of(lines.back()))) << what << ": " << lines.back() << " in " << fen;
}

EngineProcess extended_engine() { return EngineProcess({"--extended"}, KESTRUNE_BINARY, false); }

void expect_quits(EngineProcess& engine) {
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(30s), std::optional<int>(0)) << "quit must end the engine";
}

// A helper added after a search used to start at once on that search's
// position: it played a move of the old position, outlived the pool's count
// (a hang) or read a table being freed.
TEST(ThreadsChange, NewHelpersSearchOnlyTheNextPosition) {
    EngineProcess engine = extended_engine();
    expect_banner(engine);
    for (int round = 0; round < ROUNDS; ++round) {
        engine.send("setoption name Threads value 2");
        engine.send("position fen " + KINGS);
        engine.send("go depth 3");
        expect_legal_answer(engine, KINGS, "two threads");
        engine.send("setoption name Threads value 7");
        engine.send("position startpos");
        engine.send("go movetime 50");
        expect_legal_answer(engine, START, "seven threads");
    }
    expect_quits(engine);
}

TEST(ThreadsChange, ALevelAfterMoreThreadsStillAnswersEveryCommand) {
    EngineProcess engine = extended_engine();
    expect_banner(engine);
    for (int round = 0; round < ROUNDS; ++round) {
        engine.send("setoption name UCI_LimitStrength value false");
        engine.send("setoption name Threads value 2");
        engine.send("position startpos");
        engine.send("go depth 4");
        expect_legal_answer(engine, START, "two threads");
        EXPECT_EQ(await_ready(engine, 30s), Lines{});
        engine.send("setoption name Threads value 3");
        engine.send("setoption name UCI_LimitStrength value true");
        engine.send("go depth 4");
        expect_legal_answer(engine, START, "a level");
        EXPECT_EQ(await_ready(engine, 30s), Lines{});
    }
    expect_quits(engine);
}

TEST(ThreadsChange, HashShrinksWhileNewHelpersWait) {
    EngineProcess engine = extended_engine();
    expect_banner(engine);
    for (int round = 0; round < ROUNDS / 2; ++round) {
        engine.send("setoption name Hash value 64");
        engine.send("setoption name Threads value 2");
        engine.send("position startpos");
        engine.send("go depth 6");
        expect_legal_answer(engine, START, "two threads");
        engine.send("setoption name Threads value 5");
        engine.send("setoption name Hash value 1");
        EXPECT_EQ(await_ready(engine, 30s), Lines{});
        engine.send("go depth 4");
        expect_legal_answer(engine, START, "five threads, 1 MiB");
    }
    expect_quits(engine);
}

double storm_seconds() {
    const char* text = std::getenv("KESTRUNE_STORM_SECONDS");
    return text != nullptr ? std::atof(text) : 3.0;
}

// Random commands at random moments from a seeded generator; the seed is in
// every failure message so that a storm can be replayed.
TEST(ThreadsStorm, EveryAnswerIsLegalAndQuitEndsIt) {
    const std::vector<std::string> positions = {
        START,
        KINGS,
        "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
        "k7/8/1K6/8/8/8/8/6R1 b - - 0 1",
        "8/8/8/4k3/8/8/3QK3/8 w - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::string where = "storm seed " + std::to_string(seed);

    EngineProcess engine = extended_engine();
    expect_banner(engine);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(storm_seconds());
    int searches = 0;
    std::string fen = START;
    while (std::chrono::steady_clock::now() < deadline && !::testing::Test::HasFailure()) {
        switch (pick(0, 5)) {
            case 0:
                engine.send("setoption name Threads value " + std::to_string(pick(1, 6)));
                break;
            case 1:
                engine.send("setoption name Hash value " + std::to_string(pick(1, 24)));
                break;
            case 2:
                engine.send(pick(0, 1) == 0 ? "setoption name Clear Hash" : "ucinewgame");
                if (pick(0, 1) == 0) fen = START;
                engine.send("position fen " + fen);
                break;
            default: {
                fen = positions[static_cast<std::size_t>(pick(0, static_cast<int>(positions.size()) - 1))];
                engine.send("position fen " + fen);
                const int limit = pick(0, 3);
                engine.send(limit == 0   ? "go depth " + std::to_string(pick(1, 6))
                            : limit == 1 ? "go movetime " + std::to_string(pick(1, 40))
                            : limit == 2 ? "go nodes " + std::to_string(pick(1, 30000))
                                         : std::string("go infinite"));
                // Queued behind the search: they run once it has answered.
                if (pick(0, 2) == 0) engine.send("setoption name Threads value " + std::to_string(pick(1, 6)));
                if (pick(0, 2) == 0) engine.send("setoption name Hash value " + std::to_string(pick(1, 24)));
                if (limit == 3 || pick(0, 1) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 30)));
                    engine.send("stop");
                }
                expect_legal_answer(engine, fen, where);
                ++searches;
                if (pick(0, 3) == 0) {
                    EXPECT_EQ(await_ready(engine, 30s), Lines{}) << where;
                }
            }
        }
    }
    EXPECT_GT(searches, 0);
    expect_quits(engine);
}

}  // namespace
