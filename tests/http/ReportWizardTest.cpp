// The new-report wizard over HTTP: its steps walked as the forms post them,
// the working copy it makes (tables, joins, bands, group, summaries) run in
// the preview, and the posted names the database lacks refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/http/DesignerSession.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// These tests walk the wizard with posts that repeat every earlier choice. The wizardstep value
// names the page being asked for: "tables", "fields" and "grouping" each return a form, and
// "finish" turns the choices into the session's working copy.
class ReportWizardTest : public TDesignerSession {
 protected:
  // The choices of every step up to grouping.
  TFields Chosen() const {
    // A name may occur several times, and each occurrence is one ticked box, so the list has to
    // keep duplicates. A link reads from the table that holds the key to the one it points at, so
    // parts carries the link to suppliers. The wizardstep is left out for the caller to add.
    return {{"wizarddatabase", kDatabase},
            {"wizardtable", "suppliers"},
            {"wizardtable", "parts"},
            {"wizardtable", "stock"},
            {"wizardlink", "parts.supplier_id>suppliers.supplier_id"},
            {"wizardlink", "stock.part_id>parts.part_id"},
            {"wizardfield", "suppliers.name"},
            {"wizardfield", "parts.name"},
            {"wizardfield", "stock.qty"}};
  }
  // The list is taken by value, so the caller's fields stay as they were. Entries are appended,
  // never replaced: adding a wizardfield to Chosen() posts four of them, the three good ones
  // first.
  static TFields With(TFields fields, const TFields& more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
  }
};

