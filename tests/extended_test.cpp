// The extended profile through the real binary: how it is turned on and what
// "uci" announces, that its defaults answer every depth- or node-limited
// session as the plain engine does, its options, pondering, and searches
// with four threads meeting "stop", "quit", "ponderhit" and the end of input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_session.h"
#include "fen.h"
#include "test_support.h"

namespace {

using kestrune::testing::await_ready;
using kestrune::testing::EngineProcess;
using kestrune::testing::expect_banner;
using kestrune::testing::Lines;
using kestrune::testing::read_lines;
using namespace std::chrono_literals;

// The WebAssembly engine (run by node) addresses 32 bits: its table is at
// most 1024 MiB. Every 64-bit engine offers 4 TiB.
bool engine_is_32_bit() {
    // Only the launcher's first word is looked at: a non-empty launcher whose first word is
    // exactly "node" counts as the 32-bit engine. A direct run with no launcher words, or any
    // other launcher, counts as 64-bit.
    const std::vector<std::string> launcher = kestrune::testing::launcher_words();
    return !launcher.empty() && launcher.front() == "node";
}
// This is computed while the file's globals are initialised, before any test body runs. 4194304
// MiB is the 4 TiB limit (4194304 / 1024 / 1024 = 4), and 1024 MiB is the 32-bit one.
const std::string HASH_MAX = engine_is_32_bit() ? "1024" : "4194304";

// The extended profile's whole reply to "uci", in order. It is compared line for line, so adding,
// renaming or reordering an option changes what every ExtendedStart case expects. Only the Hash
// maximum differs between builds, through HASH_MAX.
const Lines EXTENDED_UCI = {"id name kestrune " KESTRUNE_VERSION "b 64 AB",
                            "id author Ombrelt",
                            "option name Hash type spin default 16 min 1 max " + HASH_MAX,
                            "option name Clear Hash type button",
                            "option name Threads type spin default 1 min 1 max 1024",
                            "option name Ponder type check default false",
                            "option name Move Overhead type spin default 10 min 0 max 5000",
                            "option name MultiPV type spin default 1 min 1 max 255",
                            "option name UCI_Chess960 type check default false",
                            "option name UCI_ShowWDL type check default false",
                            "option name UCI_AnalyseMode type check default false",
                            "option name UCI_LimitStrength type check default false",
                            "option name UCI_Elo type spin default 1500 min 800 max 1900",
                            "uciok"};

// The lines that answer `commands`: every search's through its bestmove (an
// "isready" during a search would be answered at once), then the rest.
Lines answer(EngineProcess& engine, const std::string& commands) {
    // All commands go out in one write before any reply is read. The text is parsed again below
    // only to know how many bestmoves to wait for.
    engine.send_raw(commands);
    Lines lines;
    std::size_t start = 0;
    // Each command is the text up to a newline. A last command with no '\n' after it is sent but
    // never scanned, so its search would not be awaited. Example: "uci\n" yields the single
    // command "uci".
    for (std::size_t end; (end = commands.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string command = commands.substr(start, end - start);
        // A "go perft" is excluded because no bestmove is awaited for it. Its listing is left for
        // await_ready to collect with the other non-search replies.
        if (command.starts_with("go") && command.find("perft") == std::string::npos) {
            // Each search is read up to and including its bestmove before the next go is
            // considered. The returned lines therefore keep the order in which the searches ran.
            const Lines search = engine.read_until("bestmove ", 60s);
            lines.insert(lines.end(), search.begin(), search.end());
        }
    }
    // Whatever follows the last bestmove is gathered by await_ready under the same 60 s limit and
    // appended last.
    const Lines rest = await_ready(engine, 60s);
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// The fields that depend on the machine's speed are dropped.
std::string without_timing(const std::string& line) {
    // The line is split on single spaces, and every kept word gets one trailing space. So
    // "bestmove e2e4" becomes "bestmove e2e4 ", and two lines compare equal after this exactly
    // when their kept words match.
    std::string out;
    std::size_t start = 0;
    bool skip_next = false;
    // The <= lets the last word, which has no space after it, be taken. find returns npos there,
    // min clips end to the line's size, and start then becomes size + 1, which ends the loop.
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::string word = line.substr(start, end - start);
        if (skip_next) {
            skip_next = false;
        } else if (line.starts_with("info depth ") && (word == "nps" || word == "time")) {
            skip_next = true;
        } else {
            out += word + " ";
        }
        start = end + 1;
    }
    return out;
}

// Each TempDir creates a fresh, uniquely named directory under the system temporary directory. It
// removes the directory with everything in it on destruction, so paths from file() are only valid
// while the object lives.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing six X characters in place, which is why a mutable
        // std::string is passed through data(). path_ is taken from the pattern only after that
        // call.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-extended-XXXXXX").string();
        // A failure throws rather than leaving path_ empty, so file() never builds a path relative
        // to the working directory.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing. If removal fails, the
        // directory is silently left behind.
        std::filesystem::remove_all(path_, ignored);
    }
    // This only joins the name onto the directory path; no file is created.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// ---------------------------------------------------------------- turning it on

struct StartCase {
    std::string name;
    std::vector<std::string> args;  // "LOG" stands for a log file's path
    // When true, the engine must answer "uci" with EXTENDED_UCI; when false, with the plain
    // four-line reply.
    bool extended;
};

class ExtendedStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ExtendedStart, AnnouncesTheOptionsOfItsProfile) {
    const StartCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args;
    // Each "LOG" word is replaced by a path inside this test's own directory. That way every case
    // writes its log somewhere that the TempDir removes afterwards.
    for (const std::string& a : c.args) args.push_back(a == "LOG" ? dir.file("session.log") : a);
    EngineProcess engine(args, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // The plain profile shares the id lines and uciok, but announces only MultiPV among the
    // options.
    const Lines plain = {"id name kestrune " KESTRUNE_VERSION "b 64 AB", "id author Ombrelt",
                         "option name MultiPV type spin default 1 min 1 max 255", "uciok"};
    // The switch has to work whether it comes before or after --log and its path. It must be lower
    // case: "--EXTENDED" is expected to give the plain reply.
    EXPECT_EQ(answer(engine, "uci\n"), c.extended ? EXTENDED_UCI : plain);
    engine.send("quit");
    // "quit" must end the process with exit status 0.
    EXPECT_EQ(engine.wait_exit(), std::optional<int>(0));
}

// Five cases: no arguments and the capitalised switch expect the plain profile; the three
// lower-case placements of --extended expect the extended one.
INSTANTIATE_TEST_SUITE_P(Arguments, ExtendedStart,
                         ::testing::Values(StartCase{"None", {}, false}, StartCase{"Switch", {"--extended"}, true},
                                           StartCase{"SwitchAfterLog", {"--log", "LOG", "--extended"}, true},
                                           StartCase{"SwitchBeforeLog", {"--extended", "--log", "LOG"}, true},
                                           StartCase{"SwitchInCapitals", {"--EXTENDED"}, false}),
                         kestrune::testing::case_name);

TEST(ExtendedStart, TheSecondProgramNameStartsExtended) {
    // The profile is picked here from the name the binary is started under. Under a launcher the
    // binary is not executed through the link, so the test is skipped.
    if (kestrune::testing::engine_is_launched()) GTEST_SKIP() << "the engine runs under a launcher here";
    TempDir dir;
    const std::string link = dir.file("kestrune-extended");
    // The link's target is absolute, so it resolves from inside the temporary directory whatever
    // the working directory is. No arguments are passed, so the link's name alone has to select
    // the extended profile.
    std::filesystem::create_symlink(std::filesystem::absolute(KESTRUNE_BINARY), link);
    EngineProcess engine({}, link.c_str());
    expect_banner(engine);
    // engine is declared after dir, so it is destroyed first, and the link is removed only after
    // the process object is gone.
    EXPECT_EQ(answer(engine, "uci\n"), EXTENDED_UCI);
}

// ---------------------------------------------------------------- defaults change nothing

// Sessions limited by depth or nodes: repetitions, multi-PV, a new game, a
// perft listing, the board, rejected input.
const std::string SESSION =
    "position startpos moves e2e4 e7e5\ngo depth 7\n"
    "position fen r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4\ngo depth 5\n"
    "setoption name MultiPV value 3\ngo nodes 20000\nsetoption name MultiPV value 1\n"
    "position fen q6k/8/8/8/8/8/8/4K1N1 w - - 0 1 moves g1f3 h8g8 f3g1 g8h8 g1f3 h8g8 f3g1 g8h8\ngo depth 6\n"
    "position fen 8/8/8/4k3/8/8/3QK3/8 w - - 0 1\ngo depth 9\n"
    "go perft 3\nd\nucinewgame\ngo depth 6 nodes 5000\n"
    "position startpos moves e2e5\nsetoption name MultiPV\nfoo\n";

// What the two profiles must agree on: each progress line's depth, line
// number and score, each answer's move, and every other line whole. (The
// extended profile counts nodes over the whole search, shows how full the
// table is and the line the search found, and names its expected reply.)
std::string what_stays_equal(const std::string& line) {
    // A progress line is reduced to its depth, multipv and score words with their values. A score
    // takes two words, its kind and its number. Example: "info depth 5 seldepth 7 multipv 1 score
    // cp 34 nodes 900 pv e2e4" becomes "depth 5 multipv 1 score cp 34 ".
    if (line.starts_with("info depth ")) {
        std::istringstream words(line);
        std::string word, kept;
        while (words >> word) {
            if (word == "depth" || word == "multipv" || word == "score") {
                std::string value;
                words >> value;
                kept += word + " " + value + " ";
                if (word == "score") {
                    words >> value;
                    kept += value + " ";
                }
            }
        }
        return kept;
    }
    // Any other line is cut where " ponder " begins, so a bestmove that names a reply equals one
    // that does not. A line without it is returned whole, because substr with npos takes the rest.
    return line.substr(0, line.find(" ponder "));
}

// SESSION runs in a fresh engine, after the optional set_first commands, and every reply comes
// back reduced by what_stays_equal. A new process per call means no table contents carry over
// between the runs being compared.
Lines session_answers(const std::vector<std::string>& args, const std::string& set_first) {
    EngineProcess engine(args, KESTRUNE_BINARY, false);
    expect_banner(engine);
    Lines lines;
    std::size_t search_start = 0;
    for (const std::string& line : answer(engine, set_first + SESSION)) {
        const std::string kept = what_stays_equal(line);
        // A search cut short by a limit closes, in the extended profile, with
        // its first line again and the totals: the repeat is not compared.
        if (kept.starts_with("bestmove") && lines.size() > search_start + 1 &&
            std::find(lines.begin() + static_cast<std::ptrdiff_t>(search_start), lines.end() - 1, lines.back()) !=
                lines.end() - 1) {
            lines.pop_back();
        }
        lines.push_back(kept);
        // The next search's lines begin right after this bestmove.
        if (kept.starts_with("bestmove")) search_start = lines.size();
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(60s), std::optional<int>(0));
    return lines;
}

TEST(ExtendedDefaults, AnswerSessionsAsThePlainEngine) {
    const Lines plain = session_answers({}, "");
    // Requiring more than 40 lines keeps two empty or truncated runs from passing by comparing
    // equal.
    ASSERT_GT(plain.size(), 40U);
    // Three extended runs must equal the plain one: defaults untouched; Hash 16 and Threads 1 set
    // explicitly; and Ponder false with Move Overhead 0 instead of its default 10. The SESSION
    // searches are limited by depth, nodes or perft with no clock, so the overhead must not
    // matter.
    EXPECT_EQ(session_answers({"--extended"}, ""), plain);
    EXPECT_EQ(session_answers({"--extended"}, "setoption name Hash value 16\nsetoption name Threads value 1\n"), plain);
    EXPECT_EQ(
        session_answers({"--extended"}, "setoption name Ponder value false\nsetoption name Move Overhead value 0\n"),
        plain);
}

// ---------------------------------------------------------------- options

struct OptionCase {
    std::string name;
    std::string command;
    // Every reply line expected to the command, in order. It is empty when the value is accepted
    // silently.
    Lines answer;
};

class ExtendedOption : public ::testing::TestWithParam<OptionCase> {};

// Each bad value is refused with a line that says why, the setting kept, and
// the engine searches on.
TEST_P(ExtendedOption, RefusesBadValuesAndKeepsItsSetting) {
    const OptionCase& c = GetParam();
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // The whole reply must match exactly, so an accepted value must produce no output at all.
    EXPECT_EQ(answer(engine, c.command + "\n"), c.answer);
    // A depth-3 search afterwards shows that the engine still searches after the setting or the
    // refusal. Its answer must be legal from the start position.
    const Lines search = answer(engine, "position startpos\ngo depth 3\n");
    ASSERT_FALSE(search.empty());
    EXPECT_TRUE(kestrune::testing::is_legal(kestrune::START_FEN, kestrune::testing::bestmove_of(search.back())))
        << search.back();
}

// The refusal texts end in "stays at ", and each case appends the value that was kept, with " MiB"
// only for Hash.
const std::string HASH_REFUSED = "info string Hash takes a whole number of MiB from 1 to " + HASH_MAX +
                                 "; the table stays at ";
const std::string THREADS_REFUSED = "info string Threads takes a whole number from 1 to 1024; it stays at ";
const std::string ELO_REFUSED = "info string UCI_Elo takes a whole number from 800 to 1900; it stays at ";
const std::string OVERHEAD_REFUSED =
    "info string Move Overhead takes a whole number of milliseconds from 0 to 5000; it stays at ";

// The boundary values are accepted (Hash 3, UCI_Elo 800, Move Overhead 5000) and the ones just
// past them refused (UCI_Elo 799, Move Overhead 5001, Threads 1025). UCI_Elo 799 is refused even
// with UCI_LimitStrength left off.
std::vector<OptionCase> option_cases() {
    // Cases that set a good value before a bad one expect the refusal to name the good value, not
    // the default. Hash 5 then -1 keeps "5 MiB", Threads 2 then 1025 keeps "2", and UCI_Elo 1900
    // then 1901 keeps "1900". "MoveOverhead" without its space gets no reply even with 9999.
    // Threads with no value is refused like zero.
    std::vector<OptionCase> cases = {
        OptionCase{"HashSet", "setoption name Hash value 3", {}},
        OptionCase{"HashZero", "setoption name Hash value 0", {HASH_REFUSED + "16 MiB"}},
        OptionCase{"HashWords", "setoption name Hash value 32 MiB", {HASH_REFUSED + "16 MiB"}},
        OptionCase{"HashKeptAfterRefusal",
                   "setoption name Hash value 5\nsetoption name Hash value -1",
                   {HASH_REFUSED + "5 MiB"}},
        OptionCase{"ClearHash", "setoption name Clear Hash", {}},
        OptionCase{"ThreadsSet", "setoption name Threads value 3", {}},
        OptionCase{"ThreadsZero", "setoption name Threads value 0", {THREADS_REFUSED + "1"}},
        OptionCase{"ThreadsTooMany",
                   "setoption name Threads value 2\nsetoption name Threads value 1025",
                   {THREADS_REFUSED + "2"}},
        OptionCase{"PonderSet", "setoption name Ponder value true", {}},
        OptionCase{
            "PonderYes", "setoption name Ponder value yes", {"info string Ponder takes true or false; it stays false"}},
        OptionCase{"Chess960Set", "setoption name UCI_Chess960 value true", {}},
        OptionCase{"Chess960Yes",
                   "setoption name UCI_Chess960 value yes",
                   {"info string UCI_Chess960 takes true or false; it stays false"}},
        OptionCase{"LimitStrengthSet", "setoption name UCI_LimitStrength value true", {}},
        OptionCase{"LimitStrengthOn",
                   "setoption name UCI_LimitStrength value on",
                   {"info string UCI_LimitStrength takes true or false; it stays false"}},
        OptionCase{"EloSet", "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 800", {}},
        OptionCase{"EloTooLow", "setoption name UCI_Elo value 799", {ELO_REFUSED + "1500"}},
        OptionCase{"EloKeptAfterRefusal",
                   "setoption name UCI_Elo value 1900\nsetoption name UCI_Elo value 1901",
                   {ELO_REFUSED + "1900"}},
        OptionCase{"OverheadSet", "setoption name Move Overhead value 5000", {}},
        OptionCase{"OverheadTooLarge", "setoption name Move Overhead value 5001", {OVERHEAD_REFUSED + "10"}},
        // Names are matched whatever their case, as interfaces may send them.
        OptionCase{"NameInLowerCase", "setoption name hash value 0", {HASH_REFUSED + "16 MiB"}},
        OptionCase{"NameInCapitals", "setoption name THREADS value 0", {THREADS_REFUSED + "1"}},
        OptionCase{"KeywordsInCapitals", "SETOPTION NAME uci_elo VALUE 799", {ELO_REFUSED + "1500"}},
        OptionCase{"MultiPvInLowerCase", "setoption name multipv value 2", {}},
        OptionCase{"TwoWordNameInLowerCase", "setoption name move overhead value 5001", {OVERHEAD_REFUSED + "10"}},
        OptionCase{"NameWithoutItsSpace", "setoption name MoveOverhead value 9999", {}},
        OptionCase{"ThreadsWithoutValue", "setoption name Threads", {THREADS_REFUSED + "1"}}};
    return cases;
}

// ValuesIn calls option_cases once, while the tests are registered.
INSTANTIATE_TEST_SUITE_P(Values, ExtendedOption, ::testing::ValuesIn(option_cases()), kestrune::testing::case_name);

TEST(ExtendedOption, NamesInAnyCaseTakeEffect) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // With multipv 2 given in lower case, a depth-1 search must give exactly three lines, two
    // progress lines and the bestmove. The second line must carry multipv 2, which shows the name
    // took effect.
    const Lines lines = answer(engine, "setoption name multipv value 2\nposition startpos\ngo depth 1\n");
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_NE(lines[1].find(" multipv 2 "), std::string::npos) << lines[1];
}

