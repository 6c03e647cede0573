// TFormulaEngine: checks and evaluates the formula language of reports —
// named formulas, record criteria and the expressions the designer checks.
//
// The language is textual. Every value is a text with a value kind beside
// it; evaluation rewrites the formula text: references, function calls and
// aggregate calls become temporaries of the value table ("Var0", "Var1", …),
// parenthesised parts become their values, and operators are reduced one
// operator at a time in a fixed order until one value is left.
//
// Contract:
// - One evaluation at a time: optionally set check mode, the current
//   section and the current formula name, call Evaluate or Check, read
//   ErrorCode/ErrorDetail. Each Evaluate or Check starts afresh (an empty
//   value table, no error), so an engine may serve one evaluation and be
//   destroyed, or serve a whole run. Creating one costs an empty value table
//   and a few pointers; nothing is read from settings or locales.
// - A run gives each engine the run's TFormulaCache (FormulaCache.h): what a
//   formula text means apart from the record (its checks, where its calls and
//   references stand and what they name) is then worked out once per run, and
//   each evaluation only computes the values and evaluates. With a cache the
//   substituted texts, their statements and expressions are also compiled
//   once and evaluated on pieces; without one every text is rewritten as the
//   language describes, which is what the compiled forms are held against.
//   The cache also compiles the texts to typed operations
//   (FormulaTyped.h), which give a run's evaluations without rewriting text
//   wherever they can; a record source that gives its fields as cells then
//   has each value read once per record.
//   The results are the same with or without a cache. The run's
//   TSummaryResults (ReportSummaries.h) likewise keeps aggregate values up
//   to date.
// - The report, the field catalogue and the field-value source must outlive
//   the engine; the engine only reads the report. Over the request's database
//   dictionary the catalogue is a TDictionaryCatalog (FormulaDictionary.h).
// - Failures are values: ErrorCode() is 0 after a success, otherwise a code of
//   the formula error table (200s) with ErrorDetail() naming the offending
//   part. A few failures record no code, as the language defines (an empty
//   formula, a ")" before any "(", a field the value source cannot give);
//   then the result is empty. Nothing throws.
// - A formula that refers to itself, directly or through other formulas,
//   records 222 ("Formula cannot be resolved") with "{name}" as detail; so
//   does an evaluation nested or repeated beyond the engine's fixed bounds.
// - Several engines may run on different threads at once; they share only
//   constant data (the boolean word lists, the function names).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Status.h"
#include "model/WrenReport.h"

