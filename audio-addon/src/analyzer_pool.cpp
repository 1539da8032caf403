#include "analyzer_pool.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct AnalyzerPool {
    std::mutex lock;
    std::vector<std::unique_ptr<cadral::AnalyzerContext>> idle;  // a stack: last in, first out
    std::size_t built = 0;  // `idle` always has room for all of them
};

binding::BindingError lock_failure(const std::system_error& error) {
    return binding::BindingError(binding::BindingStatus::GenericFailure,
                                 std::string("analyzer pool lock failed: ") + error.what());
}

// Never destroyed: a task still running on a worker thread while the process
// exits must find the pool in place when it gives its context back.
AnalyzerPool& pool() {
    static AnalyzerPool* const instance = new AnalyzerPool;
    return *instance;
}

}  // namespace

AnalyzerLease::~AnalyzerLease() {
    if (context_) {
        release_analyzer(std::move(context_));
    }
}

binding::BindingResult<AnalyzerLease> acquire_analyzer() {
    AnalyzerPool& analyzers = pool();
    try {
        std::lock_guard guard(analyzers.lock);
        if (!analyzers.idle.empty()) {
            std::unique_ptr<cadral::AnalyzerContext> context = std::move(analyzers.idle.back());
            analyzers.idle.pop_back();
            return AnalyzerLease(std::move(context));
        }
        // Room for this context's return first, so that giving it back cannot fail.
        analyzers.idle.reserve(analyzers.built + 1);
        auto context = std::make_unique<cadral::AnalyzerContext>(cadral::build_analyzer_context());
        ++analyzers.built;
        return AnalyzerLease(std::move(context));
    } catch (const std::system_error& error) {
        return binding::fail(lock_failure(error));
    }
}

void release_analyzer(std::unique_ptr<cadral::AnalyzerContext> context) {
    AnalyzerPool& analyzers = pool();
    try {
        std::lock_guard guard(analyzers.lock);
        analyzers.idle.push_back(std::move(context));
    } catch (const std::system_error&) {
        // The context is dropped; the next task that finds the pool empty builds another.
    }
}

binding::BindingResult<std::size_t> analyzer_contexts_built() {
    AnalyzerPool& analyzers = pool();
    try {
        std::lock_guard guard(analyzers.lock);
        return analyzers.built;
    } catch (const std::system_error& error) {
        return binding::fail(lock_failure(error));
    }
}