// A table the machine cannot hold is refused before the old one is touched:
// the old table, with what it holds, stays.
TEST(ExtendedOption, HashBeyondTheMachinesMemoryIsRefused) {
    if (engine_is_32_bit()) GTEST_SKIP() << "the 32-bit engine announces only what it can hold";
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // Each call repeats the same depth-7 search on the current position with timing removed. Only
    // the table's contents can then make two calls differ.
    const auto search = [&] {
        Lines lines;
        for (const std::string& line : answer(engine, "go depth 7\n")) lines.push_back(without_timing(line));
        return lines;
    };
    EXPECT_EQ(answer(engine, "position startpos\n"), Lines{});
    // This first search fills the 16 MiB table.
    const Lines warm = search();
    // 4194304 is the announced 64-bit maximum, so the range check passes it. The refusal text
    // expected is the memory one, not HASH_REFUSED.
    const Lines refused = answer(engine, "setoption name Hash value 4194304\n");
    ASSERT_EQ(refused.size(), 1U);
    // rfind at position 0 tests for a prefix. The limit in parentheses depends on the machine, so
    // only the text on either side of it is checked.
    EXPECT_EQ(refused[0].rfind("info string Hash of 4194304 MiB is more than this machine's memory allows (", 0), 0U)
        << refused[0];
    EXPECT_TRUE(refused[0].ends_with(" MiB at most); the table stays at 16 MiB")) << refused[0];
    // A cleared or replaced table would give the same lines as the first search on an empty one.
    // Only a difference shows the earlier entries were still there.
    EXPECT_NE(search(), warm) << "a warm table changes the search: the table was kept";
}

