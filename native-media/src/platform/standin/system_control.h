// Test-only state of the stand-in system, shared by the simulator and the
// class methods that honour it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::media::platform::standin {

struct SystemControl {
    std::atomic<bool> available{true};
    std::atomic<bool> journal_open{false};
    std::mutex journal_mutex;
    std::vector<std::string> journal;
};

SystemControl& system_control();

}  // namespace quorvel::media::platform::standin
