// Every error code of the system as a named constant. The messages belong to
// the error tables (pagekit/ErrorTables.cpp); a code's hundreds select its
// group: 100 database, 200 function and formula, 300 linking, 400 criteria,
// 500 image, 600 layout, 800 engine, 900 application. Each group's x00 is its
// unknown error; 908 and the 700s are not used.
#pragma once

namespace orv {

// Database.
inline constexpr int kErrUnknownDatabase = 100;
// Each value is written out instead of being counted up from the one before, so adding or moving a
// constant leaves the other numbers as they are. A new code also needs its message in the error
// tables.
inline constexpr int kErrDatabaseNotFound = 101;

// Functions and formulas.
inline constexpr int kErrUnknownFunction = 200;
// 201, 204, 205 and 224 keep apart what already holds the name: the system, a function, a
// parameter or a graph. 224 stands away from the other three, so a test for a name clash cannot be
// a simple range.
inline constexpr int kErrFunctionNameUsedBySystem = 201;
inline constexpr int kErrFunctionNameBlank = 202;
inline constexpr int kErrFunctionNameCharacters = 203;
inline constexpr int kErrFunctionNameUsedByFunction = 204;
inline constexpr int kErrFunctionNameUsedByParameter = 205;
inline constexpr int kErrFunctionReferencedByFunction = 206;
inline constexpr int kErrFunctionReferencedInCriteria = 207;
// The counterpart of 206 for parameters; 206 and 207 are about a function that is still referred
// to.
inline constexpr int kErrParameterReferencedByFunction = 208;
inline constexpr int kErrMissingEndBracket = 209;
inline constexpr int kErrFunctionParameters = 210;
inline constexpr int kErrMissingTableField = 211;
inline constexpr int kErrTableFieldNotFound = 212;
inline constexpr int kErrUnknownFieldType = 213;
inline constexpr int kErrInvalidName = 214;
inline constexpr int kErrUnterminatedString = 215;
// Choose between this code and the next by the notes at the line ends, not by the names: 216 is
// for braces and 217 for round parentheses.
inline constexpr int kErrMismatchedParenthesis = 216;  // braces { }
inline constexpr int kErrMismatchedBrackets = 217;     // round parentheses
// The general conversion code. Dates, times and booleans have their own at 226, 228 and 231, which
// are not next to each other.
inline constexpr int kErrConversion = 218;
inline constexpr int kErrUnknownOperator = 219;
inline constexpr int kErrInternalException = 220;
inline constexpr int kErrMismatchedParameters = 221;
inline constexpr int kErrCannotResolve = 222;
inline constexpr int kErrCannotSplit = 223;
inline constexpr int kErrFunctionNameUsedByGraph = 224;
inline constexpr int kErrGraphDataFieldsNotSelected = 225;
inline constexpr int kErrDateConversion = 226;
inline constexpr int kErrFormulaStructure = 227;
inline constexpr int kErrTimeConversion = 228;
// Parameter trouble is spread over 210, 221, 229 and 243, so a caller that treats these alike has
// to name them one by one.
inline constexpr int kErrMissingParameters = 229;
inline constexpr int kErrUnknownFunctionName = 230;
inline constexpr int kErrBoolConversion = 231;
inline constexpr int kErrInvalidVariable = 232;
inline constexpr int kErrSubscriptBelowOne = 233;
inline constexpr int kErrSubscriptRange = 234;
inline constexpr int kErrGroupNotFound = 235;
inline constexpr int kErrDateTimeFormat = 236;
// 237 to 241 form one run with a code for each expected type: string, date, integer, time,
// boolean.
inline constexpr int kErrStringExpected = 237;
inline constexpr int kErrDateExpected = 238;
inline constexpr int kErrIntegerExpected = 239;
inline constexpr int kErrTimeExpected = 240;
inline constexpr int kErrBooleanExpected = 241;
inline constexpr int kErrIfBlock = 242;
inline constexpr int kErrTooManyParameters = 243;

// Linking.
inline constexpr int kErrUnknownLinking = 300;
// Three codes lie close together here: 301 for the link itself, 305 for the pair of tables and 309
// for the target.
inline constexpr int kErrLinkExists = 301;
inline constexpr int kErrLinkSelection = 302;
inline constexpr int kErrLinkToSelf = 303;
inline constexpr int kErrMismatchedFieldType = 304;
inline constexpr int kErrTablesAlreadyLinked = 305;
inline constexpr int kErrTablesNotLinked = 306;
inline constexpr int kErrCircularLinking = 307;
inline constexpr int kErrIndirectLink = 308;
inline constexpr int kErrTargetAlreadyLinked = 309;
inline constexpr int kErrTableExists = 310;
// Linking has its own codes for a missing table or field. The engine's are 806 and 807, and the
// formula group's missing field is 212; the hundreds decide under which group the error is
// reported.
inline constexpr int kErrLinkTableNotFound = 311;
inline constexpr int kErrLinkFieldNotFound = 312;
inline constexpr int kErrCannotUpdateField = 313;
inline constexpr int kErrTargetNotSelected = 314;
inline constexpr int kErrMissingLinkFields = 315;

// Criteria, images.
inline constexpr int kErrUnknownCriteria = 400;
// Like criteria at 400, images have only their group's unknown error here.
inline constexpr int kErrUnknownImage = 500;

// Layout.
inline constexpr int kErrUnknownLayout = 600;
inline constexpr int kErrFieldsNotFound = 601;
inline constexpr int kErrSummaryNotNumeric = 602;

// Engine.
inline constexpr int kErrUnknownEngine = 800;
inline constexpr int kErrNoTables = 801;
inline constexpr int kErrRootTableEmpty = 802;
inline constexpr int kErrParameterListEmpty = 803;
inline constexpr int kErrReportNotLoaded = 804;
inline constexpr int kErrDictionaryNotLoaded = 805;
inline constexpr int kErrTableNotFound = 806;
inline constexpr int kErrFieldNotFound = 807;
// 808 and 809 are engine codes although formulas and criteria have groups of their own, so a test
// on the hundreds alone does not find all formula errors.
inline constexpr int kErrInFormula = 808;
inline constexpr int kErrInCriteria = 809;
inline constexpr int kErrNoTablesLoaded = 810;
// 811 to 815 are the parameter counterparts of the type codes at 237 to 241, but the order differs
// and there is a single numeric code.
inline constexpr int kErrDateTimeParameter = 811;
inline constexpr int kErrTimeParameter = 812;
inline constexpr int kErrDateParameter = 813;
inline constexpr int kErrNumericParameter = 814;
inline constexpr int kErrBooleanParameter = 815;
inline constexpr int kErrNoFieldsDefined = 816;
inline constexpr int kErrBuildingQuery = 817;
inline constexpr int kErrRunCancelled = 818;
// Bounds that keep one report from taking the server down.
inline constexpr int kErrReportTooLarge = 820;  // tables or links beyond their bound
// 820 and 821 follow a gap: 819 has no constant.
inline constexpr int kErrPageTooLarge = 821;    // the run's page beyond the setting

// Application.
inline constexpr int kErrUnknownApplication = 900;
inline constexpr int kErrReportNameNotEntered = 901;
inline constexpr int kErrSessionReportNotFound = 902;
inline constexpr int kErrCopyReportFile = 903;
inline constexpr int kErrReadFile = 904;
inline constexpr int kErrSourceFileEmpty = 905;
inline constexpr int kErrSourceFileNotFound = 906;
inline constexpr int kErrDuplicateSchedule = 907;
// Deleting and copying have two codes each: 909 and 903 name a report, 914 and 915 do not.
inline constexpr int kErrDeleteReport = 909;
inline constexpr int kErrSave = 910;
inline constexpr int kErrCreateFolder = 911;
inline constexpr int kErrOpenReportFile = 912;
inline constexpr int kErrEmptyReportFile = 913;
inline constexpr int kErrDelete = 914;
inline constexpr int kErrCopyFile = 915;
inline constexpr int kErrUnableToConnect = 916;
inline constexpr int kErrPasswordConfirmation = 917;
inline constexpr int kErrInvalidHostPort = 918;
inline constexpr int kErrMySQL = 919;
inline constexpr int kErrPassword = 920;

}  // namespace orv
