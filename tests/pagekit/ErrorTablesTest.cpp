#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pagekit/ErrorTables.h"

namespace orv {
namespace {

struct ErrorCase {
  int code;
  const char* message;
  int group;
};

constexpr const char* kUnknown = "Unknown Error.";

TEST(ErrorTablesTest, MessagesAndGroups) {
  const ErrorCase cases[] = {
      // Each group's first and last code.
      {100, "Unknown Database Error", 1},
      {101, "Database not found", 1},
      {200, "Unknown Function Error", 2},
      {243, "Too many Parameters", 2},
      {300, "Unknown Linking Error", 3},
      {315, "Missing link fields or tables", 3},
      {400, "Unknown Criteria Error", 4},
      {500, "Unknown Image Error", 5},
      {600, "Unknown Layout Error", 6},
      {602, "Summary field must be numeric", 6},
      {800, "Unknown Engine Error", 7},
      {817, "Error building SQL query", 7},
      {818, "Report run cancelled", 7},
      {820, "Too many tables or links in report", 7},
      {821, "Report page too large", 7},
      {900, "Unknown Application Error", 8},
      {920, "Password Error", 8},
      // Inside the groups, next to the gap and with the texts as they stand.
      {233, "Subscript value must greater than 0", 2},
      {242, "Could not parse If..Then..Else block", 2},
      {311, "Table not found", 3},
      {806, "Table not found", 7},
      {905, "Source file is empty", 8},
      {907, "Duplicate schedule found", 8},
      {909, "Failed to delete report", 8},
      // Codes without an entry: gaps within a group keep the group number.
      {908, kUnknown, 8},
      {244, kUnknown, 2},
      {102, kUnknown, 1},
      {401, kUnknown, 4},
      {603, kUnknown, 6},
      {819, kUnknown, 7},
      {822, kUnknown, 7},
      {921, kUnknown, 8},
      {999, kUnknown, 8},
      // Outside every group.
      {99, kUnknown, 0},
      {0, kUnknown, 0},
      {-1, kUnknown, 0},
      {-100, kUnknown, 0},
      {700, kUnknown, 0},
      {750, kUnknown, 0},
      {799, kUnknown, 0},
      {1000, kUnknown, 0},
      {1100, kUnknown, 0},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(ErrorMessage(c.code), c.message);
    EXPECT_EQ(ErrorGroup(c.code), c.group);
  }
}

// Exactly these codes have a message of their own; a shifted or missing
// entry anywhere in a table shows up here.
TEST(ErrorTablesTest, CodesWithMessages) {
  const std::vector<std::pair<int, int>> ranges = {
      {100, 101}, {200, 243}, {300, 315}, {400, 400}, {500, 500},
      {600, 602}, {800, 818}, {820, 821}, {900, 907}, {909, 920},
  };
  for (int code = -5; code <= 1005; ++code) {
    bool listed = false;
    for (const auto& [first, last] : ranges) listed = listed || (code >= first && code <= last);
    SCOPED_TRACE("code " + std::to_string(code));
    const std::string message = ErrorMessage(code);
    EXPECT_EQ(message != kUnknown, listed);
    EXPECT_FALSE(message.empty());
  }
}

// Every code of a hundred has that hundred's group; the 700s have none.
TEST(ErrorTablesTest, GroupNumbersFollowTheHundreds) {
  const int groupOfHundred[] = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8};
  for (int hundred = 0; hundred < 10; ++hundred) {
    for (int code : {hundred * 100, hundred * 100 + 50, hundred * 100 + 99}) {
      SCOPED_TRACE("code " + std::to_string(code));
      EXPECT_EQ(ErrorGroup(code), groupOfHundred[hundred]);
    }
  }
}

}  // namespace
}  // namespace orv
