// The threads of a search. The main thread (the caller's) and the helper
// threads run the same iterative deepening over the same root at the same
// time, sharing the table, so that what one finds the others read; each
// helper over its own pattern of depths. The main thread alone reports; the
// pool answers with its move, or with a helper's when that helper completed
// a deeper depth, or, playing at a level, with the level's choice among the
// main thread's lines. Between searches the helpers sleep.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "output.h"
#include "search.h"
#include "signals.h"
#include "strength.h"
#include "transposition.h"

namespace kestrune {

// What a search answers.
struct SearchAnswer {
    // False only when the root has no legal move.
    bool found = false;
    Move best_move{};
    // The table's reply to the best move, when it is legal: the move to ponder on.
    std::optional<Move> ponder_move;
    std::int16_t score = 0;
    // The depth of the main thread's last completed first line.
    std::uint8_t depth = 0;
    // The main thread's nodes (the helpers' come from wait_idle).
    std::uint64_t nodes = 0;
};

class SearchPool {
public:
    SearchPool(TranspositionTable& table, OutputSink& output, const SearchSignals& signals);
    ~SearchPool();
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    // Replaces the helpers by `count` new ones; the number actually started
    // (fewer when the system refuses a thread). Only between searches.
    std::size_t resize(std::size_t count);
    std::size_t helper_count() const { return helpers_.size(); }

    // Runs a search of `game` on the calling thread and the helpers, and
    // returns the answer as soon as the main thread has it. A level below
    // full strength searches on the main thread alone. The helpers are told
    // to stop; wait_idle() waits until they have.
    SearchAnswer go(const Game& game, const SearchLimits& limits, const StrengthSettings& strength);
    // The full form of progress lines (see MainThreadRole), with a last line
    // at the end of every search; the plain form otherwise.
    void set_full_progress(bool full, bool show_wdl = false) {
        full_progress_ = full;
        main_.shows_wdl = full && show_wdl;
    }

    // Waits until every helper is idle; their node total for the last search.
    // Nothing may touch the table or the helpers before this returns.
    std::uint64_t wait_idle();

    // The main thread's state, for tests that search a node directly.
    SearchThread& main_thread() { return main_; }
    // The deepest first line a helper has completed in the last search; the
    // first helper's on equal depths. Depth 0 when none has.
    PublishedLine deepest_line() const;

private:
    class SilentSink final : public OutputSink {
    public:
        void write_line(std::string_view) override {}
    };
    struct Helper {
        Helper(TranspositionTable& table, OutputSink& output, const SearchSignals& signals);
        SearchThread thread;
        std::uint64_t nodes = 0;
        // Each helper is woken on its own: one wake-up shared by hundreds of
        // threads costs the waker more the more threads there are.
        std::mutex mutex;
        std::condition_variable wake;
        std::uint64_t ordered = 0;  // guarded by mutex: the search to run, by number
        bool quitting = false;      // guarded by mutex
        std::thread thread_handle;
    };

    void run(Helper& helper, std::size_t index, std::uint64_t seen, bool below_normal);
    void start_helpers();
    void stop_all();
    // The nodes the helpers have searched so far in this search.
    std::uint64_t helper_nodes() const;
    void write_last_line(const SearchAnswer& answer, const SearchResult& main_result);

    TranspositionTable& table_;
    const SearchSignals& signals_;
    SearchThread main_;
    SilentSink sink_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    bool full_progress_ = false;

    // The current search: written by go() while every helper is idle, read
    // by the helpers it wakes (each helper's mutex orders the two).
    SharedSearch search_;
    SearchLimits helper_limits_;
    std::uint64_t generation_ = 0;

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;  // guarded by mutex_: the helpers still at the search
};

}  // namespace kestrune
