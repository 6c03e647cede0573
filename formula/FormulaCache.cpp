// Preparing a formula text once (TFormulaCache) and the aggregate and
// reference substitution of TFormulaEngine replayed on it: where the calls
// and references stand depends on the text alone, what they name on the
// report and the catalogue; only their values depend on the record.
#include "formula/FormulaCache.h"

#include <algorithm>
#include <iterator>

#include "base/FastStringFuncs.h"
#include "formula/FormulaLiterals.h"

namespace orv {

namespace {

constexpr size_t npos = std::string_view::npos;

// Stands for a replaced span while the text is scanned further. Substitution
// puts a temporary's name there, which holds no quote, bracket or brace and
// cannot end an aggregate name; the filler has none of them either, and it
// keeps the positions of the original text.
constexpr char kFiller = '\x01';

bool Inside(const TPreparedHole& inner, size_t begin, size_t end) {
  return inner.begin >= begin && inner.end <= end;
}

// The text of [begin, end) with the temporaries of the holes inside it.
std::string Assemble(const TPreparedFormula& prepared, size_t begin, size_t end,
                     const std::vector<size_t>& holes, const std::vector<std::string>& names) {
  std::string out;
  size_t at = begin;
  for (size_t index : holes) {
    const TPreparedHole& hole = prepared.holes[index];
    if (!Inside(hole, begin, end)) continue;
    out.append(prepared.text, at, hole.begin - at);
    out += names[index];
    at = hole.end;
  }
  out.append(prepared.text, at, end - at);
  return out;
}

}  // namespace

std::vector<TAggregateCall> FindAggregateCalls(std::string_view text) {
  std::vector<TAggregateCall> calls;
  // Most formulas hold no aggregate call: one pass over the "(" outside
  // strings rules that out before the passes by name below.
  {
    bool inString = false, any = false;
    for (size_t i = 0; i < text.size() && !any; ++i) {
      const char c = text[i];
      if (c == '"') inString = !inString;
      if (c != '(' || inString) continue;
      for (const TAggregateName& aggregate : kAggregateNames) {
        const size_t n = aggregate.name.size();
        if (i >= n && SameText(text.substr(i - n, n), aggregate.name)) {
          any = true;
          break;
        }
      }
    }
    if (!any) return calls;
  }
  std::string work(text);
  for (const TAggregateName& aggregate : kAggregateNames) {
    const std::string_view name = aggregate.name;
    size_t from = 0;
    for (;;) {
      // The first name + "(" at or after from with an even number of quotes
      // before it.
      size_t at = npos;
      bool inString = false;
      for (size_t i = 0; i + name.size() < work.size(); ++i) {
        const char c = work[i];
        if (c == '"') {
          inString = !inString;
          continue;
        }
        if (inString || i < from || work[i + name.size()] != '(') continue;
        if (SameText(std::string_view(work).substr(i, name.size()), name)) {
          at = i;
          break;
        }
      }
      if (at == npos) break;
      const size_t open = at + name.size();
      const size_t close = MatchingParen(work, open);
      if (close == npos) {
        // Not a call: no closing parenthesis.
        from = at + 1;
        continue;
      }
      TAggregateCall call;
      call.aggregate = &aggregate;
      call.begin = at;
      call.end = close + 1;
      call.argBegin = open + 1;
      call.argEnd = close;
      for (const TAggregateCall& earlier : calls)
        if (earlier.begin >= call.argBegin && earlier.end <= call.argEnd) call.nested = true;
      calls.push_back(call);
      std::fill(work.begin() + static_cast<std::ptrdiff_t>(call.begin),
                work.begin() + static_cast<std::ptrdiff_t>(call.end), kFiller);
      from = call.end;
    }
  }
  return calls;
}

TPreparedFormula& TFormulaEngine::Prepared(std::string_view text) {
  TFormulaCache* cache = cache_;
  if (!cache) {
    if (!ownCache_) ownCache_ = std::make_unique<TFormulaCache>();
    cache = ownCache_.get();
  }
  for (const TFormulaCache::TRecent& recent : cache->recent_)
    if (recent.data == text.data() && recent.prepared->text == text) return *recent.prepared;
  TFormulaCache::TRecent& recent = cache->recent_[cache->nextRecent_];
  cache->nextRecent_ = (cache->nextRecent_ + 1) % std::size(cache->recent_);
  if (auto found = cache->prepared_.find(text); found != cache->prepared_.end()) {
    recent = {text.data(), found->second.get()};
    return *found->second;
  }

  auto prepared = std::make_unique<TPreparedFormula>();
  TPreparedFormula& p = *prepared;
  p.text.assign(text);
  const std::string_view t(p.text);

  // Aggregate calls first, as substitution replaces them before it looks
  // for references; their spans are then out of the text.
  std::string work(t);
  for (const TAggregateCall& call : FindAggregateCalls(t)) {
    TPreparedHole& hole = p.holes.emplace_back();
    hole.aggregate = true;
    hole.aggregateName = call.aggregate;
    hole.begin = call.begin;
    hole.end = call.end;
    hole.partBegin = call.argBegin;
    hole.partEnd = call.argEnd;
    std::fill(work.begin() + static_cast<std::ptrdiff_t>(call.begin),
              work.begin() + static_cast<std::ptrdiff_t>(call.end), kFiller);
  }
  // References: "{" outside strings to the next "}", and a subscript right
  // after it up to the next "]" (without one the "[" stays where it is).
  bool inString = false;
  for (size_t i = 0; i < work.size();) {
    const char c = work[i];
    if (c == '"') inString = !inString;
    if (inString || c != '{') {
      ++i;
      continue;
    }
    const size_t close = work.find('}', i + 1);
    if (close == npos) break;
    TPreparedHole& hole = p.holes.emplace_back();
    hole.begin = i;
    hole.partBegin = i + 1;
    hole.partEnd = close;
    size_t end = close + 1;
    if (end < work.size() && work[end] == '[') {
      const size_t bracket = work.find(']', end + 1);
      if (bracket != npos) {
        hole.subBegin = end;
        hole.subEnd = bracket + 1;
        end = bracket + 1;
      }
    }
    hole.end = end;
    i = end;
  }

  // Which holes lie inside which: a later aggregate call may enclose earlier
  // ones, a reference may enclose calls; spans never overlap otherwise. In
  // text order, outer before inner, the enclosing hole is the innermost
  // open one.
  std::vector<size_t> order(p.holes.size());
  for (size_t h = 0; h < order.size(); ++h) order[h] = h;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const TPreparedHole &a = p.holes[x], &b = p.holes[y];
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<size_t> open;
  for (size_t h : order) {
    while (!open.empty() &&
           !Inside(p.holes[h], p.holes[open.back()].begin, p.holes[open.back()].end))
      open.pop_back();
    (open.empty() ? p.outer : p.holes[open.back()].inner).push_back(h);
    open.push_back(h);
  }
  p.fixedNames = true;
  for (TPreparedHole& hole : p.holes) {
    if (!hole.inner.empty()) {
      p.fixedNames = false;
      continue;
    }
    const std::string_view part = t.substr(hole.partBegin, hole.partEnd - hole.partBegin);
    if (hole.aggregate) {
      hole.errorCode = ResolveAggregateCall(report_, catalog_, hole.aggregateName->name, part,
                                            hole.source, hole.errorDetail);
    } else {
      hole.target = ClassifyReference(part);
      // A formula's own temporaries come before the reference's.
      if (hole.target.what == TReferenceTarget::kFormula) p.fixedNames = false;
    }
  }
  if (p.fixedNames) {
    std::vector<std::string> names(p.holes.size());
    for (size_t h = 0; h < names.size(); ++h) names[h] = "Var" + std::to_string(h);
    p.fixedText = p.holes.empty() ? p.text : Assemble(p, 0, t.size(), p.outer, names);
  }

  TPreparedFormula& stored = *prepared;
  cache->prepared_.emplace(std::string(text), std::move(prepared));
  recent = {text.data(), &stored};
  return stored;
}

bool TFormulaEngine::EvaluatePrepared(TPreparedFormula& prepared, TValue& out) {
  // In an evaluation of its own, a text whose holes each add one temporary
  // is always substituted to the same text.
  const bool fixed = prepared.fixedNames && entries_.empty();
  std::vector<std::string> names;
  if (!fixed) names.resize(prepared.holes.size());
  for (const TPreparedHole& hole : prepared.holes)
    if (!SubstituteHole(prepared, hole, fixed ? nullptr : &names)) return false;
  if (!status_.ok()) return false;
  if (fixed) {
    // Compiled forms serve the run's cache only; an evaluation of its own
    // reads its texts.
    if (cache_ && !prepared.fixedList)
      prepared.fixedList = CompileStatementList(prepared.fixedText);
    return EvaluateStatementList(prepared.fixedText, out,
                                 cache_ ? prepared.fixedList.get() : nullptr);
  }
  const std::string text = prepared.holes.empty()
                               ? prepared.text
                               : Assemble(prepared, 0, prepared.text.size(), prepared.outer, names);
  return EvaluateStatementList(text, out, cache_ ? cache_->CompiledList(text) : nullptr);
}

const TCompiledList* TFormulaCache::CompiledList(std::string_view text) {
  if (auto found = lists_.find(text); found != lists_.end()) return found->second.get();
  if (lists_.size() >= kMaxLists) return nullptr;
  auto compiled = CompileStatementList(text);
  const TCompiledList* list = compiled.get();
  lists_.emplace(std::string(text), std::move(compiled));
  return list;
}

bool TFormulaEngine::SubstituteHole(const TPreparedFormula& prepared, const TPreparedHole& hole,
                                    std::vector<std::string>* names) {
  const size_t index = static_cast<size_t>(&hole - prepared.holes.data());
  const std::string_view text(prepared.text);
  // The text of a part, with the temporaries of the holes inside it.
  const auto part = [&](size_t begin, size_t end, std::string& assembled) -> std::string_view {
    if (hole.inner.empty()) return text.substr(begin, end - begin);
    assembled = Assemble(prepared, begin, end, hole.inner, *names);
    return assembled;
  };

  std::string assembled;
  if (hole.aggregate) {
    const std::string_view name = hole.aggregateName->name;
    if (!Step(name)) return false;
    TAggregateSource source = hole.source;
    int code = hole.errorCode;
    std::string detail;
    if (!hole.inner.empty())
      code = ResolveAggregateCall(report_, catalog_, name,
                                  part(hole.partBegin, hole.partEnd, assembled), source, detail);
    if (code != 0) return Fail(code, hole.inner.empty() ? hole.errorDetail : detail);
    std::string value;
    if (!AggregateValue(source, hole.aggregateName->type, value)) return false;
    if (names)
      (*names)[index] = AddTemporary(value, vkNumeric);
    else
      (void)AddTemporary(value, vkNumeric);
    return true;
  }

  const std::string_view name = part(hole.partBegin, hole.partEnd, assembled);
  TValue value;
  if (!ReferenceValue(hole.inner.empty() ? hole.target : ClassifyReference(name), name, value) ||
      !status_.ok())
    return false;
  if (hole.subEnd > hole.subBegin) {
    std::string subscript;
    value.text += part(hole.subBegin, hole.subEnd, subscript);
    if (!ApplySubscript(value.text)) return false;
  }
  if (names)
    (*names)[index] = AddTemporary(value.text, value.kind);
  else
    (void)AddTemporary(value.text, value.kind);
  return true;
}

}  // namespace orv
