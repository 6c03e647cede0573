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
//   顧客 (a table named beyond ASCII): Straße 1 = "Königsallee 1"
// Parameters: pdate, ptime, pdt, pbool ("yes"), pbad ("maybe"), pnum (3),
//   pstr ("abc"), pwelt ("Łódź 東京"), pnone (no type).
// Formulas: double, net, self, ping/pong (a cycle), greeting, setsx, total,
//   groupsum, grouptotal, groupcount.
// Group group0 on orders.customer; summaries with fixed collected values in
// its header and footer and in the report header and footer (see Make).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "formula/FormulaLiterals.h"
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
  int calls = 0;      // FieldValue calls
  int cellCalls = 0;  // FieldCell calls

  // The field types the cells are made by (numbers, dates and times as a
  // server sends them); without a catalogue every text is shown as it stands.
  const TFieldCatalog* catalog = nullptr;

  // "table.field" -> formula text; tables in lower case, matched without
  // regard to case like the run's column names. A quoted text is a character
  // column's value, "null" a NULL.
  void Set(const std::string& key, std::string value) {
    values_[key] = std::move(value);
    ++serial_;
    ++version_;
  }
  [[nodiscard]] const std::string& Get(const std::string& key) const { return values_.at(key); }
  // The next record of a run, with the same values.
  void NextRecord() { ++serial_; }

  bool FieldValue(std::string_view table, std::string_view field, std::string& value) override {
    ++calls;
    const auto it = values_.find(Key(table, field));
    if (it == values_.end()) return false;
    value = it->second;
    return true;
  }
  int FieldSlot(std::string_view table, std::string_view field) override {
    const std::string key = Key(table, field);
    if (!values_.count(key)) return -1;
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i] == key) return static_cast<int>(i);
    slots_.push_back(key);
    ++version_;
    return static_cast<int>(slots_.size() - 1);
  }
  bool FieldCell(int slot, TFieldCell& cell) override {
    ++cellCalls;
    if (cellsVersion_ != version_) MakeCells();
    // Part by part, as a run gives its cells.
    const TFieldCell& c = cells_[static_cast<size_t>(slot)];
    cell.null = c.null;
    cell.text = c.text;
    cell.columnType = c.columnType;
    return true;
  }
  std::uint64_t RecordSerial() const override { return serial_; }

 private:
  // The cells as a server would send them: a character column's text
  // without its quotes, a number as it is, a date or time as the server
  // writes it; what the field's type does not give is shown as it stands.
  void MakeCells() {
    cells_.clear();
    raw_.clear();
    raw_.reserve(slots_.size());
    for (const std::string& key : slots_) {
      const auto it = values_.find(key);
      TFieldCell c;
      std::string& raw = raw_.emplace_back();
      int type = 0;
      const size_t dot = key.find('.');
      if (catalog)
        (void)catalog->FieldTypeOf(std::string_view(key).substr(0, dot),
                                   std::string_view(key).substr(dot + 1), type);
      if (it == values_.end() || it->second == "null") {
        c.null = true;
      } else if (it->second.size() >= 2 && it->second.front() == '"' && it->second.back() == '"') {
        c.text = std::string_view(it->second).substr(1, it->second.size() - 2);
        c.columnType = 1;
      } else {
        c.text = it->second;
        TDateTime value = 0;
        const bool date = type == 9 && StrToDate(it->second, value);
        const bool time = type == 10 && StrToTime(it->second, value);
        const bool dateTime = type == 11 && StrToDateTime(it->second, value);
        if (date || time || dateTime) {
          const char* format = date ? "yyyy-mm-dd" : time ? "hh:nn:ss" : "yyyy-mm-dd hh:nn:ss";
          raw = FormatDateTime(format, value);
          TFieldCell server{raw, type, false};
          std::string shown;
          CellFormulaText(server, shown);
          if (shown == it->second) c = server;
        } else if (type == 2 || type == 3 || type == 6 || type == 25) {
          c.columnType = type;
        }
      }
      cells_.push_back(c);
    }
    cellsVersion_ = version_;
  }

  static std::string Key(std::string_view table, std::string_view field) {
    std::string key = LowerCase(table);
    key += '.';
    key.append(field);
    return key;
  }
  std::map<std::string, std::string> values_;
  std::vector<std::string> slots_;
  std::vector<TFieldCell> cells_;
  std::vector<std::string> raw_;  // dates and times as the server writes them
  // The record's serial, and which values the cells were made of.
  std::uint64_t serial_ = 1, version_ = 1, cellsVersion_ = 0;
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

  TFormulaFixture() {
    record.catalog = &catalog;
    Make();
  }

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
        {"orders", "amount", 6},
        {"orders", "status", 1},
        {"orders", "customer", 3},
        {"orders", "qty", 2},
        {"orders", "bignum", 25},
        {"orders", "orderdate", 9},
        {"orders", "ordertime", 10},
        {"orders", "created", 11},
        {"orders", "paid", 5},
        {"orders", "notes", 16},
        {"orders", "code", 1},
        {"orders", "comment", 1},
        {"orders", "photo", 15},
        {"orders", "tags", 27},
        {"orders", "missing", 1},
        {"orders", "discount", 6},
        {"customers", "name", 1},
        {"customers", "city", 1},
        {"\xE9\xA1\xA7\xE5\xAE\xA2",
         "Stra\xC3\x9F"
         "e",
         1},
    };
    record.Set("orders.amount", "150.25");
    record.Set("orders.status", "\"shipped\"");
    record.Set("orders.customer", "7");
    record.Set("orders.qty", "3");
    record.Set("orders.bignum", "12345678901");
    record.Set("orders.orderdate", "15/03/2024");
    record.Set("orders.ordertime", "14:30:00");
    record.Set("orders.created", "15/03/2024 14:30:00");
    record.Set("orders.paid", "t");
    record.Set("orders.notes", "long note");
    record.Set("orders.code", "\"abcdef\"");
    record.Set("orders.comment", "null");
    record.Set("orders.discount", "null");
    record.Set("orders.photo", "?");
    record.Set("orders.tags", "a,b");
    record.Set("customers.name", "\"Smith\"");
    record.Set("customers.city", "\"Leeds\"");
    record.Set(
        "\xE9\xA1\xA7\xE5\xAE\xA2.Stra\xC3\x9F"
        "e",
        "\"K\xC3\xB6nigsallee 1\"");
    AddParameter("pdate", "date", "15/03/2024");
    AddParameter("ptime", "time", "10:30:00");
    AddParameter("pdt", "datetime", "15/03/2024 10:30:00");
    AddParameter("pbool", "boolean", "yes");
    AddParameter("pbad", "boolean", "maybe");
    AddParameter("pnum", "numeric", "3");
    AddParameter("pstr", "string", "abc");
    AddParameter("pnone", "", "x");
    AddParameter("pwelt", "string",
                 "\xC5\x81\xC3\xB3"
                 "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC");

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
