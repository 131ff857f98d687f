#include "search.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "move_generation.h"
#include "ordering.h"

namespace kestrune {
namespace {

constexpr int CLOCK_CHECK_INTERVAL = 1000;
// After this long a search names each root move as it starts on it, as peers do.
constexpr std::uint64_t CURRENT_MOVE_AFTER_MS = 3000;
// Every main-search frame enters the line once, and a null-move child shares
// its parent's ply.
static_assert(2 * MAX_PLY <= RepetitionHistory::LINE_CAPACITY);

struct ReductionTable {
    std::array<std::array<std::uint8_t, 64>, 64> r{};
};

const ReductionTable REDUCTIONS = [] {
    ReductionTable table;
    for (int d = 1; d < 64; ++d) {
        for (int m = 1; m < 64; ++m) {
            const float value = std::log(static_cast<float>(d)) * std::log(static_cast<float>(m)) / 2.25F + 0.75F;
            table.r[static_cast<std::size_t>(d)][static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(
                std::floor(value));
        }
    }
    return table;
}();

std::int16_t to_score(int value) { return static_cast<std::int16_t>(value); }

// A move that raised alpha at `ply`: its line is the move and the line found below it.
void update_pv(SearchThread& s, int ply, Move m) {
    const auto at = static_cast<std::size_t>(ply);
    auto& line = s.pv_moves[at];
    const auto& below = s.pv_moves[at + 1];
    const std::size_t length = std::min<std::size_t>(s.pv_length[at + 1], PV_CAPACITY - 1);
    line[0] = m;
    std::copy_n(below.begin(), length, line.begin() + 1);
    s.pv_length[at] = static_cast<std::uint8_t>(length + 1);
}

void check_clock(SearchThread& s) {
    s.published_nodes.store(s.reported_nodes + s.stats.nodes, std::memory_order_relaxed);
    if (s.search->halt.load(std::memory_order_relaxed)) {
        s.stop = true;
        return;
    }
    // Every thread reads the clock: with more threads than cores the main
    // thread may wait long for a core, and the helpers must not hold the
    // cores past the deadline while it does.
    if (s.pondering && s.signals.raised(Signal::PonderHit)) {
        s.pondering = false;
        s.clock_start_ms = now_ms();
    }
    const auto elapsed = static_cast<std::uint32_t>(now_ms() - s.clock_start_ms);
    if ((!s.pondering && elapsed >= s.limits.time_limit_ms) || s.signals.raised(Signal::Stop)) {
        s.stop = true;
    }
}

// Runs at the entry of every main-search node.
void check_limits(SearchThread& s) {
    if (s.stats.nodes >= s.limits.max_nodes) {
        s.stop = true;
    }
    if (++s.node_tick >= CLOCK_CHECK_INTERVAL) {
        s.node_tick = 0;
        check_clock(s);
    }
}

bool has_pieces(const BoardState& pos) {
    const Color c = pos.side;
    return (pos.pieces(c, Knight) | pos.pieces(c, Bishop) | pos.pieces(c, Rook) | pos.pieces(c, Queen)) != 0;
}

bool is_under_promotion(Move m) {
    switch (m.kind()) {
        case PromoteKnight:
        case PromoteBishop:
        case PromoteRook:
        case CapturePromoteKnight:
        case CapturePromoteBishop:
        case CapturePromoteRook:
            return true;
        default:
            return false;
    }
}

std::optional<Move> table_move(const SearchThread& s, const BoardState& pos) {
    const TtData entry = s.table.probe(pos.hash);
    return entry.empty() ? std::nullopt : std::optional<Move>(entry.move());
}

// The table's move first. The probe is nearly always a cache miss, so it
// comes after the generation and scoring work, and a single move needs no
// order at all.
void order_moves(const SearchThread& s, const BoardState& pos, ScoredMoveList& scored) {
    if (scored.size() < 2) {
        return;
    }
    if (const auto preferred = table_move(s, pos)) {
        prefer_move(scored, *preferred);
    }
}

template <std::size_t N>
bool contains(const FixedList<Move, N>& moves, Move m) {
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

}  // namespace

namespace {
// The search a thread works on before any has begun: never halted.
const SharedSearch NO_SEARCH{};
}  // namespace

SearchThread::SearchThread(TranspositionTable& lent_table, OutputSink& lent_output, const SearchSignals& lent_signals)
    : table(lent_table), output(lent_output), signals(lent_signals), search(&NO_SEARCH), start_ms(now_ms()) {}

std::uint8_t reduction(int depth, int move_index) {
    if (depth <= 0 || move_index <= 0 || depth > 63 || move_index > 63) {
        return 0;
    }
    return REDUCTIONS.r[static_cast<std::size_t>(depth)][static_cast<std::size_t>(move_index)];
}

namespace {

// The counts of a quiescence node: made by quiescence itself, or for a child
// that stands pat and is settled without making its move.
KESTRUNE_FORCE_INLINE void count_quiescence_node(SearchThread& s, int ply, bool stands_pat) {
    s.seldepth = static_cast<std::uint8_t>(std::max<int>(s.seldepth, ply));
    ++s.stats.nodes;
    if (stands_pat) {
        ++s.stats.stand_pat_cutoffs;
    }
}

// A quiescence child whose stand-pat score already reaches its beta returns
// at once. Its evaluation is known from the move alone, so such a child is
// settled here, with the same bookkeeping, without making the move.
KESTRUNE_FORCE_INLINE bool child_stands_pat(SearchThread& s, const BoardState& position, Move m, int child_ply,
                                            std::int16_t child_beta) {
    if (evaluate_parts(score_parts_after(position, m), opposite(position.side)) < child_beta) {
        return false;
    }
    count_quiescence_node(s, child_ply, true);
    return true;
}

// A child at depth 0 that is not in check goes straight to quiescence, and
// most of them stand pat there. When the move alone shows that it will, the
// child is settled here with the bookkeeping it would do (the limit check of
// alpha_beta, then the stand-pat count of quiescence), without making the
// move. False when the child must be searched.
KESTRUNE_FORCE_INLINE bool frontier_child_stands_pat(SearchThread& s, const BoardState& position, Move m, int child_ply,
                                                     std::int16_t child_alpha, std::int16_t child_beta) {
    if (child_alpha >= child_beta ||
        evaluate_parts(score_parts_after(position, m), opposite(position.side)) < child_beta ||
        leaves_opponent_in_check(position, m)) {
        return false;
    }
    check_limits(s);
    if (s.stop) {
        return true;
    }
    count_quiescence_node(s, child_ply, true);
    return true;
}

}  // namespace

std::int16_t quiescence(SearchThread& s, const BoardState& position, int ply, std::int16_t alpha_in,
                        std::int16_t beta_in) {
    s.pv_length[static_cast<std::size_t>(ply)] = 0;
    // Captures can abound (a board full of queens): a quiescence search must
    // hear the clock and the stop signal too.
    if (++s.quiescence_tick >= CLOCK_CHECK_INTERVAL) {
        s.quiescence_tick = 0;
        check_clock(s);
    }
    if (s.stop) {
        return 0;
    }
    const int beta = beta_in;
    const int stand = evaluate(position);
    count_quiescence_node(s, ply, stand >= beta);
    if (stand >= beta) {
        return beta_in;
    }
    int alpha = std::max<int>(alpha_in, stand);
    if (ply >= MAX_PLY) {
        return to_score(alpha);
    }
    ScoredMoveList scored;
    generate_scored_moves(position, true, scored);
    order_moves(s, position, scored);
    for (std::size_t i = 0; i < scored.size(); ++i) {
        const Move m = select_move(scored, i);
        if (is_under_promotion(m)) {
            continue;
        }
        const std::int16_t child_beta = to_score(-alpha);
        int score = -child_beta;
        if (!child_stands_pat(s, position, m, ply + 1, child_beta)) {
            const BoardState child = make_move_unrecorded(position, m);
            s.table.prefetch(child.hash);
            score = -quiescence(s, child, ply + 1, to_score(-beta), child_beta);
            if (s.stop) {
                return 0;
            }
        }
        if (score > alpha) {
            alpha = score;
            if (score >= beta) {
                return beta_in;
            }
        }
    }
    return to_score(alpha);
}

namespace {

// A table entry at least as deep as the node answers it outright, or narrows
// its window (alpha and beta are changed in place).
std::optional<std::int16_t> table_cutoff(SearchThread& s, const BoardState& position, std::uint8_t depth, int& alpha,
                                         int& beta) {
    const TtData entry = s.table.probe(position.hash);
    if (entry.empty() || entry.depth() < depth) {
        return std::nullopt;
    }
    switch (entry.kind()) {
        case Bound::Exact:
            ++s.stats.leaf_returns;
            return entry.score();
        case Bound::Lower:
            alpha = std::max<int>(alpha, entry.score());
            break;
        case Bound::Upper:
            beta = std::min<int>(beta, entry.score());
            break;
        case Bound::Empty:
            break;
    }
    if (alpha >= beta) {
        ++s.stats.leaf_returns;
        return entry.score();
    }
    return std::nullopt;
}

// Null-move pruning: when passing still holds beta, with a side that has more
// than king and pawns, the node fails high.
bool null_move_cuts(SearchThread& s, const BoardState& position, std::uint8_t depth, int ply, int beta) {
    if (!has_pieces(position) || evaluate(position) < beta) {
        return false;
    }
    const BoardState child = make_null_move(position);
    s.table.prefetch(child.hash);
    const int child_depth = depth < 7 ? std::max(depth - 3, 0) : depth - 4;
    const int score = -alpha_beta(s, child, static_cast<std::uint8_t>(child_depth), ply, to_score(-beta),
                                  to_score(-beta + 1), false);
    if (score < beta) {
        return false;
    }
    return true;
}

}  // namespace

std::int16_t alpha_beta(SearchThread& s, const BoardState& position, std::uint8_t depth, int ply, std::int16_t alpha_in,
                        std::int16_t beta_in, bool null_allowed) {
    s.pv_length[static_cast<std::size_t>(ply)] = 0;
    check_limits(s);
    if (s.stop) {
        return 0;
    }
    int alpha = alpha_in;
    int beta = beta_in;
    if (alpha >= beta) {
        ++s.stats.leaf_returns;
        return alpha_in;
    }
    const bool checked = in_check(position);
    if (depth == 0 && !checked) {
        return quiescence(s, position, ply, alpha_in, beta_in);
    }
    if (ply >= MAX_PLY) {
        return evaluate(position);
    }
    ++s.stats.nodes;

    // Only the null-move search passes null_allowed false.
    const bool reached_by_null = !null_allowed;
    const std::uint64_t key = repetition_key(position);
    if (s.repetitions.is_third_occurrence(key, position.halfmove_clock, reached_by_null)) {
        ++s.stats.leaf_returns;
        return 0;
    }
    if (position.halfmove_clock >= 100) {
        ++s.stats.leaf_returns;
        // A mate given by the move that completes the fifty moves still wins.
        return checked && count_moves(position) == 0 ? to_score(ply - MATE_SCORE) : 0;
    }

    if (const auto answer = table_cutoff(s, position, depth, alpha, beta)) {
        return *answer;
    }
    const LineEntry on_line(s.repetitions, key, reached_by_null);
    if (depth >= 2 && null_allowed && !checked && null_move_cuts(s, position, depth, ply, beta)) {
        return to_score(beta);
    }

    ScoredMoveList scored;
    generate_scored_moves(position, false, scored);
    // Probed again: the null-move search may have replaced the slot.
    order_moves(s, position, scored);
    Move best = NO_MOVE;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        const Move m = select_move(scored, i);
        int d = depth;
        if (depth >= 3 && i >= 2 && m.kind() == Quiet) {
            d = depth - reduction(std::min<int>(depth, 63), std::min<int>(static_cast<int>(i), 63));
        }
        const int child_depth = checked ? d : d - 1;
        const std::int16_t child_alpha = to_score(-beta);
        const std::int16_t child_beta = to_score(-alpha);
        int score = -child_beta;
        if (child_depth != 0 || !frontier_child_stands_pat(s, position, m, ply + 1, child_alpha, child_beta)) {
            const BoardState child = make_move_unrecorded(position, m);
            s.table.prefetch(child.hash);
            score = -alpha_beta(s, child, static_cast<std::uint8_t>(child_depth), ply + 1, child_alpha, child_beta,
                                true);
        }
        if (s.stop) {
            return 0;
        }
        if (score > alpha) {
            if (score >= beta) {
                s.table.store(position.hash, Bound::Lower, depth, m, to_score(beta));
                return to_score(beta);
            }
            alpha = score;
            best = m;
            update_pv(s, ply, m);
        }
    }
    const int result = scored.empty() ? (checked ? ply - MATE_SCORE : 0) : alpha;
    if (best != NO_MOVE) {
        s.table.store(position.hash, Bound::Exact, depth, best, to_score(result));
    }
    return to_score(result);
}

SearchResult search_root(SearchThread& s, const BoardState& position, std::uint8_t depth, std::int16_t alpha_in,
                         std::int16_t beta_in, const ExcludedMoves& excluded) {
    int alpha = alpha_in;
    const int beta = beta_in;
    ScoredMoveList scored;
    generate_scored_moves(position, false, scored);
    if (scored.empty()) {
        return {false, Move{}, alpha_in, true};
    }
    order_moves(s, position, scored);
    SearchResult result;
    std::size_t searched = 0;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        const Move m = select_move(scored, i);
        const UciText text = uci_text(m);
        if (std::find(excluded.begin(), excluded.end(), text) != excluded.end()) {
            continue;
        }
        ++searched;
        if (s.reports_current_move && now_ms() - s.start_ms >= CURRENT_MOVE_AFTER_MS) {
            s.output.write_line("info depth " + std::to_string(depth) + " currmove " +
                                std::string(move_text(position, m).view()) + " currmovenumber " +
                                std::to_string(searched));
        }
        const BoardState child = make_move_unrecorded(position, m);
        const int score = -alpha_beta(s, child, static_cast<std::uint8_t>(depth - 1), 1, to_score(-beta),
                                      to_score(-alpha), true);
        if (s.stop) {
            break;
        }
        if (score > alpha) {
            if (score >= beta) {
                s.table.store(position.hash, Bound::Lower, depth, m, to_score(beta));
                return {true, m, to_score(beta), false};
            }
            s.table.store(position.hash, Bound::Upper, depth, m, to_score(score));
            alpha = score;
            result.best_move = m;
            result.found = true;
            update_pv(s, 0, m);
            s.root_pv.clear();
            for (std::size_t k = 0; k < s.pv_length[0]; ++k) {
                s.root_pv.push(s.pv_moves[0][k]);
            }
        }
    }
    result.score = to_score(alpha);
    result.single_reply = scored.size() < 2;
    return result;
}

namespace {

// Fresh per-search state: the limits, the game's positions for the
// repetition test, the clock and the counters.
void begin_search(SearchThread& s, const SharedSearch& search, const SearchLimits& limits) {
    s.search = &search;
    s.limits = limits;
    s.repetitions.start(search.game.position_keys);
    s.start_ms = search.start_ms;
    s.clock_start_ms = s.start_ms;
    s.pondering = limits.ponder;
    s.seldepth = 0;
    s.stop = false;
    s.stats = SearchStats{};
    s.reported_nodes = 0;
    s.completed_lines = RootLines{};
    s.published_line.store(0, std::memory_order_relaxed);
    s.published_nodes.store(0, std::memory_order_relaxed);
    s.root_pv.clear();
    s.best_pv.clear();
}

// Where iterative deepening stands: the depth, which of its lines is next
// (multi-PV), the root moves earlier lines of this depth took, and the
// aspiration window.
struct Deepening {
    int depth = 1;
    std::size_t line = 1;
    // Root moves left out of every line ("go searchmoves"), and those left
    // out of this depth's next line as well.
    ExcludedMoves never;
    ExcludedMoves excluded;
    int alpha = -MATE_SCORE;
    int beta = MATE_SCORE;