namespace orv {

class TFormulaCache;
struct TCompiledCall;
struct TCompiledExpression;
struct TCompiledList;
struct TCompiledStatement;
struct TPreparedFormula;
struct TPreparedHole;
struct TReferenceTarget;
struct TTypedProgram;
class TSummaryResults;

// ---- Values --------------------------------------------------------------------

enum TValueKind : int {
  vkNone = 0,      // empty text, or "null"
  vkString = 1,    // characters between two double quotes
  vkDate = 2,      // short date, "01/01/1981"
  vkTime = 3,      // "12:00:00"
  vkDateTime = 4,  // "01/01/1981 12:00:00"
  vkNumeric = 5,   // plain decimal
  vkBoolean = 6,   // "t" or "f"
};

// ---- Error codes (messages: the formula error table) -----------------------------
// The engine's short names for the codes of base/ErrorCodes.h.

inline constexpr int feFunctionParameters = kErrFunctionParameters;
inline constexpr int feMissingTableField = kErrMissingTableField;
inline constexpr int feFieldNotFound = kErrTableFieldNotFound;
inline constexpr int feUnknownFieldType = kErrUnknownFieldType;
inline constexpr int feInvalidName = kErrInvalidName;
inline constexpr int feUnterminatedString = kErrUnterminatedString;
inline constexpr int feMismatchedParenthesis = kErrMismatchedParenthesis;  // braces { }
inline constexpr int feMismatchedBrackets = kErrMismatchedBrackets;        // round parentheses
inline constexpr int feConversion = kErrConversion;
inline constexpr int feUnknownOperator = kErrUnknownOperator;
inline constexpr int feInternalException = kErrInternalException;
inline constexpr int feMismatchedParameters = kErrMismatchedParameters;
inline constexpr int feCannotResolve = kErrCannotResolve;
inline constexpr int feCannotSplit = kErrCannotSplit;
inline constexpr int feDateConversion = kErrDateConversion;
inline constexpr int feFormulaStructure = kErrFormulaStructure;
inline constexpr int feTimeConversion = kErrTimeConversion;
inline constexpr int feMissingParameters = kErrMissingParameters;
inline constexpr int feBoolConversion = kErrBoolConversion;
inline constexpr int feInvalidVariable = kErrInvalidVariable;
inline constexpr int feSubscriptBelowOne = kErrSubscriptBelowOne;
inline constexpr int feSubscriptRange = kErrSubscriptRange;
inline constexpr int feGroupNotFound = kErrGroupNotFound;
inline constexpr int feStringExpected = kErrStringExpected;
inline constexpr int feDateExpected = kErrDateExpected;
inline constexpr int feIntegerExpected = kErrIntegerExpected;
inline constexpr int feTimeExpected = kErrTimeExpected;
inline constexpr int feBooleanExpected = kErrBooleanExpected;
inline constexpr int feIfBlock = kErrIfBlock;
inline constexpr int feTooManyParameters = kErrTooManyParameters;

// ---- Function names --------------------------------------------------------------

// The known function names in their four lists, in lookup order; matched
// without regard to case.
inline constexpr std::string_view kNumericFunctionNames[12] = {
    "String", "Round", "Truncate", "Abs",      "Sum",           "Count",
    "Max",    "Min",   "Mean",     "Variance", "CountDistinct", "StdDev"};
inline constexpr std::string_view kStringFunctionNames[12] = {
    "Number", "Upper",   "Lower",    "Length", "Space",    "Trim",
    "StrPos", "LeftStr", "RightStr", "MidStr", "StringOf", "BoolStr"};
inline constexpr std::string_view kOtherFunctionNames[3] = {"IsNull", "Url", "Bool"};
inline constexpr std::string_view kDateFunctionNames[17] = {
    "CurrentDate", "CurrentTime", "GetDate",    "GetTime",         "ToDate",     "ToTime",
    "AddDays",     "AddHours",    "AddMinutes", "CurrentDateTime", "DateTime",   "AddMonths",
    "AddYears",    "AddSeconds",  "FormatTime", "FormatDate",      "DaysBetween"};

// One of the 44 names above, without regard to case.
[[nodiscard]] bool IsFunctionName(std::string_view name);
// Its place in the four lists taken one after the other; -1 for a name that
// is none of them.
[[nodiscard]] int FunctionCode(std::string_view name);
// The 44 names of the four lists, sorted without regard to case: the
// formula toolbar's list of functions by name.
[[nodiscard]] std::vector<std::string_view> FunctionNamesByName();

// The aggregate calls in the order they are substituted, with their summary
// type codes (index into kSummaryTypeNames).
struct TAggregateName {
  std::string_view name;
  int type;
};
inline constexpr TAggregateName kAggregateNames[8] = {
    {"count", 1}, {"sum", 2},      {"max", 3},           {"min", 4},
    {"mean", 5},  {"variance", 6}, {"countdistinct", 7}, {"stddev", 8}};

// One aggregate call of a formula text, as aggregate substitution finds them:
// for each name in the order above, every occurrence of the name (any case)
// followed directly by "(" outside double-quoted strings, with the argument
// running to the matching ")". An occurrence without its ")" is no call, and
// the search goes on after it. A call is taken out of the text before the
// calls found after it are looked for, as substitution replaces it by a
// temporary.
struct TAggregateCall {
  const TAggregateName* aggregate = nullptr;
  size_t begin = 0, end = 0;        // the call, name to ")": [begin, end)
  size_t argBegin = 0, argEnd = 0;  // the argument text between the brackets
  // The argument holds a call found before this one; the engine reads it
  // with that call's temporary in its place.
  bool nested = false;
};
[[nodiscard]] std::vector<TAggregateCall> FindAggregateCalls(std::string_view text);

// ---- Text-to-boolean conversion ----------------------------------------------

// The words the conversion accepts (without regard to case). Constant for the
// life of the process, so concurrent evaluations only ever read them.
inline constexpr std::string_view kTrueBoolWords[4] = {"TRUE", "Y", "T", "YES"};
inline constexpr std::string_view kFalseBoolWords[4] = {"FALSE", "N", "F", "NO"};

// A true or false word, or a number (0 is false, any other number true);
// surrounding spaces ignored. False when the text is neither.
[[nodiscard]] bool TextToBool(std::string_view text, bool& value);

// ---- What the engine needs from outside ------------------------------------------

// The field types of the database the report runs against: the dictionary
// type code of table.field (1 character, 16 text, 2/3/6/25 numbers, 5 boolean,
// 9 date, 10 time, 11 date and time). TDictionaryCatalog (FormulaDictionary.h)
// gives them from the request's dictionary.
class TFieldCatalog {
 public:
  virtual ~TFieldCatalog() = default;
  [[nodiscard]] virtual bool FieldTypeOf(std::string_view table, std::string_view field,
                                         int& typeCode) const = 0;
};

// One field of the current record as the server sent it: its text (empty
// for NULL) and its column's type code (the dictionary's codes; 0 for a text
// that is shown as it stands).
struct TFieldCell {
  std::string_view text;
  int columnType = 0;
  bool null = false;
};
// The formula text of a cell: "null" for a database NULL, the text in double
// quotes for a character column (type 1), the display text otherwise (dates
// and times in the regional formats).
void CellFormulaText(const TFieldCell& cell, std::string& text);

// The current record of a run (the report engine). FieldValue gives table.field
// as formula text (CellFormulaText). False when the field is not in the
// query (the source records its own error) or there is no current record.
//
// A source may also give its fields as cells, so a run's compiled formulas
// read each value once per record without making its text: FieldSlot names
// table.field once (-1: not given as a cell, FieldValue serves it),
// FieldCell gives the current record's cell of a slot (false: no current
// record), and RecordSerial changes whenever the current record, or a value
// of it, changes.
class TFieldValueSource {
 public:
  virtual ~TFieldValueSource() = default;
  [[nodiscard]] virtual bool FieldValue(std::string_view table, std::string_view field,
                                        std::string& value) = 0;
  [[nodiscard]] virtual int FieldSlot(std::string_view /*table*/, std::string_view /*field*/) {
    return -1;
  }
  [[nodiscard]] virtual bool FieldCell(int /*slot*/, TFieldCell& /*cell*/) { return false; }
  [[nodiscard]] virtual std::uint64_t RecordSerial() const { return 0; }
};

// ---- Aggregate sources -------------------------------------------------------------

// What the argument of an aggregate call names: the source (table.field, or
// a formula of the report) and, after a comma, the group.
struct TAggregateSource {
  bool formula = false;           // the source is the report formula named table
  std::string_view table, field;  // views into the argument text
  TWRGroup* group = nullptr;      // null: the report level
};
// 0, or the error the call records: 210 for an empty argument and 235 for a
// group the report lacks (detail name + "()"), 212 for a field the catalogue
// lacks and 214 for an unknown formula (detail the source).
[[nodiscard]] int ResolveAggregateCall(const TWrenReport& report, const TFieldCatalog& catalog,
                                       std::string_view name, std::string_view argText,
                                       TAggregateSource& source, std::string& detail);

// ---- The engine ----------------------------------------------------------------

class TFormulaEngine {
 public:
  // fieldValues may be null (check mode needs none).
  TFormulaEngine(const TWrenReport& report, const TFieldCatalog& catalog,
                 TFieldValueSource* fieldValues);
  ~TFormulaEngine();
  TFormulaEngine(const TFormulaEngine&) = delete;
  TFormulaEngine& operator=(const TFormulaEngine&) = delete;