// Castling is written as the option says from the moment it changes.
TEST(ExtendedOption, Chess960ChangesTheNotationOfTheBoardOnHand) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // King and both rooks stand on their home squares with full rights, so white can castle both
    // ways.
    const std::string castle_ready = "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\n";
    // Keeps the first four characters of every perft-1 line that starts at e1, the king's square,
    // and sorts them. The lists then compare regardless of the order the listing prints them in.
    const auto castles = [&](const std::string& commands) {
        std::vector<std::string> moves;
        for (const std::string& line : answer(engine, commands + "go perft 1\n")) {
            if (line.starts_with("e1")) moves.push_back(line.substr(0, 4));
        }
        std::sort(moves.begin(), moves.end());
        return moves;
    };
    const std::vector<std::string> standard = castles(castle_ready);
    EXPECT_NE(std::find(standard.begin(), standard.end(), "e1g1"), standard.end());
    // Only the option changes; the board set by the first call stays. Its short castling must now
    // be written as the king onto its rook, e1h1, and e1g1 must be gone.
    const std::vector<std::string> chess960 = castles("setoption name UCI_Chess960 value true\n");
    EXPECT_NE(std::find(chess960.begin(), chess960.end(), "e1h1"), chess960.end());
    EXPECT_EQ(std::find(chess960.begin(), chess960.end(), "e1g1"), chess960.end());
    // Switching the option back must restore exactly the first list.
    EXPECT_EQ(castles("setoption name UCI_Chess960 value false\n"), standard);
}