    // A score on or outside the window opens that side fully; the same line
    // is then searched again.
    bool widened_after(const SearchResult& r) {
        if (r.score <= alpha) {
            alpha = -MATE_SCORE;
            return true;
        }
        if (r.score >= beta) {
            beta = MATE_SCORE;
            return true;
        }
        return false;
    }

    // After a completed line: the next line of this depth, or the first line
    // of the next depth, in a window around the score just found.
    void advance_after(const SearchResult& r, std::size_t lines_per_depth) {
        excluded.push(uci_text(r.best_move));
        if (line < lines_per_depth) {
            ++line;
        } else {
            excluded = never;
            ++depth;
            line = 1;
        }
        alpha = r.score - ASPIRATION_MARGIN;
        beta = r.score + ASPIRATION_MARGIN;
    }
};

}  // namespace

SearchResult deepen(SearchThread& s, const SharedSearch& search, const SearchLimits& limits, DeepeningRole& role) {
    begin_search(s, search, limits);
    const BoardState& root = search.game.board;
    SearchResult result;
    const MoveList legal = generate_moves(root, false);
    if (legal.empty()) {
        return result;
    }
    Deepening d;
    for (const Move m : legal) {
        if (!limits.search_moves.empty() && !contains(limits.search_moves, m)) {
            d.never.push(uci_text(m));
        }
    }
    d.excluded = d.never;
    const std::size_t lines_per_depth = role.lines_per_depth(legal.size() - d.never.size());

    RootLines depth_lines;
    while (d.depth <= limits.max_depth && !s.stop) {
        if (!role.searches_depth(d.depth)) {
            ++d.depth;
            continue;
        }
        if (limits.node_budget != NO_NODE_BUDGET && d.depth > 1) {
            // Each line's own counter starts at zero: it gets what is left.
            if (s.reported_nodes + s.stats.nodes >= limits.node_budget) {
                break;
            }
            s.limits.max_nodes = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(limits.max_nodes, limits.node_budget - s.reported_nodes));
        }
        const auto depth = static_cast<std::uint8_t>(d.depth);
        const SearchResult r = search_root(s, root, depth, to_score(d.alpha), to_score(d.beta), d.excluded);
        if (s.stop) {
            break;
        }
        if (d.widened_after(r)) {
            continue;
        }
        role.line_completed(s, root, r, depth, d.line);
        if (d.line == 1) {
            result = r;
            result.depth = depth;
            depth_lines = RootLines{};
            s.best_pv = s.root_pv;
        }
        depth_lines.push({r.best_move, r.score});
        if (d.line == lines_per_depth) {
            s.completed_lines = depth_lines;
        }
        d.advance_after(r, lines_per_depth);
        s.reported_nodes += s.stats.nodes;
        s.stats = SearchStats{};
        // "go mate N": a first line that mates within N moves ends the search.
        const bool mate_found = limits.mate != 0 && d.line == 1 && r.score >= MATE_SCORE + 1 - 2 * limits.mate;
        if (r.single_reply || mate_found) {
            break;
        }
    }
    if (!result.found) {
        // No line completed (a limit met inside depth 1, or depth 0): a legal
        // move still beats "(none)", which an interface takes as a forfeit.
        result.best_move = *first_root_move(s, root);
        if (!limits.search_moves.empty() && !contains(limits.search_moves, result.best_move)) {
            result.best_move = limits.search_moves[0];
        }
        result.found = true;
    }
    result.nodes = s.reported_nodes + s.stats.nodes;
    s.published_nodes.store(result.nodes, std::memory_order_relaxed);
    return result;
}

