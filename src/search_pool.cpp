#include "search_pool.h"

#include <algorithm>
#include <system_error>

#include "platform.h"

namespace kestrune {

SearchPool::Helper::Helper(TranspositionTable& table, OutputSink& output, const SearchSignals& signals)
    : thread(table, output, signals) {}

SearchPool::SearchPool(TranspositionTable& table, OutputSink& output, const SearchSignals& signals)
    : table_(table), signals_(signals), main_(table, output, signals) {}

SearchPool::~SearchPool() {
    wait_idle();
    stop_all();
}

void SearchPool::stop_all() {
    for (const auto& helper : helpers_) {
        {
            const std::lock_guard lock(helper->mutex);
            helper->quitting = true;
        }
        helper->wake.notify_one();
    }
    for (const auto& helper : helpers_) {
        helper->thread_handle.join();
    }
    helpers_.clear();
}

std::size_t SearchPool::resize(std::size_t count) {
    wait_idle();
    stop_all();
    // More threads than cores take turns on them; the main thread must not
    // wait its turn behind the helpers to read the clock or to answer, so the
    // helpers then run only on what the main thread leaves free.
    const bool below_normal = count + 1 > std::max(1U, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) {
        auto helper = std::make_unique<Helper>(table_, sink_, signals_);
        // A new helper waits for the next search, not the last one.
        helper->ordered = generation_;
        try {
            helper->thread_handle = std::thread(&SearchPool::run, this, std::ref(*helper), i, generation_,
                                                below_normal);
        } catch (const std::system_error&) {
            break;
        }
        helpers_.push_back(std::move(helper));
    }
    return helpers_.size();
}

void SearchPool::run(Helper& helper, std::size_t index, std::uint64_t seen, bool below_normal) {
    if (below_normal) {
        platform::run_below_normal_priority();
    }
    HelperRole role(index);
    while (true) {
        {
            std::unique_lock lock(helper.mutex);
            helper.wake.wait(lock, [&] { return helper.quitting || helper.ordered != seen; });
            if (helper.quitting) {
                return;
            }
            seen = helper.ordered;
        }
        helper.nodes = deepen(helper.thread, search_, helper_limits_, role).nodes;
        const std::lock_guard lock(mutex_);
        if (--running_ == 0) {
            idle_.notify_all();
        }
    }
}

void SearchPool::start_helpers() {
    if (helpers_.empty()) {
        return;
    }
    // Only the main thread's node and depth limits end the search: a helper
    // past the main thread's last depth still fills the table with deeper
    // entries. The clock and the ponder state are everyone's.
    helper_limits_ = search_.limits;
    helper_limits_.max_nodes = 0xFFFFFFFE;
    helper_limits_.max_depth = MAX_SEARCH_DEPTH;
    helper_limits_.node_budget = NO_NODE_BUDGET;
    ++generation_;
    {
        const std::lock_guard lock(mutex_);
        running_ = helpers_.size();
    }
    for (const auto& helper : helpers_) {
        {
            const std::lock_guard lock(helper->mutex);
            helper->ordered = generation_;
        }
        helper->wake.notify_one();
    }
}

SearchAnswer SearchPool::go(const Game& game, const SearchLimits& limits, const StrengthSettings& strength) {
    wait_idle();
    // A level searches alone: helpers would add strength it does not have.
    const bool at_level = strength.node_budget != NO_NODE_BUDGET;
    search_.game = game;
    search_.limits = limits;
    if (at_level) {
        search_.limits.node_budget = strength.node_budget;
        search_.limits.multipv = std::max(limits.multipv, strength.lines);
    }
    search_.start_ms = now_ms();
    search_.halt.store(false);
    table_.new_search();
    main_.reports_current_move = full_progress_;
    // Cleared while every helper is idle, so that the main thread never reads
    // what a helper published in the search before (nor, at a level, at all).
    for (const auto& helper : helpers_) {
        helper->thread.published_line.store(0, std::memory_order_relaxed);
        helper->thread.published_nodes.store(0, std::memory_order_relaxed);
    }
    if (!at_level) {
        start_helpers();
    }
    MainThreadRole role(search_.limits.multipv, full_progress_
                                                    ? std::function<std::uint64_t()>([this] { return helper_nodes(); })
                                                    : std::function<std::uint64_t()>());
    const SearchResult result = deepen(main_, search_, search_.limits, role);
    // The answer does not wait for the helpers to notice; wait_idle() does,
    // before anything else touches the table.
    search_.halt.store(true);

    SearchAnswer answer{result.found, result.best_move, std::nullopt, result.score, result.depth, result.nodes};
    if (at_level) {
        // A mate found by a deeper line than the last depth whose lines all completed is played too.
        const RootLines& lines = main_.completed_lines;
        if (!lines.empty() && result.score <= MATE_THRESHOLD) {
            answer.best_move = choose_move({lines.begin(), lines.size()}, strength.noise_cp, game.board.hash);
        }
    } else if (search_.limits.multipv <= 1 && result.found) {
        // A helper that got deeper than the main thread saw further. With
        // several lines asked for, the main thread's first line stays.
        const PublishedLine deeper = deepest_line();
        if (deeper.depth > result.depth && deeper.depth <= limits.max_depth) {
            answer.best_move = deeper.move;
            answer.score = deeper.score;
        }
    }
    if (answer.found) {
        answer.ponder_move = expected_reply(main_, game.board, answer.best_move);
    }
    // A search that ended inside an iteration (a limit, "stop") closes with
    // its totals, and so does one whose answer is a deeper helper's move, so
    // that the last line shown is the answer's; one that ended with its own
    // completed line has just shown them.
    const bool helper_answers = !at_level && answer.best_move != result.best_move;
    if (full_progress_ && (main_.stats.nodes != 0 || helper_answers)) {
        write_last_line(answer, result);
    }
    return answer;
}

// However the search ended (a limit, "stop", a mate found), a last line with
// its totals: the answer's line when a depth completed, the counts alone when none did.
void SearchPool::write_last_line(const SearchAnswer& answer, const SearchResult& main_result) {
    const std::uint64_t nodes = main_result.nodes + helper_nodes();
    if (!answer.found || main_result.depth == 0) {
        const std::uint64_t elapsed = now_ms() - main_.start_ms;
        main_.output.write_line("info nodes " + std::to_string(nodes) + " nps " +
                                std::to_string(elapsed == 0 ? 0 : nodes * 1000 / elapsed) + " hashfull " +
                                std::to_string(table_.hashfull()) + " time " + std::to_string(elapsed));
        return;
    }
    PvLine pv;
    if (!main_.best_pv.empty() && main_.best_pv[0] == answer.best_move) {
        pv = main_.best_pv;
    } else {
        pv.push(answer.best_move);  // a deeper helper's move
    }
    const auto depth = std::max(main_result.depth, deepest_line().depth);
    main_.output.write_line(full_progress_line(main_, search_.game.board, answer.score,
                                               answer.best_move == main_result.best_move ? main_result.depth : depth, 1,
                                               nodes, pv));
}

std::uint64_t SearchPool::wait_idle() {
    if (helpers_.empty()) {
        return 0;
    }
    search_.halt.store(true);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
    std::uint64_t nodes = 0;
    for (const auto& helper : helpers_) {
        nodes += helper->nodes;
    }
    return nodes;
}

std::uint64_t SearchPool::helper_nodes() const {
    std::uint64_t total = 0;
    for (const auto& helper : helpers_) {
        total += helper->thread.published_nodes.load(std::memory_order_relaxed);
    }
    return total;
}

PublishedLine SearchPool::deepest_line() const {
    PublishedLine deepest;
    for (const auto& helper : helpers_) {
        const PublishedLine line = unpack_line(helper->thread.published_line.load(std::memory_order_relaxed));
        if (line.depth > deepest.depth) {
            deepest = line;
        }
    }
    return deepest;
}

}  // namespace kestrune