TEST_F(ReportWizardTest, TheStepsMakeAGroupedReportWithSummariesThatRuns) {
  Start();
  // Create offers the wizard and, to skip it, the empty report of each database.
  auto start = Get("?createreport=t");
  // A request that got no reply must stop the test here, because the next lines dereference the
  // result.
  ASSERT_TRUE(start);
  EXPECT_TRUE(Has(start->body, "name=\"wizardstep\" value=\"tables\""));
  EXPECT_TRUE(Has(start->body, "Skip &mdash; start with an empty report"));
  EXPECT_TRUE(Has(start->body, "?databasename=orv_design&amp;createreport=true"));

  // Asking for "tables" returns the table checkboxes in a form whose own wizardstep is already
  // "fields", the page that follows.
  std::string page = Post({{"wizardstep", "tables"}, {"wizarddatabase", kDatabase}});
  EXPECT_TRUE(Has(page, "<input type=\"checkbox\" name=\"wizardtable\" value=\"depots\" />"));
  EXPECT_TRUE(Has(page, "name=\"wizardstep\" value=\"fields\""));

  // The joins on shared key columns are offered, each kept unless unticked.
  page = Post({{"wizardstep", "fields"},
               {"wizarddatabase", kDatabase},
               {"wizardtable", "suppliers"},
               {"wizardtable", "parts"},
               {"wizardtable", "stock"}});
  // The link is posted with a bare > but has to appear escaped inside the attribute, so the match
  // is on the &gt; form.
  EXPECT_TRUE(Has(page, "value=\"parts.supplier_id&gt;suppliers.supplier_id\" checked"));
  EXPECT_TRUE(Has(page, "value=\"stock.part_id&gt;parts.part_id\" checked"));
  EXPECT_TRUE(Has(page, "value=\"stock.qty\""));
  // Depots was not ticked, so none of its columns may be on offer.
  EXPECT_FALSE(Has(page, "value=\"depots.city\""));

  // Summaries are offered for the numeric fields only.
  page = Post(With(Chosen(), {{"wizardstep", "grouping"}}));
  // A summary value is the kind, a colon, then table.field.
  EXPECT_TRUE(Has(page, "value=\"sum:stock.qty\""));
  EXPECT_FALSE(Has(page, "value=\"sum:parts.name\""));
  EXPECT_TRUE(Has(page, "name=\"wizardstep\" value=\"finish\""));

  page = Post(With(Chosen(), {{"wizardstep", "finish"},
                              {"wizardgroup", "suppliers.name"},
                              {"wizardsort", "parts.name"},
                              {"wizardsummary", "sum:stock.qty"},
                              {"wizardtitle", "Stock by supplier"},
                              {"wizardlayout", "grouped"}}));
  EXPECT_TRUE(Has(page, "<title>Report Create</title>")) << page.substr(0, 3000);

  auto model = Model();
  EXPECT_EQ(model->database, kDatabase);
  // Three tables need two links to hang together: parts to suppliers, and stock to parts.
  ASSERT_EQ(model->tables.Count(), 3);
  EXPECT_EQ(model->tables.LinkCount(), 2);
  const TWRTable* parts = model->tables.FindByName("parts");
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->links.Count(), 1);
  EXPECT_EQ(parts->links.ItemAt(0)->linktable + "." + parts->links.ItemAt(0)->linkfield,
            "suppliers.supplier_id");
  EXPECT_EQ(model->tables.FindByName("stock")->links.ItemAt(0)->linktable, "parts");
  // Grouped: the supplier stands above its rows, not in a column of its own.
  ASSERT_EQ(model->body.datafields.Count(), 2);
  // Three fields were chosen, but suppliers.name became the group, which leaves parts.name at
  // index 0 and stock.qty at index 1.
  EXPECT_EQ(model->body.datafields.ItemAt(1)->table + "." + model->body.datafields.ItemAt(1)->name,
            "stock.qty");
  ASSERT_EQ(model->groups.Count(), 1);
  const TWRGroup& group = *model->groups.ItemAt(0);
  EXPECT_EQ(group.table + "." + group.field, "suppliers.name");
  // Grouped: the headings stand under each group's value.
  EXPECT_EQ(group.header.labelfields.Count(), 2);
  EXPECT_EQ(group.header.labelfields.ItemAt(1)->usertext, "Qty");
  EXPECT_EQ(group.header.datafields.Count(), 1);
  // The one ticked summary yields two fields: this one, tied to the group by grouptable and
  // groupfield, and one in the report footer whose empty groupfield makes it the total over all
  // rows.
  ASSERT_EQ(group.footer.summaryfields.Count(), 1);
  const TWRSummaryField& sum = *group.footer.summaryfields.ItemAt(0);
  EXPECT_EQ(sum.type, kSummarySum);
  EXPECT_EQ(sum.table + "." + sum.name, "stock.qty");
  EXPECT_EQ(sum.grouptable + "." + sum.groupfield, "suppliers.name");
  ASSERT_EQ(model->footer.summaryfields.Count(), 1);
  EXPECT_TRUE(model->footer.summaryfields.ItemAt(0)->groupfield.empty());
  EXPECT_EQ(model->SortField, "parts.name");
  EXPECT_EQ(model->name, "Stock by supplier");
  EXPECT_EQ(model->header.labelfields.ItemAt(0)->usertext, "Stock by supplier");
  ASSERT_EQ(model->pagefooter.specialfields.Count(), 2);
  EXPECT_EQ(model->pagefooter.specialfields.ItemAt(0)->type, "pageof");
  EXPECT_TRUE(model->showpagefooter);
  // The columns share the printable width.
  const int right = std::stoi(model->body.datafields.ItemAt(1)->xpos) +
                    std::stoi(model->body.datafields.ItemAt(1)->width);
  EXPECT_GT(right, 600);
  EXPECT_LE(right, 700);

  // It runs: each supplier's rows, its sum, and the grand total.
  auto preview = PostForm(*client_, "/", {{"programbutton", "preview"}}, {{"Cookie", Cookies()}});
  ASSERT_TRUE(preview);
  const std::string& run = preview->body;
  ASSERT_TRUE(Has(run, "<title>Orvandel</title>")) << run.substr(0, 3000);
  EXPECT_TRUE(Has(run, ">Acme<"));
  EXPECT_TRUE(Has(run, ">Bolt<"));
  // The angle brackets match a whole cell, so 5000 can't be found inside a longer number. Each
  // supplier's sum equals its single row, which gives two hits apiece, and 5000 + 7000 = 12000
  // appears once.
  EXPECT_EQ(Count(run, ">5000<"), 2);   // the row and Acme's sum
  EXPECT_EQ(Count(run, ">7000<"), 2);   // the row and Brill's sum
  EXPECT_EQ(Count(run, ">12000<"), 1);  // the report's total
  EXPECT_TRUE(Has(run, "Stock by supplier"));
}

