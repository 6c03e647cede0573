// A small report, field catalogue and current record that formula tests (and
// the formula fuzzer and benchmark) evaluate against.
//
// Tables and fields (dictionary type codes):
//   orders: amount 6 = 150.25, status 1 = "shipped", customer 3 = 7, qty 2 = 3,
//           bignum 25 = 12345678901, orderdate 9 = 15/03/2024,
//           ordertime 10 = 14:30:00, created 11 = 15/03/2024 14:30:00,
//           paid 5 = t, notes 16 = long note (text fields come unquoted),
//           code 1 = "abcdef", comment 1 = NULL, discount 6 = NULL,
//           photo 15, tags 27,
//           missing 1 (in the dictionary, not in the query)
//   customers: name 1 = "Smith", city 1 = "Leeds"
// Parameters: pdate, ptime, pdt, pbool ("yes"), pbad ("maybe"), pnum (3),
//   pstr ("abc"), pnone (no type).
// Formulas: double, net, self, ping/pong (a cycle), greeting, setsx, total,
//   groupsum, grouptotal, groupcount.
// Group group0 on orders.customer; summaries with fixed collected values in
// its header and footer and in the report header and footer (see Make).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FastStringFuncs.h"
#include "formula/FormulaParser.h"
#include "model/WrenReport.h"

namespace orv::formulatest {

class TFakeCatalog final : public TFieldCatalog {
 public:
  struct TField {
    std::string table, field;
    int typeCode;
  };
  std::vector<TField> fields;

  // Tables without regard to case, fields exactly, as the dictionary does.
  bool FieldTypeOf(std::string_view table, std::string_view field, int& typeCode) const override {
    for (const TField& f : fields)
      if (SameText(f.table, table) && f.field == field) {
        typeCode = f.typeCode;
        return true;
      }
    return false;
  }
};

class TFakeRecord final : public TFieldValueSource {
 public:
  // "table.field" -> formula text; tables in lower case, matched without
  // regard to case like the run's column names.
  std::map<std::string, std::string> values;
  int calls = 0;

  bool FieldValue(std::string_view table, std::string_view field, std::string& value) override {
    ++calls;
    std::string key = LowerCase(table);
    key += '.';
    key.append(field);
    const auto it = values.find(key);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
};

inline TWRSummaryField& AddSummary(TWRReportSection& section, std::string table, std::string name,
                                   int type, std::vector<std::string> all,
                                   std::vector<std::string> group, std::string owner = {}) {
  TWRSummaryField& s = section.summaryfields.Add();
  s.table = std::move(table);
  s.name = std::move(name);
  s.type = type;
  s.AllValues = std::move(all);
  s.GroupValues = std::move(group);
  s.OwnerName = std::move(owner);
  return s;
}

struct TFormulaFixture {
  std::unique_ptr<TWrenReport> report = std::make_unique<TWrenReport>();
  TFakeCatalog catalog;
  TFakeRecord record;

  TFormulaFixture() { Make(); }

  void AddParameter(std::string name, std::string type, std::string value) {
    TParameterMasterItem& p = report->parameters.Add();
    p.parametername = std::move(name);
    p.parametertype = std::move(type);
    p.parametervalue = std::move(value);
  }
  void AddFormula(std::string name, std::string text) {
    TFormulaMasterItem& f = report->formulas.Add();
    f.formulaname = std::move(name);
    f.formulatext = std::move(text);
  }

  void Make() {
    catalog.fields = {
        {"orders", "amount", 6},     {"orders", "status", 1},   {"orders", "customer", 3},
        {"orders", "qty", 2},        {"orders", "bignum", 25},  {"orders", "orderdate", 9},
        {"orders", "ordertime", 10}, {"orders", "created", 11}, {"orders", "paid", 5},
        {"orders", "notes", 16},     {"orders", "code", 1},     {"orders", "comment", 1},
        {"orders", "photo", 15},     {"orders", "tags", 27},    {"orders", "missing", 1},
        {"orders", "discount", 6},   {"customers", "name", 1},  {"customers", "city", 1},
    };
    record.values = {
        {"orders.amount", "150.25"},
        {"orders.status", "\"shipped\""},
        {"orders.customer", "7"},
        {"orders.qty", "3"},
        {"orders.bignum", "12345678901"},
        {"orders.orderdate", "15/03/2024"},
        {"orders.ordertime", "14:30:00"},
        {"orders.created", "15/03/2024 14:30:00"},
        {"orders.paid", "t"},
        {"orders.notes", "long note"},
        {"orders.code", "\"abcdef\""},
        {"orders.comment", "null"},
        {"orders.discount", "null"},
        {"orders.photo", "?"},
        {"orders.tags", "a,b"},
        {"customers.name", "\"Smith\""},
        {"customers.city", "\"Leeds\""},
    };
    AddParameter("pdate", "date", "15/03/2024");
    AddParameter("ptime", "time", "10:30:00");
    AddParameter("pdt", "datetime", "15/03/2024 10:30:00");
    AddParameter("pbool", "boolean", "yes");
    AddParameter("pbad", "boolean", "maybe");
    AddParameter("pnum", "numeric", "3");
    AddParameter("pstr", "string", "abc");
    AddParameter("pnone", "", "x");

    AddFormula("double", "{orders.amount} * 2");
    AddFormula("net", "{double} + {pnum}");
    AddFormula("self", "{self} + 1");
    AddFormula("ping", "{pong} + 1");
    AddFormula("pong", "{ping} * 2");
    AddFormula("greeting", "\"Hello \" + {customers.name}");
    AddFormula("setsx", "var x := 5");
    AddFormula("total", "sum({orders.amount})");
    AddFormula("groupsum", "sum({orders.amount}, {orders.customer})");
    AddFormula("grouptotal", "sum({double}, {orders.customer})");
    AddFormula("groupcount", "count({double}, {orders.customer})");

    TWRGroup& group = report->groups.Add();
    group.table = "orders";
    group.field = "customer";
    // Group level: a max in the header, a sum in the footer, and the hidden
    // items the run adds for formulas over the formula "double".
    AddSummary(group.header, "orders", "amount", 3, {"1", "2"}, {"100", "50.25"});
    AddSummary(group.footer, "orders", "amount", 2, {"1", "2"}, {"100", "50.25"});
    AddSummary(group.footer, "double", "", 2, {}, {"10", "20.5"}, "grouptotal");
    AddSummary(group.footer, "double", "", 1, {}, {"10", "20.5"}, "groupcount");
    // Report level: the header's sum is found before the footer's.
    AddSummary(report->header, "orders", "amount", 2, {"100", "50.25", "200"}, {});
    AddSummary(report->footer, "orders", "amount", 1, {"1", "2", "3", "4"}, {});
    AddSummary(report->footer, "orders", "amount", 2, {"1"}, {});
    AddSummary(report->footer, "orders", "qty", 5, {}, {});
  }

  // The section named like a report section ("group0footer"), or null.
  const TWRReportSection* Section(std::string_view name) const {
    return name.empty() ? nullptr : report->FindSection(name);
  }
};

}  // namespace orv::formulatest
