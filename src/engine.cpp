#include "engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>

#include "fen.h"
#include "perft.h"
#include "platform.h"
#include "text.h"

namespace kestrune {

void StdoutSink::write_line(std::string_view text) {
    // Standard output is written unbuffered, so each line reaches the reader
    // at once; whole lines, whichever thread writes (see answer_ready_while_searching).
    static std::mutex writing;
    const std::lock_guard lock(writing);
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    if (!platform::write_all(platform::STDOUT_FD, line)) {
        throw FatalError(std::string("Cannot write to output stream!: ") + std::strerror(errno));
    }
}

void set_option(EngineOptions& options, std::string_view name, std::string_view value) {
    if (name != "MultiPV") {
        return;
    }
    if (const auto multi_pv = parse_unsigned<std::uint8_t>(value)) {
        options.multi_pv = *multi_pv;
    }
}

const std::array<Engine::Command, 9> Engine::COMMANDS{{
    {"uci", &Engine::handle_uci},
    {"isready", &Engine::handle_isready},
    {"ucinewgame", &Engine::handle_ucinewgame},
    {"position", &Engine::handle_position},
    {"go", &Engine::handle_go},
    {"stop", &Engine::handle_stop},
    {"quit", &Engine::handle_quit},
    {"setoption", &Engine::handle_setoption},
    {"d", &Engine::handle_display},
}};

Engine::Engine(EngineOptions options, std::unique_ptr<OutputSink> output, SearchSignals* signals)
    : output_(std::move(output)),
      signals_(signals != nullptr ? *signals : own_signals_),
      signals_lent_(signals != nullptr),
      pool_(table_, *output_, signals_),
      options_(std::move(options)) {
    if (options_.log_path) {
        std::string problem;
        log_fd_ = platform::create_log(*options_.log_path, problem);
        if (log_fd_ < 0) {
            // The engine must still play: it runs without a log.
            std::cerr << "kestrune: cannot create log file '" << *options_.log_path << "': " << problem
                      << "; running without a log" << std::endl;
        }
    }
    game_.board = *from_fen(START_FEN).board;
    game_.position_keys = {repetition_key(game_.board)};
}

Engine::~Engine() {
    if (log_fd_ >= 0) {
        platform::close_file(log_fd_);
    }
}

void Engine::log_only(std::string_view command) {
    if (log_fd_ >= 0 && !platform::write_all(log_fd_, command)) {
        throw FatalError(std::string("Cannot write to log file!: ") + std::strerror(errno));
    }
}

void Engine::dispatch(std::string_view command) {
    log_only(command);
    const std::vector<std::string_view> tokens = split_tokens(command);
    if (tokens.empty()) {
        write_line("Empty command");
        return;
    }
    const std::string word = ascii_lower(tokens.front());
    if (options_.extended && word == "ponderhit") {
        // The input thread has acted on it already; here it is a no-op.
        return;
    }
    for (const Command& c : COMMANDS) {
        if (c.word == word) {
            (this->*c.handler)(tokens);
            return;
        }
    }
    write_line("Unsupported command: " + std::string(command));
}

namespace {

enum class OptionType { Spin, Check, Button };

// One option of the extended profile: how "uci" announces it, how a value is
// read and refused, and what setting it does. The announcement, the parsing
// and the messages all come from this one entry.
struct ExtendedOption {
    std::string_view name;
    OptionType type;
    std::uint64_t default_value;
    std::uint64_t min;
    std::uint64_t max;
    // Spin refusals: "takes a whole number[ of <unit>] from MIN to MAX; <subject> stays at N[<suffix>]".
    std::string_view unit;
    std::string_view subject;
    std::string_view suffix;
    void (*apply)(Engine& engine, std::uint64_t value);
    std::uint64_t (*current)(const Engine& engine);
};

// In the order "uci" announces them; MultiPV belongs to both profiles.
const std::vector<ExtendedOption>& extended_options() {
    static const std::vector<ExtendedOption> options = {
        {"Hash", OptionType::Spin, TranspositionTable::DEFAULT_MIB, 1, TranspositionTable::MAX_MIB, " of MiB",
         "the table", " MiB", [](Engine& e, std::uint64_t v) { e.set_hash(v); },
         [](const Engine& e) -> std::uint64_t { return e.hash_mib(); }},
        {"Clear Hash", OptionType::Button, 0, 0, 0, "", "", "", [](Engine& e, std::uint64_t) { e.clear_hash(); },
         nullptr},
        {"Threads", OptionType::Spin, 1, 1, MAX_THREADS, "", "it", "",
         [](Engine& e, std::uint64_t v) { e.set_threads(v); },
         [](const Engine& e) -> std::uint64_t { return e.options().threads; }},
        {"Ponder", OptionType::Check, 0, 0, 1, "", "", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().ponder = v != 0; },
         [](const Engine& e) -> std::uint64_t { return e.options().ponder; }},
        {"Move Overhead", OptionType::Spin, 10, 0, MAX_MOVE_OVERHEAD_MS, " of milliseconds", "it", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().move_overhead_ms = static_cast<std::uint32_t>(v); },
         [](const Engine& e) -> std::uint64_t { return e.options().move_overhead_ms; }},
        {"MultiPV", OptionType::Spin, 1, 1, 255, "", "it", "", nullptr, nullptr},
        // Read by the position on the board at once, and by every later position.
        {"UCI_Chess960", OptionType::Check, 0, 0, 1, "", "", "",
         [](Engine& e, std::uint64_t v) { e.set_chess960(v != 0); },
         [](const Engine& e) -> std::uint64_t { return e.options().chess960; }},
        {"UCI_ShowWDL", OptionType::Check, 0, 0, 1, "", "", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().show_wdl = v != 0; },
         [](const Engine& e) -> std::uint64_t { return e.options().show_wdl; }},
        // Interfaces send it before analysing; the search is the same either way.
        {"UCI_AnalyseMode", OptionType::Check, 0, 0, 1, "", "", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().analyse_mode = v != 0; },
         [](const Engine& e) -> std::uint64_t { return e.options().analyse_mode; }},
        {"UCI_LimitStrength", OptionType::Check, 0, 0, 1, "", "", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().limit_strength = v != 0; },
         [](const Engine& e) -> std::uint64_t { return e.options().limit_strength; }},
        {"UCI_Elo", OptionType::Spin, DEFAULT_ELO, MIN_ELO, MAX_ELO, "", "it", "",
         [](Engine& e, std::uint64_t v) { e.mutable_options().elo = static_cast<int>(v); },
         [](const Engine& e) -> std::uint64_t { return static_cast<std::uint64_t>(e.options().elo); }},
    };
    return options;
}

}  // namespace