// Clear Hash empties the table: the same search then answers as on a fresh one.
TEST(ExtendedOption, ClearHashForgetsEarlierSearches) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    const auto search = [&](const std::string& before) {
        Lines lines;
        for (const std::string& line : answer(engine, before + "go depth 7\n")) lines.push_back(without_timing(line));
        return lines;
    };
    // The first search runs on a new position with the table as yet unused for it, and serves as
    // the fresh reference.
    const Lines fresh = search("position startpos moves d2d4\n");
    // The same search again, with no commands before it, reuses what the table now holds. The
    // lines must therefore differ.
    EXPECT_NE(search(""), fresh) << "a warm table changes the search";
    // After Clear Hash the same position and depth must reproduce the fresh lines exactly, timing
    // aside.
    EXPECT_EQ(search("setoption name Clear Hash\n"), fresh);
}

// ---------------------------------------------------------------- pondering

TEST(ExtendedPonder, HoldsTheAnswerUntilPonderhitThenNamesTheMoveToPonder) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // Turning Ponder on and setting the position must produce no output.
    EXPECT_EQ(answer(engine, "setoption name Ponder value true\nposition startpos moves e2e4\n"), Lines{});
    // The ponder search may reach depth 5 but must hold back its bestmove until ponderhit.
    engine.send("go ponder depth 5");
    engine.read_until("info depth 5 ", 60s);
    // A longer word is not "ponderhit"; only a faulty engine answers here,
    // and a slow machine cannot make this fail.
    engine.send("ponderhitx");
    // The unknown word's reply is only expected after the bestmove (checked below), so nothing at
    // all may arrive in these 500 ms.
    const std::optional<std::string> early = engine.read_line(500ms);
    EXPECT_FALSE(early.has_value()) << *early;
    engine.send("ponderhit");
    const Lines rest = engine.read_until("bestmove ", 60s);
    // The unknown command is reported once the search is over, as its message followed by an empty
    // line.
    EXPECT_EQ(read_lines(engine, 2), (Lines{"Unsupported command: ponderhitx", ""}));
    const std::string& line = rest.back();
    const auto ponder_at = line.find(" ponder ");
    ASSERT_NE(ponder_at, std::string::npos) << line;
    const std::string fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    // "bestmove " is nine characters, so the move runs from index 9 up to where " ponder " starts.
    const std::string best = line.substr(9, ponder_at - 9);
    EXPECT_TRUE(kestrune::testing::is_legal(fen, best)) << line;
    // A ponderhit with nothing to ponder changes nothing.
    EXPECT_EQ(answer(engine, "ponderhit\n"), Lines{});
}

struct PonderCase {
    std::string name;
    std::string go;
    std::string then;  // sent after the first progress line
};

class ExtendedPonderEnd : public ::testing::TestWithParam<PonderCase> {};

