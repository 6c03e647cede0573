/*
 * Turns a numeric error code into its message and its group number. Both lookups split the code
 * the same way: the hundreds pick a slot in kTables or kGroups, and for the message the last two
 * digits then index that group's array. The arrays are compile-time constants, so lookups need no
 * set-up and share no changing state. A new group needs its slot in both kTables and kGroups.
 */
#include "pagekit/ErrorTables.h"

#include <array>
#include <cstddef>
#include <span>

namespace orv {

namespace {

// Returned for codes that no table covers. The x00 entries are different: 200, for example, is a
// real code with its own text.
constexpr const char* kUnknownError = "Unknown Error.";

// Index = code minus the group's hundreds; nullptr marks a code the group
// leaves unused.
constexpr std::array<const char*, 2> kDatabaseErrors = {
    "Unknown Database Error",  // 100
    "Database not found",      // 101
};

// The position in the list is the only link to the code. A line inserted in the middle would shift
// every later message by one, so new texts go at the end with the size raised: the next free code
// here is 244, at index 44.
constexpr std::array<const char*, 44> kFunctionErrors = {
    "Unknown Function Error",                       // 200
    "Function name already used by system",         // 201
    "Function name cannot be blank",                // 202
    "Invalid characters in function name",          // 203
    "Function name already used by function",       // 204
    "Function name already used by parameter",      // 205
    "Function is referenced by another function",   // 206
    "Function is referenced in Record Criteria",    // 207
    "Parameter is referenced in another function",  // 208
    "Missing end bracket",                          // 209
    "Error in function parameters",                 // 210
    "Missing Table/Field Name",                     // 211
    "Table/Field not found",                        // 212
    "Unknown field type",                           // 213
    "Invalid Field, Parameter or Formula name",     // 214
    "Unterminated String",                          // 215
    "Mismatched parenthesis",                       // 216
    "Mismatched brackets",                          // 217
    "Error in conversion",                          // 218
    "Unknown Operator",                             // 219
    "Internal Exception in routine",                // 220
    "Mismatched Parameters",                        // 221
    "Formula cannot be resolved",                   // 222
    "Cannot split text",                            // 223
    "Function name already used by graph",          // 224
    "Graph data fields not selected",               // 225
    "Error in Date conversion",                     // 226
    "Error in formula structure",                   // 227
    "Error in Time conversion",                     // 228
    "Missing function parameters",                  // 229
    "Unknown function name",                        // 230
    "Error in Bool() conversion",                   // 231
    "Invalid variable name",                        // 232
    "Subscript value must greater than 0",          // 233
    "Error in Subscript range",                     // 234
    "Group not found",                              // 235
    "Invalid Date/Time format",                     // 236
    "String parameter expected",                    // 237
    "Date parameter expected",                      // 238
    "Integer parameter expected",                   // 239
    "Time parameter expected",                      // 240
    "Boolean parameter expected",                   // 241
    "Could not parse If..Then..Else block",         // 242
    "Too many Parameters",                          // 243
};

// Codes 311 and 312 have the same texts as 806 and 807 in the engine table, so a message alone
// does not tell which code was raised.
constexpr std::array<const char*, 16> kLinkingErrors = {
    "Unknown Linking Error",          // 300
    "Link already exists",            // 301
    "Error in link selection",        // 302
    "Cannot link to self",            // 303
    "Mismatched field type",          // 304
    "Tables already linked",          // 305
    "Tables not linked",              // 306
    "Circular linking not allowed",   // 307
    "Indirect link exists",           // 308
    "Target already linked",          // 309
    "Table already exists",           // 310
    "Table not found",                // 311
    "Field not found",                // 312
    "Cannot update field",            // 313
    "Target not selected",            // 314
    "Missing link fields or tables",  // 315
};

constexpr std::array<const char*, 1> kCriteriaErrors = {
    "Unknown Criteria Error",  // 400
};

constexpr std::array<const char*, 1> kImageErrors = {
    "Unknown Image Error",  // 500
};

// Code 602 gives index 2, the last one; 603 gives index 3, which equals the size and is turned
// away before the array is read.
constexpr std::array<const char*, 3> kLayoutErrors = {
    "Unknown Layout Error",           // 600
    "Fields/tables not found",        // 601
    "Summary field must be numeric",  // 602
};

// The size counts the gap as well: 800 to 821 makes 22 entries, though 819 has no text. Without
// the null entry 820 would report "Report page too large" and 821 would have no message.
constexpr std::array<const char*, 22> kEngineErrors = {
    "Unknown Engine Error",                  // 800
    "No tables defined",                     // 801
    "Root table empty",                      // 802
    "Parameter list empty",                  // 803
    "Report not loaded",                     // 804
    "Dictionary not loaded",                 // 805
    "Table not found",                       // 806
    "Field not found",                       // 807
    "Error in Formula",                      // 808
    "Error in Criteria",                     // 809
    "No Tables Loaded",                      // 810
    "Invalid DateTime format in parameter",  // 811
    "Invalid Time format in parameter",      // 812
    "Invalid Date format in parameter",      // 813
    "Invalid Numeric format in parameter",   // 814
    "Invalid Boolean format in parameter",   // 815
    "Report has no fields defined",          // 816
    "Error building SQL query",              // 817
    "Report run cancelled",                  // 818
    nullptr,                                 // 819 is not used
    "Too many tables or links in report",    // 820
    "Report page too large",                 // 821
};

// The null at index 8 keeps 909 and later codes in place. If the size is raised without adding
// texts, the extra entries are null too and read as kUnknownError; more texts than the size do not
// compile.
constexpr std::array<const char*, 21> kApplicationErrors = {
    "Unknown Application Error",             // 900
    "Report name not entered",               // 901
    "Session report not found",              // 902
    "Unable to copy report file",            // 903
    "Cannot read from file",                 // 904
    "Source file is empty",                  // 905
    "Source file not found",                 // 906
    "Duplicate schedule found",              // 907
    nullptr,                                 // 908 is not used
    "Failed to delete report",               // 909
    "OS Error during save",                  // 910
    "Cannot create target folder",           // 911
    "Could not open report file",            // 912
    "Empty Report File",                     // 913
    "OS Error during delete",                // 914
    "OS Error while copying file",           // 915
    "Unable to connect",                     // 916
    "Password confirmation does not match",  // 917
    "Invalid MySQL Host/Port",               // 918
    "MySQL Error",                           // 919
    "Password Error",                        // 920
};

// The message table of each hundred, 0 to 9; the hundreds without codes
// have an empty table.
constexpr std::array<std::span<const char* const>, 10> kTables = {
    std::span<const char* const>(),
    kDatabaseErrors,
    kFunctionErrors,
    kLinkingErrors,
    kCriteriaErrors,
    kImageErrors,
    kLayoutErrors,
    std::span<const char* const>(),
    kEngineErrors,
    kApplicationErrors,
};

// Group number of each hundred, 0 to 9.
constexpr std::array<int, 10> kGroups = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8};

}  // namespace

// For 821 the table is slot 8 and the index 21, the last of 22 entries. The caller gets its own
// copy of the text.
std::string ErrorMessage(int code) {
  // Must come before the table is picked: a code of -100 would give slot -1, and 1000 would ask
  // for slot 10 of a ten-slot array.
  if (code < 100 || code >= 1000) return kUnknownError;
  const std::span<const char* const> table = kTables[static_cast<std::size_t>(code / 100)];
  const auto index = static_cast<std::size_t>(code % 100);
  // The size test has to run first, since an empty table has no entry to look at. Code 750 stops
  // at the size, 908 at the null check.
  if (index >= table.size() || table[index] == nullptr) return kUnknownError;
  return table[index];
}

// Looks at the hundreds only, so a code without a message can still have a group: 850 gives 7,
// although ErrorMessage has no text for it. For the 800s and 900s the group number is one less
// than the hundreds.
int ErrorGroup(int code) {
  if (code < 100 || code >= 1000) return 0;
  return kGroups[static_cast<std::size_t>(code / 100)];
}

}  // namespace orv