std::string extended_identification() {
    std::string text(IDENTIFICATION.substr(0, IDENTIFICATION.find("option name MultiPV")));
    for (const ExtendedOption& option : extended_options()) {
        text += "option name " + std::string(option.name);
        switch (option.type) {
            case OptionType::Spin:
                text += " type spin default " + std::to_string(option.default_value) + " min " +
                        std::to_string(option.min) + " max " + std::to_string(option.max);
                break;
            case OptionType::Check:
                text += std::string(" type check default ") + (option.default_value != 0 ? "true" : "false");
                break;
            case OptionType::Button:
                text += " type button";
                break;
        }
        text += "\n";
    }
    return text + "uciok";
}

void Engine::handle_uci(Tokens) {
    write_line(options_.extended ? extended_identification() : std::string(IDENTIFICATION));
}

void Engine::handle_isready(Tokens) { write_line("readyok"); }

// Empty on purpose: the input thread raises the stop signal the moment it reads
// a line beginning with "stop", while the search is still running; when the
// line's turn comes here, nothing is left to do and nothing is answered.
void Engine::handle_stop(Tokens) {}

void Engine::handle_quit(Tokens) { write_line("quitting"); }

bool Engine::set_extended_option(Tokens tokens) {
    // "setoption name NAME [value VALUE]", where both may hold spaces. Names
    // are matched without regard to case; values keep theirs.
    if (tokens.size() < 3 || ascii_lower(tokens[1]) != "name") {
        return false;
    }
    const auto is_value = [](std::string_view word) { return ascii_lower(word) == "value"; };
    const auto value_keyword = std::find_if(tokens.begin() + 2, tokens.end(), is_value);
    const std::string name = ascii_lower(join(std::span(tokens.begin() + 2, value_keyword)));
    const std::string value = value_keyword == tokens.end() ? "" : join(std::span(value_keyword + 1, tokens.end()));
    const auto& options = extended_options();
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const ExtendedOption& o) { return ascii_lower(o.name) == name; });
    if (option == options.end()) {
        return false;
    }
    if (option->apply == nullptr) {
        // MultiPV: read as the plain engine reads it, whatever the case of its name.
        if (tokens.size() == 5 && ascii_lower(tokens[1]) == "name" && is_value(tokens[3])) {
            set_option(options_, "MultiPV", tokens[4]);
            return true;
        }
        return false;
    }
    const std::string shown(option->name);
    switch (option->type) {
        case OptionType::Button:
            option->apply(*this, 0);
            break;
        case OptionType::Check:
            if (value == "true" || value == "false") {
                option->apply(*this, value == "true");
            } else {
                write_line("info string " + shown + " takes true or false; it stays " +
                           (option->current(*this) != 0 ? "true" : "false"));
            }
            break;
        case OptionType::Spin: {
            const auto read = parse_unsigned<std::uint64_t>(value);
            if (read && *read >= option->min && *read <= option->max) {
                option->apply(*this, *read);
            } else {
                write_line("info string " + shown + " takes a whole number" + std::string(option->unit) + " from " +
                           std::to_string(option->min) + " to " + std::to_string(option->max) + "; " +
                           std::string(option->subject) + " stays at " + std::to_string(option->current(*this)) +
                           std::string(option->suffix));
            }
            break;
        }
    }
    return true;
}