TEST_P(ExtendedPonderEnd, AnswersOnceAfterPonderhitOrStop) {
    const PonderCase& c = GetParam();
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    engine.send("position startpos");
    engine.send(c.go);
    // Waiting for the first progress line makes sure the search is under way before stop or
    // ponderhit is sent.
    engine.read_until("info depth 1 ", 60s);
    engine.send(c.then);
    const Lines lines = engine.read_until("bestmove ", 60s);
    // Whether stop ends the search or ponderhit hands it to the clock, it must close with a legal
    // bestmove.
    EXPECT_TRUE(kestrune::testing::is_legal(kestrune::START_FEN, kestrune::testing::bestmove_of(lines.back())))
        << lines.back();
    // The expected reply is named whether Ponder is on or not.
    const auto ponder_at = lines.back().find(" ponder ");
    // If a reply is named, it must be legal in the position after the best move. ponder_at + 8
    // skips the eight characters of " ponder ".
    if (ponder_at != std::string::npos) {
        const std::string best = kestrune::testing::bestmove_of(lines.back());
        EXPECT_TRUE(kestrune::testing::is_legal(kestrune::testing::fen_after(kestrune::START_FEN, best),
                                                lines.back().substr(ponder_at + 8)))
            << lines.back();
    }
    // An empty await_ready result shows nothing followed the bestmove, not even a second one: the
    // search answered once.
    EXPECT_EQ(await_ready(engine, 60s), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Ends, ExtendedPonderEnd,
                         ::testing::Values(PonderCase{"StopWithAClock", "go ponder wtime 100000 btime 100000", "stop"},
                                           PonderCase{"PonderhitThenTheClock", "go ponder wtime 400 btime 400",
                                                      "ponderhit"},
                                           PonderCase{"PonderhitWithIncrement",
                                                      "go ponder wtime 200 btime 200 winc 100 binc 100", "ponderhit"},
                                           PonderCase{"StopWithoutLimits", "go ponder", "stop"}),
                         kestrune::testing::case_name);

TEST(PlainProfile, KnowsNoPonderhit) {
    EngineProcess engine({}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // Without --extended, ponderhit is an unknown command, answered by the message and an empty
    // line.
    EXPECT_EQ(answer(engine, "ponderhit\n"), (Lines{"Unsupported command: ponderhit", ""}));
}

// ---------------------------------------------------------------- Chess960

std::string fen_line(const Lines& lines) {
    // Returns the text after "Fen: " on the first line that starts with it. If there is no such
    // line it returns an empty string, which then fails the equality checks it feeds.
    for (const std::string& line : lines) {
        if (line.starts_with("Fen: ")) return line.substr(5);
    }
    return {};
}

// Castling goes both ways as the king taking its own rook: in the moves of
// "position", in the perft listing and in the answer of a search.
TEST(ExtendedChess960, PlaysCastlingAsTheKingTakingItsRook) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // The kings stand on e1 and e8 and the rooks on b and g. The castling rights are given by rook
    // files, G and B for white and g and b for black.
    const std::string start = "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1";
    EXPECT_EQ(answer(engine, "setoption name UCI_Chess960 value true\nposition fen " + start + "\n"), Lines{});
    const Lines listing = answer(engine, "go perft 1\n");
    // Both castlings are listed as the king moving onto its own rook: e1g1 for the rook on g1 and
    // e1b1 for the rook on b1.
    EXPECT_NE(std::find(listing.begin(), listing.end(), "e1g1: 1"), listing.end());
    EXPECT_NE(std::find(listing.begin(), listing.end(), "e1b1: 1"), listing.end());
    // The board printout must give back the starting FEN unchanged, castling letters included.
    EXPECT_EQ(fen_line(answer(engine, "d\n")), start);
    // e1g1 castles short and e8b8 castles black long; g1h1 is then an ordinary king step. All
    // rights are gone, the halfmove clock reaches 3 and the move number 2.
    EXPECT_EQ(fen_line(answer(engine, "position fen " + start + " moves e1g1 e8b8 g1h1\nd\n")),
              "2kr2r1/pppppppp/8/8/8/8/PPPPPPPP/1R3R1K b - - 3 2");
    // The standard array castles by the same rules, its rights in Shredder-FEN.
    EXPECT_EQ(fen_line(answer(engine, "position startpos moves g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1h1 e8h8\nd\n")),
              "rnbq1rk1/ppppppbp/5np1/8/8/5NP1/PPPPPPBP/RNBQ1RK1 w - - 4 5");
    // The answer of a search reads as a legal move of the Chess960 position.
    const Lines search = answer(engine, "position fen 4k3/8/8/8/8/8/5PPP/4K2R w H - 0 1\ngo depth 1\n");
    ASSERT_FALSE(search.empty());
    const std::string best = kestrune::testing::bestmove_of(search.back());
    // The answer is checked with parse_uci on a board built from the same FEN, with true as
    // from_fen's second argument, rather than with is_legal.
    const auto board = kestrune::from_fen("4k3/8/8/8/8/8/5PPP/4K2R w H - 0 1", true).board;
    ASSERT_TRUE(board);
    EXPECT_TRUE(kestrune::parse_uci(best, *board).move) << search.back();
    // Switched off again, castling is written the standard way.
    EXPECT_EQ(fen_line(answer(engine,
                              "setoption name UCI_Chess960 value false\nposition startpos moves g1f3 g8f6 "
                              "g2g3 g7g6 f1g2 f8g7 e1g1 e8g8\nd\n")),
              "rnbq1rk1/ppppppbp/5np1/8/8/5NP1/PPPPPPBP/RNBQ1RK1 w - - 4 5");
}

// The plain profile knows no such option: castling stays the standard move.
TEST(PlainProfile, KnowsNoChess960) {
    EngineProcess engine({}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // In the plain profile e1h1 is refused with a single line and the position stays as it was.
    EXPECT_EQ(answer(engine,
                     "setoption name UCI_Chess960 value true\nposition startpos moves g1f3 g8f6 g2g3 g7g6 "
                     "f1g2 f8g7 e1h1\n"),
              (Lines{"info string Illegal move e1h1 in the position command; position unchanged"}));
}

// ---------------------------------------------------------------- levels

struct LevelPosition {
    std::string fen;
    std::string mate_in_one;  // "" when there is none
};

// At every level the answer is a legal move, the same one again for the same
// position on a fresh table, and a mate in one is played from 1200 up.
TEST(ExtendedLevels, EveryLevelAnswersLegallyAndAgainTheSame) {
    // Two positions have a mate in one: h5f7 in the first middlegame and the back-rank d1d8 in the
    // last. The other three have none and only need a legal, repeatable answer.
    const std::vector<LevelPosition> positions = {
        {std::string(kestrune::START_FEN), ""},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7"},
        {"r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 0 10", ""},
        {"8/5k2/8/3K4/8/8/4P3/8 w - - 0 1", ""},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8"}};
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // Levels need UCI_LimitStrength on. The replies to these setoption commands are not checked.
    answer(engine, "setoption name UCI_LimitStrength value true\n");
    // The levels include both ends, 800 and 1900, and 1899 just below the top.
    for (const int elo : {800, 1000, 1200, 1450, 1750, 1899, 1900}) {
        answer(engine, "setoption name UCI_Elo value " + std::to_string(elo) + "\n");
        for (const LevelPosition& p : positions) {
            const auto best = [&] {
                // ucinewgame comes before every search, so the second call must repeat the first
                // call's move exactly for the same level and position.
                const Lines search = answer(engine, "ucinewgame\nposition fen " + p.fen + "\ngo depth 7\n");
                return search.empty() ? std::string() : kestrune::testing::bestmove_of(search.back());
            };
            const std::string first = best();
            EXPECT_TRUE(kestrune::testing::is_legal(p.fen, first)) << elo << " " << p.fen << ": " << first;
            EXPECT_EQ(best(), first) << elo << " " << p.fen;
            // From 1200 up the mate in one must be the answer; at 800 and 1000 only legality and
            // repetition are required.
            if (elo >= 1200 && !p.mate_in_one.empty()) {
                EXPECT_EQ(first, p.mate_in_one) << elo << " " << p.fen;
            }
        }
    }
}

// Levels are the extended profile's: the plain engine ignores the options,
// and with UCI_LimitStrength false a level changes nothing.
TEST(ExtendedLevels, OffOrInThePlainProfileALevelChangesNothing) {
    const std::string session = "position startpos moves e2e4 c7c5\ngo depth 6\n";
    const auto run = [&](const std::vector<std::string>& args, const std::string& before) {
        EngineProcess engine(args, KESTRUNE_BINARY, false);
        expect_banner(engine);
        Lines lines = answer(engine, before + session);
        // Timing fields are stripped so the two runs can be compared whole.
        std::transform(lines.begin(), lines.end(), lines.begin(), without_timing);
        return lines;
    };
    const std::string level = "setoption name UCI_Elo value 800\n";
    // With UCI_Elo set but UCI_LimitStrength left false, the extended search must equal a run with
    // no level at all.
    EXPECT_EQ(run({"--extended"}, level), run({"--extended"}, ""));
    // The plain engine must ignore both options, so its lines equal a run without them.
    EXPECT_EQ(run({}, "setoption name UCI_LimitStrength value true\n" + level), run({}, ""));
}

// ---------------------------------------------------------------- four threads

struct ThreadsCase {
    std::string name;
    std::string go;
    std::string then;  // sent after the first progress line; "" sends nothing
    bool close_input;  // then the end of input, instead of waiting for bestmove
};

class ExtendedThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ExtendedThreads, EveryThreadHearsTheEndAndTheAnswerIsLegal) {
    const ThreadsCase& c = GetParam();
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
    // Setting four threads and the position must produce no output.
    EXPECT_EQ(answer(engine, "setoption name Threads value 4\nposition fen " + fen + "\n"), Lines{});
    engine.send(c.go);
    engine.read_until("info depth 1 ", 60s);
    if (!c.then.empty()) engine.send(c.then);
    // The end of input takes the place of a command. The search must still finish with a bestmove,
    // and the process must then exit.
    if (c.close_input) engine.close_stdin();
    const Lines lines = engine.read_until("bestmove ", 60s);
    EXPECT_TRUE(kestrune::testing::is_legal(fen, kestrune::testing::bestmove_of(lines.back()))) << lines.back();
    // After quit or the end of input, the process must exit by itself with status 0. Otherwise it
    // must be idle, with nothing but await_ready's answer, before an explicit quit ends it.
    if (c.close_input || c.then == "quit") {
        EXPECT_EQ(engine.wait_exit(60s), std::optional<int>(0));
    } else {
        EXPECT_EQ(await_ready(engine, 60s), Lines{});
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(60s), std::optional<int>(0));
    }
    // No ending may write anything to stderr; the 2 s bound only limits how long the read waits.
    EXPECT_EQ(engine.read_all_stderr(2s), "");
}

// The first five cases are ended from outside after the first progress line; the last four stop on
// their own limits with nothing sent.
INSTANTIATE_TEST_SUITE_P(Endings, ExtendedThreads,
                         ::testing::Values(ThreadsCase{"Stop", "go infinite", "stop", false},
                                           ThreadsCase{"Quit", "go infinite", "quit", false},
                                           ThreadsCase{"EndOfInput", "go infinite", "", true},
                                           ThreadsCase{"Ponderhit", "go ponder wtime 500 btime 500", "ponderhit",
                                                       false},
                                           ThreadsCase{"PonderStop", "go ponder", "stop", false},
                                           ThreadsCase{"NodeLimit", "go nodes 20000", "", false},
                                           ThreadsCase{"DepthLimit", "go depth 9", "", false},
                                           ThreadsCase{"MoveTime", "go movetime 200", "", false},
                                           ThreadsCase{"Clock", "go wtime 1000 btime 1000 winc 10 binc 10", "", false}),
                         kestrune::testing::case_name);

}  // namespace