  // The run's prepared formula texts (see FormulaCache.h); without one the
  // engine prepares the texts of each evaluation for that evaluation only.
  void SetCache(TFormulaCache* cache) { cache_ = cache; }
  // The run's summary results; without them aggregate values are computed
  // from the summaries' value lists.
  void SetSummaryResults(TSummaryResults* results) { summaryResults_ = results; }

  // Check mode: references yield sample values, aggregates 1, both parts of
  // an if statement are checked.
  void SetCheckMode(bool on) { checkMode_ = on; }
  [[nodiscard]] bool CheckMode() const { return checkMode_; }
  // The section being printed and the formula being evaluated; aggregate
  // calls read the summaries of the section that belong to the formula.
  void SetCurrentSection(const TWRReportSection* section) { currentSection_ = section; }
  void SetCurrentFormulaName(std::string_view name) { currentFormulaName_ = name; }

  // The formula's value as plain text: a string loses its enclosing quotes,
  // "null" becomes empty. Empty when the evaluation failed.
  [[nodiscard]] std::string Evaluate(std::string_view formula);
  // The same evaluation without a value (the designer's check, in check mode).
  void Check(std::string_view formula);

  [[nodiscard]] const TStatus& Status() const { return status_; }
  [[nodiscard]] int ErrorCode() const { return status_.code(); }
  [[nodiscard]] const std::string& ErrorDetail() const { return status_.detail(); }
  // The kind of the last evaluated statement of the last Evaluate or Check.
  [[nodiscard]] TValueKind ResultKind() const { return resultKind_; }

