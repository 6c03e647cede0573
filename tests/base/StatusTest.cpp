// TStatus keeps its rule itself: code 0 is success and carries no detail.
#include "base/Status.h"

#include <gtest/gtest.h>

#include "base/ErrorCodes.h"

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

#ifndef NDEBUG
TEST(StatusTest, ADetailWithoutACodeIsRefused) {
  EXPECT_DEATH((void)TStatus(0, "a failure that would read as a success"),
               "a status without a code carries no detail");
}
#endif

}  // namespace
}  // namespace orv