// ---------------------------------------------------------------- analysis

namespace analysis {

using kestrune::testing::bestmove_of;
using kestrune::testing::is_legal;

struct MateCase {
    std::string name;
    std::string fen;
    int moves;  // the shortest mate, by stockfish
};

class ExtendedGoMate : public ::testing::TestWithParam<MateCase> {};

// "go mate N" answers by itself once it has proven a mate within N moves,
// its last progress line showing that mate.
TEST_P(ExtendedGoMate, AnswersOnceTheMateIsProven) {
    const MateCase& c = GetParam();
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // No stop is sent: the search must end by itself once the mate is proven.
    engine.send("position fen " + c.fen);
    engine.send("go mate " + std::to_string(c.moves));
    const Lines lines = engine.read_until("bestmove ", 60s);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_TRUE(is_legal(c.fen, bestmove_of(lines.back()))) << lines.back();
    // The line just before bestmove must report the mate at exactly the requested number of moves.
    const std::string& last = lines[lines.size() - 2];
    EXPECT_NE(last.find(" score mate " + std::to_string(c.moves) + " "), std::string::npos) << last;
    EXPECT_EQ(await_ready(engine, 60s), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Tactics, ExtendedGoMate,
    ::testing::Values(MateCase{"InOne", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
                      MateCase{"InTwo", "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", 2},
                      MateCase{"InThree", "k4r2/1R4pb/1pQp1n1p/3P4/5p1P/3P2P1/r1q1R2K/8 w - - 0 1", 3},
                      MateCase{"InFour", "r2rb1k1/pp1q1p1p/2n1p1p1/2bp4/5P2/PP1BPR1Q/1BPN2PP/R5K1 w - - 0 1", 4}),
    kestrune::testing::case_name);

// Without a mate, "go mate" searches on until "stop"; other limits still end it.
TEST(ExtendedGoMate, WithoutAMateOnlyStopOrAnotherLimitEndsIt) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    engine.send("position startpos");
    engine.send("go mate 2");
    // Reaching depth 3 shows the search is running past its first iterations.
    engine.read_until("info depth 3 ", 60s);
    // Only a faulty engine answers here; a slow machine cannot make this fail.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        const std::optional<std::string> line = engine.read_line(50ms);
        EXPECT_FALSE(line && line->starts_with("bestmove")) << "answered without a mate: " << *line;
    }
    engine.send("stop");
    EXPECT_TRUE(is_legal(kestrune::START_FEN, bestmove_of(engine.read_until("bestmove ", 60s).back())));
    // Adding depth 4 to "go mate 2" must end the search without a stop. answer waits for that
    // bestmove.
    const Lines limited = answer(engine, "go mate 2 depth 4\n");
    ASSERT_FALSE(limited.empty());
    EXPECT_TRUE(limited.back().starts_with("bestmove ")) << limited.back();
}

struct SearchMovesCase {
    std::string name;
    std::string go;
    std::vector<std::string> allowed;  // empty: any legal move
    // Every "info string" line expected, in order; the list is empty when all named moves are
    // legal.
    Lines info_strings;
};

class ExtendedSearchMoves : public ::testing::TestWithParam<SearchMovesCase> {};

// Only the named moves are searched, with threads and several lines too;
// illegal ones are named and left out.
TEST_P(ExtendedSearchMoves, SearchesOnlyTheNamedLegalMoves) {
    const SearchMovesCase& c = GetParam();
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // Two threads and two lines together, so each case tests searchmoves with helper threads and
    // multi-PV at once.
    const Lines lines = answer(engine,
                               "setoption name Threads value 2\nsetoption name MultiPV value 2\n"
                               "position startpos\n" +
                                   c.go + "\n");
    Lines strings;
    for (const std::string& line : lines) {
        if (line.starts_with("info string")) strings.push_back(line);
        if (line.starts_with("info depth") && !c.allowed.empty()) {
            // The four characters after " pv " are the line's first move, which must be one of the
            // allowed ones. None of these moves carries a promotion letter.
            const std::string first = line.substr(line.find(" pv ") + 4, 4);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), first), c.allowed.end()) << line;
        }
    }
    // The info strings must match exactly, so searchmoves made only of legal moves produce none.
    EXPECT_EQ(strings, c.info_strings);
    const std::string best = bestmove_of(lines.back());
    EXPECT_TRUE(is_legal(kestrune::START_FEN, best)) << lines.back();
    if (!c.allowed.empty()) {
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), best), c.allowed.end()) << best;
    }
}

