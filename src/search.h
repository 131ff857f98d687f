// Iterative deepening with aspiration windows and multi-PV over a fail-hard
// alpha-beta search with null-move pruning, logarithmic late-move reductions,
// a check extension and a stand-pat quiescence search.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_state.h"
#include "move.h"
#include "output.h"
#include "repetition.h"
#include "signals.h"
#include "time.h"
#include "transposition.h"

namespace kestrune {

inline constexpr std::int16_t MATE_SCORE = 29999;
inline constexpr std::int16_t ASPIRATION_MARGIN = 25;
// Scores beyond this many centipawns are mates and print as "mate n".
inline constexpr std::int16_t MATE_THRESHOLD = 29898;
// Deeper than any search gets in practice; a bound keeps the recursion's
// stack use and the one-byte seldepth safe on pathological lines.
inline constexpr int MAX_PLY = 250;
// The longest principal variation a progress line shows.
inline constexpr std::size_t PV_CAPACITY = 64;
using PvLine = FixedList<Move, PV_CAPACITY>;

// The current position and the moves the "position" command played into it.
struct Game {
    std::vector<Move> moves;
    BoardState board;
    // The hash key of the position set up, then of the position after each
    // move: the board's own key is the last.
    std::vector<std::uint64_t> position_keys;
};

// Counted per reported line: zeroed after every progress line, so the info
// line's nodes are the line's own and "go nodes N" limits each line.
struct SearchStats {
    std::uint32_t leaf_returns = 0;
    std::uint32_t stand_pat_cutoffs = 0;
    std::uint32_t nodes = 0;
};

struct SearchResult {
    bool found = false;
    Move best_move{};
    std::int16_t score = 0;
    bool single_reply = false;
    // Every node of the thread's search (all its lines); set by deepen.
    std::uint64_t nodes = 0;
    // The depth of the last completed first line; set by deepen.
    std::uint8_t depth = 0;
};

// A completed root line: its first move and score.
struct RootLine {
    Move move{};
    std::int16_t score = 0;
};
using RootLines = FixedList<RootLine, 256>;

// One search as all its threads share it: what to search, the limits "go"
// gave, when it started, and the flag that stops every thread once the main
// thread has its answer. Set before any thread starts; only `halt` changes
// while they run.
struct SharedSearch {
    Game game;
    SearchLimits limits;
    std::uint64_t start_ms = 0;
    std::atomic<bool> halt{false};
};

// One thread's part in a search: its counters, its own limits, its line of
// positions for the repetition test, its clock and whether it must stop. The
// table, the writer and the signals are lent by the engine; every thread of
// a search shares them.
class SearchThread {
public:
    SearchThread(TranspositionTable& table, OutputSink& output, const SearchSignals& signals);
    SearchThread(const SearchThread&) = delete;
    SearchThread& operator=(const SearchThread&) = delete;

