/*
 * Tests the designer's formula, parameter and criteria editors, the check of a formula text and
 * the data behind the images tab. An editor test fills a report in memory, posts form fields as a
 * map, calls one Apply function and then reads the report and the status. The context's field
 * callback joins the two: the editor asks it for a field by name and it answers from the latest
 * post. True from an editor means the edit was carried out; false has to be read with the status
 * code, which can still be 0 when there was nothing to do. The images tests work on a scratch
 * folder on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"
#include "db/ReportDictionary.h"
#include "designer/FieldEdits.h"
#include "engine/ChartGenerator.h"
#include "formula/FormulaDictionary.h"
#include "formula/FormulaParser.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Orders field names without regard to case, so a lookup finds a posted field however its name is
// spelled. Two keys that differ only in case count as one.
struct TNoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareText(a, b) < 0;
  }
};

// Adds an item to one of a section's lists as if it had been placed there. The list must belong to
// the section passed with it, or ItemName carries the wrong section's name. The count is read
// after Add, so numbering starts at 1.
template <class List>
auto& AddItem(TWRReportSection& section, List& list, const std::string& name) {
  auto& item = list.Add();
  using Item = std::remove_reference_t<decltype(item)>;
  item.ItemName = section.SectionName + std::string(Item::kKindWord) + std::to_string(list.Count());
  item.name = name;
  return item;
}

// GoogleTest builds a new fixture object for each test, so nothing carries over between tests.
// Within a test the report keeps the result of earlier posts, and later steps build on it.
class FieldEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback looks in fields_ when it is called, so Post can replace the map without setting
    // the callback again. A field that was not posted reads as an empty string, the same as one
    // posted empty.
    context_.field = [this](std::string_view name) {
      const auto it = fields_.find(std::string(name));
      return it == fields_.end() ? std::string() : it->second;
    };
  }

  // Replaces the whole post, so no field of the previous one lingers. The status is cleared too,
  // because an error left from an earlier edit makes the name rule refuse even a good name.
  void Post(std::map<std::string, std::string, TNoCase> fields) {
    fields_ = std::move(fields);
    context_.status.Clear();
  }

  TFormulaMasterItem& AddFormula(const std::string& name, const std::string& text) {
    TFormulaMasterItem& formula = report_.formulas.Add();
    formula.formulaname = name;
    formula.formulatext = text;
    return formula;
  }
  TParameterMasterItem& AddParameter(const std::string& name) {
    TParameterMasterItem& parameter = report_.parameters.Add();
    parameter.parametername = name;
    return parameter;
  }

  std::vector<std::string> FormulaNames() const {
    std::vector<std::string> names;
    for (const auto& formula : report_.formulas) names.push_back(formula->formulaname);
    return names;
  }

  TWrenReport report_;
  std::map<std::string, std::string, TNoCase> fields_;
  TFieldEditContext context_;
};

// ---- The name rule -------------------------------------------------------------

TEST_F(FieldEditsTest, NameRule) {
  // One definition of each kind shows that formulas, parameters and graphs share a single set of
  // names, and that the error code tells which kind holds the name.
  AddFormula("Profit", "");
  AddParameter("Region");
  report_.graphs.Add().graphname = "Sales";
  // System names match as whole names without regard to case, so leftstr is refused while Datum
  // passes. Surrounding blanks are trimmed before the checks: " Profit " collides with Profit, and
  // three blanks count as blank. The literal with \xdf is split in two because the e after it
  // would otherwise be read as another hex digit.
  const struct {
    std::string name;
    int code;  // 0: accepted
    std::string accepted;
  } cases[] = {
      {"sum", kErrFunctionNameUsedBySystem, ""},
      {"CountDistinct", kErrFunctionNameUsedBySystem, ""},
      {"leftstr", kErrFunctionNameUsedBySystem, ""},
      {"and", kErrFunctionNameUsedBySystem, ""},
      {"Null", kErrFunctionNameUsedBySystem, ""},
      {"date", kErrFunctionNameUsedBySystem, ""},
      {"My Total 2", 0, "My Total 2"},
      {"  Padded name  ", 0, "Padded name"},
      {"Datum", 0, "Datum"},
      {"my_total", kErrFunctionNameCharacters, ""},
      {"a<b>", kErrFunctionNameCharacters, ""},
      {"say \"hi\"", kErrFunctionNameCharacters, ""},
      {"it's", kErrFunctionNameCharacters, ""},
      {"{Profit}", kErrFunctionNameCharacters, ""},
      {"Stra\xdf"
       "e",
       kErrFunctionNameCharacters, ""},
      {"tab\there", kErrFunctionNameCharacters, ""},
      {"", kErrFunctionNameBlank, ""},
      {"   ", kErrFunctionNameBlank, ""},
      {"Profit", kErrFunctionNameUsedByFunction, ""},
      {" Profit ", kErrFunctionNameUsedByFunction, ""},
      {"profit", 0, "profit"},  // definitions compare exactly
      {"Region", kErrFunctionNameUsedByParameter, ""},
      {"Sales", kErrFunctionNameUsedByGraph, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    TStatus status;
    // A marker value shows that a refused name leaves the output alone; an empty string could not
    // be told from a cleared one.
    std::string accepted = "untouched";
    EXPECT_EQ(ApplyNameRule(report_, c.name, status, accepted), c.code == 0);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(accepted, c.code == 0 ? c.accepted : "untouched");
  }
}

TEST_F(FieldEditsTest, NameRuleRefusesAfterAnEarlierError) {
  AddFormula("Profit", "");
  std::string accepted;
  // The status comes in with an error already set. A reserved name does not overwrite it but a
  // taken name does, so a caller that wants the result of one check alone has to clear the status
  // first.
  TStatus status(kErrSummaryNotNumeric, "sum");
  EXPECT_FALSE(ApplyNameRule(report_, "Fine Name", status, accepted));
  EXPECT_EQ(status.code(), kErrSummaryNotNumeric);  // the earlier error stands
  EXPECT_FALSE(ApplyNameRule(report_, "sum", status, accepted));
  EXPECT_EQ(status.code(), kErrSummaryNotNumeric);
  // Blank and taken names still report their own error.
  EXPECT_FALSE(ApplyNameRule(report_, "Profit", status, accepted));
  EXPECT_EQ(status.code(), kErrFunctionNameUsedByFunction);
  EXPECT_EQ(accepted, "");
}

TEST(FunctionNamesTest, TheToolbarListHoldsTheFortyFourNamesSorted) {
  const std::vector<std::string_view> names = FunctionNamesByName();
  ASSERT_EQ(names.size(), 44u);
  // Strictly less, so the loop also rules out two names that differ only in case.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(CompareText(names[i - 1], names[i]), 0);
  for (std::string_view name : names) EXPECT_TRUE(IsFunctionName(name)) << name;
  EXPECT_EQ(names.front(), "Abs");
  EXPECT_EQ(names.back(), "Variance");
}

// ---- Formula editor ------------------------------------------------------------

TEST_F(FieldEditsTest, SaveAndCreateFormulas) {
  AddFormula("Profit", "1");
  // The text holds a line break, quotes and what looks like closing markup and a character
  // reference. The editor has to store it unchanged; escaping belongs to the writing of the report
  // file.
  Post({{"formulaedittype", "saveformula"},
        {"formulaselector", "Profit"},
        {"formulaeditor", "{orders.total} * 2\r\n; \"</formulatext>&#1;\""}});
  EXPECT_TRUE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(report_.formulas.ItemAt(0)->formulatext,
            "{orders.total} * 2\r\n; \"</formulatext>&#1;\"");

  Post({{"formulaedittype", "saveformula"}, {"formulaselector", "profit"}, {"formulaeditor", "x"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));  // named exactly

  Post({{"formulaedittype", "savenewformula"}, {"formulanameedit", " Net Total "}});
  EXPECT_TRUE(ApplyFormulaEditor(report_, context_));
  Post({{"formulaedittype", "savenewformula"}, {"formulanameedit", "Net Total"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByFunction);
  Post({{"formulaedittype", "savenewformula"}, {"formulanameedit", "round"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedBySystem);
  EXPECT_EQ(FormulaNames(), (std::vector<std::string>{"Profit", "Net Total"}));
  EXPECT_EQ(report_.formulas.ItemAt(1)->formulatext, "");

  // An edit type that makes no change returns false even though the selected formula exists.
  Post({{"formulaedittype", "checkformula"}, {"formulaselector", "Profit"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
}

TEST_F(FieldEditsTest, RenameReachesItemsCriteriaAndFormulaTexts) {
  AddFormula("Profit", "{orders.total} - {orders.cost}");
  // The text names the formula in two spellings and once inside a string literal. References are
  // found without regard to case, so {PROFIT} follows the rename, while the quoted {Profit} is
  // plain text and stays.
  AddFormula("Margin", "{Profit} / {orders.total} + {PROFIT}; \"{Profit}\"");
  report_.RecordCriteria = "{profit} > 0";
  AddItem(report_.body, report_.body.formulafields, "Profit");
  AddItem(report_.header, report_.header.formulafields, "Profit");
  TWRGroup& group = report_.groups.Add();
  AddItem(group.footer, group.footer.formulafields, "Profit");
  AddItem(report_.body, report_.body.formulafields, "Margin");

  Post({{"formulaedittype", "saveformulaname"},
        {"formulaselector", "Profit"},
        {"formulanameedit", " Gross Profit "}});
  EXPECT_TRUE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), 0);
  EXPECT_EQ(FormulaNames(), (std::vector<std::string>{"Gross Profit", "Margin"}));
  EXPECT_EQ(report_.formulas.ItemAt(1)->formulatext,
            "{Gross Profit} / {orders.total} + {Gross Profit}; \"{Profit}\"");
  EXPECT_EQ(report_.RecordCriteria, "{Gross Profit} > 0");
  EXPECT_EQ(report_.body.formulafields.ItemAt(0)->name, "Gross Profit");
  EXPECT_EQ(report_.header.formulafields.ItemAt(0)->name, "Gross Profit");
  EXPECT_EQ(group.footer.formulafields.ItemAt(0)->name, "Gross Profit");
  EXPECT_EQ(report_.body.formulafields.ItemAt(1)->name, "Margin");

  // Refused names change nothing.
  for (const std::string name : {"Margin", "Gross Profit", "x-y", "", "Abs"}) {
    // The five names fail for different reasons: taken by another formula, its own present name, a
    // character outside the rule, blank, and a function name. Posting the unchanged name is
    // refused here, while saveparameter further down accepts it.
    SCOPED_TRACE(name);
    Post({{"formulaedittype", "saveformulaname"},
          {"formulaselector", "Gross Profit"},
          {"formulanameedit", name}});
    EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
    EXPECT_NE(context_.status.code(), 0);
    EXPECT_EQ(FormulaNames(), (std::vector<std::string>{"Gross Profit", "Margin"}));
    EXPECT_EQ(report_.RecordCriteria, "{Gross Profit} > 0");
  }
}

TEST_F(FieldEditsTest, DeleteFormulaRefusals) {
  AddFormula("Profit", "1");
  AddFormula("Margin", "{Profit} * 2");
  AddFormula("Bonus", "3");
  report_.RecordCriteria = "{Bonus} > 1";
  // Profit has both a reference and a placed item. The refusal has to come before items are
  // removed, or the report would keep the definition but lose the item; the count at the end
  // checks this.
  AddItem(report_.body, report_.body.formulafields, "Profit");

  Post({{"formulaedittype", "deleteformula"}, {"formulaselector", "Profit"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionReferencedByFunction);
  EXPECT_EQ(context_.status.detail(), "Profit");

  Post({{"formulaedittype", "deleteformula"}, {"formulaselector", "Bonus"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionReferencedInCriteria);
  EXPECT_EQ(context_.status.detail(), "Bonus");

  // A formula that only refers to itself may go.
  AddFormula("Loop", "{Loop} + 1");
  Post({{"formulaedittype", "deleteformula"}, {"formulaselector", "Loop"}});
  EXPECT_TRUE(ApplyFormulaEditor(report_, context_));
  Post({{"formulaedittype", "deleteformula"}, {"formulaselector", "Nothing"}});
  EXPECT_FALSE(ApplyFormulaEditor(report_, context_));
  // An unknown name is not an error: false with code 0 means nothing was found to delete, while
  // the refusals above set a code.
  EXPECT_EQ(context_.status.code(), 0);

  EXPECT_EQ(FormulaNames(), (std::vector<std::string>{"Profit", "Margin", "Bonus"}));
  EXPECT_EQ(report_.body.formulafields.Count(), 1);
}

TEST_F(FieldEditsTest, DeleteFormulaAlsoRemovesItsItems) {
  AddFormula("Profit", "1");
  AddFormula("Other", "2");
  AddItem(report_.body, report_.body.formulafields, "Profit");
  AddItem(report_.body, report_.body.formulafields, "Other");
  AddItem(report_.pageheader, report_.pageheader.formulafields, "Profit");
  AddItem(report_.footer, report_.footer.formulafields, "Profit");
  TWRGroup& group = report_.groups.Add();
  AddItem(group.header, group.header.formulafields, "Profit");
  // A summary of the formula, and one of a field that stays.
  TWRSummaryField& sum = report_.footer.summaryfields.Add();
  // A summary of a formula carries the formula's name in table and leaves the field name unset,
  // while a summary of a database field uses both.
  sum.table = "Profit";
  TWRSummaryField& field = report_.footer.summaryfields.Add();
  field.table = "orders";
  field.name = "total";

  Post({{"formulaedittype", "deleteformula"}, {"formulaselector", "Profit"}});
  EXPECT_TRUE(ApplyFormulaEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), 0);
  EXPECT_EQ(FormulaNames(), (std::vector<std::string>{"Other"}));
  ASSERT_EQ(report_.body.formulafields.Count(), 1);
  EXPECT_EQ(report_.body.formulafields.ItemAt(0)->name, "Other");
  EXPECT_EQ(report_.pageheader.formulafields.Count(), 0);
  EXPECT_EQ(report_.footer.formulafields.Count(), 0);
  EXPECT_EQ(group.header.formulafields.Count(), 0);
  ASSERT_EQ(report_.footer.summaryfields.Count(), 1);
  EXPECT_EQ(report_.footer.summaryfields.ItemAt(0)->table, "orders");
}

// ---- Parameter editor ----------------------------------------------------------

TEST_F(FieldEditsTest, ParameterTypesLookupAndPrompt) {
  TParameterMasterItem& parameter = AddParameter("Region");
  parameter.parametertype = "string";
  parameter.parameterlookup = "customers.city";
  // The rows run on one parameter in this order, and each later row starts from what the one
  // before it stored. The pair integer and city follows the blank row, so the stored values stay
  // blank. The next row stores numeric and customers.city, and the three after it must leave those
  // in place. Moving a row changes what the following rows should expect.
  const struct {
    std::string type, lookup;
    std::string storedType, storedLookup;
  } cases[] = {
      {"date", "orders.order_date", "date", "orders.order_date"},
      {"time", "orders.order_time", "time", "orders.order_time"},
      {"datetime", "", "datetime", ""},
      {"boolean", "customers.name", "boolean", "customers.name"},
      {"numeric", "orders.total", "numeric", "orders.total"},
      {"string", "customers.city", "string", "customers.city"},
      {"", "", "", ""},
      // Neither a type nor a field: the stored ones stay.
      {"integer", "city", "", ""},
      {"numeric", "customers.city", "numeric", "customers.city"},
      {"Numeric", ".city", "numeric", "customers.city"},
      {"<x>", "customers.</parameterlookup>", "numeric", "customers.city"},
      {"date\r\n", "a.b\r\nc", "numeric", "customers.city"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type \"" + c.type + "\" lookup \"" + c.lookup + "\"");
    Post({{"formulaedittype", "saveparameter"},
          {"parameterselector", "Region"},
          {"parametertypeselector", c.type},
          {"parametertableselector", c.lookup},
          {"formulaeditor", "Which <region>?\r\n\"all\" & more"}});
    // A refused type or lookup does not fail the save. The edit still returns true and stores the
    // prompt text, so the result does not tell that a field was left out.
    EXPECT_TRUE(ApplyParameterEditor(report_, context_));
    EXPECT_EQ(parameter.parametertype, c.storedType);
    EXPECT_EQ(parameter.parameterlookup, c.storedLookup);
    EXPECT_EQ(parameter.parametertext, "Which <region>?\r\n\"all\" & more");
    EXPECT_EQ(parameter.parametername, "Region");
  }
  Post({{"formulaedittype", "saveparameter"}, {"parameterselector", "region"}});
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
}

TEST_F(FieldEditsTest, SaveParameterWithANewNameRenamesByTheRule) {
  AddParameter("Region");
  AddFormula("Tax", "1");
  AddFormula("Filter", "{Region} + \"x\"");
  AddItem(report_.pageheader, report_.pageheader.parameterfields, "Region");

  // The new name belongs to a formula. The name has to be settled before the other properties are
  // stored, so that a refusal leaves the type empty instead of saving half the form.
  Post({{"formulaedittype", "saveparameter"},
        {"parameterselector", "Region"},
        {"formulanameedit", "Tax"},
        {"parametertypeselector", "numeric"}});
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByFunction);
  EXPECT_EQ(report_.parameters.ItemAt(0)->parametertype, "");  // nothing saved

  Post({{"formulaedittype", "saveparameter"},
        {"parameterselector", "Region"},
        {"formulanameedit", "Area"},
        {"parametertypeselector", "string"}});
  EXPECT_TRUE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(report_.parameters.ItemAt(0)->parametername, "Area");
  EXPECT_EQ(report_.parameters.ItemAt(0)->parametertype, "string");
  EXPECT_EQ(report_.formulas.ItemAt(1)->formulatext, "{Area} + \"x\"");
  EXPECT_EQ(report_.pageheader.parameterfields.ItemAt(0)->name, "Area");

  // Its own name is no rename.
  Post({{"formulaedittype", "saveparameter"},
        {"parameterselector", "Area"},
        {"formulanameedit", "Area"},
        {"parametertypeselector", "date"}});
  EXPECT_TRUE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), 0);
  EXPECT_EQ(report_.parameters.ItemAt(0)->parametertype, "date");
}

TEST_F(FieldEditsTest, ParameterRenameCreateAndDelete) {
  AddParameter("Region");
  AddParameter("Year");
  AddParameter("Kind");
  // Region is referenced by a formula, Year by the criteria, and Kind has items alone. The first
  // two block a delete; placed items do not, and go along with their parameter.
  AddFormula("Label", "{Region} + \"!\"");
  report_.RecordCriteria = "{Year} > 2000";
  AddItem(report_.body, report_.body.parameterfields, "Kind");
  TWRGroup& group = report_.groups.Add();
  AddItem(group.footer, group.footer.parameterfields, "Kind");
  AddItem(group.footer, group.footer.parameterfields, "Region");

  Post({{"formulaedittype", "deleteparameter"}, {"parameterselector", "Region"}});
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrParameterReferencedByFunction);
  EXPECT_EQ(context_.status.detail(), "Region");
  Post({{"formulaedittype", "deleteparameter"}, {"parameterselector", "Year"}});
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionReferencedInCriteria);
  Post({{"formulaedittype", "deleteparameter"}, {"parameterselector", "Kind"}});
  EXPECT_TRUE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(report_.parameters.Count(), 2);
  EXPECT_EQ(report_.body.parameterfields.Count(), 0);
  ASSERT_EQ(group.footer.parameterfields.Count(), 1);
  EXPECT_EQ(group.footer.parameterfields.ItemAt(0)->name, "Region");

  Post({{"formulaedittype", "saveparametername"},
        {"parameterselector", "Year"},
        {"formulanameedit", "Label"}});
  // A parameter cannot take a formula's name, since both are written in braces and {Label} could
  // then mean either.
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByFunction);
  Post({{"formulaedittype", "saveparametername"},
        {"parameterselector", "Year"},
        {"formulanameedit", "From Year"}});
  EXPECT_TRUE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(report_.RecordCriteria, "{From Year} > 2000");

  Post({{"formulaedittype", "savenewparameter"}, {"formulanameedit", "Region"}});
  EXPECT_FALSE(ApplyParameterEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByParameter);
  Post({{"formulaedittype", "savenewparameter"}, {"formulanameedit", "Country"}});
  EXPECT_TRUE(ApplyParameterEditor(report_, context_));
  ASSERT_EQ(report_.parameters.Count(), 3);
  EXPECT_EQ(report_.parameters.ItemAt(2)->parametername, "Country");
  EXPECT_EQ(report_.parameters.ItemAt(2)->parametertype, "");
}

// ---- Criteria ------------------------------------------------------------------

TEST_F(FieldEditsTest, CriteriaSaveAndClear) {
  Post({{"formulaedittype", "savecriteria"}, {"formulaeditor", "{orders.total} > 10"}});
  EXPECT_TRUE(ApplyCriteriaEditor(report_, context_));
  EXPECT_EQ(report_.RecordCriteria, "{orders.total} > 10");
  Post({{"formulaedittype", "testcriteria"}, {"formulaeditor", "other"}});
  EXPECT_FALSE(ApplyCriteriaEditor(report_, context_));
  EXPECT_EQ(report_.RecordCriteria, "{orders.total} > 10");
  // Clearing goes by the edit type and ignores the text posted with it.
  Post({{"formulaedittype", "clearcriteria"}, {"formulaeditor", "ignored"}});
  EXPECT_TRUE(ApplyCriteriaEditor(report_, context_));
  EXPECT_EQ(report_.RecordCriteria, "");
  Post({{"formulaedittype", "clearcriteria"}});
  EXPECT_TRUE(ApplyCriteriaEditor(report_, context_));  // a change even when empty
}

// Every text the editors store comes back from the report file as it was,
// and the file still reads completely.
TEST_F(FieldEditsTest, TextsWithAnyCharacterSurviveTheReportFile) {
  // Every character latin1 has, the C1 controls whose places it gives to
  // others, and characters beyond it, in UTF-8.
  std::string every;
  // Starts at 1, so the zero character is left out. Code points up to 127 take one byte in UTF-8
  // and those from 128 to 255 take two, which gives 127 + 256 = 383 bytes; the five characters
  // below add 13 for 396.
  for (char32_t c = 1; c < 256; ++c) AppendUtf8(every, c);
  for (char32_t c : {0x141u, 0x3A9u, 0x5D0u, 0x6771u, 0x1F600u}) AppendUtf8(every, c);
  const std::string texts[] = {every, "</formulatext></formulas><x>", "&#60;&amp;", "\"{a}\"\r\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    TWrenReport report;
    report.formulas.Add().formulaname = "Profit";
    report.parameters.Add().parametername = "Region";
    // A second formula behind the edited one is the tripwire: if a text with closing tags ended
    // its element early, Last would be lost or misread.
    report.formulas.Add().formulaname = "Last";
    TFieldEditContext context;
    std::map<std::string, std::string> fields;
    context.field = [&fields](std::string_view name) { return fields[std::string(name)]; };
    fields = {
        {"formulaedittype", "saveformula"}, {"formulaselector", "Profit"}, {"formulaeditor", text}};
    ASSERT_TRUE(ApplyFormulaEditor(report, context));
    // The type and lookup selectors get the same wild text on purpose. Neither accepts it, so both
    // stay empty, while the prompt is free text and keeps it in full.
    fields = {{"formulaedittype", "saveparameter"},
              {"parameterselector", "Region"},
              {"formulaeditor", text},
              {"parametertypeselector", text},
              {"parametertableselector", "a.b" + text}};
    ASSERT_TRUE(ApplyParameterEditor(report, context));
    fields = {{"formulaedittype", "savecriteria"}, {"formulaeditor", text}};
    ASSERT_TRUE(ApplyCriteriaEditor(report, context));

    TWrenReport read;
    read.ParseText(report.WriteText());
    ASSERT_EQ(read.formulas.Count(), 2);
    EXPECT_EQ(read.formulas.ItemAt(0)->formulatext, text);
    EXPECT_EQ(read.formulas.ItemAt(1)->formulaname, "Last");
    ASSERT_EQ(read.parameters.Count(), 1);
    EXPECT_EQ(read.parameters.ItemAt(0)->parametername, "Region");
    EXPECT_EQ(read.parameters.ItemAt(0)->parametertext, text);
    EXPECT_EQ(read.parameters.ItemAt(0)->parametertype, "");
    EXPECT_EQ(read.parameters.ItemAt(0)->parameterlookup, "");
    EXPECT_EQ(read.RecordCriteria, text);
    // Equal values alone would not show that the reader stumbled on the way, so its message list
    // must be empty as well.
    EXPECT_TRUE(read.LoadMessages.empty());
  }
}

// ---- The formula check ---------------------------------------------------------

TEST_F(FieldEditsTest, CheckOnAnUnconnectedReportFindsNothing) {
  // Without a connection no field can be checked, so nothing is.
  TDictionary dictionary;
  const TDictionaryCatalog catalog(&dictionary);
  TStatus status;
  // A check needs both a connected report and a catalog. Each is left out in turn, with texts that
  // could not pass, so a true result shows that the text was not examined.
  report_.Connected = false;
  EXPECT_TRUE(CheckFormulaText(report_, &catalog, "Profit", "{a.b} +", status));
  EXPECT_TRUE(CheckFormulaText(report_, &catalog, "Profit", "(\"", status));
  report_.Connected = true;
  EXPECT_TRUE(CheckFormulaText(report_, nullptr, "Profit", "(\"", status));
  EXPECT_EQ(status.code(), 0);
}

TEST(FormulaCheckTest, ConnectedReportsAreCheckedAgainstTheirDatabase) {
  ORV_REQUIRE_TESTDB();
  TDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromServer("shop", testdb::kRootUser, testdb::Port(), "mysql",
                                        testdb::kHost, testdb::kRootPassword, {}));
  const TDictionaryCatalog catalog(&dictionary);
  TWrenReport report;
  report.Connected = true;
  // Profit has to be defined with its text because a row for Net refers to it, and Since needs its
  // type to be compared with a date column.
  report.formulas.Add().formulaname = "Profit";
  report.formulas.ItemAt(0)->formulatext = "{orders.total} * 2";
  TParameterMasterItem& parameter = report.parameters.Add();
  parameter.parametername = "Since";
  parameter.parametertype = "date";
  const struct {
    std::string name, text;
    int code;
    std::string detail;
  } cases[] = {
      {"Profit", "{orders.total} * 2", 0, ""},
      {"Net", "{Profit} - {order_lines.quantity}", 0, ""},
      {"Shown", "if {orders.total} > 100 then \"big\" else UPPER({customers.name})", 0, ""},
      {"Criteria", "{orders.order_date} > {Since}", 0, ""},
      {"Criteria", "", 0, ""},  // nothing to check
      {"Profit", "{orders.nosuch} * 2", kErrInvalidName,
       "{Profit} orders.nosuch at line 1, column 1"},
      {"Criteria", "{customers.name} = 1", kErrMismatchedParameters,
       "{Criteria} \"customers.name\" = 1 at line 1, column 1"},
      {"Net", "(1 + 2", kErrMismatchedBrackets, "{Net} at line 1, column 1"},
      {"Net", "2 *\r\n LEFTSTR(\"abc\")", kErrMissingParameters,
       "{Net} LEFTSTR() at line 2, column 2"},
      {"Net", "{orders.total", kErrMissingEndBracket,
       "{Net} no } closes the { at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStatus status;
    EXPECT_EQ(CheckFormulaText(report, &catalog, c.name, c.text, status), c.code == 0);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.detail(), c.detail);
  }
}

// ---- Images tab -----------------------------------------------------------------

class ImagesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of one another's folder. A
    // killed run may have left a folder with the same id, so it is removed before use.
    folder_ = fs::temp_directory_path() / ("orv-images-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // A real picture of that size drawn by the chart generator.
  void Draw(const std::string& name, int width, int height, TPictureFormat format) {
    TChartGenerator chart;
    chart.Kind = TChartKind::Bar;
    chart.Width = width;
    chart.Height = height;
    chart.Values = {"1", "2"};
    chart.Format = format;
    chart.FileName = (folder_ / name).string();
    // A fatal assertion leaves only the function it stands in, so a failed drawing ends Draw while
    // the calling test goes on without the picture.
    ASSERT_TRUE(chart.Draw()) << chart.LastError;
  }
  void Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the code under test reads the folder.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  void Copy(const std::string& from, const std::string& name) {
    fs::copy_file(fs::path(ORVANDEL_SOURCE_DIR) / "www" / from, folder_ / name);
  }
  std::string Folder() const { return folder_.string() + "/"; }

  fs::path folder_;
};

TEST_F(ImagesPageTest, PicturesAreListedSortedAndScaled) {
  Draw("wide.png", 400, 200, TPictureFormat::Png);
  Draw("Tall.JPG", 50, 300, TPictureFormat::Jpeg);
  Copy("20x20.gif", "grid.gif");
  Copy("Chart-Pie.png", "a pie.PNG");
  Write("broken.png", "not a picture at all");
  Write("notes.txt", "text");
  // A directory with a picture's extension must not be listed, nor the text file, so seven entries
  // give a count of five.
  fs::create_directories(folder_ / "folder.png");

  const TImagesPage page = ImagesPageData(Folder(), "");
  EXPECT_EQ(page.pictureCount, 5);
  EXPECT_EQ(page.pageCount, 1);
  EXPECT_EQ(page.page, 1);
  std::vector<std::string> shown;
  for (const TImageEntry& p : page.pictures)
    shown.push_back(p.fileName + "|" + p.name + "|" + p.extension + "|" + p.width + "x" + p.height +
                    "|" + p.scale);
  // The order ignores case: by bytes Tall.JPG would come first. Sizes are fitted into 100 by 100,
  // so 400x200 becomes 100x50 at 25%, and 50x300 becomes 17x100 at 33%, since 50 / 3 rounds up to
  // 17.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "a pie.PNG|a pie|PNG|100x100|100%",
                       "broken.png|broken|png|x|",  // listed without a size
                       "grid.gif|grid|gif|20x20|100%",
                       "Tall.JPG|Tall|JPG|17x100|33%",
                       "wide.png|wide|png|100x50|25%",
                   }));
}

TEST_F(ImagesPageTest, PageNumbersAreClamped) {
  // Five pictures fit on a page, so seven make two pages: p0 to p4, then p5 and p6.
  for (int i = 0; i < 7; ++i) Copy("20x20.gif", "p" + std::to_string(i) + ".gif");
  // A number past the end goes to the last page and one below 1 to the first. Text that is no
  // whole number counts as page 1, and so does the long row of nines, which is too big to hold and
  // therefore does not end on page 2.
  const struct {
    std::string field;
    int page;
    std::string first;
    size_t count;
  } cases[] = {
      {"", 1, "p0.gif", 5},    {"1", 1, "p0.gif", 5},
      {" 2 ", 2, "p5.gif", 2}, {"2", 2, "p5.gif", 2},
      {"3", 2, "p5.gif", 2},   {"0", 1, "p0.gif", 5},
      {"-4", 1, "p0.gif", 5},  {"abc", 1, "p0.gif", 5},
      {"2.5", 1, "p0.gif", 5}, {"99999999999999999999", 1, "p0.gif", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("page \"" + c.field + "\"");
    const TImagesPage page = ImagesPageData(Folder(), c.field);
    EXPECT_EQ(page.pictureCount, 7);
    EXPECT_EQ(page.pageCount, 2);
    EXPECT_EQ(page.page, c.page);
    ASSERT_EQ(page.pictures.size(), c.count);
    EXPECT_EQ(page.pictures[0].fileName, c.first);
  }
}

// With no pictures there are no pages, yet the page number is 1, so a page of 1 does not prove
// that there is a page to show. A missing folder gives the same answer instead of an error.
TEST_F(ImagesPageTest, EmptyOrMissingFolder) {
  TImagesPage page = ImagesPageData(Folder(), "3");
  EXPECT_EQ(page.pictureCount, 0);
  EXPECT_EQ(page.pageCount, 0);
  EXPECT_EQ(page.page, 1);
  EXPECT_TRUE(page.pictures.empty());
  page = ImagesPageData(Folder() + "nothing/", "1");
  EXPECT_EQ(page.pictureCount, 0);
  EXPECT_EQ(page.page, 1);
  page = ImagesPageData("", "1");
  EXPECT_EQ(page.pictureCount, 0);
}

TEST(FitImageTest, ScalesIntoTheBox) {
  // The longer side is brought down to 100, and smaller pictures are not enlarged. For 101x10 the
  // factor is 100 / 101, so the height of 9.9 rounds to 10 and the scale shows 99%. For 30000x1
  // the height would round to 0 and is held at 1, while the scale, a third of a percent, shows as
  // 0%.
  const struct {
    std::string width, height;
    bool ok;
    std::string shown;
  } cases[] = {
      {"400", "200", true, "100x50 25%"},
      {"200", "400", true, "50x100 25%"},
      {"100", "100", true, "100x100 100%"},
      {"60", "30", true, "60x30 100%"},
      {"101", "10", true, "100x10 99%"},
      {"30000", "1", true, "100x1 0%"},
      {"150", "150", true, "100x100 67%"},
      {"0", "0", false, ""},
      {"abc", "10", false, ""},
      {"-5", "10", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width + "x" + c.height);
    std::string w, h, scale;
    EXPECT_EQ(FitImage(c.width, c.height, w, h, scale), c.ok);
    EXPECT_EQ(c.ok ? w + "x" + h + " " + scale : w + h + scale, c.shown);
  }
}

}  // namespace
}  // namespace orv
