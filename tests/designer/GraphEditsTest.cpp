/*
 * Tests the designer's graph editor: how posted form fields become a stored graph definition, and
 * how stored and posted values are merged for display. The fixture seeds a graph called Sales, and
 * a save test posts its present values with a few changed, so that a difference afterwards comes
 * from the changed fields. The properties follow different rules on bad input: numbers and types
 * keep the old value, flags turn false, and free texts take what was posted. Further tests cover
 * creating, copying, renaming and deleting graphs, the trip through the report file, and the group
 * that a save can add to the report.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"
#include "designer/GraphEdits.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

class GraphEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.field = [this](std::string_view name) {
      const auto it = fields_.find(std::string(name));
      return it == fields_.end() ? std::string() : it->second;
    };
    // The numbers tried below are mostly refused or accepted against these values, so a kept 90 or
    // 40 can be told from a newly stored number.
    TGraphMasterItem& sales = AddGraph("Sales");
    sales.graphtype = 1;
    sales.graphsummary = 2;
    sales.graphdata = "orders.total";
    sales.graphlabel = "customers.name";
    sales.graphgroup = "customers.name";
    sales.graphheader = "Sales by customer";
    sales.graphlegendalign = "bottom";
    sales.graph3D = true;
    sales.graph3Dpercent = 40;
    sales.graphpierotation = 90;
    sales.graphbarorigin = 5;
    sales.graphpointwidth = 6;
  }

  TGraphMasterItem& AddGraph(const std::string& name) {
    TGraphMasterItem& graph = report_.graphs.Add();
    graph.graphname = name;
    return graph;
  }
  // Looks the graph up by name on each call, so it needs a graph named Sales in the report and
  // cannot be used once a test has renamed it.
  TGraphMasterItem& Sales() { return *report_.graphs.ItemAt(report_.graphs.IndexOfName("Sales")); }

  // A savegraph post that carries every property as the form shows it, with
  // the given fields changed.
  void PostSave(const std::map<std::string, std::string>& changes) {
    // Starts from the stored values because a save takes its properties from the post, and a text
    // missing there would be emptied. The changes go on top, and the edit type and selector are
    // set last so that a change cannot redirect the post.
    fields_.clear();
    for (std::string_view field : GraphPropertyFields())
      fields_[std::string(field)] = StoredGraphValue(Sales(), field);
    for (const auto& [name, value] : changes) fields_[name] = value;
    fields_["formulaedittype"] = "savegraph";
    fields_["graphselector"] = "Sales";
    context_.status.Clear();
  }
  void Post(std::map<std::string, std::string> fields) {
    fields_ = std::move(fields);
    context_.status.Clear();
  }

  std::vector<std::string> GraphNames() const {
    std::vector<std::string> names;
    for (const auto& graph : report_.graphs) names.push_back(graph->graphname);
    return names;
  }

  TWrenReport report_;
  std::map<std::string, std::string> fields_;
  TGraphEditContext context_;
};

TEST_F(GraphEditsTest, NumbersAreTakenOnlyInsideTheirRanges) {
  // Both ends of a range belong to it: 360 is stored for the rotation and 361 is not. A number may
  // have blanks around it and a minus sign, but a plus sign, a fraction, a hex form or a value too
  // long for an int leaves the old number in place. The member pointer lets one loop read
  // whichever field the row is about.
  const struct {
    std::string field, value;
    int TGraphMasterItem::*member;
    int stored;
  } cases[] = {
      {"graphpierotation", "0", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "361", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "360", &TGraphMasterItem::graphpierotation, 360},
      {"graphpierotation", "1", &TGraphMasterItem::graphpierotation, 1},
      {"graphpierotation", "abc", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "12.5", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "+45", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "0x10", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", " 45 ", &TGraphMasterItem::graphpierotation, 45},
      {"graphbarorigin", "999999999", &TGraphMasterItem::graphbarorigin, 5},
      {"graphbarorigin", "999999998", &TGraphMasterItem::graphbarorigin, 999999998},
      {"graphbarorigin", "-999999998", &TGraphMasterItem::graphbarorigin, -999999998},
      {"graphbarorigin", "-999999999", &TGraphMasterItem::graphbarorigin, 5},
      {"graphbarorigin", "99999999999999999999999", &TGraphMasterItem::graphbarorigin, 5},
      {"graphbarorigin", "-0", &TGraphMasterItem::graphbarorigin, 0},
      {"graphthreedpc", "0", &TGraphMasterItem::graph3Dpercent, 40},
      {"graphthreedpc", "101", &TGraphMasterItem::graph3Dpercent, 40},
      {"graphthreedpc", "100", &TGraphMasterItem::graph3Dpercent, 100},
      {"graphlegendmaxrows", "0", &TGraphMasterItem::graphlegendmaxrows, 0},
      {"graphlegendmaxrows", "100", &TGraphMasterItem::graphlegendmaxrows, 100},
      {"graphpieexplode", "0", &TGraphMasterItem::graphpieexplode, 0},
      {"graphpieexplode", "100", &TGraphMasterItem::graphpieexplode, 100},
      {"graphpieexplode", "-1", &TGraphMasterItem::graphpieexplode, 0},
      {"graphpointwidth", "999", &TGraphMasterItem::graphpointwidth, 999},
      {"graphpointwidth", "1000", &TGraphMasterItem::graphpointwidth, 6},
      {"graphpointheight", "0", &TGraphMasterItem::graphpointheight, 0},
      {"graphpointheight", "1", &TGraphMasterItem::graphpointheight, 1},
  };
  const TGraphMasterItem original = Sales();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " \"" + c.value + "\"");
    // Puts the whole definition back, since an accepted row would otherwise become the old value
    // that the next refused row is compared with.
    Sales() = original;
    PostSave({{c.field, c.value}});
    // A refused number does not fail the save: the edit returns true with code 0 and the field
    // keeps its value.
    EXPECT_TRUE(ApplyGraphEditor(report_, context_));
    EXPECT_EQ(Sales().*c.member, c.stored);
    EXPECT_EQ(context_.status.code(), 0);
  }
}

TEST_F(GraphEditsTest, FlagsAreTrueOnlyForTrue) {
  // The value is compared exactly and without trimming, unlike the numbers, so "true " with a
  // blank behind it counts as false.
  const struct {
    std::string value;
    bool flag;
  } cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"yes", false},
               {"1", false},   {"", false},     {"true ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.value + "\"");
    // Set to the opposite first, so the test passes only if the save writes the flag.
    Sales().graph3D = !c.flag;
    Sales().graphareastair = !c.flag;
    PostSave({{"graphthreed", c.value}, {"graphareastair", c.value}});
    EXPECT_TRUE(ApplyGraphEditor(report_, context_));
    EXPECT_EQ(Sales().graph3D, c.flag);
    EXPECT_EQ(Sales().graphareastair, c.flag);
  }
}

TEST_F(GraphEditsTest, TypeAndSummaryAreLookedUp) {
  // The rows build on each other. Names are matched exactly, so Bar and Sum are unknown and leave
  // the 4 and 0 that gantt and none stored; after line and sum, the unknown circle and average
  // leave 2 and 2. Changing the order changes the expected numbers.
  const struct {
    std::string type, summary;
    int storedType, storedSummary;
  } cases[] = {
      {"pie", "count", 0, 1},
      {"area", "stddev", 5, 8},
      {"gantt", "none", 4, 0},
      {"Bar", "Sum", 4, 0},
      {"", "", 4, 0},
      {"line", "sum", 2, 2},
      {"circle", "average", 2, 2},
      {"point", "countdistinct", 3, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.summary);
    PostSave({{"graphtype", c.type}, {"graphsummarytype", c.summary}});
    EXPECT_TRUE(ApplyGraphEditor(report_, context_));
    EXPECT_EQ(Sales().graphtype, c.storedType);
    EXPECT_EQ(Sales().graphsummary, c.storedSummary);
  }
}

TEST_F(GraphEditsTest, TextsTakeThePostedValue) {
  PostSave({{"graphheader", "Sales <b>&amp;</b> \"costs\"\r\n"},
            {"graphfooter", ""},
            {"graphdata", "Profit"},
            {"graphlabel", ""},
            {"graphmarkstype", "labelandvalue"},
            {"graphbarshape", "pyramid"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_TRUE(context_.editClosed);
  EXPECT_EQ(Sales().graphheader, "Sales <b>&amp;</b> \"costs\"\r\n");
  EXPECT_EQ(Sales().graphdata, "Profit");
  EXPECT_EQ(Sales().graphlabel, "");
  EXPECT_EQ(Sales().graphmarkstype, "labelandvalue");
  EXPECT_EQ(Sales().graphbarshape, "pyramid");

  // A missing field empties its text; the numbers and type stay.
  Post({{"formulaedittype", "savegraph"}, {"graphselector", "Sales"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(Sales().graphheader, "");
  EXPECT_EQ(Sales().graphdata, "");
  EXPECT_EQ(Sales().graphlegendalign, "");
  EXPECT_EQ(Sales().graphtype, 1);
  EXPECT_EQ(Sales().graphpierotation, 90);
  // An absent flag reads as an empty string and so becomes false, although it was true before. A
  // form therefore has to post "true" to keep a flag on.
  EXPECT_FALSE(Sales().graph3D);

  // Values the report file holds as they are must not break it.
  PostSave({{"graphdata", "orders.total"}, {"graphlegendalign", "left"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  // The header takes markup as it is, but these three fields refuse a value that their place in
  // the report file could not hold. The first two keep what the save just before stored;
  // graphgroup stays empty because the post without fields had emptied it.
  PostSave({{"graphdata", "a</graphdata><graphtype>"},
            {"graphlegendalign", "left\r\nright"},
            {"graphgroup", "x&#1;"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(Sales().graphdata, "orders.total");
  EXPECT_EQ(Sales().graphlegendalign, "left");
  EXPECT_EQ(Sales().graphgroup, "");

  Post({{"formulaedittype", "savegraph"}, {"graphselector", "sales"}});
  // The earlier saves set this, and neither post helper resets it, so it has to be cleared before
  // checking that a failed save leaves it alone.
  context_.editClosed = false;
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_FALSE(context_.editClosed);
}

TEST_F(GraphEditsTest, SavedGraphsSurviveTheReportFile) {
  // Every character latin1 has, the C1 controls whose places it gives to
  // others, and characters beyond it, in UTF-8.
  std::string every;
  for (char32_t c = 1; c < 256; ++c) AppendUtf8(every, c);
  for (char32_t c : {0x141u, 0x3A9u, 0x5D0u, 0x6771u, 0x1F600u}) AppendUtf8(every, c);
  // The header and footer are free text and must come back whole, while graphdata gets the same
  // characters and refuses them, so its old value is the one written to the file. The two numbers
  // are at the ends of their ranges.
  PostSave({{"graphheader", every},
            {"graphfooter", "</graphfooter></graph></graphs>"},
            {"graphdata", every},
            {"graphpierotation", "360"},
            {"graphbarorigin", "-999999998"},
            {"graphlinestair", "true"},
            {"graphtype", "area"}});
  ASSERT_TRUE(ApplyGraphEditor(report_, context_));
  // Comes after Sales in the file, so it would be lost or misread if the footer's closing tags
  // were taken as real ones.
  AddGraph("After");
  TWrenReport read;
  read.ParseText(report_.WriteText());
  ASSERT_EQ(read.graphs.Count(), 2);
  const TGraphMasterItem& graph = *read.graphs.ItemAt(0);
  EXPECT_EQ(graph.graphname, "Sales");
  EXPECT_EQ(graph.graphheader, every);
  EXPECT_EQ(graph.graphfooter, "</graphfooter></graph></graphs>");
  EXPECT_EQ(graph.graphdata, "orders.total");
  EXPECT_EQ(graph.graphpierotation, 360);
  EXPECT_EQ(graph.graphbarorigin, -999999998);
  EXPECT_TRUE(graph.graphlinestair);
  EXPECT_EQ(graph.TypeName(), "area");
  EXPECT_EQ(read.graphs.ItemAt(1)->graphname, "After");
  for (std::string_view field : GraphPropertyFields())
    EXPECT_EQ(StoredGraphValue(graph, field), StoredGraphValue(Sales(), field)) << field;
}

TEST_F(GraphEditsTest, CreateRenameCopyAndDelete) {
  report_.formulas.Add().formulaname = "Profit";
  TWRGraphField& item = report_.footer.graphfields.Add();
  item.name = "Sales";
  TWRGroup& group = report_.groups.Add();
  group.header.graphfields.Add().name = "Sales";

  Post({{"formulaedittype", "savenewgraph"}, {"graphnameedit", "Profit"}});
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByFunction);
  Post({{"formulaedittype", "savenewgraph"}, {"graphnameedit", " By Month "}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  // A new graph has only its name set; the defaults read as a pie without a summary.
  const TGraphMasterItem& created = *report_.graphs.ItemAt(1);
  EXPECT_EQ(created.graphname, "By Month");
  EXPECT_EQ(StoredGraphValue(created, "graphtype"), "pie");
  EXPECT_EQ(StoredGraphValue(created, "graphsummarytype"), "none");

  // Copies: onto an existing name refused, from a missing source nothing.
  Post({{"formulaedittype", "savecopygraph"},
        {"copygraphfrom", "Sales"},
        {"graphnameedit", "By Month"}});
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByGraph);
  Post({{"formulaedittype", "savecopygraph"},
        {"copygraphfrom", "Nothing"},
        {"graphnameedit", "sum"}});
  // The name "sum" is reserved, yet no error is set. The source is looked up before the name is
  // judged, so a missing source ends the edit quietly.
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), 0);
  Post({{"formulaedittype", "savecopygraph"},
        {"copygraphfrom", " Sales "},
        {"graphnameedit", "Sales Copy"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(GraphNames(), (std::vector<std::string>{"Sales", "By Month", "Sales Copy"}));
  for (std::string_view field : GraphPropertyFields())
    EXPECT_EQ(StoredGraphValue(*report_.graphs.ItemAt(2), field), StoredGraphValue(Sales(), field))
        << field;

  // Rename: the definition and its items.
  Post({{"formulaedittype", "savegraphname"},
        {"graphselector", "Sales"},
        {"graphnameedit", "Sales Copy"}});
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(context_.status.code(), kErrFunctionNameUsedByGraph);
  Post({{"formulaedittype", "savegraphname"},
        {"graphselector", "Sales"},
        {"graphnameedit", "Turnover"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(GraphNames(), (std::vector<std::string>{"Turnover", "By Month", "Sales Copy"}));
  EXPECT_EQ(item.name, "Turnover");
  EXPECT_EQ(group.header.graphfields.ItemAt(0)->name, "Turnover");

  // Delete: not while an error is set; then with its items.
  Post({{"formulaedittype", "deletegraph"}, {"graphselector", "Turnover"}});
  // Set after Post, because Post clears the status.
  context_.status = TStatus(kErrFunctionNameBlank, "");
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(report_.graphs.Count(), 3);
  Post({{"formulaedittype", "deletegraph"}, {"graphselector", "Turnover"}});
  EXPECT_TRUE(ApplyGraphEditor(report_, context_));
  EXPECT_EQ(GraphNames(), (std::vector<std::string>{"By Month", "Sales Copy"}));
  // Checked by count, since the entry that item refers to has been removed with the graph and must
  // not be read.
  EXPECT_EQ(report_.footer.graphfields.Count(), 0);
  EXPECT_EQ(group.header.graphfields.Count(), 0);
  Post({{"formulaedittype", "deletegraph"}, {"graphselector", "Turnover"}});
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));

  Post({{"formulaedittype", "editgraph"}, {"graphselector", "By Month"}});
  EXPECT_FALSE(ApplyGraphEditor(report_, context_));
}

TEST_F(GraphEditsTest, ShownValuesPreferThePostedFields) {
  std::map<std::string, std::string> posted = {{"graphthreed", "false"},
                                               {"graphpierotation", "180"},
                                               {"graphheader", ""},
                                               {"graphtype", "line"}};
  // Returns an empty string for a field that was not posted. The shown value cannot tell that from
  // a field posted empty, so the header falls back to the stored text, while "false" is not empty
  // and wins over the stored true.
  const TFieldReader reader = [&posted](std::string_view name) {
    return posted.count(std::string(name)) ? posted[std::string(name)] : std::string();
  };
  EXPECT_EQ(ShownGraphValue(Sales(), "graphthreed", reader), "false");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphpierotation", reader), "180");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphheader", reader), "Sales by customer");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphlegendalign", reader), "bottom");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphsummarytype", reader), "sum");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphthreedpc", reader), "40");
  EXPECT_EQ(ShownGraphValue(Sales(), "graphbarorigin", reader), "5");
  EXPECT_EQ(ShownGraphValue(Sales(), "nosuchfield", reader), "");

  // The definition as the form shows it, for the preview; the stored one
  // stays as it was.
  const TGraphMasterItem shown = ShownGraphDefinition(Sales(), reader);
  EXPECT_EQ(shown.graphname, "Sales");
  EXPECT_EQ(shown.graphtype, 2);
  EXPECT_FALSE(shown.graph3D);
  EXPECT_EQ(shown.graphpierotation, 180);
  EXPECT_EQ(shown.graphheader, "Sales by customer");
  EXPECT_EQ(shown.graphdata, "orders.total");
  EXPECT_EQ(shown.graph3Dpercent, 40);
  EXPECT_EQ(Sales().graphtype, 1);
  EXPECT_TRUE(Sales().graph3D);

  // Nothing posted: the stored definition.
  const TGraphMasterItem same = ShownGraphDefinition(Sales(), TFieldReader());
  for (std::string_view field : GraphPropertyFields())
    EXPECT_EQ(StoredGraphValue(same, field), StoredGraphValue(Sales(), field)) << field;

  // A depth outside 1..100 is drawn at 100 and shown so.
  Sales().graph3Dpercent = 0;
  EXPECT_EQ(StoredGraphValue(Sales(), "graphthreedpc"), "100");
}

// A chart changes on a group: the field chosen while the report has none
// becomes its first group when the graph is saved; with groups, or for a
// value that is no field of the report, nothing is made.
TEST_F(GraphEditsTest, ChangingOnAFieldMakesTheFirstGroup) {
  context_.reportFields = {"customers.country", "orders.total"};
  context_.newGroupHeight = "12";
  report_.SortField = "customers.country";
  // The rows run in order on one report. An unknown field and a blank make no group,
  // customers.country makes the first one, and orders.total finds a group there and adds none. The
  // save returns true in each case, since the group is a side effect and not a condition.
  const struct {
    const char* on;
    int groups;  // after the save
  } cases[] = {
      {"customers.nosuch", 0},
      {"", 0},
      {"customers.country", 1},
      {"orders.total", 1},  // a group exists now: no second one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    PostSave({{"graphgroup", c.on}});
    EXPECT_TRUE(ApplyGraphEditor(report_, context_));
    EXPECT_EQ(report_.groups.Count(), c.groups);
  }
  const TWRGroup& group = *report_.groups.ItemAt(0);
  // The chosen name is split at the dot into table and field, and newGroupHeight goes to both the
  // header and the footer of the new group.
  EXPECT_EQ(group.table + "." + group.field, "customers.country");
  EXPECT_EQ(group.header.height + "/" + group.footer.height, "12/12");
  EXPECT_EQ(report_.SortField, "") << "a group on the sort field takes the sort over";
  EXPECT_EQ(Sales().graphgroup, "orders.total");
}

TEST(GraphPropertyFieldsTest, EveryFieldOfTheFormInOrder) {
  // The comparison covers order as well as content, so a property added to the form has to be
  // entered here at its place.
  const std::vector<std::string_view> expected = {
      "graphtype",        "graphgroup",         "graphdata",       "graphlabel",
      "graphsummarytype", "graphheader",        "graphfooter",     "graphheaderalign",
      "graphfooteralign", "graphthreed",        "graphthreedpc",   "graphlegend",
      "graphlegendalign", "graphlegendmaxrows", "graphorthogonal", "graphmarks",
      "graphmarkstype",   "graphpiecircle",     "graphpieexplode", "graphpierotation",
      "graphbarcolour",   "graphbarorigin",     "graphbarshape",   "graphlinecolour",
      "graphlinestair",   "graphlinepoints",    "graphpointshape", "graphpointwidth",
      "graphpointheight", "graphareacolour",    "graphareastair"};
  EXPECT_EQ(GraphPropertyFields(), expected);
  // The two bounds are output parameters and belong to the range themselves. False means that the
  // field is not a number, and the bounds then say nothing about it.
  int min = 0, max = 0;
  EXPECT_TRUE(GraphNumberRange("graphbarorigin", min, max));
  EXPECT_EQ(std::to_string(min) + ".." + std::to_string(max), "-999999998..999999998");
  EXPECT_TRUE(GraphNumberRange("graphpierotation", min, max));
  EXPECT_EQ(std::to_string(min) + ".." + std::to_string(max), "1..360");
  EXPECT_FALSE(GraphNumberRange("graphheader", min, max));
}

}  // namespace
}  // namespace orv
