// TStatus keeps its rule itself: code 0 is success and carries no detail.
#include <gtest/gtest.h>

#include <type_traits>

#include "base/ErrorCodes.h"
#include "base/Status.h"

namespace orv {
namespace {

TEST(StatusTest, AFailureHasItsCodeAndDetailAndSuccessHasNeither) {
  const TStatus failure(kErrMySQL, "Unknown column 'x'");
  EXPECT_FALSE(failure.ok());
  EXPECT_EQ(failure.code(), kErrMySQL);
  EXPECT_EQ(failure.detail(), "Unknown column 'x'");
  const TStatus success;
  EXPECT_TRUE(success.ok());
  EXPECT_EQ(success.detail(), "");
  TStatus cleared = failure;
  cleared.Clear();
  EXPECT_EQ(cleared, success);
}

// A status reads as a test of success, and only where one is asked for.
TEST(StatusTest, TestsAsItsSuccess) {
  static_assert(!std::is_convertible_v<TStatus, bool>, "no silent conversion");
  static_assert(std::is_constructible_v<bool, TStatus>);
  EXPECT_TRUE(static_cast<bool>(TStatus()));
  EXPECT_FALSE(static_cast<bool>(TStatus(kErrMySQL, "gone")));
  EXPECT_FALSE(static_cast<bool>(TStatus(kErrUnableToConnect, "")));
}

#ifndef NDEBUG
TEST(StatusTest, ADetailWithoutACodeIsRefused) {
  EXPECT_DEATH((void)TStatus(0, "a failure that would read as a success"),
               "a status without a code carries no detail");
}
#endif

}  // namespace
}  // namespace orv
