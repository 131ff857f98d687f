// Syzygy endgame tablebases, read through Fathom: loading the tables, the
// win/draw/loss probe the search may call at any node, and the root probe that
// ranks every legal move by its result and its distance to zeroing (the next
// capture or pawn move). A build without tablebases (KESTRUNE_HAS_SYZYGY 0)
// keeps the same functions, which find no tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_state.h"
#include "move.h"

namespace kestrune {

// From the side to move's view. A cursed win is a win that the 50-move rule
// turns into a draw; a blessed loss, a loss it saves.
enum class Wdl : std::uint8_t { Loss, BlessedLoss, Draw, CursedWin, Win };

// "Loss", "BlessedLoss", "Draw", "CursedWin" or "Win".
const char* wdl_name(Wdl wdl);

// Whether this build reads tablebases at all.
bool tablebases_built_in();

// Loads the tables of `path` (folders separated by ':', ';' on Windows) in
// place of those loaded before; an empty path or "<empty>" unloads them.
// Returns the largest number of pieces the tables cover, 0 for none, and says
// in `message` what was found or why nothing was (a folder that does not
// exist, a folder without tables, a build without tablebases).
// Fathom's tables are global and their loading is not thread-safe: call this
// only while no search probes.
int tablebase_init(const std::string& path, std::string& message);

// The largest number of pieces the loaded tables cover (0: none loaded).
int tablebase_largest();

// The result of a position with no castling rights, at most
// tablebase_largest() pieces and a zero halfmove clock (the tables hold
// results right after a capture or pawn move: the search probes there), else
// nothing; nothing too when a table is missing. Thread-safe; allocates nothing.
std::optional<Wdl> probe_wdl(const BoardState& board);

// A legal root move as the tables see it.
struct TablebaseMove {
    Move move;
    // With the halfmove clock of the root: a win that the clock no longer
    // leaves time for is a cursed win.
    Wdl wdl;
    // Plies to zeroing with the best play after the move, counted from the
    // root: positive when the mover wins, negative when it loses, 0 for a draw.
    int dtz;
    // Higher is better: wins (then cursed wins) by the shortest distance to
    // zeroing, draws, then losses (blessed ones first) by the longest.
    int rank;
};

struct RootProbe {
    Wdl wdl;  // of the root with its halfmove clock
    int dtz;  // of the root, signed like TablebaseMove::dtz
    // Every legal move, best rank first (ties in generation order).
    std::vector<TablebaseMove> moves;
};

// The ranked root moves of a position that probe_wdl would accept but for its
// halfmove clock, which counts here; nothing when a table is missing. Calls are
// serialised (Fathom's root probe is not thread-safe): meant for the root, once
// per search.
std::optional<RootProbe> probe_root(const BoardState& board);

// The moves that keep the root's result, best rank first: searching only
// these keeps a win (and makes progress towards it by the shortest distance
// to zeroing first) or a draw.
MoveList moves_keeping_result(const RootProbe& probe);

}  // namespace kestrune