TEST_F(ReportWizardTest, ColumnsWithHeadingsOnEveryPageFitTheLandscapePage) {
  Start();
  const std::string page = Post(With(Chosen(), {{"wizardstep", "finish"},
                                                {"wizardgroup", "suppliers.name"},
                                                {"wizardsummary", "max:stock.qty"},
                                                {"wizardsummary", "count:stock.qty"},
                                                {"wizardlayout", "columnar"},
                                                {"wizardlandscape", "t"}}));
  ASSERT_TRUE(Has(page, "<title>Report Create</title>")) << page.substr(0, 3000);
  auto model = Model();
  EXPECT_TRUE(model->landscape);
  EXPECT_TRUE(model->showpageheader);
  ASSERT_EQ(model->pageheader.labelfields.Count(), 3);
  EXPECT_EQ(model->pageheader.labelfields.ItemAt(0)->usertext, "Name");
  // The columnar layout keeps the group field as a column, so the body has three fields where the
  // grouped layout has two.
  ASSERT_EQ(model->body.datafields.Count(), 3);
  ASSERT_EQ(model->groups.Count(), 1);
  // The headings are in the page header here; labels in the group header would print them twice.
  EXPECT_EQ(model->groups.ItemAt(0)->header.labelfields.Count(), 0);
  // Two summaries of one column stand one under the other.
  const TWRSummaryFields& sums = model->groups.ItemAt(0)->footer.summaryfields;
  ASSERT_EQ(sums.Count(), 2);
  EXPECT_EQ(sums.ItemAt(0)->type, kSummaryMax);
  EXPECT_EQ(sums.ItemAt(1)->type, kSummaryCount);
  // Both summarise stock.qty, so they share its column; with equal ypos as well they would print
  // over each other.
  EXPECT_EQ(sums.ItemAt(0)->xpos, sums.ItemAt(1)->xpos);
  EXPECT_NE(sums.ItemAt(0)->ypos, sums.ItemAt(1)->ypos);
  const int right = std::stoi(model->body.datafields.ItemAt(2)->xpos) +
                    std::stoi(model->body.datafields.ItemAt(2)->width);
  // A right edge of 700, the most allowed in portrait, fails here, so the widths must be worked
  // out from the landscape page.
  EXPECT_GT(right, 900);
  EXPECT_LE(right, 1050);
}

TEST_F(ReportWizardTest, NamesTheDatabaseLacksAreRefused) {
  Start();
  CreateReport();
  // A report is already held, so every refusal below can be checked against this text.
  const std::string before = WorkingCopyText();
  struct TCase {
    const char* what;
    TFields fields;
    const char* error;
  };
  // Most cases add one bad value to otherwise valid choices, which ties the error to that value.
  // The "finish" cases expect 312 or 602 although a report is held, so the choices must be checked
  // before the held report is.
  const TCase cases[] = {
      {"a database not the user's",
       {{"wizardstep", "tables"}, {"wizarddatabase", "nosuchdb"}},
       "Error 100"},
      {"a table the database lacks",
       {{"wizardstep", "fields"}, {"wizarddatabase", kDatabase}, {"wizardtable", "nosuch"}},
       "Error 311"},
      {"a field of a table not chosen",
       With(Chosen(), {{"wizardstep", "grouping"}, {"wizardfield", "depots.city"}}), "Error 312"},
      {"a field the table lacks",
       With(Chosen(), {{"wizardstep", "grouping"}, {"wizardfield", "parts.<b>"}}), "Error 312"},
      {"a join that was not offered",
       With(Chosen(), {{"wizardstep", "grouping"}, {"wizardlink", "suppliers.city>depots.city"}}),
       "Error 302"},
      {"tables left unjoined",
       {{"wizardstep", "grouping"},
        {"wizarddatabase", kDatabase},
        {"wizardtable", "suppliers"},
        {"wizardtable", "depots"},
        {"wizardfield", "suppliers.name"}},
       "Error 306"},
      {"a group on a field not chosen",
       With(Chosen(), {{"wizardstep", "finish"}, {"wizardgroup", "suppliers.city"}}), "Error 312"},
      {"a sum of text",
       With(Chosen(), {{"wizardstep", "finish"}, {"wizardsummary", "sum:parts.name"}}),
       "Error 602"},
      {"an unknown summary",
       With(Chosen(), {{"wizardstep", "finish"}, {"wizardsummary", "drop:stock.qty"}}),
       "Error 602"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = Post(c.fields);
    EXPECT_TRUE(Has(page, c.error)) << page.substr(0, 3000);
    EXPECT_FALSE(Has(page, "<title>Report Create</title>"));
    // This matters for the parts.<b> case: the name may come back neither escaped as a ticked box
    // nor, in the next check, as raw markup.
    EXPECT_FALSE(Has(page, "&lt;b&gt;\" checked")) << "a refused name is not offered back";
    EXPECT_FALSE(Has(page, "<b>\""));
    EXPECT_EQ(WorkingCopyText(), before);
  }

  // Nor does a finish replace the report the designer holds.
  const std::string held = Post(With(Chosen(), {{"wizardstep", "finish"}}));
  EXPECT_TRUE(Has(held, "Error 910")) << held.substr(0, 3000);
  EXPECT_EQ(WorkingCopyText(), before);

  // The last step makes the working copy: only with the session's token.
  fs::remove(WorkingCopy());
  // The cookies are the session's real ones, so the token is the only thing wrong with this
  // request.
  auto forged =
      PostForm(*client_, "/", With(Chosen(), {{"wizardstep", "finish"}, {"csrftoken", "forged"}}),
               {{"Cookie", Cookies()}});
  ASSERT_TRUE(forged);
  EXPECT_FALSE(Has(forged->body, "<title>Report Create</title>"));
  EXPECT_FALSE(fs::exists(WorkingCopy()));
}

}  // namespace
