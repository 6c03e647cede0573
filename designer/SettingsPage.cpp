/*
 * Shows a report's settings as an HTML table of form controls and takes the posted values back
 * into the report. Build fills the page from the report, and ApplySettings reads the controls by
 * the same field names, so a name changed in one has to change in the other. Both work out whether
 * the user counts as the report's author, which decides about the author's name, publishing and
 * the read-only mark. ApplySettings changes only the report object and does not write it to disk.
 */
#include "designer/SettingsPage.h"

#include <string>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerController.h"
#include "designer/DesignerText.h"
#include "model/ReportFileFormat.h"
#include "pagekit/PageNames.h"

namespace orv {

namespace {

// The boxes post "true" when checked, and browsers send nothing for an unchecked or disabled one,
// so a missing value counts as false.
bool IsTrue(const std::string& value) { return SameText(value, "TRUE"); }

// A row of the settings table.
std::string Row(std::string_view caption, const std::string& cell) {
  // The cell is markup and goes in unchanged, so callers must escape the report's values with Esc
  // before passing them.
  return "<tr><td>" + std::string(caption) + "</td><td>" + cell + "</td></tr>\n";
}

// The name doubles as the id, so that the label's "for" finds its box. Title and caption are not
// escaped here: pass only fixed texts, as Build does.
std::string OptionBox(std::string_view name, std::string_view title, std::string_view caption,
                      bool checked, bool disabled) {
  const std::string n(name);
  return "<li><input type=\"checkbox\" name=\"" + n + "\" id=\"" + n +
         "\" value=\"true\" title=\"" + std::string(title) + "\"" +
         (checked ? " checked=\"checked\"" : "") + (disabled ? " disabled=\"disabled\"" : "") +
         "/><label for=\"" + n + "\">" + std::string(caption) + "</label></li>";
}

}  // namespace

TSettingsPage::TSettingsPage(TPageContext& context, TWrenReport& report,
                             const std::vector<std::string>& databases)
    : context_(context), report_(report), databases_(databases) {}

void TSettingsPage::Build(std::string& stylesheet, std::string& body) {
  stylesheet = DesignerStylesheet();
  const TWrenReport& r = report_;
  const std::string& user = context_.DatabaseStore().user;
  // A report without an author may be managed by any user, as if it were their own. ApplySettings
  // uses the same condition.
  const bool author = r.author.empty() || r.author == user;
  const bool renderer = CurrentSettings().princeAvailable;

  std::string database;
  if (!databases_.empty()) {
    // If the report's database is not among those offered, an empty option comes first. Otherwise
    // the browser would preselect the first database, and saving would move the report there
    // unasked; ApplySettings ignores the empty value.
    bool listed = false;
    for (const std::string& name : databases_) listed = listed || SameText(name, r.database);
    database = "<select name=\"databaseselector\" id=\"databaseselector\">";
    if (!listed) database += "<option value=\"\"></option>";
    for (const std::string& name : databases_)
      database += "<option value=\"" + Esc(name) + "\"" +
                  (SameText(name, r.database) ? " selected=\"selected\"" : "") + ">" + Esc(name) +
                  "</option>";
    database += "</select>";
  }

  std::string paper = "<select name=\"pagesize\" id=\"pagesize\">";
  // The report stores its page size as an index into kPaperSizes, so reordering that table would
  // change the paper of existing selections. The form posts the name instead, which
  // SetPageSizeByName resolves.
  for (int i = 0; i < static_cast<int>(std::size(kPaperSizes)); ++i) {
    const TPaperSize& size = kPaperSizes[i];
    const std::string name(size.name);
    paper += "<option value=\"" + name + "\"" + (i == r.pagesize ? " selected=\"selected\"" : "") +
             ">" + name + "  (" + std::string(size.width) + " x " + std::string(size.height) +
             ")</option>";
  }
  paper += "</select>";

  // Publishing and the read-only mark can be changed only by the author, the page bands only if
  // the renderer is available. The box for the bands shows the page header's state but stands for
  // header and footer together.
  const std::string options =
      "<ul id=\"reportoptions\">" +
      OptionBox("publishreport", "Publish Report", "Publish", r.published, !author) +
      OptionBox("readonlyreport", "Read Only", "Read Only", r.readonly, !author) +
      OptionBox("splitpreview", "Preview Report Pages", "Page Preview", r.split, false) +
      OptionBox("pageheaderfooter", "Show Page Header and Footer", "Show Page Header/Footer",
                r.showpageheader, !renderer) +
      OptionBox("landscapelayout", "Set Paper Orientation", "Landscape", r.landscape, false) +
      "</ul>";

  std::string output = "<select name=\"outputoption\" id=\"outputoption\">";
  output += std::string("<option value=\"html\"") +
            (r.output == TOutputFormat::kHtml ? " selected=\"selected\"" : "") +
            ">Web Page</option>";
  // PDF is offered only when the renderer is available.
  if (renderer)
    output += std::string("<option value=\"pdf\"") +
              (r.output == TOutputFormat::kPdf ? " selected=\"selected\"" : "") + ">PDF</option>";
  output += "</select>";

  // A readonly input is still posted, unlike a disabled one, so this merely keeps the user from
  // typing. ApplySettings checks the author again before it takes the name.
  const std::string readOnly = author ? "" : " readonly=\"readonly\"";
  body = context_.ErrorLine() + "<div id=\"settingsouter\"><table id=\"" +
         std::string(names::id::kSettingstable) + "\">\n" + Row("Created Date", Esc(r.createdate)) +
         Row("Modified Date", Esc(r.lasteditdate)) + Row("Database", database) +
         Row("Author",
             "<input type=\"text\" size=\"30\" name=\"reportauthoredit\" "
             "id=\"reportauthoredit\" value=\"" +
                 Esc(r.author) + "\"" + readOnly + "/>") +
         Row("Grid Size",
             "<input type=\"text\" size=\"30\" name=\"reportgridsizeedit\" "
             "id=\"reportgridsizeedit\" value=\"" +
                 Esc(r.gridsize) + "\"/>") +
         Row("Internal Name",
             "<input type=\"text\" size=\"30\" name=\"internalname\" "
             "id=\"internalname\" value=\"" +
                 Esc(r.name) + "\" readonly=\"readonly\"/>") +
         Row("Comments",
             "<textarea name=\"reportcommentsedit\" id=\"reportcommentsedit\" "
             "rows=\"4\" cols=\"30\">" +
                 Esc(r.comments) + "</textarea>") +
         Row("Page Size", paper) + Row("Options", options) + Row("Output", output) +
         "</table><div id=\"savesettingsbuttons\"><div class=\"savebuttonouter\"><a "
         "href=\"javascript:" +
         std::string(names::script::kDoSubmit) +
         "();\" title=\"Back to the designer\">Cancel</a></div><div "
         "class=\"savebuttonouter\"><a href=\"javascript:" +
         std::string(names::script::kMainSubmit) +
         "('savesettings');\" "
         "title=\"Save the report settings\">Save Settings</a></div></div></div>";
}

// Expects a post of the whole settings form, as a missing checkbox is read as switched off. Text
// values that are empty or unfit for the report file mostly leave the old value in place.
void TSettingsPage::ApplySettings() {
  TWrenReport& r = report_;
  const std::string& user = context_.DatabaseStore().user;
  // Who is not the author may neither rename the author nor publish: the
  // page disables those controls, and a request that posts them anyway
  // changes nothing more than the page would.
  const bool author = r.author.empty() || r.author == user;

  const std::string database = context_.FieldValue("databaseselector");
  if (!database.empty() && database != r.database) {
    // The name is taken from the list of offered databases, in the list's spelling. A name that is
    // not on it changes nothing.
    for (const std::string& name : databases_)
      if (SameText(name, database)) r.database = name;
  }
  const std::string newAuthor = context_.FieldValue("reportauthoredit");
  if (author && !newAuthor.empty() && newAuthor != r.author && FitsReportFile(newAuthor))
    r.author = newAuthor;
  const std::string comments = context_.FieldValue("reportcommentsedit");
  if (!comments.empty() && comments != r.comments) r.comments = comments;
  const std::string grid = context_.FieldValue("reportgridsizeedit");
  if (grid != r.gridsize && FitsReportFile(grid)) r.gridsize = grid;

  // These flags are assigned without looking at the old value, because an unchecked box cannot be
  // told from one that was not sent.
  r.split = IsTrue(context_.FieldValue("splitpreview"));
  r.group = IsTrue(context_.FieldValue("showgrouptree"));
  // The author condition was worked out before the name could change above, so a user who hands
  // the report to someone else can still set these two in the same request.
  r.published = author && IsTrue(context_.FieldValue("publishreport"));
  r.readonly = author && IsTrue(context_.FieldValue("readonlyreport"));
  r.landscape = IsTrue(context_.FieldValue("landscapelayout"));
  // One box controls both bands, so page header and page footer are switched on or off together,
  // and both are off without the renderer.
  const bool pageBands =
      CurrentSettings().princeAvailable && IsTrue(context_.FieldValue("pageheaderfooter"));
  r.showpageheader = pageBands;
  r.showpagefooter = pageBands;
  r.SetPageSizeByName(context_.FieldValue("pagesize"));
  // Each pair joins a form field with a pointer to the margin it sets. A margin that is not
  // posted, or that the report file cannot hold, keeps its value.
  for (auto [field, value] :
       {std::pair{"marginleftedit", &r.marginleft}, std::pair{"marginrightedit", &r.marginright},
        std::pair{"margintopedit", &r.margintop}, std::pair{"marginbottomedit", &r.marginbottom}}) {
    const std::string posted = context_.FieldValue(field);
    if (!posted.empty() && posted != *value && FitsReportFile(posted)) *value = posted;
  }
  const std::string output = context_.FieldValue("outputoption");
  // Any other value, including none, leaves the output format as it was.
  if (output == "pdf") r.output = TOutputFormat::kPdf;
  if (output == "html") r.output = TOutputFormat::kHtml;
}

}  // namespace orv