std::size_t MainThreadRole::lines_per_depth(std::size_t legal_moves) const {
    // A depth cannot report more lines than there are root moves: once every
    // move is excluded no line could complete.
    return std::min<std::size_t>(std::max<std::uint8_t>(multipv_, 1), legal_moves);
}

void MainThreadRole::line_completed(SearchThread& thread, const BoardState& root, const SearchResult& line,
                                    std::uint8_t depth, std::size_t line_number) {
    if (!helper_nodes_) {
        report_line(thread, root, line, depth, line_number);
        return;
    }
    const std::uint64_t nodes = thread.reported_nodes + thread.stats.nodes + helper_nodes_();
    thread.output.write_line(full_progress_line(thread, root, line.score, depth, line_number, nodes, thread.root_pv));
}

bool HelperRole::searches_depth(int depth) const { return helper_searches_depth(index_, depth); }

void HelperRole::line_completed(SearchThread& thread, const BoardState&, const SearchResult& line, std::uint8_t depth,
                                std::size_t) {
    thread.published_line.store(pack_line({depth, line.best_move, line.score}), std::memory_order_relaxed);
}

bool helper_searches_depth(std::size_t helper, int depth) {
    // Group g (from 1) has 2g helpers, each skipping runs of g depths at phase 0..2g-1.
    std::size_t run = 1;
    std::size_t phase = helper;
    while (phase >= 2 * run) {
        phase -= 2 * run;
        ++run;
    }
    return ((static_cast<std::size_t>(depth) + phase + 1) / run) % 2 == 0;
}

