/*
 * Queues tasks through the fake Node-API and runs them, checking how settle_task settles the
 * Promise and frees the record and work item for each completion status, including a bad_alloc
 * thrown while writing the result.
 */
#include "binding/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "fake_node_api.h"

namespace binding {
namespace {

using fake_node_api::Settlement;

// A task whose result holds `alive`, so that the test sees when it is freed.
struct OutOfMemoryOnWrite {
    using Output = std::shared_ptr<int>;

    std::shared_ptr<int> alive;

    BindingResult<Output> execute() { return alive; }
    // Throwing here reaches settle_task's bad_alloc handler while the Promise is still unsettled.
    BindingResult<napi_value> write(napi_env, Output&&) { throw std::bad_alloc(); }
};

struct Writes {
    using Output = int;

    BindingResult<Output> execute() { return 1; }
    BindingResult<napi_value> write(napi_env env, Output&&) {
        napi_value value = nullptr;
        napi_get_undefined(env, &value);
        return value;
    }
};

TEST(SettleTaskTest, RunningOutOfMemoryWhileWritingTheResultRejectsThePromise) {
    napi_env env = fake_node_api::reset();
    auto alive = std::make_shared<int>(0);
    ASSERT_TRUE(queue_task(env, OutOfMemoryOnWrite{alive}));
    fake_node_api::run_queued_work();
    EXPECT_EQ(fake_node_api::settlements(),
              (std::vector<Settlement>{{false, "GenericFailure", "out of memory"}}));
    EXPECT_EQ(fake_node_api::deleted_work_items(), 1u);
    // Only the test's own count is left: the task's copy and the result slot's copy went with the
    // record.
    EXPECT_EQ(alive.use_count(), 1);  // the record and its result are freed
}

TEST(SettleTaskTest, AWrittenResultResolvesAndAHostFailureRejects) {
    napi_env env = fake_node_api::reset();
    ASSERT_TRUE(queue_task(env, Writes{}));
    fake_node_api::run_queued_work();
    ASSERT_TRUE(queue_task(env, Writes{}));
    // A non-ok status rejects with that status and an empty message even though execute succeeded.
    fake_node_api::run_queued_work(napi_generic_failure);
    ASSERT_TRUE(queue_task(env, Writes{}));
    // Cancellation skips prepare and write and rejects with the cancellation error.
    fake_node_api::run_queued_work(napi_cancelled);
    EXPECT_EQ(fake_node_api::settlements(), (std::vector<Settlement>{
                                                {true, "", ""},
                                                {false, "GenericFailure", ""},
                                                {false, "Cancelled", "AbortError"},
                                            }));
    EXPECT_EQ(fake_node_api::deleted_work_items(), 3u);
}

}  // namespace
}  // namespace binding
