// The process-wide pool of analyzer contexts shared by the analysis and both
// spectrogram tasks, in every JavaScript environment of the process. Building
// a context plans four FFTs, so a context is built only when every pooled one
// is in use, and is kept for the life of the process.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "analysis/fft.h"
#include "binding/error.h"

// A context held by one task alone; going out of scope gives it back.
class AnalyzerLease {
public:
    explicit AnalyzerLease(std::unique_ptr<cadral::AnalyzerContext> context)
        : context_(std::move(context)) {}
    AnalyzerLease(AnalyzerLease&&) noexcept = default;
    AnalyzerLease& operator=(AnalyzerLease&&) = delete;
    ~AnalyzerLease();

    cadral::AnalyzerContext& context() { return *context_; }

private:
    std::unique_ptr<cadral::AnalyzerContext> context_;
};

// The last context given back, or a new one built under the pool's lock.
// Fails only when the lock cannot be taken.
binding::BindingResult<AnalyzerLease> acquire_analyzer();

// Never fails: the pool keeps room for every context it has built.
void release_analyzer(std::unique_ptr<cadral::AnalyzerContext> context);

// How many contexts the pool has built so far; read by the test build of the module.
binding::BindingResult<std::size_t> analyzer_contexts_built();

// The body of a pooled task: `compute` runs with a context borrowed for its
// duration alone; an engine error becomes a GenericFailure with its text.
template <typename Compute>
auto run_with_analyzer(Compute&& compute) -> binding::BindingResult<
    typename std::invoke_result_t<Compute, cadral::AnalyzerContext&>::value_type> {
    auto lease = acquire_analyzer();
    if (!lease) {
        return binding::fail(std::move(lease.error()));
    }
    auto result = compute(lease->context());
    if (!result) {
        return binding::fail(binding::engine_error_to_binding_error(std::move(result.error())));
    }
    return std::move(*result);
}
