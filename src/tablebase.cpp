#include "tablebase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "bitboard.h"
#include "move_generation.h"

#if KESTRUNE_HAS_SYZYGY
#include <tbprobe.h>
#endif

#ifndef KESTRUNE_FATHOM_SERIAL
#define KESTRUNE_FATHOM_SERIAL 0
#endif

namespace kestrune {

const char* wdl_name(Wdl wdl) {
    switch (wdl) {
        case Wdl::Loss:
            return "Loss";
        case Wdl::BlessedLoss:
            return "BlessedLoss";
        case Wdl::Draw:
            return "Draw";
        case Wdl::CursedWin:
            return "CursedWin";
        case Wdl::Win:
            return "Win";
    }
    return "?";
}

bool tablebases_built_in() { return KESTRUNE_HAS_SYZYGY != 0; }

MoveList moves_keeping_result(const RootProbe& probe) {
    MoveList kept;
    for (const TablebaseMove& m : probe.moves) {
        if (m.wdl == probe.wdl) {
            kept.push(m.move);
        }
    }
    return kept;
}

#if KESTRUNE_HAS_SYZYGY

namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

// Read on every probe while the tables stay loaded; written by init alone,
// which no probe overlaps.
std::atomic<int> largest_pieces{0};

// Root probes are always serialised. Debian's libfathom is built without
// threads and maps each table on its first probe without a lock, so with it
// (KESTRUNE_FATHOM_SERIAL) every probe takes the same lock.
std::mutex fathom_mutex;
constexpr bool SERIAL_PROBES = KESTRUNE_FATHOM_SERIAL != 0;

// The folders of a tablebase path and what they hold, for init's message.
struct PathSurvey {
    std::string missing;  // the folders that do not exist, comma-separated
    int wdl_files = 0;
    int dtz_files = 0;
};

PathSurvey survey(std::string_view path) {
    PathSurvey found;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(PATH_SEPARATOR), path.size());
        const std::string folder(path.substr(0, end));
        path.remove_prefix(std::min(end + 1, path.size()));
        if (folder.empty()) {
            continue;
        }
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            found.missing += (found.missing.empty() ? "" : ", ") + folder;
            continue;
        }
        for (const auto& entry : entries) {
            const std::filesystem::path extension = entry.path().extension();
            found.wdl_files += extension == ".rtbw" ? 1 : 0;
            found.dtz_files += extension == ".rtbz" ? 1 : 0;
        }
    }
    return found;
}

bool has_castling_rights(const BoardState& board) {
    for (const Color c : {White, Black}) {
        if (has_castling_right(board, c, Kingside) || has_castling_right(board, c, Queenside)) {
            return true;
        }
    }
    return false;
}

// Whether the tables can hold the position at all (the halfmove clock aside).
bool within_tables(const BoardState& board) {
    return popcount(board.occupied()) <= largest_pieces.load(std::memory_order_relaxed) && !has_castling_rights(board);
}

// The position as Fathom's functions take it.
struct FathomPosition {
    std::uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned en_passant;  // the square, 0 for none (a1 can never be one)
    bool white_to_move;
};

FathomPosition fathom_position(const BoardState& board) {
    auto both = [&board](PieceKind k) { return board.pieces(White, k) | board.pieces(Black, k); };
    return {board.pieces(White),
            board.pieces(Black),
            both(King),
            both(Queen),
            both(Rook),
            both(Bishop),
            both(Knight),
            both(Pawn),
            board.en_passant != 0 ? unsigned{lowest_square(board.en_passant)} : 0U,
            board.side == White};
}

// Fathom's WDL values run from TB_LOSS (0) to TB_WIN (4), like Wdl.
static_assert(TB_LOSS == 0 && TB_BLESSED_LOSS == 1 && TB_DRAW == 2 && TB_CURSED_WIN == 3 && TB_WIN == 4);

Wdl result_wdl(unsigned result) { return static_cast<Wdl>((result & TB_RESULT_WDL_MASK) >> TB_RESULT_WDL_SHIFT); }

// The distance to zeroing of a result, signed by whose win it is.
int result_dtz(unsigned result) {
    const auto distance = static_cast<int>((result & TB_RESULT_DTZ_MASK) >> TB_RESULT_DTZ_SHIFT);
    const Wdl wdl = result_wdl(result);
    return wdl > Wdl::Draw ? distance : wdl < Wdl::Draw ? -distance : 0;
}

// Far enough apart that no distance to zeroing crosses from one band into the next.
constexpr int RANK_BAND = 10000;

int move_rank(Wdl wdl, int dtz) {
    switch (wdl) {
        case Wdl::Win:
            return 3 * RANK_BAND - dtz;
        case Wdl::CursedWin:
            return 2 * RANK_BAND - dtz;
        case Wdl::Draw:
            return 0;
        case Wdl::BlessedLoss:
            return -2 * RANK_BAND - dtz;
        case Wdl::Loss:
            return -3 * RANK_BAND - dtz;
    }
    return 0;
}