    TranspositionTable& table;
    OutputSink& output;
    const SearchSignals& signals;
    // The search this thread works on; its `halt` is read with the clock.
    const SharedSearch* search;
    SearchStats stats;
    // This thread's limits: a helper's lift the node and depth limits.
    SearchLimits limits;
    RepetitionHistory repetitions;
    // The nodes of the lines completed so far in this search.
    std::uint64_t reported_nodes = 0;
    std::uint64_t start_ms = 0;
    // Where the time limit counts from: the start, or a ponder search's "ponderhit".
    std::uint64_t clock_start_ms = 0;
    bool pondering = false;
    // For the main thread to read while this one searches: the deepest
    // completed first line (see pack_line).
    std::atomic<std::uint64_t> published_line{0};
    // Every line of the deepest depth whose lines all completed, best first.
    RootLines completed_lines;
    // The line the search itself found below each ply (a triangular table),
    // so that a progress line is never cut short by a table entry another
    // position took over; the root's current line; the last completed first line.
    std::array<std::array<Move, PV_CAPACITY>, MAX_PLY + 2> pv_moves{};
    std::array<std::uint8_t, MAX_PLY + 2> pv_length{};
    PvLine root_pv;
    PvLine best_pv;
    // The nodes searched so far in this search, for the main thread to read.
    std::atomic<std::uint64_t> published_nodes{0};
    // The main thread in the full form names the root move it searches once
    // a search has run a few seconds, and may show win/draw/loss chances.
    bool reports_current_move = false;
    bool shows_wdl = false;
    // Count main-search and quiescence nodes towards the next look at the
    // clock and the stop signals; both carry over from one search to the next.
    std::uint32_t node_tick = 0;
    std::uint32_t quiescence_tick = 0;
    std::uint8_t seldepth = 0;
    bool stop = false;
};

using ExcludedMoves = FixedList<UciText, 256>;

// What differs between the threads of one search as they deepen: which
// depths a thread searches, how many lines each depth has, and what becomes
// of a completed line (a progress line, or a line published for the main
// thread). Asked once per line, never inside the tree.
class DeepeningRole {
public:
    virtual ~DeepeningRole() = default;
    virtual bool searches_depth(int depth) const = 0;
    virtual std::size_t lines_per_depth(std::size_t legal_moves) const = 0;
    virtual void line_completed(SearchThread& thread, const BoardState& root, const SearchResult& line,
                                std::uint8_t depth, std::size_t line_number) = 0;
};

// The main thread: every depth, the lines MultiPV asks for, each reported in
// a progress line. The plain form counts a line's own leaves and walks its
// line from the table (the plain profile has no helpers); the full form (`helper_nodes` given: the helpers'
// nodes so far) counts the whole search's nodes, says how full the table
// is, and shows the line the search found.
class MainThreadRole final : public DeepeningRole {
public:
    explicit MainThreadRole(std::uint8_t multipv, std::function<std::uint64_t()> helper_nodes = {})
        : multipv_(multipv), helper_nodes_(std::move(helper_nodes)) {}
    bool searches_depth(int) const override { return true; }
    std::size_t lines_per_depth(std::size_t legal_moves) const override;
    void line_completed(SearchThread& thread, const BoardState& root, const SearchResult& line, std::uint8_t depth,
                        std::size_t line_number) override;

private:
    std::uint8_t multipv_;
    std::function<std::uint64_t()> helper_nodes_;
};

// A helper: its own pattern of depths (helper_searches_depth), one line per
// depth, published silently for the main thread.
class HelperRole final : public DeepeningRole {
public:
    explicit HelperRole(std::size_t index) : index_(index) {}
    bool searches_depth(int depth) const override;
    std::size_t lines_per_depth(std::size_t) const override { return 1; }
    void line_completed(SearchThread& thread, const BoardState& root, const SearchResult& line, std::uint8_t depth,
                        std::size_t line_number) override;

private:
    std::size_t index_;
};

// Iterative deepening of `search`'s root under `limits` (this thread's), the
// same loop for every thread. Returns the last completed first line, with
// the thread's nodes and that line's depth; when none completed, the move the
// root would search first. Holds no move only when the root has no legal move.
SearchResult deepen(SearchThread& thread, const SharedSearch& search, const SearchLimits& limits, DeepeningRole& role);
SearchResult search_root(SearchThread& thread, const BoardState& position, std::uint8_t depth, std::int16_t alpha,
                         std::int16_t beta, const ExcludedMoves& excluded);
std::int16_t alpha_beta(SearchThread& thread, const BoardState& position, std::uint8_t depth, int ply,
                        std::int16_t alpha, std::int16_t beta, bool null_allowed);
std::int16_t quiescence(SearchThread& thread, const BoardState& position, int ply, std::int16_t alpha,
                        std::int16_t beta);
void report_line(SearchThread& thread, const BoardState& position, const SearchResult& result, std::uint8_t depth,
                 std::size_t line);
// A progress line in the full form: the whole search's `nodes` so far, nps
// from them (0 at time 0), hashfull, seldepth never below depth, and `pv`
// as given (it ends at the first move that is not legal where it stands).
std::string full_progress_line(const SearchThread& thread, const BoardState& position, std::int16_t score,
                               std::uint8_t depth, std::size_t line, std::uint64_t nodes, const PvLine& pv);

// Table moves from the position on, each followed by a space; a stored move
// that is not legal where it is found ends the walk.
std::string principal_variation(SearchThread& thread, const BoardState& position, std::uint8_t remaining);

// Whether helper number `helper` (from 0) searches `depth`. Each helper skips
// depths in its own pattern, so that the threads spread over the current
// depth and the next ones instead of racing through the same tree: the first
// helper takes every odd depth, the next four alternate in pairs with their
// own phases, and so on. The main thread searches every depth.
bool helper_searches_depth(std::size_t helper, int depth);

// A completed first line in one word, so a helper can publish it while the
// main thread reads: the depth above the move and the score. Zero means none.
struct PublishedLine {
    std::uint8_t depth = 0;
    Move move{};
    std::int16_t score = 0;
};
std::uint64_t pack_line(const PublishedLine& line);
PublishedLine unpack_line(std::uint64_t word);

// The table's move in reply to `move`, when it is legal there: the move to ponder on.
std::optional<Move> expected_reply(const SearchThread& thread, const BoardState& position, Move move);

// The move the root would search first: the table's move when it is legal,
// else the best ordering score. Empty when there is no legal move.
std::optional<Move> first_root_move(const SearchThread& thread, const BoardState& position);

// R[d][m] = floor(ln d * ln m / 2.25 + 0.75) in single precision; 0 when d or m is 0.
std::uint8_t reduction(int depth, int move_index);

// "cp n" or "mate n".
std::string score_text(std::int16_t score);

// The chances of a win, a draw and a loss for the side to move, per mille
// (summing to 1000), from the score and the material on the board: a model
// fitted to the engine's own games (the README's win/draw/loss section).
struct WinDrawLoss {
    int win = 0;
    int draw = 0;
    int loss = 0;
};
WinDrawLoss win_draw_loss(std::int16_t score, const BoardState& position);
// Nodes per second in single precision, saturated into 32 bits.
std::uint32_t nodes_per_second(std::uint32_t nodes, std::uint32_t elapsed_ms);

}  // namespace kestrune