std::uint64_t pack_line(const PublishedLine& line) {
    return (std::uint64_t{line.depth} << 32) | (std::uint64_t{line.move.bits} << 16) |
           std::uint64_t{static_cast<std::uint16_t>(line.score)};
}

PublishedLine unpack_line(std::uint64_t word) {
    return {static_cast<std::uint8_t>(word >> 32), Move(static_cast<std::uint16_t>(word >> 16)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(word))};
}

std::optional<Move> expected_reply(const SearchThread& s, const BoardState& position, Move move) {
    const BoardState after = make_move_unrecorded(position, move);
    const auto reply = table_move(s, after);
    if (reply && contains(generate_moves(after, false), *reply)) {
        return reply;
    }
    return std::nullopt;
}

std::string score_text(std::int16_t score) {
    if (score < -MATE_THRESHOLD) {
        return "mate " + std::to_string((-30000 - score) / 2);
    }
    if (score > MATE_THRESHOLD) {
        return "mate " + std::to_string((30000 - score) / 2);
    }
    return "cp " + std::to_string(score);
}

WinDrawLoss win_draw_loss(std::int16_t score, const BoardState& position) {
    if (score > MATE_THRESHOLD) {
        return {1000, 0, 0};
    }
    if (score < -MATE_THRESHOLD) {
        return {0, 0, 1000};
    }
    // Fitted by maximum likelihood on 20,000 self-play games (data/wdl_model.md).
    constexpr std::array<double, 4> A = {-166.23963758, 717.51435377, -854.54206955, 436.82108054};
    constexpr std::array<double, 4> B = {368.61646564, -718.01986872, 474.10106198, 61.45049376};
    int material = 0;
    for (const Color c : {White, Black}) {
        material += popcount(position.pieces(c, Pawn)) + 3 * popcount(position.pieces(c, Knight)) +
                    3 * popcount(position.pieces(c, Bishop)) + 5 * popcount(position.pieces(c, Rook)) +
                    9 * popcount(position.pieces(c, Queen));
    }
    const double m = std::clamp(material, 17, 78) / 58.0;
    const double a = ((A[0] * m + A[1]) * m + A[2]) * m + A[3];
    const double b = ((B[0] * m + B[1]) * m + B[2]) * m + B[3];
    const double s = score;
    const auto per_mille = [](double p) { return static_cast<int>(std::lround(1000.0 * p)); };
    const int win = per_mille(1.0 / (1.0 + std::exp((a - s) / b)));
    const int loss = per_mille(1.0 / (1.0 + std::exp((a + s) / b)));
    return {win, 1000 - win - loss, loss};
}

