/*
 * Builds small reports in memory and checks the functions that rename, look up, copy, delete,
 * prune and validate what a report refers to. The helpers append one item each, so a test reads as
 * the list of places where a name occurs, followed by a call and the expected state of those
 * places. The table tests first mark the tables from the root, then prune from the same root, and
 * only then read the marks or list the fields. The last test compares a report with the dictionary
 * of a running database server; the others need no server.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/ReportDictionary.h"
#include "model/ReportReferences.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

// The strings are taken by value and moved because callers pass literals as well as temporary
// strings made from one letter. The returned reference is to the item inside the section, so a
// test can go on filling it.
TWRDataField& AddData(TWRReportSection& section, std::string table, std::string name) {
  TWRDataField& item = section.datafields.Add();
  item.table = std::move(table);
  item.name = std::move(name);
  return item;
}

// An empty name makes the item a summary of a formula, with the formula's name held in table. With
// a name it is a summary of that field of a real table.
TWRSummaryField& AddSummary(TWRReportSection& section, const char* table, const char* name) {
  TWRSummaryField& item = section.summaryfields.Add();
  item.table = table;
  item.name = name;
  return item;
}

// Formulas stay in the order of these calls. Tests depend on it when they address a formula by
// index or expect the first match.
TFormulaMasterItem& AddFormula(TWrenReport& report, const char* name, const char* text) {
  TFormulaMasterItem& formula = report.formulas.Add();
  formula.formulaname = name;
  formula.formulatext = text;
  return formula;
}

// Serves the formula, parameter and graph items of a section, which all carry their reference in
// name. The definitions do not fit here, since they use formulaname, parametername and graphname.
template <class Collection>
void AddNamed(Collection& items, const char* name) {
  items.Add().name = name;
}

// A reference is a whole name in braces outside double quotes. The text is edited in place, and
// the result tells whether anything was replaced.
TEST(ReportReferencesTest, ReplaceReference) {
  struct Case {
    const char* name;
    const char* text;
    const char* oldName;
    const char* newName;
    const char* expected;
    bool changed;
  };
  // The text between the braces is compared as a whole and without regard to case, so p matches
  // neither {px} nor {p.x}. The new name goes in exactly as passed. In a{b{p}c the second opening
  // brace starts the reference, so a{b is left as plain text and only {p} becomes {q}.
  const Case cases[] = {
      {"every reference", "{p} + {p}", "p", "q", "{q} + {q}", true},
      {"inside quotes stays", "\"{p}\" + {p}", "p", "q", "\"{p}\" + {q}", true},
      {"quote closed again", "\"a\" & {P} & \"{p}\"", "p", "qq", "\"a\" & {qq} & \"{p}\"", true},
      {"case of the name", "{ORDERS.Total}*2", "orders.total", "orders.sum", "{orders.sum}*2",
       true},
      {"longer name is another", "{px} + {p.x}", "p", "q", "{px} + {p.x}", false},
      {"last open brace counts", "a{b{p}c", "p", "q", "a{b{q}c", true},
      {"brace without opening", "p} {p", "p", "q", "p} {p", false},
      {"only quoted", "\"{p}\"", "p", "q", "\"{p}\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, because the function changes its argument.
    std::string text = c.text;
    EXPECT_EQ(ReplaceReference(text, c.oldName, c.newName), c.changed);
    EXPECT_EQ(text, c.expected);
  }
}

// The name is spread over section items, formula texts and the record criteria, and all of them
// must follow the definition. Section items include those inside groups. The item named other
// shows that neighbours in the same collection are left alone.
TEST(ReportReferencesTest, RenameParameterFollowsItemsAndTexts) {
  TWrenReport report;
  report.parameters.Add().parametername = "p";
  AddNamed(report.header.parameterfields, "p");
  AddNamed(report.body.parameterfields, "p");
  AddNamed(report.body.parameterfields, "other");
  AddNamed(report.groups.Add().footer.parameterfields, "p");
  AddFormula(report, "f", "{p} + {p} & \"{p}\"");
  // Written in capitals to show that the criteria are matched without regard to case, like formula
  // texts.
  report.RecordCriteria = "{P} > 3";

  EXPECT_TRUE(RenameParameter(report, "p", "q"));
  EXPECT_EQ(report.parameters.ItemAt(0)->parametername, "q");
  EXPECT_EQ(report.header.parameterfields.ItemAt(0)->name, "q");
  EXPECT_EQ(report.body.parameterfields.ItemAt(0)->name, "q");
  EXPECT_EQ(report.body.parameterfields.ItemAt(1)->name, "other");
  EXPECT_EQ(report.groups.ItemAt(0)->footer.parameterfields.ItemAt(0)->name, "q");
  EXPECT_EQ(report.formulas.ItemAt(0)->formulatext, "{q} + {q} & \"{p}\"");
  EXPECT_EQ(report.RecordCriteria, "{q} > 3");

  // No definition of that name: nothing changes, not even matching texts.
  report.RecordCriteria = "{x}";
  EXPECT_FALSE(RenameParameter(report, "x", "y"));
  EXPECT_EQ(report.RecordCriteria, "{x}");
}

// A formula's name occurs in braces in other formulas, as the name of formula items, as the table
// of a nameless summary and as plain text in a graph. A rename has to reach all four.
TEST(ReportReferencesTest, RenameFormulaAndGraph) {
  TWrenReport report;
  AddFormula(report, "Profit", "{orders.total} - {orders.cost}");
  // The lower-case {profit} must still follow the rename of Profit and takes the spelling of the
  // new name.
  AddFormula(report, "Margin", "{profit} / {orders.total}");
  AddNamed(report.pagefooter.formulafields, "Profit");
  AddSummary(report.footer, "Profit", "");      // the formula's sum
  AddSummary(report.footer, "Profit", "cost");  // a table of that name
  report.graphs.Add().graphname = "g";
  // Graph data holds the bare formula name without braces, so replacing references in texts would
  // not reach it.
  report.graphs.ItemAt(0)->graphdata = "Profit";
  AddNamed(report.footer.graphfields, "g");

  EXPECT_TRUE(RenameFormula(report, "Profit", "Gain"));
  EXPECT_EQ(report.formulas.ItemAt(0)->formulaname, "Gain");
  EXPECT_EQ(report.formulas.ItemAt(1)->formulatext, "{Gain} / {orders.total}");
  EXPECT_EQ(report.pagefooter.formulafields.ItemAt(0)->name, "Gain");
  EXPECT_EQ(report.footer.summaryfields.ItemAt(0)->table, "Gain");
  EXPECT_EQ(report.footer.summaryfields.ItemAt(1)->table, "Profit")
      << "a field of a table so named";
  EXPECT_EQ(report.graphs.ItemAt(0)->graphdata, "Gain");
  EXPECT_FALSE(RenameFormula(report, "profit", "x"));  // definitions match exactly

  EXPECT_TRUE(RenameGraph(report, "g", "h"));
  EXPECT_EQ(report.graphs.ItemAt(0)->graphname, "h");
  EXPECT_EQ(report.footer.graphfields.ItemAt(0)->name, "h");
  // The first call left no graph named g, so the same rename now finds no definition.
  EXPECT_FALSE(RenameGraph(report, "g", "h"));
}

// A field is named in three forms: as separate table and field members, as one dotted string, and
// in braces inside a text. Each form is set up here at least once, next to customers.custid, which
// has the same field name and must stay.
TEST(ReportReferencesTest, RenameFieldReachesEveryReference) {
  TWrenReport report;
  TWRTable& orders = report.tables.Add();
  orders.tablename = "orders";
  // The arguments are the linked table, its field, the join type and the field of the table that
  // owns the link. So custid here is orders.custid, stored as thisfield.
  orders.links.Add("customers", "id", "left", "custid");
  TWRTable& invoices = report.tables.Add();
  invoices.tablename = "invoices";
  // Here custid is the second argument and belongs to the linked table orders, so the rename must
  // change linkfield and not thisfield.
  invoices.links.Add("orders", "custid", "join", "customer");
  TWRTable& customers = report.tables.Add();
  customers.tablename = "customers";
  customers.links.Add("orders", "id", "join", "custid");  // thisfield of another table

  AddData(report.pageheader, "orders", "custid");
  AddData(report.body, "customers", "custid");  // same field name, other table
  TWRGroup& group = report.groups.Add();
  group.table = "Orders";
  group.field = "CUSTID";
  TWRSummaryField& summary = AddSummary(group.footer, "orders", "custid");
  // A summary holds two field references, the summed field and the field it is grouped by. Both
  // name orders.custid, so both must change.
  summary.grouptable = "orders";
  summary.groupfield = "custid";
  // A dotted string is rewritten as a whole, table part included: ORDERS.custid becomes
  // orders.customer_id, with the table spelled as in the call.
  report.parameters.Add().parameterlookup = "ORDERS.custid";
  TGraphMasterItem& graph = report.graphs.Add();
  graph.graphgroup = "orders.custid";
  graph.graphdata = "orders.CustId";
  graph.graphlabel = "customers.custid";
  AddFormula(report, "f", "{orders.custid} & \"{orders.custid}\"");
  report.RecordCriteria = "{Orders.CustId} = 3";
  report.SortField = "orders.custid";

  EXPECT_TRUE(RenameField(report, "orders", "custid", "customer_id"));
  EXPECT_EQ(orders.links.ItemAt(0)->thisfield, "customer_id");
  EXPECT_EQ(invoices.links.ItemAt(0)->linkfield, "customer_id");
  EXPECT_EQ(customers.links.ItemAt(0)->thisfield, "custid");
  EXPECT_EQ(report.pageheader.datafields.ItemAt(0)->name, "customer_id");
  EXPECT_EQ(report.body.datafields.ItemAt(0)->name, "custid");
  EXPECT_EQ(group.field, "customer_id");
  EXPECT_EQ(summary.name, "customer_id");
  EXPECT_EQ(summary.groupfield, "customer_id");
  EXPECT_EQ(report.parameters.ItemAt(0)->parameterlookup, "orders.customer_id");
  EXPECT_EQ(graph.graphgroup, "orders.customer_id");
  EXPECT_EQ(graph.graphdata, "orders.customer_id");
  EXPECT_EQ(graph.graphlabel, "customers.custid");
  EXPECT_EQ(report.formulas.ItemAt(0)->formulatext, "{orders.customer_id} & \"{orders.custid}\"");
  EXPECT_EQ(report.RecordCriteria, "{orders.customer_id} = 3");
  EXPECT_EQ(report.SortField, "orders.customer_id");

  // What is left of the old name is the quoted copy and the field of customers. Neither is a
  // reference to orders.custid, so nothing changes and the result is false.
  EXPECT_FALSE(RenameField(report, "orders", "custid", "x"));
}

// Items in the report header or footer do not make a formula or a table used in these checks, but
// a graph item there does make its graph used. Names are compared without regard to case
// throughout.
TEST(ReportReferencesTest, UseChecks) {
  enum Kind { kFormula, kParameter, kTable, kGraph };
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*build)(TWrenReport&);
    Kind kind;
    const char* subject;
    bool used;
  };
  // A formula counts as used when another formula refers to it, even if that one is placed
  // nowhere, but not when it refers only to itself. Parameters and tables are stricter: a formula
  // that mentions them counts only if it is used itself.
  const Case cases[] = {
      {"formula item in a group header",
       [](TWrenReport& r) { AddNamed(r.groups.Add().header.formulafields, "profit"); }, kFormula,
       "Profit", true},
      {"formula item only in the report header",
       [](TWrenReport& r) { AddNamed(r.header.formulafields, "Profit"); }, kFormula, "Profit",
       false},
      {"formula referred to by another formula",
       [](TWrenReport& r) { AddFormula(r, "Margin", "{PROFIT} / 2"); }, kFormula, "Profit", true},
      {"formula referring to itself", [](TWrenReport& r) { AddFormula(r, "Profit", "{Profit}"); },
       kFormula, "Profit", false},
      {"formula in the criteria", [](TWrenReport& r) { r.RecordCriteria = "{profit} > 0"; },
       kFormula, "Profit", true},
      {"formula feeding a graph shown in the report footer",
       [](TWrenReport& r) {
         TGraphMasterItem& g = r.graphs.Add();
         g.graphname = "g";
         g.graphdata = "Profit";
         // This item completes the chain from Profit through graph g to something shown. The next
         // case leaves it out, and the formula then counts as unused.
         AddNamed(r.footer.graphfields, "G");
       },
       kFormula, "Profit", true},
      {"formula feeding a graph that no item shows",
       [](TWrenReport& r) {
         TGraphMasterItem& g = r.graphs.Add();
         g.graphname = "g";
         g.graphlabel = "Profit";
       },
       kFormula, "Profit", false},
      {"parameter item in the page footer",
       [](TWrenReport& r) { AddNamed(r.pagefooter.parameterfields, "P"); }, kParameter, "p", true},
      {"parameter in an unused formula", [](TWrenReport& r) { AddFormula(r, "f", "{p}"); },
       kParameter, "p", false},
      {"parameter in the second formula, which is used",
       [](TWrenReport& r) {
         // The formula f also mentions p but is not used. The search must go on past it to g,
         // which a body item shows.
         AddFormula(r, "f", "{p}");
         AddFormula(r, "g", "{p} + 1");
         AddNamed(r.body.formulafields, "g");
       },
       kParameter, "p", true},
      {"parameter in the criteria", [](TWrenReport& r) { r.RecordCriteria = "{p}"; }, kParameter,
       "p", true},
      {"table of a body data item", [](TWrenReport& r) { AddData(r.body, "Orders", "total"); },
       kTable, "orders", true},
      {"table of a page footer summary",
       [](TWrenReport& r) { AddSummary(r.pagefooter, "orders", "total"); }, kTable, "orders", true},
      {"table only in the report footer",
       [](TWrenReport& r) { AddSummary(r.footer, "orders", "total"); }, kTable, "orders", false},
      {"table of a group", [](TWrenReport& r) { r.groups.Add().table = "ORDERS"; }, kTable,
       "orders", true},
      {"table in a used formula",
       [](TWrenReport& r) {
         AddFormula(r, "f", "{orders.total} * 2");
         AddNamed(r.body.formulafields, "f");
       },
       kTable, "orders", true},
      {"table in an unused formula",
       [](TWrenReport& r) { AddFormula(r, "f", "{orders.total} * 2"); }, kTable, "orders", false},
      {"table reference without field", [](TWrenReport& r) { r.RecordCriteria = "{orders.} = 1"; },
       kTable, "orders", false},
      {"table of a used graph's label",
       [](TWrenReport& r) {
         TGraphMasterItem& g = r.graphs.Add();
         g.graphname = "g";
         // The label is enough to tie a table to a graph. The table is the part before the dot,
         // and the graph must be shown by an item.
         g.graphlabel = "orders.status";
         AddNamed(r.header.graphfields, "g");
       },
       kTable, "orders", true},
      {"table in the criteria", [](TWrenReport& r) { r.RecordCriteria = "{orders.total} > 0"; },
       kTable, "orders", true},
      {"table of the sort field", [](TWrenReport& r) { r.SortField = "Orders.order_date"; }, kTable,
       "orders", true},
      {"sort field without a table", [](TWrenReport& r) { r.SortField = "orders"; }, kTable,
       "orders", false},
      {"graph item in the report header",
       [](TWrenReport& r) { AddNamed(r.header.graphfields, "Sales"); }, kGraph, "sales", true},
      {"no graph item", [](TWrenReport& r) { r.graphs.Add().graphname = "sales"; }, kGraph, "sales",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh report for each case keeps what one build function adds out of the next case.
    TWrenReport report;
    c.build(report);
    switch (c.kind) {
      case kFormula:
        EXPECT_EQ(IsFormulaUsed(report, c.subject), c.used);
        break;
      case kParameter:
        EXPECT_EQ(IsParameterUsed(report, c.subject), c.used);
        break;
      case kTable:
        EXPECT_EQ(IsTableUsed(report, c.subject), c.used);
        break;
      case kGraph:
        EXPECT_EQ(IsGraphUsed(report, c.subject), c.used);
        break;
    }
  }
}

// The lookups in formula texts ignore case, while those on parameters and graphs compare exactly:
// ORDERS finds {orders.total}, but Orders does not find orders.status. An index outside the
// collection, such as 5 or -1, gives false.
TEST(ReportReferencesTest, DefinitionLookUps) {
  TWrenReport report;
  AddFormula(report, "Profit", "{Profit} + {orders.total}");
  AddFormula(report, "Margin", "{profit} / 2");
  TParameterMasterItem& parameter = report.parameters.Add();
  parameter.parameterlookup = "orders.status";
  TGraphMasterItem& graph = report.graphs.Add();
  graph.graphgroup = "customers.country";
  graph.graphdata = "Profit";

  // Profit refers to itself, which FormulaReferencing skips, so Margin is the answer.
  // FirstFormulaReferencing does not skip it and returns Profit, the first in order. No match
  // gives an empty string.
  EXPECT_EQ(FormulaReferencing(report.formulas, "Profit"), "Margin");
  EXPECT_EQ(FirstFormulaReferencing(report.formulas, "Profit"), "Profit");
  EXPECT_EQ(FormulaReferencing(report.formulas, "Margin"), "");
  EXPECT_TRUE(FormulaRefersToField(report.formulas, 0, "ORDERS", "total"));
  // The second formula reaches orders.total only through {profit}. The lookup reads the formula's
  // own text and does not follow references into other formulas.
  EXPECT_FALSE(FormulaRefersToField(report.formulas, 1, "orders", "total"));
  EXPECT_TRUE(FormulaRefersToTable(report.formulas, 0, "orders"));
  EXPECT_FALSE(FormulaRefersToTable(report.formulas, 5, "orders"));
  EXPECT_TRUE(ParameterLooksUp(report.parameters, 0, "orders", "status"));
  EXPECT_FALSE(ParameterLooksUp(report.parameters, 0, "Orders", "status"));
  EXPECT_TRUE(GraphUsesField(report.graphs, 0, "customers", "country"));
  EXPECT_TRUE(GraphUsesName(report.graphs, 0, "Profit"));
  EXPECT_FALSE(GraphUsesName(report.graphs, 0, "profit"));
  EXPECT_TRUE(GraphUsesTable(report.graphs, 0, "customers"));
  EXPECT_FALSE(GraphUsesTable(report.graphs, 0, "Customers"));
  EXPECT_FALSE(GraphUsesTable(report.graphs, -1, "customers"));
}

// The text given is either a dotted table and field or a bare name. A dotted one removes all
// matching data and summary items of the section in one call; a bare one is tried against formula,
// parameter and graph items.
TEST(ReportReferencesTest, DeleteItemsFor) {
  TWrenReport report;
  TWRReportSection& body = report.body;
  AddData(body, "orders", "total");
  AddData(body, "orders", "status");
  AddData(body, "orders", "total");
  AddSummary(body, "orders", "total");
  AddSummary(body, "Orders", "total");  // exact match only
  AddNamed(body.formulafields, "Profit");
  AddNamed(body.parameterfields, "Profit");
  AddNamed(body.graphfields, "Sales");

  // Three items go: the first and third data items and the first summary. The two equal data items
  // show that the deletion does not stop at the first match.
  EXPECT_TRUE(DeleteItemsFor(body, "orders.total"));
  ASSERT_EQ(body.datafields.Count(), 1);
  EXPECT_EQ(body.datafields.ItemAt(0)->name, "status");
  ASSERT_EQ(body.summaryfields.Count(), 1);
  EXPECT_EQ(body.summaryfields.ItemAt(0)->table, "Orders");

  EXPECT_TRUE(DeleteItemsFor(body, "Profit"));
  EXPECT_EQ(body.formulafields.Count(), 0);
  EXPECT_EQ(body.parameterfields.Count(), 1);  // a formula item went, so the parameter stays
  // With the formula item gone, the same call now reaches the parameter item of that name.
  EXPECT_TRUE(DeleteItemsFor(body, "Profit"));
  EXPECT_EQ(body.parameterfields.Count(), 0);
  EXPECT_TRUE(DeleteItemsFor(body, "Sales"));
  EXPECT_EQ(body.graphfields.Count(), 0);
  // A data item of orders is still there, but an empty field name does not stand for every field
  // of the table.
  EXPECT_FALSE(DeleteItemsFor(body, "orders."));
  EXPECT_FALSE(DeleteItemsFor(body, "nothing"));
}

TEST(ReportReferencesTest, CopyGraphAndItemStyle) {
  TWrenReport report;
  TGraphMasterItem& source = report.graphs.Add();
  source.graphname = "g";
  source.graphtype = 3;
  source.graphsummary = 2;
  source.graphlegendalign = "left";
  source.graphpointwidth = 7;
  source.graphpointheight = 9;
  source.graph3D = true;
  EXPECT_TRUE(CopyGraph(report, "g", "copy"));
  // Graph definitions are found by exact case. The failed call must not add anything, which the
  // count of 2 below confirms.
  EXPECT_FALSE(CopyGraph(report, "G", "other"));
  ASSERT_EQ(report.graphs.Count(), 2);
  const TGraphMasterItem& copy = *report.graphs.ItemAt(1);
  EXPECT_EQ(copy.graphname, "copy");
  EXPECT_EQ(report.graphs.ItemAt(0)->graphname, "g");
  EXPECT_EQ(copy.graphtype, 3);
  EXPECT_EQ(copy.graphsummary, 2);
  EXPECT_EQ(copy.graphlegendalign, "left");
  EXPECT_EQ(copy.graphpointwidth, 7);
  EXPECT_EQ(copy.graphpointheight, 9);
  EXPECT_TRUE(copy.graph3D);

  TWRDataField from;
  from.table = "orders";
  from.name = "total";
  from.xpos = "1";
  from.ypos = "2";
  from.width = "3";
  from.height = "4";
  from.fontname = "Arial";
  from.fontsize = "11";
  from.fontcolour = "f00";
  from.colour = "0f0";
  from.textalign = "right";
  // All flags are set on the source so that a flag left out of the copy shows up as false in the
  // target.
  from.suppress = from.bold = from.italic = from.underline = from.selected = true;
  from.Moved = true;
  TWRLabelField to;
  to.usertext = "kept";
  // Source and target are different item types, so only what they share is copied: position, size,
  // font, colours, alignment and flags. Moved is not carried over, and the label keeps its own
  // text.
  CopyItemStyle(to, from);
  // Every member has a different value, so a mix-up such as width copied into height would change
  // the joined string.
  EXPECT_EQ(to.xpos + to.ypos + to.width + to.height, "1234");
  EXPECT_EQ(to.fontname + to.fontsize + to.fontcolour + to.colour + to.textalign,
            "Arial11f000f0right");
  EXPECT_TRUE(to.suppress && to.bold && to.italic && to.underline && to.selected);
  EXPECT_FALSE(to.Moved);
  EXPECT_EQ(to.usertext, "kept");
}

// One letter per table: the report's tables in order (the first is where the
// marking starts), its links as pairs "AB" (A links to B), the tables that a
// body item uses, MarkTableUsage's count and InUse after pruning (1 or 0 per
// table).
struct TTreeCase {
  const char* name;
  const char* tables;
  // Pairs are separated by one character. The first letter of a pair must be in tables; the second
  // may be unknown, to test a link that leads nowhere.
  const char* links;
  const char* used;
  // Counts the tables that items use, not those kept as connections: the first case gives 2 for C
  // and D although three tables stay in use.
  int usedCount;
  const char* inUse;
};

// Pruning drops unused leaves, and also unused tables at the top that have a single used branch.
// In the first case A leads only to B and goes, while B joins the branches to C and D and stays,
// giving 0111. In the last case C can be reached through B and directly from A; it must count as
// one branch, or A would be kept as a junction.
TEST(ReportReferencesTest, MarkAndPruneTables) {
  const TTreeCase cases[] = {
      {"junction kept, unused root dropped", "ABCD", "AB BC BD", "CD", 2, "0111"},
      {"single used child", "AB", "AB", "B", 1, "01"},
      {"two used children keep the root", "ABC", "AB AC", "BC", 2, "111"},
      {"path between used tables", "ABC", "AB BC", "AC", 2, "111"},
      {"chain down to the used leaf", "ABC", "AB BC", "C", 1, "001"},
      {"unused leaf below a used table", "AB", "AB", "A", 1, "10"},
      {"link to a table the report lacks", "AB", "AX AB", "AB", 2, "11"},
      {"cycle A-B-A", "AB", "AB BA", "B", 1, "01"},
      {"cycle below the root", "ABC", "AB BC CB", "AC", 2, "111"},
      {"second way to a table", "ABC", "AB BC AC", "C", 1, "001"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport report;
    std::map<char, TWRTable*> byName;
    for (const char* name = c.tables; *name; ++name) {
      TWRTable& table = report.tables.Add();
      table.tablename = std::string(1, *name);
      table.InUse = true;  // stale marks must not survive
      // The pointers are used after further tables were added, so the collection must not move its
      // items when it grows.
      byName[*name] = &table;
    }
    // The step is 3 while a separator follows and 2 at the last pair, which lands on the
    // terminating null and ends the loop. An empty string ends it at once.
    for (const char* link = c.links; link[0] && link[1]; link += link[2] ? 3 : 2)
      byName[link[0]]->links.Add(std::string(1, link[1]), "id", "join", "id");
    for (const char* name = c.used; *name; ++name)
      AddData(report.body, std::string(1, *name), "id");

    TWRTable* root = report.tables.ItemAt(0);
    EXPECT_EQ(MarkTableUsage(report, root), c.usedCount);
    PruneTables(report, root);
    std::string inUse;
    for (const auto& table : report.tables) inUse += table->InUse ? '1' : '0';
    EXPECT_EQ(inUse, c.inUse);
    // The link tree reaches each table once, so a walk along Target ends.
    int targets = 0;
    for (const auto& table : report.tables)
      for (const auto& link : table->links) targets += link->Target ? 1 : 0;
    // A tree over n tables has at most n - 1 links. In the cycle A-B-A both links name known
    // tables, yet only one of them may have a Target.
    EXPECT_LT(targets, report.tables.Count());
  }

  // Targets and parents along a chain.
  TWrenReport report;
  for (const char* name : {"A", "B", "C"}) report.tables.Add().tablename = name;
  // The link says b and the table is called B: link targets are found without regard to case.
  report.tables.ItemAt(0)->links.Add("b", "id", "join", "bid");
  report.tables.ItemAt(1)->links.Add("C", "id", "join", "cid");
  AddData(report.body, "C", "x");
  TWRTable* root = report.tables.RootTable();
  ASSERT_EQ(root, report.tables.ItemAt(0));
  EXPECT_EQ(MarkTableUsage(report, root), 1);
  EXPECT_EQ(report.tables.ItemAt(0)->links.ItemAt(0)->Target, report.tables.ItemAt(1));
  EXPECT_EQ(report.tables.ItemAt(2)->Parent, report.tables.ItemAt(1));
  // A's branch counts as used because C lies at its end, although B in between is not used by any
  // item.
  EXPECT_EQ(report.tables.ItemAt(0)->UsedBranches, 1);
  // A report without tables has no root, so both functions must accept null. Marking then counts
  // 0, and pruning only has to return.
  EXPECT_EQ(MarkTableUsage(report, nullptr), 0);
  PruneTables(report, nullptr);
}

// The order is fixed: body, report footer, page header, groups, links, parameters, graphs,
// formulas, criteria, sort field. A field is listed where it first occurs and in that spelling, so
// ORDER_ID in the group header adds nothing to the order_id of the body.
TEST(ReportReferencesTest, ReferencedFieldsOrder) {
  TWrenReport report;
  TWRTable& orders = report.tables.Add();
  orders.tablename = "orders";
  orders.links.Add("customers", "customer_id", "left", "customer_id");
  report.tables.Add().tablename = "customers";

  AddData(report.pageheader, "orders", "order_date");
  AddData(report.body, "orders", "order_id");
  AddSummary(report.footer, "orders", "total");
  AddSummary(report.footer, "Profit", "");  // a summary of a formula names no field
  TWRGroup& group = report.groups.Add();
  group.table = "customers";
  group.field = "country";
  AddData(group.header, "ORDERS", "ORDER_ID");  // duplicate without regard to case
  report.parameters.Add().parameterlookup = "orders.status";
  // A parameter without a lookup adds no entry.
  report.parameters.Add();
  TGraphMasterItem& graph = report.graphs.Add();
  graph.graphname = "g";
  graph.graphgroup = "customers.city";
  // Profit is a formula and gives no entry of its own, but through the shown graph it makes the
  // formula used, so products.unit_price is listed. Its {orders.total} is already there, and
  // {cost} has no table.
  graph.graphdata = "Profit";
  graph.graphlabel = "customers.name";
  AddNamed(report.body.graphfields, "g");
  TGraphMasterItem& hidden = report.graphs.Add();
  hidden.graphname = "hidden";
  // No item shows this graph, so its field must be missing from the list, like the field of the
  // unused formula.
  hidden.graphgroup = "customers.phone";
  AddFormula(report, "Profit", "{orders.total} - {cost} + {products.unit_price}");
  AddFormula(report, "Unused", "{customers.notes}");
  report.RecordCriteria = "{orders.shipped_at} <> \"{orders.quoted}\"";
  report.SortField = "customers.since";

  TWRTable* root = report.tables.RootTable();
  MarkTableUsage(report, root);
  PruneTables(report, root);
  // The link gives two entries, first the field of the table that owns it and then the field of
  // the linked table.
  const std::vector<std::string> expected = {
      "orders.order_id",    "orders.total",          "orders.order_date", "customers.country",
      "orders.customer_id", "customers.customer_id", "orders.status",     "customers.city",
      "customers.name",     "products.unit_price",   "orders.shipped_at", "customers.since",
  };
  EXPECT_EQ(ReferencedFields(report), expected);
}

// With no dictionary, or one that was never loaded, nothing can be checked. The result is false
// and the earlier list stays, so false alone does not mean that a field is missing.
TEST(ReportReferencesTest, ValidateFieldsWithoutDictionary) {
  TWrenReport report;
  AddData(report.body, "orders", "nosuch");
  report.MissingFields = {"kept.field"};
  EXPECT_FALSE(ValidateFields(report, nullptr));
  TDictionary empty;
  EXPECT_FALSE(ValidateFields(report, &empty));
  EXPECT_EQ(report.MissingFields, std::vector<std::string>{"kept.field"});
}

TEST(ReportReferencesTest, ValidateFieldsAgainstShop) {
  ORV_REQUIRE_TESTDB();
  TDictionary dictionary;
  // An assertion, because without a loaded dictionary ValidateFields would return false for a
  // reason that has nothing to do with the report.
  ASSERT_TRUE(dictionary.LoadFromServer("shop", testdb::kRootUser, testdb::Port(), "mysql-5",
                                        testdb::kHost, testdb::kRootPassword, {}))
      << dictionary.Status().detail();
  ASSERT_TRUE(dictionary.Loaded);

  TWrenReport report;
  TWRTable& orders = report.tables.Add();
  orders.tablename = "orders";
  orders.links.Add("customers", "customer_id", "join", "customer_id");
  report.tables.Add().tablename = "customers";
  AddData(report.body, "orders", "total");
  AddData(report.body, "customers", "name");
  TWRGroup& group = report.groups.Add();
  group.table = "customers";
  group.field = "country";
  TWRTable* root = report.tables.RootTable();
  MarkTableUsage(report, root);
  PruneTables(report, root);
  // A check that really runs replaces the old list, so this entry must be gone even though no
  // field is missing.
  report.MissingFields = {"stale.entry"};
  EXPECT_TRUE(ValidateFields(report, &dictionary));
  EXPECT_TRUE(report.MissingFields.empty());

  // A field the table lacks (named by an item and a formula, listed once) and
  // a table the database lacks; another spelling of a known field is the same
  // entry and is not checked again.
  AddData(report.body, "orders", "nosuch");
  AddData(report.header, "dropped_table", "id");
  AddData(report.footer, "orders", "TOTAL");
  // The table order_lines is not among the report's tables but exists in the database. Fields are
  // checked against the dictionary, so it is not reported.
  AddFormula(report, "f", "{orders.nosuch} + {order_lines.quantity}");
  // Placing the formula makes it used; fields of an unused formula are not listed and so would not
  // be checked.
  AddNamed(report.body.formulafields, "f");
  EXPECT_FALSE(ValidateFields(report, &dictionary));
  // The entries follow the order of the field list, in which the body comes before the report
  // header.
  const std::vector<std::string> missing = {"orders.nosuch", "dropped_table.id"};
  EXPECT_EQ(report.MissingFields, missing);
}

}  // namespace
}  // namespace orv