void Engine::set_hash(std::uint64_t mib) {
    if (mib == table_.size_mib()) {
        return;
    }
    const std::uint64_t physical = platform::physical_memory_bytes();
    // A table the machine cannot hold beside the system would be granted,
    // then filled, and the system would end the engine (or another program).
    const std::uint64_t allowed_mib = physical / 8 * 7 >> 20;
    if (physical != 0 && mib > allowed_mib) {
        write_line("info string Hash of " + std::to_string(mib) + " MiB is more than this machine's memory allows (" +
                   std::to_string(allowed_mib) + " MiB at most); the table stays at " +
                   std::to_string(table_.size_mib()) + " MiB");
        return;
    }
    if (!table_.resize(mib)) {
        write_line("info string cannot allocate " + std::to_string(mib) + " MiB for the hash table; it stays at " +
                   std::to_string(table_.size_mib()) + " MiB");
    }
}

void Engine::clear_hash() { table_.clear(); }

void Engine::set_threads(std::uint64_t threads) {
    if (threads == options_.threads) {
        return;
    }
    const std::size_t started = pool_.resize(threads - 1);
    options_.threads = static_cast<std::uint32_t>(started + 1);
    if (options_.threads != threads) {
        write_line("info string the system started only " + std::to_string(options_.threads) + " threads");
    }
}

void Engine::set_chess960(bool on) {
    options_.chess960 = on;
    // The board on hand reads and writes castling the new way at once, unless
    // it is a Chess960 array, which stays one until the next position.
    if (on || game_.board.castling == STANDARD_CASTLING) {
        game_.board.chess960 = on;
    }
}

// A malformed setoption is answered in the engine's established wording, kept
// byte for byte: the "4 arguments" are the words after "setoption", and XXXXX
// and YYY stand for the name and the value.
void Engine::handle_setoption(Tokens tokens) {
    if (options_.extended && set_extended_option(tokens)) {
        return;
    }
    if (tokens.size() != 5 || tokens[1] != "name" || tokens[3] != "value") {
        write_line("Expecting 4 arguments, in form name XXXXX value YYY, got: " + join(tokens.subspan(1)));
    }
    if (tokens.size() >= 5) {
        set_option(options_, tokens[2], tokens[4]);
    }
}

void Engine::handle_ucinewgame(Tokens) {
    table_.clear();
    game_.board = *from_fen(START_FEN, options_.chess960).board;
    game_.moves.clear();
    game_.position_keys = {repetition_key(game_.board)};
}

void Engine::handle_position(Tokens tokens) {
    // Everything is worked out on copies; the game changes only when the whole command reads.
    BoardState board = game_.board;
    std::vector<Move> moves = game_.moves;
    std::vector<std::uint64_t> keys = game_.position_keys;
    if (tokens.size() > 2 && tokens[1] == "fen") {
        FenResult fen = from_fen(join(tokens.subspan(2)), options_.chess960);
        if (!fen.board) {
            write_line(fen.error == SIDE_ERROR ? fen.error : "info string " + fen.error + "; position unchanged");
            return;
        }
        board = *fen.board;
        moves.clear();
        keys = {repetition_key(board)};
    } else if (has_token(tokens, "startpos")) {
        board = *from_fen(START_FEN, options_.chess960).board;
        moves.clear();
        keys = {repetition_key(board)};
    }

    const auto moves_keyword = std::find(tokens.begin(), tokens.end(), "moves");
    if (moves_keyword != tokens.end()) {
        BoardState scratch = board;
        std::vector<Move> read;
        for (auto token = moves_keyword + 1; token != tokens.end(); ++token) {
            const ParsedMove parsed = parse_uci(*token, scratch);
            if (!parsed.move) {
                write_line(!parsed.message.empty() ? parsed.message
                                                   : "info string Illegal move " + std::string(*token) +
                                                         " in the position command; position unchanged");
                return;
            }
            scratch = make_move_unrecorded(scratch, *parsed.move);
            read.push_back(*parsed.move);
        }
        for (const Move m : read) {
            board = make_move(board, m);
            board.history_len = 0;
            moves.push_back(m);
            keys.push_back(repetition_key(board));
        }
    }
    game_.board = board;
    game_.moves = std::move(moves);
    game_.position_keys = std::move(keys);
}