// Fathom's promotion codes: none, queen, rook, bishop, knight.
unsigned fathom_promotion(Move m) {
    if (!m.is_promotion()) {
        return TB_PROMOTES_NONE;
    }
    switch (m.promoted_kind()) {
        case Queen:
            return TB_PROMOTES_QUEEN;
        case Rook:
            return TB_PROMOTES_ROOK;
        case Bishop:
            return TB_PROMOTES_BISHOP;
        default:
            return TB_PROMOTES_KNIGHT;
    }
}

bool same_move(unsigned result, Move m) {
    return ((result & TB_RESULT_FROM_MASK) >> TB_RESULT_FROM_SHIFT) == m.from() &&
           ((result & TB_RESULT_TO_MASK) >> TB_RESULT_TO_SHIFT) == m.to() &&
           ((result & TB_RESULT_PROMOTES_MASK) >> TB_RESULT_PROMOTES_SHIFT) == fathom_promotion(m);
}

}  // namespace

int tablebase_init(const std::string& path, std::string& message) {
    const std::lock_guard lock(fathom_mutex);
    largest_pieces.store(0, std::memory_order_relaxed);
    if (path.empty() || path == "<empty>") {
        tb_init("");
        message = "no tablebases loaded";
        return 0;
    }
    const PathSurvey found = survey(path);
    if (!tb_init(path.c_str())) {
        tb_init("");
        message = "could not load the tablebases of " + path;
        return 0;
    }
    const auto largest = static_cast<int>(TB_LARGEST);
    largest_pieces.store(largest, std::memory_order_relaxed);
    if (largest == 0) {
        message = found.missing.empty() ? "no Syzygy tables in " + path : "no such folder: " + found.missing;
        return 0;
    }
    message = "found " + std::to_string(found.wdl_files) + " WDL and " + std::to_string(found.dtz_files) +
              " DTZ tables, up to " + std::to_string(largest) + " pieces";
    if (!found.missing.empty()) {
        message += "; no such folder: " + found.missing;
    }
    return largest;
}

int tablebase_largest() { return largest_pieces.load(std::memory_order_relaxed); }

std::optional<Wdl> probe_wdl(const BoardState& board) {
    if (board.halfmove_clock != 0 || !within_tables(board)) {
        return std::nullopt;
    }
    const FathomPosition p = fathom_position(board);
    std::unique_lock lock(fathom_mutex, std::defer_lock);
    if constexpr (SERIAL_PROBES) {
        lock.lock();
    }
    const unsigned result = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0,
                                         0, p.en_passant, p.white_to_move);
    if (result == TB_RESULT_FAILED) {
        return std::nullopt;
    }
    return static_cast<Wdl>(result);
}

std::optional<RootProbe> probe_root(const BoardState& board) {
    if (!within_tables(board)) {
        return std::nullopt;
    }
    const MoveList legal = generate_moves(board, false);
    if (legal.empty()) {
        // Fathom marks a mate as a win for the side to move: answered here instead.
        return RootProbe{in_check(board) ? Wdl::Loss : Wdl::Draw, 0, {}};
    }
    // Fathom keeps the clock in a byte; past 100 every win is cursed already.
    const auto clock = static_cast<unsigned>(std::min<std::uint64_t>(board.halfmove_clock, 100));
    const FathomPosition p = fathom_position(board);
    std::array<unsigned, TB_MAX_MOVES> results{};
    unsigned root = TB_RESULT_FAILED;
    {
        const std::lock_guard lock(fathom_mutex);
        root = tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, clock, 0,
                             p.en_passant, p.white_to_move, results.data());
    }
    if (root == TB_RESULT_FAILED) {
        return std::nullopt;
    }
    const auto result_end = std::find(results.begin(), results.end(), TB_RESULT_FAILED);
    if (static_cast<std::size_t>(result_end - results.begin()) != legal.size()) {
        return std::nullopt;
    }
    RootProbe probe{result_wdl(root), result_dtz(root), {}};
    probe.moves.reserve(legal.size());
    for (const Move m : legal) {
        const auto found = std::find_if(results.begin(), result_end, [m](unsigned r) { return same_move(r, m); });
        if (found == result_end) {
            return std::nullopt;
        }
        const Wdl wdl = result_wdl(*found);
        const int dtz = result_dtz(*found);
        probe.moves.push_back({m, wdl, dtz, move_rank(wdl, dtz)});
    }
    std::stable_sort(probe.moves.begin(), probe.moves.end(),
                     [](const TablebaseMove& a, const TablebaseMove& b) { return a.rank > b.rank; });
    return probe;
}

#else  // KESTRUNE_HAS_SYZYGY

int tablebase_init(const std::string&, std::string& message) {
    message = "this build has no tablebase support";
    return 0;
}

int tablebase_largest() { return 0; }

std::optional<Wdl> probe_wdl(const BoardState&) { return std::nullopt; }

std::optional<RootProbe> probe_root(const BoardState&) { return std::nullopt; }

#endif  // KESTRUNE_HAS_SYZYGY

}  // namespace kestrune