// searchmoves may come before or after the depth. An illegal move is reported and dropped; when
// none is left, every move is searched.
INSTANTIATE_TEST_SUITE_P(
    Moves, ExtendedSearchMoves,
    ::testing::Values(SearchMovesCase{"One", "go depth 6 searchmoves g1f3", {"g1f3"}, {}},
                      SearchMovesCase{"TwoThenALimit", "go searchmoves a2a3 h2h3 depth 6", {"a2a3", "h2h3"}, {}},
                      SearchMovesCase{"IllegalLeftOut",
                                      "go depth 5 searchmoves e2e5 b1c3",
                                      {"b1c3"},
                                      {"info string searchmoves: e2e5 is not a legal move here; left out"}},
                      SearchMovesCase{"NoneLegal",
                                      "go depth 5 searchmoves e1e2",
                                      {},
                                      {"info string searchmoves: e1e2 is not a legal move here; left out",
                                       "info string searchmoves: none of the moves is legal here; every move is "
                                       "searched"}}),
    kestrune::testing::case_name);

// "isready" is answered at once while a search runs, pondering included,
// and the search goes on undisturbed.
TEST(ExtendedIsReady, IsAnsweredAtOnceDuringASearch) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // A ponder search and then an infinite one run on the same engine, each stopped before the
    // next begins.
    for (const std::string go : {"go ponder", "go infinite"}) {
        engine.send("position startpos moves e2e4");
        engine.send(go);
        engine.read_until("info depth 2 ", 60s);
        engine.send("isready");
        // Every line up to readyok must be free of bestmove, which shows readyok came while the
        // search still ran.
        const Lines before = engine.read_until("readyok", 60s);
        for (const std::string& line : before) EXPECT_FALSE(line.starts_with("bestmove")) << go << ": " << line;
        engine.send("stop");
        // stop then ends the search with a move legal for black after e2e4.
        const Lines after = engine.read_until("bestmove ", 60s);
        EXPECT_TRUE(is_legal("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", bestmove_of(after.back())))
            << after.back();
        EXPECT_EQ(await_ready(engine, 60s), Lines{});
    }
}

// Returns the word after the first whole-word match of key, or an empty string if key is absent or
// is the last word. With "pv" this is the first pv move.
std::string field_after(const std::string& line, const std::string& key) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (word == key && words >> word) return word;
    }
    return "";
}

