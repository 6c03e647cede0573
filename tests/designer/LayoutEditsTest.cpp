/*
 * Drives the layout editing functions with made-up posted form fields and checks the report model
 * they leave behind. A test builds items, calls Post, runs an Apply function, then looks at names,
 * positions and the returned change flag. Posted names are an item's or section's name plus a
 * property word, so items here must be named just as a loaded report names them. The context's
 * callback reads whatever map was posted last, while the report keeps its state from one post to
 * the next within a test. New-item tests also need picture files on disk, and one test takes
 * column types from a database server.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "db/ReportDictionary.h"
#include "designer/LayoutEdits.h"
#include "formula/FormulaDictionary.h"
#include "formula/FormulaParser.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Orders map keys without regard to case, so "orders.total" and "ORDERS.TOTAL" are one key. Both
// the catalogue and the posted fields use it; two posted names that differ only in case would
// therefore collapse into one entry.
struct TNoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareText(a, b) < 0;
  }
};

// The column types of a small shop database, as the dictionary codes them.
class TFakeCatalog final : public TFieldCatalog {
 public:
  // Joins the two parts with a dot and looks the result up, so ("orders", "day") becomes
  // "orders.day" and gives 9. On a miss it returns false and leaves code as the caller had it.
  bool FieldTypeOf(std::string_view table, std::string_view field, int& code) const override {
    const auto it = types.find(std::string(table) + "." + std::string(field));
    if (it == types.end()) return false;
    code = it->second;
    return true;
  }
  // The tests rely on which codes count as numeric: summaries that need numbers are accepted for
  // 2, 3, 4, 6 and 25 and refused for 1 and 9. A changed code here changes what
  // DataFieldsAndSummaries proves.
  std::map<std::string, int, TNoCase> types = {
      {"orders.total", 6}, {"orders.quantity", 3}, {"orders.flag", 2}, {"orders.big", 25},
      {"orders.kind", 4},  {"orders.status", 1},   {"orders.day", 9},
  };
};

// Appends an item named by the item rule, as loading a file names it.
template <class List>
auto& AddItem(TWRReportSection& section, List& list) {
  // The item is added before it is named, so Count() already includes it and the numbers start at
  // 1: the first data field of the body becomes "bodyfield1".
  auto& item = list.Add();
  using Item = std::remove_reference_t<decltype(item)>;
  item.ItemName = section.SectionName + std::string(Item::kKindWord) + std::to_string(list.Count());
  // Positions start as "0" rather than empty, which lets a test tell an item that was left alone
  // from one that was edited.
  item.xpos = "0";
  item.ypos = "0";
  return item;
}

// Adds a data field through the naming helper. The returned reference is to the item inside the
// section's list, so a test can go on setting properties on it.
TWRDataField& AddData(TWRReportSection& section, const std::string& table,
                      const std::string& field) {
  TWRDataField& item = AddItem(section, section.datafields);
  item.table = table;
  item.name = field;
  return item;
}

// Gives one "ItemName=field" string per item, in list order. Comparing the whole vector checks
// order, numbering and identity at once: "bodyfield1=b" says that the item made for b now holds
// the first place.
std::vector<std::string> Names(const TWRDataFields& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->ItemName + "=" + item->name);
  return names;
}

// Googletest builds a new fixture object for each TEST_F, so report, fields and status start fresh
// in each test. Within one test they carry over, which is why table-driven loops clear the
// sections they reuse.
class LayoutEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback looks in fields_ at the time of the call, so a later Post takes effect without
    // setting up the context again. A field that was not posted and one posted empty both come
    // back as an empty string, and the code under test cannot tell them apart.
    context_.field = [this](std::string_view name) {
      const auto it = fields_.find(std::string(name));
      return it == fields_.end() ? std::string() : it->second;
    };
    context_.catalog = &catalog_;
    // The font and the group height are unlike the values the tests post, so a result of "Verdana"
    // or "9" shows that the fallback was used.
    context_.defaultFont = "Verdana";
    context_.newGroupHeight = "9";
  }

  // Replaces the whole set of posted fields, it does not merge. Whatever an earlier Post held is
  // gone, as with a new request.
  void Post(std::map<std::string, std::string, TNoCase> fields) { fields_ = std::move(fields); }

  // Adds at the end of the list. The header and footer have their section names once Add returns
  // ("group0header" for the first group), which AddItem needs to name items placed in them.
  TWRGroup& AddGroup(const std::string& table, const std::string& field) {
    TWRGroup& group = report_.groups.Add();
    group.table = table;
    group.field = field;
    return group;
  }

  TWrenReport report_;
  std::map<std::string, std::string, TNoCase> fields_;
  TFakeCatalog catalog_;
  TLayoutEditContext context_;
};

// ---- Positions and moves -------------------------------------------------------

TEST_F(LayoutEditsTest, PostedPositions) {
  // The view's offset is 30, so a posted x of 130 is stored as 100 and a posted 0 as -30.
  // Fractions are cut off: 40.9 gives 10. A value that is no plain number, or too large for one,
  // leaves its own coordinate alone while the other is still applied, and the call reports a
  // change only when a stored value differs.
  const struct {
    std::string x, y;
    std::string storedX, storedY;
    bool changed;
  } cases[] = {
      {"130", "17", "100", "17", true},  // x less the view's offset, y as posted
      {"30", "0", "0", "0", false},      // where it was
      {"40.9", "-45", "10", "-45", true}, {"0", "5", "-30", "5", true},
      {"abc", "5", "0", "5", true},      // a non-number x is ignored
      {"130", "1e3", "100", "0", true},  // so is such a y
      {"1x", "y", "0", "0", false},       {"99999999999999999999", "2", "0", "2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("x \"" + c.x + "\" y \"" + c.y + "\"");
    // Without this the second case would name its item bodyfield2, and the fields posted for
    // bodyfield1 would go to the item left from the case before.
    report_.body.Clear();
    AddData(report_.body, "orders", "total");
    Post({{"bodyfield1x", c.x}, {"bodyfield1y", c.y}, {"bodyfield1section", "body"}});
    EXPECT_EQ(ApplyLayoutSections(report_, context_), c.changed);
    const TWRDataField& item = *report_.body.datafields.ItemAt(0);
    EXPECT_EQ(item.xpos, c.storedX);
    EXPECT_EQ(item.ypos, c.storedY);
    EXPECT_EQ(context_.status.code(), 0);
  }
}

// Posted names refer to the items as they were numbered when the page was shown. Once a has left
// for the footer, b takes the name bodyfield1, yet it must still receive the fields posted as
// bodyfield2. The moved item goes to the end of the footer's list and is named by its new place,
// footerfield2.
TEST_F(LayoutEditsTest, MoveToAnotherSectionAppendsAndRenames) {
  AddData(report_.body, "orders", "a");
  AddData(report_.body, "orders", "b");
  AddData(report_.body, "orders", "c");
  AddData(report_.footer, "orders", "f");
  // The target section is posted as "FOOTER" to show that section names are matched without regard
  // to case. All other items are posted at x 30 and y 0, which is where they already stand, so the
  // move and the bold flag are the only edits.
  Post({{"bodyfield1x", "130"},
        {"bodyfield1y", "7"},
        {"bodyfield1section", "FOOTER"},
        {"bodyfield1bold", "true"},
        {"bodyfield2x", "30"},
        {"bodyfield2y", "0"},
        {"bodyfield2section", "body"},
        {"bodyfield3x", "30"},
        {"bodyfield3y", "0"},
        {"bodyfield3section", "body"},
        {"footerfield1x", "30"},
        {"footerfield1y", "0"},
        {"footerfield1section", "footer"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(Names(report_.body.datafields),
            (std::vector<std::string>{"bodyfield1=b", "bodyfield2=c"}));
  EXPECT_EQ(Names(report_.footer.datafields),
            (std::vector<std::string>{"footerfield1=f", "footerfield2=a"}));
  const TWRDataField& moved = *report_.footer.datafields.ItemAt(1);
  EXPECT_EQ(moved.xpos, "100");
  EXPECT_EQ(moved.ypos, "7");
  EXPECT_TRUE(moved.bold);  // its own fields were applied before it left
  EXPECT_EQ(moved.table, "orders");
  EXPECT_FALSE(moved.Moved);  // the mark lives for the request only

  // The names are the ones the next load gives.
  TWrenReport read;
  // Writing the report out and parsing it again numbers the items afresh. Equal names on both
  // sides mean that the next page will post fields which still match the items.
  read.ParseText(report_.WriteText());
  EXPECT_EQ(Names(read.body.datafields), Names(report_.body.datafields));
  EXPECT_EQ(Names(read.footer.datafields), Names(report_.footer.datafields));
}

// Guards the walk over the sections: a moved item lands in a list that is visited later and must
// be passed over there. If it were not, the delete posted for group0headerfield2 would remove it,
// or its x would become 969 in place of 50 - 30 = 20.
TEST_F(LayoutEditsTest, ItemMovedIntoALaterSectionIsNotEditedAgain) {
  TWRGroup& group = AddGroup("orders", "status");
  AddData(group.header, "orders", "h");
  AddData(report_.body, "orders", "a");
  // The moved item becomes group0headerfield2; fields posted under that name
  // belonged to no item of the page and must not reach it.
  Post({{"bodyfield1x", "50"},
        {"bodyfield1y", "3"},
        {"bodyfield1section", "group0header"},
        {"group0headerfield2x", "999"},
        {"group0headerfield2y", "999"},
        {"group0headerfield2delete", "true"},
        {"group0headerfield1x", "31"},
        {"group0headerfield1y", "2"},
        {"group0headerfield1section", "group0header"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(report_.body.datafields.Count(), 0);
  EXPECT_EQ(Names(group.header.datafields),
            (std::vector<std::string>{"group0headerfield1=h", "group0headerfield2=a"}));
  EXPECT_EQ(group.header.datafields.ItemAt(0)->xpos, "1");
  EXPECT_EQ(group.header.datafields.ItemAt(1)->xpos, "20");
  EXPECT_EQ(group.header.datafields.ItemAt(1)->ypos, "3");
}

// Moves one item of each kind other than data fields, which the tests above cover. One property
// per item is set beforehand and looked up in the header afterwards, to show that the item's
// content travels with it and not just its position.
TEST_F(LayoutEditsTest, MovesEveryKind) {
  TWRReportSection& body = report_.body;
  AddItem(body, body.summaryfields).table = "orders";
  AddItem(body, body.labelfields).usertext = "L";
  AddItem(body, body.imagefields).image = "p.png";
  AddItem(body, body.graphfields).name = "G";
  AddItem(body, body.boxfields);
  AddItem(body, body.specialfields).type = "date";
  AddItem(body, body.formulafields).name = "F";
  AddItem(body, body.parameterfields).name = "P";
  // The field names are built from the kind words, such as "bodysummary1x". A posted x of 40 less
  // the offset of 30 explains the "10" expected below.
  std::map<std::string, std::string, TNoCase> fields;
  for (std::string kind :
       {"summary", "label", "image", "graph", "box", "special", "formula", "parameter"}) {
    fields["body" + kind + "1x"] = "40";
    fields["body" + kind + "1y"] = "4";
    fields["body" + kind + "1section"] = "header";
  }
  Post(fields);
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(body.ItemCount(), 0);
  const TWRReportSection& header = report_.header;
  EXPECT_EQ(header.ItemCount(), 8);
  EXPECT_EQ(header.summaryfields.ItemAt(0)->ItemName, "headersummary1");
  EXPECT_EQ(header.summaryfields.ItemAt(0)->table, "orders");
  EXPECT_EQ(header.labelfields.ItemAt(0)->usertext, "L");
  EXPECT_EQ(header.imagefields.ItemAt(0)->image, "p.png");
  EXPECT_EQ(header.graphfields.ItemAt(0)->ItemName, "headergraph1");
  EXPECT_EQ(header.boxfields.ItemAt(0)->xpos, "10");
  EXPECT_EQ(header.specialfields.ItemAt(0)->type, "date");
  EXPECT_EQ(header.formulafields.ItemAt(0)->name, "F");
  EXPECT_EQ(header.parameterfields.ItemAt(0)->ypos, "4");
}

// An unknown or empty target section drops the whole position edit, not just the move: x stays "0"
// although 130 was posted, and no change is reported. When delete and a valid move come together,
// the delete wins and nothing reaches the footer.
TEST_F(LayoutEditsTest, MovesThatCannotHappen) {
  const struct {
    std::string section;
    bool deleted;
  } cases[] = {
      {"nowhere", false},  // no such section: the item stays where it was
      {"", false},         // no section posted
      {"footer", true},    // deleted and moved: deleted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("section \"" + c.section + "\"");
    report_.body.Clear();
    report_.footer.Clear();
    AddData(report_.body, "orders", "a");
    // The delete field is posted empty when no delete is wanted, which has to count the same as
    // not posting it.
    Post({{"bodyfield1x", "130"},
          {"bodyfield1y", "7"},
          {"bodyfield1section", c.section},
          {"bodyfield1delete", c.deleted ? "true" : ""}});
    EXPECT_EQ(ApplyLayoutSections(report_, context_), c.deleted);
    EXPECT_EQ(report_.footer.datafields.Count(), 0);
    ASSERT_EQ(report_.body.datafields.Count(), c.deleted ? 0 : 1);
    if (!c.deleted) {
      EXPECT_EQ(report_.body.datafields.ItemAt(0)->xpos, "0");
    }
  }
}

// Deleting shifts the later items down while the posted names still follow the old numbering. Here
// c is posted as headerfield3 with x 35, ends up named headerfield2 and must get 35 - 30 = 5. The
// value "x" shows that the delete field need not be the word true.
TEST_F(LayoutEditsTest, DeleteRenumbersTheRest) {
  AddData(report_.header, "orders", "a");
  AddData(report_.header, "orders", "b");
  AddData(report_.header, "orders", "c");
  Post({{"headerfield2delete", "x"},
        {"headerfield3x", "35"},
        {"headerfield3y", "0"},
        {"headerfield3section", "header"},
        {"headerfield1x", "30"},
        {"headerfield1y", "0"},
        {"headerfield1section", "header"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(Names(report_.header.datafields),
            (std::vector<std::string>{"headerfield1=a", "headerfield2=c"}));
  // The walk went on with the item that took the deleted one's place.
  EXPECT_EQ(report_.header.datafields.ItemAt(1)->xpos, "5");
}

// The first item's own properties are applied, but as it has no position the rest of its kind in
// that section is passed over: b's posted bold, position and section are all ignored. Labels are a
// separate list, so the label still moves to 100 - 30 = 70.
TEST_F(LayoutEditsTest, WithoutPositionsForTheFirstItemNoneOfItsKindMoves) {
  AddData(report_.body, "orders", "a");
  AddData(report_.body, "orders", "b");
  AddItem(report_.body, report_.body.labelfields);
  Post({{"bodyfield1bold", "true"},
        {"bodyfield2bold", "true"},
        {"bodyfield2x", "100"},
        {"bodyfield2y", "100"},
        {"bodyfield2section", "body"},
        {"bodylabel1x", "100"},
        {"bodylabel1y", "9"},
        {"bodylabel1section", "body"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  const TWRDataField& first = *report_.body.datafields.ItemAt(0);
  const TWRDataField& second = *report_.body.datafields.ItemAt(1);
  EXPECT_TRUE(first.bold);
  EXPECT_FALSE(second.bold);
  EXPECT_EQ(second.xpos, "0");
  EXPECT_EQ(report_.body.labelfields.ItemAt(0)->xpos, "70");  // other kinds go on
}

// ---- Item properties -----------------------------------------------------------

TEST_F(LayoutEditsTest, BooleanFields) {
  // A flag field has three outcomes: "true" in any case sets it, an absent or empty value leaves
  // it, and any other text clears it, "yes" included. The change flag follows the stored value, so
  // clearing a flag that is already false is no change.
  const struct {
    bool before;
    const char* posted;  // nullptr: not posted
    bool after;
  } cases[] = {
      {false, "TRUE", true},   {true, "false", false}, {true, nullptr, true},
      {false, nullptr, false}, {true, "", true},       {true, "yes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted ? c.posted : "(none)");
    report_.body.Clear();
    AddData(report_.body, "orders", "a").bold = c.before;
    if (c.posted) {
      Post({{"bodyfield1bold", c.posted}});
    } else {
      Post({});
    }
    EXPECT_EQ(ApplyLayoutSections(report_, context_), c.before != c.after);
    EXPECT_EQ(report_.body.datafields.ItemAt(0)->bold, c.after);
  }
}

// The same thirteen properties are posted for five kinds of item, and each kind must pick out
// those it supports and ignore the rest. No positions are posted: with a single item of each kind
// there is no later item that could be passed over for the lack of them.
TEST_F(LayoutEditsTest, PropertyFieldsOfEachKind) {
  TWRReportSection& body = report_.body;
  TWRDataField& data = AddData(body, "orders", "a");
  TWRLabelField& label = AddItem(body, body.labelfields);
  TWRImageField& image = AddItem(body, body.imagefields);
  TWRGraphField& graph = AddItem(body, body.graphfields);
  TWRBoxField& box = AddItem(body, body.boxfields);
  std::map<std::string, std::string, TNoCase> fields;
  for (std::string item : {"bodyfield1", "bodylabel1", "bodyimage1", "bodygraph1", "bodybox1"}) {
    fields[item + "suppress"] = "true";
    fields[item + "fontsize"] = "17";
    fields[item + "bold"] = "true";
    fields[item + "width"] = "55";
    fields[item + "height"] = "66";
    fields[item + "colour"] = "abc";
    fields[item + "fontcolour"] = "123456";
    fields[item + "fontname"] = "DejaVu Sans";
    fields[item + "textalign"] = "center";
    fields[item + "selected"] = "true";
    fields[item + "underline"] = "true";
    fields[item + "italic"] = "true";
    fields[item + "stretch"] = "true";
  }
  Post(fields);
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  for (const TWRReportField* item :
       {static_cast<TWRReportField*>(&data), static_cast<TWRReportField*>(&label)}) {
    SCOPED_TRACE(item->ItemName);
    // Flags are joined into one check, so a failure does not tell which one was wrong. The trace
    // above it names the item.
    EXPECT_TRUE(item->suppress && item->bold && item->selected && item->underline && item->italic);
    EXPECT_EQ(item->fontsize, "17");
    EXPECT_EQ(item->width + "x" + item->height, "55x66");
    EXPECT_EQ(item->colour, "abc");
    EXPECT_EQ(item->fontcolour, "123456");
    EXPECT_EQ(item->fontname, "DejaVu Sans");
    EXPECT_EQ(item->textalign, "center");
  }
  // Pictures, graphs and boxes take only their own fields.
  for (const TWRReportField* item :
       {static_cast<TWRReportField*>(&image), static_cast<TWRReportField*>(&graph),
        static_cast<TWRReportField*>(&box)}) {
    SCOPED_TRACE(item->ItemName);
    EXPECT_TRUE(item->suppress && item->selected);
    EXPECT_EQ(item->width + "x" + item->height, "55x66");
    EXPECT_FALSE(item->bold || item->italic || item->underline);
    EXPECT_EQ(item->fontname, "");
    EXPECT_EQ(item->fontcolour, "");
  }
  // Stretch applies to pictures, and of the three kinds without text only the box takes a colour.
  // The others keep it empty although one was posted.
  EXPECT_TRUE(image.stretchfit);
  EXPECT_EQ(image.colour, "");
  EXPECT_EQ(graph.colour, "");
  EXPECT_EQ(box.colour, "abc");
}

// A badly formed value is dropped whole, not cut down to its valid part: "12pt" does not become
// 12, and the seven digits of "1234567" are not shortened to a colour. Since all seven values are
// refused, the call must report no change, and each old value must survive.
TEST_F(LayoutEditsTest, PropertyValuesOfTheWrongFormAreIgnored) {
  TWRDataField& item = AddData(report_.body, "orders", "a");
  item.width = "10";
  item.height = "11";
  item.fontsize = "12";
  item.colour = "fff";
  item.fontcolour = "000";
  item.fontname = "Verdana";
  item.textalign = "left";
  Post({{"bodyfield1width", "wide"},
        {"bodyfield1height", "-5"},
        {"bodyfield1fontsize", "12pt"},
        {"bodyfield1colour", "red;}"},
        {"bodyfield1fontcolour", "1234567"},
        {"bodyfield1fontname", "x;}</style>"},
        {"bodyfield1textalign", "left;color:red"}});
  EXPECT_FALSE(ApplyLayoutSections(report_, context_));
  // The expected "101112" is the old width 10, height 11 and font size 12 joined together.
  EXPECT_EQ(item.width + item.height + item.fontsize, "101112");
  EXPECT_EQ(item.colour + item.fontcolour, "fff000");
  EXPECT_EQ(item.fontname, "Verdana");
  EXPECT_EQ(item.textalign, "left");
}

// The display format comes whole in its text form, on the four kinds that
// take one; a text that is not sound changes nothing.
TEST_F(LayoutEditsTest, DisplayFormatsOfTheKindsThatTakeOne) {
  TWRDataField& data = AddData(report_.body, "orders", "total");
  TWRSummaryField& summary = AddItem(report_.body, report_.body.summaryfields);
  TWRFormulaField& formula = AddItem(report_.body, report_.body.formulafields);
  TWRParameterField& parameter = AddItem(report_.body, report_.body.parameterfields);
  // The cases build on one another, since the items are not reset between them; the order of the
  // rows matters. A valid text replaces the format as a whole: posting only a currency puts
  // decimals back to kAsValue. One bad part refuses all of it, so "decimals=1&colour=red" leaves
  // decimals at 2.
  const struct {
    const char* posted;
    bool changed;
    int decimals;  // of every formatted item after the post
    const char* currency;
  } cases[] = {
      {"decimals=2&currency=%24", true, 2, "$"},
      {"decimals=2&currency=%24", false, 2, "$"},  // the same again is no change
      {"", false, 2, "$"},                         // not posted: left alone
      {"decimals=99", false, 2, "$"},
      {"decimals=1&colour=red", false, 2, "$"},
      {"currency=%3C%2Fstyle%3E", true, TDisplayFormat::kAsValue, "</style>"},
      {"none", true, TDisplayFormat::kAsValue, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    Post({{"bodyfield1displayformat", c.posted},
          {"bodysummary1displayformat", c.posted},
          {"bodyformula1displayformat", c.posted},
          {"bodyparameter1displayformat", c.posted}});
    EXPECT_EQ(ApplyLayoutSections(report_, context_), c.changed);
    // All four items get the same post and must agree, so a kind that skipped the field or read it
    // differently would show up here.
    for (const TDisplayFormat* format : {&data.displayformat, &summary.displayformat,
                                         &formula.displayformat, &parameter.displayformat}) {
      EXPECT_EQ(format->decimals, c.decimals);
      EXPECT_EQ(format->currency, c.currency);
    }
  }
}

// ---- Section fields ------------------------------------------------------------

TEST_F(LayoutEditsTest, SectionFields) {
  TWRReportSection& body = report_.body;
  // "bodycolour" is posted as fff while the stored colour is empty. Storing it would turn a
  // section without a colour into one with a colour on each submit, so it has to stay empty.
  Post({{"bodyheight", "12.5"},
        {"bodycolour", "fff"},  // the colour as shown for none: no change
        {"bodysuppress", "true"},
        {"bodysuppressempty", "TRUE"},
        {"bodynewpagebefore", "true"},
        {"bodynewpageafter", "false"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(body.height, "12.5");
  EXPECT_EQ(body.colour, "");
  EXPECT_TRUE(body.suppressgroup && body.suppressempty && body.newpagebefore);
  EXPECT_FALSE(body.newpageafter);

  // The section's suppress field is compared with regard to case.
  Post({{"bodysuppress", "TRUE"}, {"bodycolour", "c0c0c0"}, {"bodyheight", "tall"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_FALSE(body.suppressgroup);
  EXPECT_EQ(body.colour, "c0c0c0");
  EXPECT_EQ(body.height, "12.5");

  // Neither field changes anything: suppress is already false, and an empty suppressempty leaves
  // the flag as it was.
  Post({{"bodysuppress", "false"}, {"bodysuppressempty", ""}});
  EXPECT_FALSE(ApplyLayoutSections(report_, context_));
  EXPECT_TRUE(body.suppressempty);
}

// Only a whole number above zero is taken, so 0, -3, 1.5 and 0x10 are all refused, although the
// section's own height field accepts 12.5. The section name is matched in any case. A good value
// for the footer reports a change and must leave the body's height empty.
TEST_F(LayoutEditsTest, SetHeightValue) {
  const struct {
    std::string value, group, bodyHeight;
    bool changed;
  } cases[] = {
      {"15", "BODY", "15", true},  {"15", "footer", "", true}, {"0", "body", "", false},
      {"-3", "body", "", false},   {"1.5", "body", "", false}, {"abc", "body", "", false},
      {"0x10", "body", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " for " + c.group);
    report_.body.height.clear();
    report_.footer.height.clear();
    Post({{"setheightval", c.value}, {"setgroup", c.group}});
    EXPECT_EQ(ApplyLayoutSections(report_, context_), c.changed);
    EXPECT_EQ(report_.body.height, c.bodyHeight);
  }
  EXPECT_EQ(report_.footer.height, "");
}

// ---- Groups --------------------------------------------------------------------

TEST_F(LayoutEditsTest, GroupReverseFields) {
  // Groups are addressed by their index from 0, as in "group0reverse". The first post turns one
  // flag on and the other off; the second repeats the first group's value and posts nothing for
  // the other, so no change is reported.
  AddGroup("orders", "status");
  TWRGroup& second = AddGroup("orders", "day");
  second.reversesort = true;
  Post({{"group0reverse", "TRUE"}, {"group1reverse", "false"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_TRUE(report_.groups.ItemAt(0)->reversesort);
  EXPECT_FALSE(second.reversesort);
  Post({{"group0reverse", "true"}, {"group1reverse", ""}});
  EXPECT_FALSE(ApplyLayoutSections(report_, context_));
}

// The chosen height is trimmed, so " 6 " sets both header and footer to 6, and a text that is no
// number falls back to the context's newGroupHeight. The report's sort field is cleared only when
// it is the very field now grouped on; orders.total survives the adding of orders.day.
TEST_F(LayoutEditsTest, AddGroup) {
  report_.SortField = "orders.status";
  Post({{"groupedittype", "addgroup"},
        {"tableselector", "orders.status"},
        {"groupsizeedit", " 6 "}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  ASSERT_EQ(report_.groups.Count(), 1);
  const TWRGroup& group = *report_.groups.ItemAt(0);
  EXPECT_EQ(group.table + "." + group.field, "orders.status");
  EXPECT_EQ(group.header.SectionName, "group0header");
  EXPECT_EQ(group.footer.SectionName, "group0footer");
  EXPECT_EQ(group.header.height, "6");
  EXPECT_EQ(group.footer.height, "6");
  EXPECT_EQ(report_.SortField, "");  // the group's own field is no sort field any more

  report_.SortField = "orders.total";
  Post({{"groupedittype", "addgroup"}, {"tableselector", "orders.day"}, {"groupsizeedit", "x"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  ASSERT_EQ(report_.groups.Count(), 2);
  EXPECT_EQ(report_.groups.ItemAt(1)->header.height, "9");  // the new-group height
  EXPECT_EQ(report_.groups.ItemAt(1)->GroupName, "group1");
  EXPECT_EQ(report_.SortField, "orders.total");

  // Section and item fields are not applied with a group edit.
  Post({{"groupedittype", "addgroup"}, {"tableselector", ""}, {"bodyheight", "20"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(report_.groups.Count(), 2);
  EXPECT_EQ(report_.body.height, "");

  Post({{"groupedittype", "whatever"}});
  EXPECT_FALSE(ApplyLayoutSections(report_, context_));
}

// The group to change is found by its "table.field" text in any case. Its new field, orders.day,
// was the report's sort field, so that is cleared as when a group is added. A name that fits no
// group changes nothing but still reports a change.
TEST_F(LayoutEditsTest, ChangeGroup) {
  AddGroup("orders", "status");
  report_.SortField = "orders.day";
  Post({{"groupedittype", "changegroup"},
        {"editgroupname", "ORDERS.STATUS"},
        {"tableselector", "orders.day"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(report_.groups.ItemAt(0)->field, "day");
  EXPECT_EQ(report_.SortField, "");
  Post({{"groupedittype", "changegroup"},
        {"editgroupname", "orders.none"},
        {"tableselector", "orders.total"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));  // still a change
  EXPECT_EQ(report_.groups.ItemAt(0)->field, "day");
}

// With the first group gone, the second becomes group0, and the items in its header and footer
// must be renamed with it. Otherwise the next page would post fields under names that no longer
// fit. Deleting the same group again finds nothing and still returns true.
TEST_F(LayoutEditsTest, DeleteGroupRemovesItsSectionsAndRenumbersTheRest) {
  AddData(AddGroup("orders", "status").header, "orders", "s");
  TWRGroup& second = AddGroup("orders", "day");
  AddData(second.header, "orders", "d");
  AddData(second.footer, "orders", "e");
  Post({{"groupedittype", "deletegroup"}, {"editgroupname", "orders.status"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  ASSERT_EQ(report_.groups.Count(), 1);
  const TWRGroup& left = *report_.groups.ItemAt(0);
  EXPECT_EQ(left.field, "day");
  EXPECT_EQ(left.GroupName, "group0");
  EXPECT_EQ(Names(left.header.datafields), (std::vector<std::string>{"group0headerfield1=d"}));
  EXPECT_EQ(Names(left.footer.datafields), (std::vector<std::string>{"group0footerfield1=e"}));
  Post({{"groupedittype", "deletegroup"}, {"editgroupname", "orders.status"}});
  EXPECT_TRUE(ApplyLayoutSections(report_, context_));
  EXPECT_EQ(report_.groups.Count(), 1);
}

// Flattens each group to one line, for example "group0:b group0headerfield1". The field tells
// which group it is, the names tell which place it holds, so one comparison shows a wrong order as
// well as a missed renaming.
std::vector<std::string> GroupOrder(const TWrenReport& report) {
  std::vector<std::string> order;
  for (const auto& group : report.groups) {
    std::string entry = group->GroupName + ":" + group->field;
    for (const auto& item : group->header.datafields) entry += " " + item->ItemName;
    order.push_back(entry);
  }
  return order;
}

// The order goes from a, b, c to b, a, c when a moves down, then to b, c, a when c moves up. Names
// belong to the place and not to the group, so after each swap the names must run from group0 to
// group2 again, header items included.
TEST_F(LayoutEditsTest, MoveGroups) {
  for (std::string field : {"a", "b", "c"}) AddData(AddGroup("t", field).header, "t", field);
  Post({{"movegroupdown", "t.a"}});
  EXPECT_TRUE(ApplyGroupMoves(report_, context_));
  EXPECT_EQ(GroupOrder(report_),
            (std::vector<std::string>{"group0:b group0headerfield1", "group1:a group1headerfield1",
                                      "group2:c group2headerfield1"}));
  Post({{"movegroupup", "T.C"}});
  EXPECT_TRUE(ApplyGroupMoves(report_, context_));
  EXPECT_EQ(GroupOrder(report_),
            (std::vector<std::string>{"group0:b group0headerfield1", "group1:c group1headerfield1",
                                      "group2:a group2headerfield1"}));

  // Past either end nothing moves (finding the group still counts).
  const std::vector<std::string> before = GroupOrder(report_);
  Post({{"movegroupup", "t.b"}});
  EXPECT_TRUE(ApplyGroupMoves(report_, context_));
  Post({{"movegroupdown", "t.a"}});
  EXPECT_TRUE(ApplyGroupMoves(report_, context_));
  EXPECT_EQ(GroupOrder(report_), before);
  // A name that fits no group reports no change here, unlike the changegroup and deletegroup
  // edits.
  Post({{"movegroupdown", "t.none"}});
  EXPECT_FALSE(ApplyGroupMoves(report_, context_));
}

// ---- Toggles and sort ----------------------------------------------------------

TEST_F(LayoutEditsTest, SuppressToggles) {
  // The toggles flip the stored flag and do not set a given value, so running the same post twice
  // brings the flag back to where it was. Each toggle reads its own field, and section names are
  // matched in any case, those of groups included.
  AddGroup("orders", "status");
  Post({{"suppress", "BODY"}, {"suppressempty", "group0footer"}});
  EXPECT_TRUE(ApplySuppressToggle(report_, context_));
  EXPECT_TRUE(ApplySuppressEmptyToggle(report_, context_));
  EXPECT_TRUE(report_.body.suppressgroup);
  EXPECT_TRUE(report_.groups.ItemAt(0)->footer.suppressempty);
  EXPECT_TRUE(ApplySuppressToggle(report_, context_));
  EXPECT_FALSE(report_.body.suppressgroup);

  Post({{"suppress", "nosuchsection"}});
  EXPECT_TRUE(ApplySuppressToggle(report_, context_));  // a change all the same
  EXPECT_FALSE(ApplySuppressEmptyToggle(report_, context_));
}

// The direction is trimmed and then compared with regard to case: "desc " means reversed, while
// "DESC" counts as ascending. A change is reported when either the field or the direction ends up
// different, as in the row that goes from reversed to "asc" on the same field.
TEST_F(LayoutEditsTest, ReportSort) {
  const struct {
    bool reverseBefore;
    std::string field, direction;
    std::string fieldAfter;
    bool reverseAfter, changed;
  } cases[] = {
      {false, "orders.total", "asc", "orders.total", false, true},
      {false, "orders.day", "desc", "orders.day", true, true},
      {true, "", "desc ", "", true, true},  // the field is cleared, the direction stays
      {true, "orders.day", "desc ", "orders.day", true, false},
      {true, "orders.day", "asc", "orders.day", false, true},
      {false, "orders.day", "asc", "orders.day", false, false},
      {false, "orders.day", "DESC", "orders.day", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + "/" + c.direction);
    // Each case starts from orders.day, as the expected change flag depends on what was stored
    // before.
    report_.SortField = "orders.day";
    report_.SortReverse = c.reverseBefore;
    Post({{"newfieldtype", "sort"}, {"sortfieldselect", c.field}, {"sortdirselect", c.direction}});
    EXPECT_EQ(ApplyReportSort(report_, context_), c.changed);
    EXPECT_EQ(report_.SortField, c.fieldAfter);
    EXPECT_EQ(report_.SortReverse, c.reverseAfter);
  }
  // The sort fields are read only when newfieldtype is "sort"; with another type they are ignored
  // even if posted.
  Post({{"newfieldtype", "data"}, {"sortfieldselect", "a.b"}});
  EXPECT_FALSE(ApplyReportSort(report_, context_));

  // A sort field must be a field of the database: anything else (markup that
  // would end the sort element early included) changes nothing, the
  // direction posted with it neither.
  for (const std::string field :
       {"orders.x</field></sort></sorting><body>", "orders.nosuch", "nodot", "x.y"}) {
    // The four values fail in different ways: a known table followed by markup, a known table with
    // an unknown field, no dot at all, and an unknown table.
    SCOPED_TRACE(field);
    report_.SortField = "orders.day";
    report_.SortReverse = false;
    Post({{"newfieldtype", "sort"}, {"sortfieldselect", field}, {"sortdirselect", "desc"}});
    EXPECT_FALSE(ApplyReportSort(report_, context_));
    EXPECT_EQ(report_.SortField, "orders.day");
    EXPECT_FALSE(report_.SortReverse);
  }
}

// ---- New items -----------------------------------------------------------------

class NewItemTest : public LayoutEditsTest {
 protected:
  // An overriding SetUp replaces the base one, so the base must be called first to fill in the
  // context. The folder name holds the process id, which keeps test programs that run at the same
  // time out of each other's files.
  void SetUp() override {
    LayoutEditsTest::SetUp();
    images_ = fs::temp_directory_path() / ("orv-newitem-" + std::to_string(::getpid()));
    fs::create_directories(images_);
    // The copy gets a name with a space, a plus and a percent sign, so that the picture is found
    // only if the posted name is decoded correctly.
    fs::copy_file(fs::path(ORVANDEL_SOURCE_DIR) / "www/20x20.gif", images_ / "my pic+%.gif",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ORVANDEL_SOURCE_DIR) / "www/Chart-Pie.png", images_ / "pie.png",
                  fs::copy_options::overwrite_existing);
    context_.imagesFolder = images_.string() + "/";
    // A formula, a parameter and a graph are defined up front because new items may refer only to
    // names the report already holds.
    report_.formulas.Add().formulaname = "Profit";
    report_.parameters.Add().parametername = "Region";
    report_.graphs.Add().graphname = "Sales by city";
  }
  void TearDown() override {
    // The overload that takes an error code does not throw, so a folder that cannot be removed
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(images_, ec);
  }

  fs::path images_;
};

// Each post adds one item, always to the header and at y -45, above the band. Graph names are
// decoded like form text: in "Sales+by%20city" the plus and the %20 both become spaces, while the
// %2B in the picture's name gives a real plus.
TEST_F(NewItemTest, BoxImageAndGraph) {
  const TWRReportSection& header = report_.header;
  Post({{"newfieldtype", "addbox"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "addimage"}, {"imageselector", "my%20pic%2B%25.gif"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "addimage"}, {"imageselector", "pie.png"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "addgraph"}, {"graphselect", "Sales+by%20city"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));

  ASSERT_EQ(header.boxfields.Count(), 1);
  const TWRBoxField& box = *header.boxfields.ItemAt(0);
  EXPECT_EQ(box.ItemName + " " + box.xpos + "," + box.ypos + " " + box.width + "x" + box.height,
            "headerbox1 0,-45 20x20");
  ASSERT_EQ(header.imagefields.Count(), 2);
  const TWRImageField& gif = *header.imagefields.ItemAt(0);
  EXPECT_EQ(gif.image, "my pic+%.gif");
  EXPECT_EQ(gif.width + "x" + gif.height, "20x20");  // read from the picture
  EXPECT_EQ(gif.ItemName, "headerimage1");
  EXPECT_EQ(header.imagefields.ItemAt(1)->width + "x" + header.imagefields.ItemAt(1)->height,
            "100x100");
  ASSERT_EQ(header.graphfields.Count(), 1);
  const TWRGraphField& graph = *header.graphfields.ItemAt(0);
  EXPECT_EQ(graph.name, "Sales by city");
  // Beside the box (20 wide) and the two pictures (20 and 100) waiting before it.
  EXPECT_EQ(graph.xpos + "," + graph.ypos + " " + graph.width + "x" + graph.height,
            "170,-45 100x100");
  // The default font is given only to items that show text; a graph keeps its font name empty.
  EXPECT_EQ(graph.fontname, "");
}

// New items name only what exists: a name the file writes as it stands
// cannot carry markup into it, nor point at a file outside the images folder.
TEST_F(NewItemTest, NamesOfWhatDoesNotExistAddNothing) {
  // The values for pictures are posted encoded, so the check has to work on the decoded name. Each
  // row must leave the header without any item and report no change. The summary type is posted
  // with all of them but matters only for the data rows.
  const struct {
    std::string type, field, value;
  } cases[] = {
      {"addimage", "imageselector", "gone.png"},
      {"addimage", "imageselector", "x.png%3C%2Fimage%3E%3Cx-pos%3EANY%3C%2Fx-pos%3E%3Cimage%3E"},
      {"addimage", "imageselector", "..%2F..%2Fetc%2Fpasswd"},
      {"addimage", "imageselector", "%2Fetc%2Fpasswd"},
      {"addgraph", "graphselect", "No such graph"},
      {"addgraph", "graphselect", "Sales by city</name></graph><graph>"},
      {"special", "fieldselect", "pageno</type></special><special>"},
      {"special", "fieldselect", "nosuchspecial"},
      {"data", "fieldselect", "orders.x</name></datafield><datafield>"},
      {"data", "fieldselect", "orders.nosuch"},
      {"data", "fieldselect", "nosuch.total"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value);
    Post({{"newfieldtype", c.type}, {c.field, c.value}, {"summarytype", "data"}});
    EXPECT_FALSE(ApplyNewItem(report_, context_));
    EXPECT_EQ(report_.header.ItemCount(), 0);
  }
  // Nor do groups on fields the database lacks.
  for (const std::string value : {"orders.x</field></group>", "orders.nosuch"}) {
    SCOPED_TRACE(value);
    // Only the number of groups is checked here; the result of the call is ignored on purpose.
    Post({{"groupedittype", "addgroup"}, {"tableselector", value}});
    (void)ApplyLayoutSections(report_, context_);
    EXPECT_EQ(report_.groups.Count(), 0);
  }
  // This group is put in directly so that changegroup has something to find. The old field must
  // remain when the new one is not in the catalogue.
  report_.groups.Add().table = "orders";
  report_.groups.ItemAt(0)->field = "status";
  Post({{"groupedittype", "changegroup"},
        {"editgroupname", "orders.status"},
        {"tableselector", "orders.x</field>"}});
  (void)ApplyLayoutSections(report_, context_);
  EXPECT_EQ(report_.groups.ItemAt(0)->field, "status");
}

// The editor's text wins, then the typed name, then the fixed "New Label". Both texts are trimmed
// before the test for emptiness, so an editor holding only spaces falls through to the name, while
// a line break inside the text is kept.
TEST_F(NewItemTest, LabelTextPrecedence) {
  const struct {
    std::string editor, name, text;
  } cases[] = {
      {"  From the editor\nline 2 ", "typed", "From the editor\nline 2"},
      {"", " typed ", "typed"},
      {"  ", "", "New Label"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Post({{"newfieldtype", "label"}, {"texteditortext", c.editor}, {"labelname", c.name}});
    EXPECT_TRUE(ApplyNewItem(report_, context_));
    // The counter serves as the zero-based index here and, once raised, as the one-based number in
    // the item's name. The third label is thus headerlabel3, and with labels 100 wide and 10 apart
    // its x is (3 - 1) * 110 = 220.
    const TWRLabelField& label = *report_.header.labelfields.ItemAt(n++);
    EXPECT_EQ(label.usertext, c.text);
    EXPECT_EQ(label.ItemName, "headerlabel" + std::to_string(n));
    EXPECT_EQ(label.width + "x" + label.height, "100x20");
    EXPECT_EQ(label.fontname, "Verdana");
    EXPECT_EQ(label.xpos + "," + label.ypos, std::to_string((n - 1) * 110) + ",-45");
  }
  // A posted font is trimmed and used if it is well formed. The "a;b" posted next is refused and
  // the default takes its place; the label is added all the same.
  Post({{"newfieldtype", "label"}, {"labelname", "x"}, {"fontselect", " Liberation Serif "}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  EXPECT_EQ(report_.header.labelfields.ItemAt(3)->fontname, "Liberation Serif");
  Post({{"newfieldtype", "label"}, {"fontselect", "a;b"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  EXPECT_EQ(report_.header.labelfields.ItemAt(4)->fontname, "Verdana");
}

// New items wait in the drop box side by side, 10 apart, never on top of
// one another; an item moved out of the box leaves its place free.
TEST_F(NewItemTest, NewItemsWaitSideBySide) {
  TWRReportSection& header = report_.header;
  Post({{"newfieldtype", "label"}, {"labelname", "a"}});
  ASSERT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "addbox"}});
  ASSERT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "special"}, {"fieldselect", "pageof"}});
  ASSERT_TRUE(ApplyNewItem(report_, context_));
  // The label is 100 wide, so the box starts at 110; the box is 20 wide, so the special starts at
  // 110 + 20 + 10 = 140.
  EXPECT_EQ(header.labelfields.ItemAt(0)->xpos, "0");
  EXPECT_EQ(header.boxfields.ItemAt(0)->xpos, "110");
  EXPECT_EQ(header.specialfields.ItemAt(0)->xpos, "140");
  // The label and the special placed in the band: the next waits after the box.
  header.labelfields.ItemAt(0)->ypos = "0";
  // An item waits as long as its y is -45, so changing y is enough to take it out of the row. The
  // next label goes to the right of the box at 140, and not into the gap that the first label left
  // at 0.
  header.specialfields.ItemAt(0)->ypos = "20";
  Post({{"newfieldtype", "label"}, {"labelname", "b"}});
  ASSERT_TRUE(ApplyNewItem(report_, context_));
  EXPECT_EQ(header.labelfields.ItemAt(1)->xpos + "," + header.labelfields.ItemAt(1)->ypos,
            "140,-45");
}

// One selection list serves both kinds. "pageof" is a known special type and becomes a special
// item, while "Region" is not, but names a parameter of the report and so becomes a parameter
// item.
TEST_F(NewItemTest, SpecialOrParameter) {
  Post({{"newfieldtype", "special"}, {"fieldselect", "pageof"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "special"}, {"fieldselect", "Region"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  ASSERT_EQ(report_.header.specialfields.Count(), 1);
  EXPECT_EQ(report_.header.specialfields.ItemAt(0)->type, "pageof");
  EXPECT_EQ(report_.header.specialfields.ItemAt(0)->ItemName, "headerspecial1");
  ASSERT_EQ(report_.header.parameterfields.Count(), 1);
  EXPECT_EQ(report_.header.parameterfields.ItemAt(0)->name, "Region");
  EXPECT_EQ(report_.header.parameterfields.ItemAt(0)->width, "100");
}

// The word "data" asks for a plain field, any other word for a summary over it. Two refusals must
// be told apart: a column that exists but is not numeric sets an error naming the summary, while
// an unknown column adds nothing and leaves the status at 0. An unknown summary word ends as a
// count, which is why it is accepted for a column that is not numeric.
TEST_F(NewItemTest, DataFieldsAndSummaries) {
  const struct {
    std::string field, summary;
    bool added;
    int type;  // -1 for a data field, -2 for a field the database lacks
  } cases[] = {
      {"orders.status", "data", true, -1},
      {"orders.total", "sum", true, 2},
      {"orders.quantity", "mean", true, 5},
      {"orders.flag", "max", true, 3},
      {"orders.big", "stddev", true, 8},
      {"orders.kind", "variance", true, 6},
      {"orders.status", "count", true, 1},  // counts need no numbers
      {"orders.status", "sum", false, 0},
      {"orders.day", "min", false, 0},
      {"orders.missing", "sum", false, -2},  // no such field: refused without a word
      {"orders.missing", "count", false, -2},
      {"orders.status", "nonsense", true, 1},  // the model's default: a count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " " + c.summary);
    // The header is emptied so that each item is number 1 and waits at x 0. The status is kept in
    // the context between calls, so it is cleared too, or an earlier refusal would be read as this
    // case's error.
    report_.header.Clear();
    context_.status.Clear();
    Post({{"newfieldtype", "data"}, {"fieldselect", c.field}, {"summarytype", c.summary}});
    EXPECT_EQ(ApplyNewItem(report_, context_), c.added);
    if (!c.added) {
      EXPECT_EQ(context_.status.code(), c.type == -2 ? 0 : kErrSummaryNotNumeric);
      if (c.type != -2) {
        EXPECT_EQ(context_.status.detail(), c.summary);
      }
      EXPECT_EQ(report_.header.ItemCount(), 0);
      continue;
    }
    EXPECT_EQ(context_.status.code(), 0);
    // Points at the shared base of both item kinds, so the checks on position, size and font after
    // the branches are written once.
    const TWRReportField* item = nullptr;
    std::string table, name;
    if (c.type < 0) {
      ASSERT_EQ(report_.header.datafields.Count(), 1);
      const TWRDataField& data = *report_.header.datafields.ItemAt(0);
      table = data.table;
      name = data.name;
      item = &data;
      EXPECT_EQ(data.ItemName, "headerfield1");
    } else {
      ASSERT_EQ(report_.header.summaryfields.Count(), 1);
      const TWRSummaryField& summary = *report_.header.summaryfields.ItemAt(0);
      table = summary.table;
      name = summary.name;
      item = &summary;
      EXPECT_EQ(summary.type, c.type);
      EXPECT_EQ(summary.ItemName, "headersummary1");
    }
    // The posted "orders.total" is split at the dot into table and name; joining them again shows
    // that neither part was lost or swapped.
    EXPECT_EQ(table + "." + name, c.field);
    EXPECT_EQ(item->xpos + "," + item->ypos + " " + item->width + "x" + item->height,
              "0,-45 100x20");
    EXPECT_EQ(item->fontname, "Verdana");
  }
  // Without a dictionary only counts can be checked.
  context_.catalog = nullptr;
  Post({{"newfieldtype", "data"}, {"fieldselect", "orders.total"}, {"summarytype", "sum"}});
  EXPECT_FALSE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "data"}, {"fieldselect", "nodot"}, {"summarytype", "data"}});
  EXPECT_FALSE(ApplyNewItem(report_, context_));
}

// Formula names are matched with regard to case, so "profit" finds nothing; the call still reports
// a change. A summary over a formula keeps the formula's name in table and leaves name empty, and
// it is accepted for max without the numeric check that columns get.
TEST_F(NewItemTest, FormulaFieldsAndSummaries) {
  Post({{"newfieldtype", "formula"}, {"fieldselect", "Profit"}, {"summarytype", "data"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "formula"}, {"fieldselect", "Profit"}, {"summarytype", "max"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));
  Post({{"newfieldtype", "formula"}, {"fieldselect", "profit"}, {"summarytype", "data"}});
  EXPECT_TRUE(ApplyNewItem(report_, context_));  // no such formula: a change, nothing added
  ASSERT_EQ(report_.header.formulafields.Count(), 1);
  EXPECT_EQ(report_.header.formulafields.ItemAt(0)->name, "Profit");
  EXPECT_EQ(report_.header.formulafields.ItemAt(0)->ItemName, "headerformula1");
  ASSERT_EQ(report_.header.summaryfields.Count(), 1);
  const TWRSummaryField& summary = *report_.header.summaryfields.ItemAt(0);
  EXPECT_EQ(summary.table, "Profit");
  EXPECT_EQ(summary.name, "");
  EXPECT_EQ(summary.type, 3);
  EXPECT_EQ(context_.status.code(), 0);
}

// The first four types are known but come without a selection, the last two are no item types at
// all. None may add an item or report a change.
TEST_F(NewItemTest, NothingToAdd) {
  for (std::string type : {"addimage", "addgraph", "special", "data", "", "editor"}) {
    SCOPED_TRACE(type);
    Post({{"newfieldtype", type}});
    EXPECT_FALSE(ApplyNewItem(report_, context_));
  }
  EXPECT_EQ(report_.header.ItemCount(), 0);
}

// The numeric rule with the dictionary of the demo database.
TEST(LayoutEditsDictionaryTest, SummariesOfTheShopDatabase) {
  // Everything below needs the test server. Unlike the fixture tests, the column types come from
  // the dictionary loaded from it, which shows that the numeric rule fits the codes that real
  // columns get.
  ORV_REQUIRE_TESTDB();
  TDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromServer("shop", testdb::kRootUser, testdb::Port(), "mysql",
                                        testdb::kHost, testdb::kRootPassword, {}));
  // The catalogue is given a pointer to the dictionary, which is declared first and so outlives
  // it.
  const TDictionaryCatalog catalog(&dictionary);
  TWrenReport report;
  std::map<std::string, std::string, TNoCase> fields;
  TLayoutEditContext context;
  // The map is captured by reference, so assigning to fields in the loop below is all that a new
  // post takes.
  context.field = [&fields](std::string_view name) {
    const auto it = fields.find(std::string(name));
    return it == fields.end() ? std::string() : it->second;
  };
  context.catalog = &catalog;
  const struct {
    std::string field, summary;
    bool added;
  } cases[] = {
      {"orders.total", "sum", true},        {"order_lines.quantity", "mean", true},
      {"order_lines.line_id", "max", true}, {"customers.name", "sum", false},
      {"customers.name", "count", true},    {"orders.order_date", "max", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " " + c.summary);
    context.status.Clear();
    fields = {{"newfieldtype", "data"}, {"fieldselect", c.field}, {"summarytype", c.summary}};
    EXPECT_EQ(ApplyNewItem(report, context), c.added);
    EXPECT_EQ(context.status.code(), c.added ? 0 : kErrSummaryNotNumeric);
  }
  // The report is not cleared between cases, so the total equals the rows marked as added:
  // orders.total, order_lines.quantity, order_lines.line_id and the count over customers.name.
  EXPECT_EQ(report.header.summaryfields.Count(), 4);
}

// The field callback appends "!" to the name it is asked for, so "x!" proves that the context
// holds this very callback. The expected values are read from the current settings and not written
// out, so the test holds whatever the settings are.
TEST(LayoutEditContextTest, TakesTheSettings) {
  const TFakeCatalog catalog;
  const TLayoutEditContext context = LayoutEditContextFromSettings(
      [](std::string_view name) { return std::string(name) + "!"; }, &catalog);
  const TProgramSettings settings = CurrentSettings();
  EXPECT_EQ(context.defaultFont, settings.reportDefaults.fontName);
  EXPECT_EQ(context.newGroupHeight, settings.reportDefaults.groupHeight);
  EXPECT_EQ(context.imagesFolder, settings.imagesFolder);
  EXPECT_EQ(context.catalog, &catalog);
  EXPECT_EQ(context.field("x"), "x!");
  EXPECT_EQ(context.status.code(), 0);
}

// One post carries a new label, a suppress toggle, a group move and an item move, and a single
// call must carry out all of them. The only group has nowhere to go. The body field ends at 40 -
// 30 = 10.
TEST_F(LayoutEditsTest, AllLayoutStepsTogether) {
  AddGroup("orders", "status");
  AddData(report_.body, "orders", "a");
  Post({{"newfieldtype", "label"},
        {"labelname", "Hi"},
        {"suppress", "body"},
        {"movegroupup", "orders.status"},
        {"bodyfield1x", "40"},
        {"bodyfield1y", "1"},
        {"bodyfield1section", "body"}});
  EXPECT_TRUE(ApplyLayoutActions(report_, context_));
  EXPECT_TRUE(report_.body.suppressgroup);
  EXPECT_EQ(report_.body.datafields.ItemAt(0)->xpos, "10");
  EXPECT_EQ(report_.header.labelfields.ItemAt(0)->usertext, "Hi");
  // With nothing posted, none of the steps may report a change; a step that did would make each
  // empty request look like an edit.
  Post({});
  EXPECT_FALSE(ApplyLayoutActions(report_, context_));
}

}  // namespace
}  // namespace orv
