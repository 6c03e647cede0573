// TFormulaCache: what the formula engine works out once per formula text and
// run, apart from the record being printed — the structure and reference
// checks, where the aggregate calls and references stand, and what each of
// them names (which summary source and group, which parameter, formula or
// field). A run evaluates the same few texts for every record; with the
// cache, each evaluation only computes the values of the calls and
// references, puts their temporaries in place and evaluates the result.
//
// Contract:
// - One cache per run of one report, used by one thread at a time. While it
//   is used, the names of the report's formulas and parameters, its groups
//   and the catalogue's fields must not change; values may (field values,
//   parameter values and types, summary values, formula texts: a text is
//   prepared under its own wording).
// - Errors that do not depend on the record (a malformed text, an unknown
//   reference, an aggregate call naming a missing group) are found once and
//   reported again by every evaluation, with the same code and detail.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/FormulaParser.h"

namespace orv {

// What a reference {name} names, in the order the engine resolves it.
struct TReferenceTarget {
  enum TWhat { kCurrentTime, kCurrentDate, kParameter, kFormula, kField, kError };
  TWhat what = kError;
  int index = -1;                 // kParameter, kFormula
  std::string_view table, field;  // kField: views into the name
  int typeCode = 0;               // kField (a type the language lacks fails on use)
  int errorCode = 0;              // kError; the detail is the name
};

// An aggregate call or a reference of a prepared text: the span that its
// temporary replaces and what it names.
struct TPreparedHole {
  bool aggregate = false;
  size_t begin = 0, end = 0;          // the span, [begin, end)
  size_t partBegin = 0, partEnd = 0;  // the argument of a call, the name of a reference
  size_t subBegin = 0, subEnd = 0;    // a reference's subscript, "[" to "]"; empty: none
  const TAggregateName* aggregateName = nullptr;
  // Holes directly inside this one's argument, name or subscript (in text
  // order): that text then holds their temporaries and is read at evaluation.
  std::vector<size_t> inner;
  // Without inner holes, what the hole names: an aggregate's source (or its
  // error, code and detail), a reference's target.
  TAggregateSource source;
  int errorCode = 0;
  std::string errorDetail;
  TReferenceTarget target;
};

struct TPreparedFormula {
  TPreparedFormula() = default;
  TPreparedFormula(const TPreparedFormula&) = delete;
  TPreparedFormula& operator=(const TPreparedFormula&) = delete;

  std::string text;
  // The structure and reference checks, made the first time the text is
  // evaluated as a whole formula (a referenced formula is not checked).
  bool checked = false;
  int checkCode = 0;
  std::string checkDetail;
  // In the order substitution creates their temporaries: the aggregate calls
  // as FindAggregateCalls gives them, then the references from left to right.
  std::vector<TPreparedHole> holes;
  std::vector<size_t> outer;  // holes inside no other, in text order
};

class TFormulaCache {
 public:
  TFormulaCache() = default;
  TFormulaCache(const TFormulaCache&) = delete;
  TFormulaCache& operator=(const TFormulaCache&) = delete;

  // Texts prepared so far.
  [[nodiscard]] size_t Count() const { return prepared_.size(); }
  void Clear() { prepared_.clear(); }

 private:
  friend class TFormulaEngine;
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<TPreparedFormula>, THash, std::equal_to<>>
      prepared_;
};

}  // namespace orv