void Engine::handle_display(Tokens) { write_line(diagram(game_.board) + "Fen: " + to_fen(game_.board) + "\n"); }

void Engine::handle_go(Tokens tokens) {
    const auto depth = keyword_value<std::uint8_t>(tokens, "perft");
    if (!depth) {
        search(tokens);
        return;
    }
    if (*depth == 0) {
        write_line("info string perft depth 0 lists nothing: give a depth of 1 or more");
        return;
    }
    const int max_depth = MAX_PERFT_DEPTH - static_cast<int>(game_.board.history_len);
    if (*depth > max_depth) {
        write_line("info string perft depth " + std::to_string(*depth) + " is too deep: at most " +
                   std::to_string(max_depth) + " plies can be counted");
        return;
    }
    write_line(divide(game_.board, *depth));
}

// "searchmoves m1 m2 ...", up to the next word of "go": the root moves the
// search may play. A move that is not legal here is named and left out; when
// none is, every move is searched.
void Engine::read_search_moves(Tokens tokens, SearchLimits& limits) {
    static constexpr std::array<std::string_view, 12> GO_WORDS = {"wtime",     "btime",    "winc",   "binc",
                                                                  "movestogo", "depth",    "nodes",  "mate",
                                                                  "movetime",  "infinite", "ponder", "searchmoves"};
    const auto keyword = std::find(tokens.begin(), tokens.end(), "searchmoves");
    if (keyword == tokens.end()) {
        return;
    }
    std::size_t named = 0;
    for (auto token = keyword + 1; token != tokens.end(); ++token) {
        if (std::find(GO_WORDS.begin(), GO_WORDS.end(), *token) != GO_WORDS.end()) {
            break;
        }
        ++named;
        const ParsedMove parsed = parse_uci(*token, game_.board);
        if (!parsed.move) {
            write_line("info string searchmoves: " + std::string(*token) + " is not a legal move here; left out");
        } else if (std::find(limits.search_moves.begin(), limits.search_moves.end(), *parsed.move) ==
                   limits.search_moves.end()) {
            limits.search_moves.push(*parsed.move);
        }
    }
    if (named > 0 && limits.search_moves.empty()) {
        write_line("info string searchmoves: none of the moves is legal here; every move is searched");
    }
}

void Engine::search(Tokens tokens) {
    const Color side = game_.board.side;
    SearchLimits limits = options_.extended
                              ? limits_from_go_extended(tokens, side, options_.multi_pv, options_.move_overhead_ms)
                              : limits_from_go(tokens, side, options_.multi_pv);
    if (options_.extended) {
        read_search_moves(tokens, limits);
    }
    const StrengthSettings strength = options_.extended && options_.limit_strength ? strength_settings(options_.elo)
                                                                                   : StrengthSettings{};
    // While it runs, the input thread answers "isready" itself (extended profile).
    signals_.set_searching(options_.extended);
    pool_.set_full_progress(options_.extended, options_.show_wdl);
    const SearchAnswer answer = pool_.go(game_, limits, strength);
    if (signals_lent_) {
        // A ponder search answers only after "ponderhit" or "stop", and an
        // infinite one only once it is told to stop, even when it has run
        // out of depth (or had a single reply) by itself.
        if (limits.ponder && !signals_.raised(Signal::PonderHit)) {
            signals_.wait_for_either(Signal::Stop, Signal::PonderHit);
        }
        if (has_token(tokens, "infinite")) {
            signals_.wait_for(Signal::Stop);
        }
    }
    std::string text = "bestmove (none)";
    if (answer.found) {
        text = "bestmove " + move_string(game_.board, answer.best_move);
        // Interfaces show the move to ponder on as the expected reply, pondering or not.
        if (options_.extended && answer.ponder_move) {
            text += " ponder " + move_string(make_move_unrecorded(game_.board, answer.best_move), *answer.ponder_move);
        }
    }
    write_line(text);
    signals_.set_searching(false);
    // No search overlaps another, and nothing touches the table while a helper may still read it.
    pool_.wait_idle();
}

}  // namespace kestrune