std::uint32_t nodes_per_second(std::uint32_t nodes, std::uint32_t elapsed_ms) {
    const float rate = static_cast<float>(nodes) / static_cast<float>(elapsed_ms) * 1000.0F;
    if (std::isnan(rate) || rate < 0.0F) {
        return 0;
    }
    if (rate > 4294967040.0F) {
        return 0xFFFFFFFF;
    }
    return static_cast<std::uint32_t>(rate);
}

void report_line(SearchThread& s, const BoardState& position, const SearchResult& result, std::uint8_t depth,
                 std::size_t line) {
    // The line's own leaves; wraps like the counters it adds up.
    const std::uint32_t nodes = s.stats.leaf_returns + s.stats.stand_pat_cutoffs;
    const auto elapsed = static_cast<std::uint32_t>(now_ms() - s.start_ms);
    std::string text = "info depth " + std::to_string(depth);
    text += " seldepth " + std::to_string(s.seldepth);
    text += " multipv " + std::to_string(line);
    text += " score " + score_text(result.score);
    text += " nodes " + std::to_string(nodes);
    text += " nps " + std::to_string(nodes_per_second(nodes, elapsed));
    text += " time " + std::to_string(elapsed);
    text += " pv " + principal_variation(s, position, depth);
    s.output.write_line(text);
}

