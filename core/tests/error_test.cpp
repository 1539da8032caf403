/*
 * Tests the text shortening used for error messages, and how throw_binding_error behaves when the
 * host refuses a message for its length.
 */
#include "binding/error.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_node_api.h"

namespace binding {
namespace {

using fake_node_api::JsError;

TEST(ShortenedTextTest, CutsAtACharacterBoundaryAndAddsAnEllipsis) {
    EXPECT_EQ(shortened_text("abc", 3), "abc");
    EXPECT_EQ(shortened_text("abcd", 3), "abc\u2026");
    // "\u00e9" is two bytes: the cut never splits it.
    EXPECT_EQ(shortened_text("a\u00e9\u00e9", 2), "a\u2026");
    EXPECT_EQ(shortened_text("a\u00e9\u00e9", 3), "a\u00e9\u2026");
    // A one-byte limit cannot hold the first two-byte character, so only the ellipsis remains.
    EXPECT_EQ(shortened_text("\u00e9\u00e9", 1), "\u2026");
}

TEST(ThrowBindingErrorTest, AMessageTooLongForTheHostKeepsItsCodeAndItsStart) {
    napi_env env = fake_node_api::reset();
    // The fake refuses strings over 4000 bytes; the expected results show a refused message cut to
    // 1000 bytes plus an ellipsis, with its code kept.
    fake_node_api::set_longest_string(4000);
    const std::string start = "unknown transition strategy '";
    throw_binding_error(
        env, BindingError(BindingStatus::InvalidArg, start + std::string(5000, 'x') + "'"));
    EXPECT_EQ(fake_node_api::take_pending_exception(),
              (JsError{"InvalidArg", start + std::string(1000 - start.size(), 'x') + "\u2026"}));

    throw_binding_error(env, BindingError(BindingStatus::GenericFailure, std::string(4001, 'y')));
    EXPECT_EQ(fake_node_api::take_pending_exception(),
              (JsError{"GenericFailure", std::string(1000, 'y') + "\u2026"}));

    // Exactly 4000 bytes is within the limit, so the message passes whole.
    throw_binding_error(env, BindingError(BindingStatus::NumberExpected, std::string(4000, 'z')));
    EXPECT_EQ(fake_node_api::take_pending_exception(),
              (JsError{"NumberExpected", std::string(4000, 'z')}));
}

}  // namespace
}  // namespace binding