  // Value table entry by name (without regard to case): variables and
  // temporaries of the last evaluation. False when there is none.
  [[nodiscard]] bool Variable(std::string_view name, std::string& value, TValueKind& kind) const;

 private:
  struct TValue {
    std::string text;
    TValueKind kind = vkNone;
  };
  struct TEntry {
    std::string name;
    std::string value;
    TValueKind kind = vkNone;
  };

  // Pipeline (FormulaParser.cpp). The compiled forms, where given, are
  // those of the text (FormulaCache.h); without them the text is read.
  // With output given, a typed program may give the result instead: then
  // *typed is set and output holds what Evaluate returns.
  bool Run(std::string_view formula, TValue& result, std::string* output = nullptr,
           bool* typed = nullptr);
  bool StructureCheck(std::string_view text);
  bool ReferenceCheck(std::string_view text);
  [[nodiscard]] TReferenceTarget ClassifyReference(std::string_view name) const;
  bool ReferenceValue(const TReferenceTarget& target, std::string_view name, TValue& out);
  bool ResolveFormula(int index, std::string_view name, TValue& out);
  bool EvaluateStatementList(std::string_view text, TValue& out,
                             const TCompiledList* compiled = nullptr);
  bool EvaluateStatement(std::string_view statement, TValue& out,
                         const TCompiledStatement* compiled = nullptr);
  bool VarStatement(std::string_view text, const TCompiledStatement* compiled = nullptr);
  bool IfStatement(std::string_view text, TValue& out,
                   const TCompiledStatement* compiled = nullptr);
  bool EvaluateExpression(std::string_view text, TValue& out,
                          const TCompiledExpression* compiled = nullptr);
  bool SubstituteCalls(std::string& e);
  // The rest of an expression's evaluation from its bracket pass, from the
  // reduction of kOperators[fromOperator], and after the reduction.
  bool BracketsOnward(std::string& e, TValue& out);
  bool ReduceOnward(std::string& e, int fromOperator, TValueKind kind, bool reduced, TValue& out);
  bool FinishExpression(std::string& e, TValueKind kind, bool reduced, TValue& out);
  bool ReduceOperator(std::string& e, std::string_view op, TValueKind& kind, bool& reduced);
  bool ComputeOperation(std::string_view left, std::string_view op, std::string_view right,
                        TValue& out);
  bool ApplySubscript(std::string& text);

