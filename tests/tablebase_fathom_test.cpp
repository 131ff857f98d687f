// The Syzygy module checked against an independent reader of the same tables:
// Debian's fathom program, on random legal 3- and 4-piece positions. For each,
// the position's result and distance to zeroing, every legal move's result,
// and the root probe's best moves must agree with fathom's listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board_state.h"
#include "fen.h"
#include "move.h"
#include "move_generation.h"
#include "tablebase.h"

namespace kestrune {
namespace {

constexpr const char* FATHOM = "/usr/games/fathom";
const std::string TABLES = KESTRUNE_DATA_DIR "/syzygy";

// What fathom prints of a position: its result, its distance to zeroing and
// its moves (in its SAN) grouped as winning, drawing (cursed wins and blessed
// losses included) and losing.
struct FathomListing {
    std::string wdl;
    int dtz = -1;
    std::map<std::string, std::vector<std::string>> moves;  // "Winning", "Drawing", "Losing"
};

std::string tag_value(const std::string& output, const std::string& tag) {
    const std::string opening = "[" + tag + " \"";
    const auto at = output.find(opening);
    if (at == std::string::npos) {
        return "?";
    }
    const auto start = at + opening.size();
    return output.substr(start, output.find('"', start) - start);
}

std::optional<FathomListing> run_fathom(const std::string& fen) {
    const std::string command = std::string(FATHOM) + " --path=" + TABLES + " '" + fen + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    std::array<char, 4096> chunk{};
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
        output.append(chunk.data(), n);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    FathomListing listing;
    listing.wdl = tag_value(output, "WDL");
    listing.dtz = std::stoi(tag_value(output, "DTZ"));
    for (const char* group : {"Winning", "Drawing", "Losing"}) {
        std::istringstream list(tag_value(output, std::string(group) + "Moves"));
        for (std::string move; std::getline(list >> std::ws, move, ',');) {
            listing.moves[group].push_back(move);
        }
    }
    return listing;
}

// The legal moves that a SAN move of fathom's names: piece, destination,
// promotion and the origin's file or rank where it gives them.
std::vector<Move> moves_named(const BoardState& board, std::string_view san) {
    PieceKind kind = Pawn;
    if (std::string_view("KQRBN").find(san.front()) != std::string_view::npos) {
        kind = static_cast<PieceKind>(std::string_view("PNBRQK").find(san.front()));
        san.remove_prefix(1);
    }
    std::optional<PieceKind> promotion;
    if (const auto equals = san.find('='); equals != std::string_view::npos) {
        promotion = static_cast<PieceKind>(std::string_view("PNBRQK").find(san[equals + 1]));
        san = san.substr(0, equals);
    }
    const std::optional<Square> to = parse_square(san.substr(san.size() - 2));
    san.remove_suffix(2);
    std::optional<int> from_file, from_rank;
    for (const char c : san) {
        if (c >= 'a' && c <= 'h') {
            from_file = c - 'a';
        } else if (c >= '1' && c <= '8') {
            from_rank = c - '1';
        }
    }
    std::vector<Move> named;
    for (const Move m : generate_moves(board, false)) {
        const bool promotes_alike = m.is_promotion() ? promotion == m.promoted_kind() : !promotion.has_value();
        if (kind_of(piece_at(board, m.from())) == kind && to == m.to() && promotes_alike &&
            (!from_file || *from_file == file_of(m.from())) && (!from_rank || *from_rank == rank_of(m.from()))) {
            named.push_back(m);
        }
    }
    return named;
}

const char* group_of(Wdl wdl) { return wdl == Wdl::Win ? "Winning" : wdl == Wdl::Loss ? "Losing" : "Drawing"; }

// A random legal position: the two kings and one or two other pieces of
// either colour (pawns on ranks 2 to 7), either side to move; nullopt when the
// placement is illegal (the side not to move in check).
std::optional<BoardState> random_position(std::mt19937_64& random, std::uint64_t halfmove_clock) {
    std::array<char, 64> placement{};
    auto free_square = [&](int low, int high) {
        for (;;) {
            const auto s = static_cast<std::size_t>(low +
                                                    static_cast<int>(random() % static_cast<unsigned>(high - low)));
            if (placement[s] == 0) {
                return s;
            }
        }
    };
    placement[free_square(0, 64)] = 'K';
    placement[free_square(0, 64)] = 'k';
    const int extra = 1 + static_cast<int>(random() % 2);
    for (int i = 0; i < extra; ++i) {
        const char letter = "QRBNP"[random() % 5];
        const bool white = random() % 2 == 0;
        placement[letter == 'P' ? free_square(8, 56) : free_square(0, 64)] = white ? letter
                                                                                   : static_cast<char>(letter - 'A' +
                                                                                                       'a');
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char piece = placement[static_cast<std::size_t>(rank * 8 + file)];
            if (piece == 0) {
                ++empty;
                continue;
            }
            if (empty > 0) {
                fen += static_cast<char>('0' + empty);
                empty = 0;
            }
            fen += piece;
        }
        if (empty > 0) {
            fen += static_cast<char>('0' + empty);
        }
        fen += rank > 0 ? "/" : "";
    }
    fen += random() % 2 == 0 ? " w - - " : " b - - ";
    fen += std::to_string(halfmove_clock) + " 1";
    return from_fen(fen).board;
}

TEST(TablebaseFathom, AgreesOnRandomPositions) {
    if (!tablebases_built_in()) {
        GTEST_SKIP() << "built without Syzygy tablebases";
    }
    if (access(FATHOM, X_OK) != 0) {
        GTEST_SKIP() << FATHOM << " is not installed (Debian package fathom): the cross-check did not run";
    }
    std::string message;
    ASSERT_EQ(tablebase_init(TABLES, message), 4) << message;

    constexpr int POSITIONS = 1000;
    constexpr std::array<std::uint64_t, 6> LATE_CLOCKS{50, 80, 90, 95, 99, 100};
    std::mt19937_64 random(20240531);
    int checked = 0, late_clock = 0, mismatches = 0, moves_compared = 0;
    std::map<std::string, int> results;
    while (checked < POSITIONS) {
        // A quarter of the positions late in the 50 moves, where wins become cursed.
        const std::uint64_t clock = random() % 4 == 0 ? LATE_CLOCKS[random() % LATE_CLOCKS.size()] : 0;
        const std::optional<BoardState> board = random_position(random, clock);
        if (!board || generate_moves(*board, false).empty()) {
            continue;  // fathom calls a mate a win for the mated side: nothing to compare
        }
        const std::string fen = to_fen(*board);
        const std::optional<FathomListing> fathom = run_fathom(fen);
        ASSERT_TRUE(fathom.has_value()) << "fathom failed on " << fen;
        const std::optional<RootProbe> root = probe_root(*board);
        ASSERT_TRUE(root.has_value()) << fen;
        ++checked;
        late_clock += clock != 0 ? 1 : 0;
        ++results[fathom->wdl];

        bool agrees = wdl_name(root->wdl) == fathom->wdl && std::abs(root->dtz) == fathom->dtz;
        if (clock == 0) {
            const std::optional<Wdl> wdl = probe_wdl(*board);
            agrees = agrees && wdl && wdl_name(*wdl) == fathom->wdl;
        } else {
            agrees = agrees && !probe_wdl(*board).has_value();
        }
        const bool position_agrees = agrees;
        // Every legal move in fathom's group for its result, once.
        std::map<std::uint16_t, std::string> fathom_group;
        for (const auto& [group, sans] : fathom->moves) {
            for (const std::string& san : sans) {
                const std::vector<Move> named = moves_named(*board, san);
                agrees = agrees && named.size() == 1 && fathom_group.emplace(named.front().bits, group).second;
            }
        }
        agrees = agrees && fathom_group.size() == root->moves.size();
        for (const TablebaseMove& m : root->moves) {
            const auto found = fathom_group.find(m.move.bits);
            agrees = agrees && found != fathom_group.end() && found->second == group_of(m.wdl);
            ++moves_compared;
        }
        // The best moves hold the root's result.
        for (const TablebaseMove& m : root->moves) {
            if (m.rank == root->moves.front().rank) {
                const auto found = fathom_group.find(m.move.bits);
                agrees = agrees && found != fathom_group.end() && found->second == group_of(root->wdl);
            }
        }
        if (!agrees) {
            ++mismatches;
            ADD_FAILURE() << "disagreement on " << fen << ": ours " << wdl_name(root->wdl) << " dtz " << root->dtz
                          << ", fathom " << fathom->wdl << " dtz " << fathom->dtz
                          << (position_agrees ? " (the moves' results or the best moves differ)" : "");
        }
    }
    std::cout << "checked " << checked << " positions (" << late_clock << " late in the 50 moves; " << moves_compared
              << " moves):";
    for (const auto& [wdl, count] : results) {
        std::cout << " " << wdl << " " << count;
    }
    std::cout << "; " << mismatches << " mismatches\n";
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kestrune