std::string full_progress_line(const SearchThread& s, const BoardState& position, std::int16_t score,
                               std::uint8_t depth, std::size_t line, std::uint64_t nodes, const PvLine& pv) {
    const std::uint64_t elapsed = now_ms() - s.start_ms;
    std::string text = "info depth " + std::to_string(depth);
    text += " seldepth " + std::to_string(std::max(s.seldepth, depth));
    text += " multipv " + std::to_string(line);
    text += " score " + score_text(score);
    if (s.shows_wdl) {
        const WinDrawLoss chances = win_draw_loss(score, position);
        text += " wdl " + std::to_string(chances.win) + " " + std::to_string(chances.draw) + " " +
                std::to_string(chances.loss);
    }
    text += " nodes " + std::to_string(nodes);
    text += " nps " + std::to_string(elapsed == 0 ? 0 : nodes * 1000 / elapsed);
    text += " hashfull " + std::to_string(s.table.hashfull());
    text += " time " + std::to_string(elapsed);
    text += " pv";
    // The search's own line, then, where a table entry answered a node of
    // it, the table's moves from there, as deep as the iteration went.
    BoardState board = position;
    std::size_t shown = 0;
    for (const Move m : pv) {
        if (!contains(generate_moves(board, false), m)) {
            return text;
        }
        text += ' ';
        text += move_text(board, m).view();
        board = make_move_unrecorded(board, m);
        ++shown;
    }
    for (; shown < std::min<std::size_t>(depth, PV_CAPACITY); ++shown) {
        const auto m = table_move(s, board);
        if (!m || !contains(generate_moves(board, false), *m)) {
            break;
        }
        text += ' ';
        text += move_text(board, *m).view();
        board = make_move_unrecorded(board, *m);
    }
    return text;
}

std::string principal_variation(SearchThread& s, const BoardState& position, std::uint8_t remaining) {
    std::string pv;
    BoardState board = position;
    for (int left = remaining; left > 0; --left) {
        const auto m = table_move(s, board);
        if (!m || !contains(generate_moves(board, false), *m)) {
            break;
        }
        pv += move_text(board, *m).view();
        pv += ' ';
        board = make_move_unrecorded(board, *m);
    }
    return pv;
}

std::optional<Move> first_root_move(const SearchThread& s, const BoardState& position) {
    const MoveList moves = generate_moves(position, false);
    if (moves.empty()) {
        return std::nullopt;
    }
    const auto preferred = table_move(s, position);
    if (preferred && contains(moves, *preferred)) {
        return preferred;
    }
    ScoredMoveList scored;
    score_moves(moves, position, scored);
    return select_move(scored, 0);
}

}  // namespace kestrune
