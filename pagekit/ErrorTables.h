// The messages of the error codes (base/ErrorCodes.h), shared by every
// subsystem that reports a failure to the user.
//
// A code's hundreds select its group (100 database, 200 function and
// formula, 300 linking, 400 criteria, 500 image, 600 layout, 800 engine,
// 900 application); the rest indexes the group's messages. Each group's
// x00 is that group's unknown error. The 700s are not used.
#pragma once

#include <string>

namespace orv {

// The message of `code`; "Unknown Error." for a code below 100, of an unused
// hundred, or without an entry in its group (such as 908).
[[nodiscard]] std::string ErrorMessage(int code);

// The group number of `code`: 1 database, 2 function and formula, 3 linking,
// 4 criteria, 5 image, 6 layout, 7 engine (800s), 8 application (900s);
// 0 for a code below 100 or of any other hundred.
[[nodiscard]] int ErrorGroup(int code);

}  // namespace orv