  // Prepared texts (FormulaCache.cpp): aggregate and reference substitution
  // replayed on what the text's preparation found, then the substituted
  // text evaluated as a statement list.
  TPreparedFormula& Prepared(std::string_view text);
  bool EvaluatePrepared(TPreparedFormula& prepared, TValue& out);
  bool SubstituteHole(const TPreparedFormula& prepared, const TPreparedHole& hole,
                      std::vector<std::string>* names);

  // Texts compiled to typed operations (FormulaTyped.cpp): the program of a
  // prepared text (made once; null where there is none), and its evaluation
  // into Evaluate's result; false when it declines.
  friend class TTypedCompiler;
  friend class TTypedEvaluation;
  TTypedProgram* TypedProgram(TPreparedFormula& prepared);
  bool EvaluateTyped(TTypedProgram& program, TValueKind& kind, std::string& output);
  [[gnu::noinline]] bool EvaluateQuick(TTypedProgram& program, TValueKind& kind,
                                       std::string& output);
  [[gnu::noinline]] bool EvaluateNodes(TTypedProgram& program, TValueKind& kind,
                                       std::string& output);

  // Expressions compiled to pieces (FormulaCompiled.cpp).
  friend class TPieceEvaluation;
  bool EvaluatePieces(const TCompiledExpression& compiled, TValue& out);

  // Function library and aggregates (FormulaFunctions.cpp). A call's
  // arguments are evaluated, then the function (its FunctionCode) applied to
  // their values; ROUND reads its number part from the raw argument text,
  // or takes it given.
  struct TArgument {
    std::string_view text;
    TValueKind kind = vkNone;
  };
  bool CallFunction(std::string_view name, std::string_view argText, TValue& out,
                    const TCompiledCall* compiled = nullptr);
  bool ApplyFunction(int function, std::string_view name, std::string_view argText,
                     std::span<const TArgument> args, const TArgument* roundNumber,
                     const TCompiledCall* compiled, TValue& out);
  bool AggregateValue(const TAggregateSource& source, int type, std::string& value);

  // Value table.
  const TEntry* FindEntry(std::string_view name) const;
  void SetVariable(std::string_view name, std::string_view value, TValueKind kind);
  // Stores a temporary and returns its name.
  std::string AddTemporary(std::string_view value, TValueKind kind);

  bool Fail(int code, std::string_view detail);
  // Counts one rewriting step; false (222 with detail) when the fixed budget
  // of an evaluation is spent.
  bool Step(std::string_view detail);
  // The same count without the failure: false when the budget is spent.
  [[nodiscard]] bool NextStep();

  const TWrenReport& report_;
  const TFieldCatalog& catalog_;
  TFieldValueSource* fieldValues_;
  bool checkMode_ = false;
  const TWRReportSection* currentSection_ = nullptr;
  std::string currentFormulaName_;
  TFormulaCache* cache_ = nullptr;
  std::unique_ptr<TFormulaCache> ownCache_;  // without cache_, for one evaluation
  TSummaryResults* summaryResults_ = nullptr;

  std::vector<TEntry> entries_;
  // Every entry is a temporary at the place its name gives.
  bool onlyTemporaries_ = true;
  // Formulas being resolved, innermost last (cycle detection).
  std::vector<std::string_view> formulaStack_;
  int depth_ = 0;
  long steps_ = 0;
  TStatus status_;
  TValueKind resultKind_ = vkNone;
};

}  // namespace orv
