/*
 * Tests that ArtworkLoader, built with a load function and 2 as its second argument, runs no more
 * than two loads at once. It also checks that requests arriving while both loads are blocked
 * collapse to the newest. A Gate stands in for the load: each call records its URL, counts itself
 * as running and blocks until opened, so the test can hold the loads busy at known points. Each
 * thread holds a copy of the load, and so of the gate, so a use count back at one shows every
 * thread has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "now_playing/artwork_loader.h"

namespace quorvel::media {
namespace {

// A load that blocks until opened, noting the jobs it ran and how many ran at once.
class Gate {
public:
    void load(const ArtworkJob& job) {
        std::unique_lock lock(mutex_);
        ran_.push_back(job.url);
        most_ = std::max(most_, ++running_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --running_;
    }

    void wait_until_running(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ == count; });
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    std::vector<std::string> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int most_ = 0;
    std::vector<std::string> ran_;
};

// The loader's threads hold the load, and with it the gate, until they end.
void wait_until_threads_ended(const std::shared_ptr<Gate>& gate) {
    for (int attempt = 0; attempt < 10000 && gate.use_count() > 1; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(gate.use_count(), 1);
}

TEST(ArtworkLoaderTest, BlockedLoadsHoldTheirThreadsAndOnlyTheNewestRequestWaits) {
    auto gate = std::make_shared<Gate>();
    {
        ArtworkLoader loader([gate](const ArtworkJob& job) { gate->load(job); }, 2);
        loader.request({"first", 1});
        gate->wait_until_running(1);
        loader.request({"second", 2});
        gate->wait_until_running(2);
        // Generations 3 to 100 arrive while both loads are blocked. Only cover 100 is expected to
        // run, so each newer request replaces the one waiting.
        for (std::uint64_t generation = 3; generation <= 100; ++generation) {
            loader.request({"cover " + std::to_string(generation), generation});
        }
        gate->open();
    }
    wait_until_threads_ended(gate);
    EXPECT_EQ(gate->ran(), (std::vector<std::string>{"first", "second", "cover 100"}));
    EXPECT_EQ(gate->most(), 2);
}

}  // namespace
}  // namespace quorvel::media