// Whether every pv move is legal where it stands, from `fen`.
bool pv_is_legal(const std::string& fen, const std::string& line) {
    // Each pv move is checked on the position the moves before it produced, and the first illegal
    // one returns false.
    std::istringstream words(line.substr(line.find(" pv ") + 4));
    std::string position = fen;
    for (std::string move; words >> move;) {
        if (!is_legal(position, move)) return false;
        position = kestrune::testing::fen_after(position, move);
    }
    return true;
}

// The progress lines in the extended profile: the whole search's nodes (never
// fewer than the line before), seldepth never below depth, hashfull, legal
// pvs, and a last line with the totals when a limit cut the search short.
TEST(ExtendedProgress, LinesCountTheWholeSearchAndShowLegalLines) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    // Three limits run in turn on the same engine and position with two threads: depth, nodes, and
    // depth with searchmoves.
    for (const std::string go : {"go depth 8", "go nodes 30000", "go depth 7 searchmoves d2d3 b1c3"}) {
        const Lines lines = answer(engine, "setoption name Threads value 2\nposition fen " + fen + "\n" + go + "\n");
        std::uint64_t last_nodes = 0;
        std::size_t infos = 0;
        for (const std::string& line : lines) {
            // Lines with currmove are skipped; every other progress line is checked.
            if (!line.starts_with("info depth ") || line.find(" currmove ") != std::string::npos) continue;
            ++infos;
            // nodes must never drop from one line to the next within a search. last_nodes starts
            // again at 0 for each go.
            const std::uint64_t nodes = std::stoull(field_after(line, "nodes"));
            EXPECT_GE(nodes, last_nodes) << go << ": " << line;
            last_nodes = nodes;
            // seldepth may not be less than the nominal depth of the same line.
            EXPECT_GE(std::stoi(field_after(line, "seldepth")), std::stoi(field_after(line, "depth"))) << line;
            // hashfull is in per mille, so 1000 is the most it may show.
            EXPECT_LE(std::stoi(field_after(line, "hashfull")), 1000) << line;
            // A line reporting time 0 must report nps 0.
            if (field_after(line, "time") == "0") {
                EXPECT_EQ(field_after(line, "nps"), "0") << line;
            }
            EXPECT_TRUE(pv_is_legal(fen, line)) << line;
        }
        EXPECT_GT(infos, 0U) << go;
    }
}

// With helper threads, every depth's lines start with different moves, and
// the answer is a move of the first line.
TEST(ExtendedProgress, MultiPvLinesStayDistinctWithThreads) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // The options are set once and kept through all rounds.
    answer(engine, "setoption name Threads value 2\nsetoption name MultiPV value 3\n");
    // Four rounds, each after ucinewgame, give the helper threads several chances to repeat a
    // first move.
    for (int round = 0; round < 4; ++round) {
        const Lines lines = answer(engine, "ucinewgame\nposition startpos\ngo depth 9\n");
        std::map<std::string, std::set<std::string>> firsts;  // depth -> first moves
        std::size_t seen = 0;
        for (const std::string& line : lines) {
            if (!line.starts_with("info depth ") || line.find(" pv ") == std::string::npos) continue;
            // field_after with "pv" yields the line's first move.
            firsts[field_after(line, "depth")].insert(field_after(line, "pv"));
            ++seen;
        }
        std::size_t distinct = 0;
        // If each depth's first moves are distinct, the set sizes add up to the number of lines
        // seen, and any repeat makes the sum smaller. Example: e2e4, d2d4, e2e4 at one depth give
        // a set of 2 against 3 lines.
        for (const auto& [depth, moves] : firsts) distinct += moves.size();
        EXPECT_EQ(distinct, seen) << "round " << round << ": a depth repeated a first move";
        EXPECT_TRUE(is_legal(kestrune::START_FEN, bestmove_of(lines.back()))) << lines.back();
    }
}

// With UCI_ShowWDL on, every progress line carries win/draw/loss chances in
// per mille that sum to 1000 and follow the score's sign.
TEST(ExtendedProgress, ShowsWinDrawLossWhenAsked) {
    EngineProcess engine({"--extended"}, KESTRUNE_BINARY, false);
    expect_banner(engine);
    // White has two queens against a lone king, so every score favours the side to move.
    const std::string winning = "4k3/8/8/8/8/8/3QQ3/4K3 w - - 0 1";
    const Lines plain = answer(engine, "position fen " + winning + "\ngo depth 4\n");
    // Before UCI_ShowWDL is turned on, no line may carry wdl.
    for (const std::string& line : plain) EXPECT_EQ(line.find(" wdl "), std::string::npos) << line;
    // The position from the first search stays set; only the option is added.
    const Lines lines = answer(engine, "setoption name UCI_ShowWDL value true\ngo depth 4\n");
    std::size_t shown = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("info depth ")) continue;
        // The three numbers after " wdl " are read as win, draw and loss.
        std::istringstream words(line.substr(line.find(" wdl ") + 5));
        int win = -1, draw = -1, loss = -1;
        words >> win >> draw >> loss;
        EXPECT_EQ(win + draw + loss, 1000) << line;
        // With white so far ahead, the win share must exceed the loss share on every line.
        EXPECT_GT(win, loss) << line;
        ++shown;
    }
    EXPECT_GT(shown, 0U);
}

// For a person at a terminal: both print and end the program at once.
TEST(ExtendedStart, HelpAndVersionPrintAndExit) {
    if (kestrune::testing::engine_is_launched()) GTEST_SKIP() << "the engine runs under a launcher here";
    for (const std::string flag : {"--help", "--version"}) {
        EngineProcess engine({flag}, KESTRUNE_BINARY, false);
        // No command is sent, so the flag alone must produce the text and end the process within
        // the 20 s limit.
        const std::string text = engine.read_all_output(20s);
        EXPECT_EQ(engine.wait_exit(20s), std::optional<int>(0)) << flag;
        // Both flags must print text that starts with the program name and version.
        EXPECT_TRUE(text.starts_with("kestrune " KESTRUNE_VERSION)) << flag << ": " << text;
        EXPECT_EQ(text.find("<0)))><"), std::string::npos) << flag << ": the engine started";
    }
}

}  // namespace analysis
