#include "search_pool.h"

#include <algorithm>
#include <system_error>

#include "platform.h"

namespace kestrune {

SearchPool::Helper::Helper(TranspositionTable& table, OutputSink& output, const SearchSignals& signals)
    : searcher(table, output, signals) {}

SearchPool::SearchPool(TranspositionTable& table, const SearchSignals& signals) : table_(table), signals_(signals) {}

SearchPool::~SearchPool() { stop_all(); }

void SearchPool::stop_all() {
    for (const auto& helper : helpers_) {
        {
            const std::lock_guard lock(helper->mutex);
            helper->quitting = true;
        }
        helper->wake.notify_one();
    }
    for (const auto& helper : helpers_) {
        helper->thread.join();
    }
    helpers_.clear();
}

std::size_t SearchPool::resize(std::size_t count) {
    stop_all();
    // More threads than cores take turns on them; the main thread must not
    // wait its turn behind the helpers to read the clock or to answer, so the
    // helpers then run only on what the main thread leaves free.
    const bool below_normal = count + 1 > std::max(1U, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) {
        auto helper = std::make_unique<Helper>(table_, sink_, signals_);
        helper->searcher.halt = &halt_;
        helper->searcher.published_leaves = &helper->published_leaves;
        helper->searcher.published_line = &helper->published_line;
        // A new helper waits for the next search, not the last one.
        helper->ordered = generation_;
        try {
            helper->thread = std::thread(&SearchPool::run, this, std::ref(*helper), i, generation_, below_normal);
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
    while (true) {
        {
            std::unique_lock lock(helper.mutex);
            helper.wake.wait(lock, [&] { return helper.quitting || helper.ordered != seen; });
            if (helper.quitting) {
                return;
            }
            seen = helper.ordered;
        }
        helper.nodes = run_helper_search(helper.searcher, game_, limits_, index, start_ms_);
        const std::lock_guard lock(mutex_);
        if (--running_ == 0) {
            idle_.notify_all();
        }
    }
}

void SearchPool::start(const Game& game, const SearchLimits& limits) {
    if (helpers_.empty()) {
        return;
    }
    halt_.store(false);
    leaves_taken_ = 0;
    game_ = game;
    limits_ = limits;
    start_ms_ = now_ms();
    // Only the main thread's node and depth limits end the search: a helper
    // past the main thread's last depth still fills the table with deeper
    // entries. The clock and the ponder state are everyone's.
    limits_.max_nodes = 0xFFFFFFFE;
    limits_.max_depth = MAX_SEARCH_DEPTH;
    ++generation_;
    {
        const std::lock_guard lock(mutex_);
        running_ = helpers_.size();
    }
    for (const auto& helper : helpers_) {
        helper->published_leaves.store(0, std::memory_order_relaxed);
        helper->published_line.store(0, std::memory_order_relaxed);
        {
            const std::lock_guard lock(helper->mutex);
            helper->ordered = generation_;
        }
        helper->wake.notify_one();
    }
}

std::uint64_t SearchPool::finish() {
    if (helpers_.empty()) {
        return 0;
    }
    halt();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
    std::uint64_t nodes = 0;
    for (const auto& helper : helpers_) {
        nodes += helper->nodes;
    }
    return nodes;
}

std::uint64_t SearchPool::take_new_leaves() {
    std::uint64_t total = 0;
    for (const auto& helper : helpers_) {
        total += helper->published_leaves.load(std::memory_order_relaxed);
    }
    const std::uint64_t fresh = total - leaves_taken_;
    leaves_taken_ = total;
    return fresh;
}

PublishedLine SearchPool::deepest_line() const {
    PublishedLine deepest;
    for (const auto& helper : helpers_) {
        const PublishedLine line = unpack_line(helper->published_line.load(std::memory_order_relaxed));
        if (line.depth > deepest.depth) {
            deepest = line;
        }
    }
    return deepest;
}

}  // namespace kestrune
