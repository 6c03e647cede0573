#include "designer/LinkingPage.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "db/ReportDictionary.h"
#include "designer/DesignerFrame.h"
#include "designer/DesignerText.h"
#include "designer/EditorParts.h"
#include "designer/FieldRepairPage.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"
#include "pagekit/StaticFiles.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// The automatic diagram layout: one column per level of links from the root.
constexpr int kLevelStep = 145;
constexpr int kLeftMargin = 30;
constexpr int kBoxSize = 120;
// The diagram is drawn this much higher than its boxes' positions (room the
// toolbars took once), and a box is dragged no higher: a stored place above
// it would hide the box behind the toolbars, so it is drawn there instead.
constexpr int kDiagramTop = 145;

// A box position or size as the diagram posts it: a whole number of pixels
// without sign. Anything else is ignored, so no text reaches the box styles.
bool ReadBoxNumber(std::string_view text, std::string& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::to_string(std::stoi(std::string(text)));
  return true;
}

// A stored box value, or fallback when it is empty, no number, or a fresh
// layout was asked for.
int BoxValue(const std::string& stored, int fallback, bool fresh) {
  std::string value;
  if (fresh || !ReadBoxNumber(stored, value)) return fallback;
  return std::stoi(value);
}

}  // namespace

TLinkingPage::TLinkingPage(TPageContext& context, TWrenReport& report,
                           TFieldRepairPage& fieldRepair,
                           const std::function<bool(const std::string& path)>& mayOpen)
    : context_(context), report_(report), fieldRepair_(fieldRepair), mayOpen_(mayOpen) {}

// "addlink": a link from one table.field to another, replacing a link the
// from table already has to the same table. Checked in full before anything
// changes, so a refused link leaves the links as they were.
bool TLinkingPage::AddLink() {
  if (!report_.Connected) return false;
  const std::string from = context_.FieldValue("linkfromselector");
  const std::string to = context_.FieldValue("linktoselector");
  if (from.empty() || to.empty()) {
    context_.SetError(kErrLinkSelection, from + " to " + to);
    return false;
  }
  if (from == to) {
    context_.SetError(kErrLinkToSelf, from);
    return false;
  }
  std::string fromTable, fromField, toTable, toField;
  SplitFirstDot(from, fromTable, fromField);
  SplitFirstDot(to, toTable, toField);
  if (SameText(fromTable, toTable)) {
    context_.SetError(kErrLinkToSelf, from);
    return false;
  }
  // Both sides must name a field, in text the report file can hold.
  if (fromField.empty() || toField.empty() || !FitsReportFile(from) || !FitsReportFile(to)) {
    context_.SetError(kErrLinkSelection, from + " to " + to);
    return false;
  }
  if (const TDictionary* dictionary = LoadedDictionary(context_.DatabaseStore(), report_)) {
    // Both sides name fields of the database; the file keeps their names as
    // they stand.
    int fromType = 0, toType = 0;
    const bool fromFound = dictionary->FieldTypeOf(fromTable, fromField, fromType);
    const bool toFound = dictionary->FieldTypeOf(toTable, toField, toType);
    if (!fromFound || !toFound) {
      context_.SetError(kErrLinkFieldNotFound, fromFound ? to : from);
      return false;
    }
    if (fromType != toType) {
      context_.SetError(kErrMismatchedFieldType, from + " and " + to);
      return false;
    }
  }
  TWRTable* source = report_.tables.FindByName(fromTable);
  TWRTable* target = report_.tables.FindByName(toTable);
  for (const auto& table : report_.tables) {
    if (table.get() == source) continue;
    for (const auto& link : table->links) {
      if (SameText(link->linktable, toTable)) {
        context_.SetError(kErrTargetAlreadyLinked, to);
        return false;
      }
    }
  }
  // Both tables must be tables of the report: a link to a table it lacks
  // could never be drawn or joined.
  if (source == nullptr || target == nullptr) {
    context_.SetError(kErrUnknownLinking, source == nullptr ? fromTable : toTable);
    return false;
  }
  for (int i = source->links.Count() - 1; i >= 0; --i)
    if (SameText(source->links.ItemAt(i)->linktable, toTable)) source->links.Delete(i);
  source->links.Add(target->tablename, toField, context_.FieldValue("linktypeselector"), fromField);
  return true;
}

// "updatelink": the links stay; a new selection counts as a change.
bool TLinkingPage::UpdateLink() {
  const std::string from = context_.FieldValue("linkfromselector");
  const std::string to = context_.FieldValue("linktoselector");
  if (from.empty() || to.empty() || from == to) return false;
  return from != context_.FieldValue("lastlinkfrom") || to != context_.FieldValue("lastlinkto");
}

// "validatelinks": every linked table and field must be in the database, and
// the tables must form one tree from one root. Never a change.
bool TLinkingPage::ValidateLinks() {
  linksValid_ = false;
  TWRTables& tables = report_.tables;
  if (report_.Connected) {
    if (const TDictionary* dictionary = LoadedDictionary(context_.DatabaseStore(), report_)) {
      bool missing = false;
      for (const auto& table : tables) {
        for (const auto& link : table->links) {
          if (dictionary->FindFieldEntry(table->tablename, link->thisfield) < 0 ||
              dictionary->FindFieldEntry(link->linktable, link->linkfield) < 0)
            missing = true;
        }
      }
      if (missing) {
        context_.SetError(kErrMissingLinkFields, "");
        return false;
      }
    }
  }
  if (tables.Count() < 2) {
    linksValid_ = true;
    return false;
  }
  auto linkedTo = [&](const TWRTable& table) {
    for (const auto& other : tables) {
      if (other.get() == &table) continue;
      for (const auto& link : other->links)
        if (SameText(link->linktable, table.tablename)) return true;
    }
    return false;
  };
  std::vector<TWRTable*> roots;
  for (const auto& table : tables)
    if (!linkedTo(*table)) roots.push_back(table.get());
  if (roots.size() >= 2) {
    context_.SetError(kErrTablesNotLinked, "");
    return false;
  }
  if (roots.empty()) {
    context_.SetError(kErrCircularLinking, "");
    return false;
  }
  // One root is not yet a tree: a cycle below the root or a table with two
  // parents (both possible through "loadlink" or a file edited by hand)
  // would make the query join a table twice. Walk the links from the root.
  std::set<const TWRTable*> reached{roots.front()};
  std::vector<std::pair<const TWRTable*, std::vector<const TWRTable*>>> pending{
      {roots.front(), {roots.front()}}};
  while (!pending.empty()) {
    auto [table, path] = pending.back();
    pending.pop_back();
    for (const auto& link : table->links) {
      const TWRTable* target = tables.FindByName(link->linktable);
      if (target == nullptr) continue;
      if (std::find(path.begin(), path.end(), target) != path.end()) {
        context_.SetError(kErrCircularLinking, target->tablename);
        return false;
      }
      if (!reached.insert(target).second) {
        context_.SetError(kErrTargetAlreadyLinked, target->tablename);
        return false;
      }
      std::vector<const TWRTable*> longer = path;
      longer.push_back(target);
      pending.emplace_back(target, std::move(longer));
    }
  }
  if (static_cast<int>(reached.size()) < tables.Count()) {
    context_.SetError(kErrTablesNotLinked, "");
    return false;
  }
  linksValid_ = true;
  return false;
}

bool TLinkingPage::ClearAllLinks() {
  bool changed = false;
  for (const auto& table : report_.tables) {
    if (table->links.Count() > 0) changed = true;
    table->links.Clear();
  }
  return changed;
}

bool TLinkingPage::RemoveAllTables() {
  for (const auto& table : report_.tables) table->links.Clear();
  report_.tables.DestroyAll();
  return true;
}

// "addtable": the table of "indexselector" (up to its first "."; the rest is
// the table's index). Only a table of the report's database is added.
bool TLinkingPage::AddTable() {
  std::string name, index;
  SplitFirstDot(context_.FieldValue("indexselector"), name, index);
  if (name.empty()) return false;
  if (report_.tables.FindByName(name) != nullptr) {
    context_.SetError(kErrTableExists, name);
    return false;
  }
  const TDictionary* dictionary = LoadedDictionary(context_.DatabaseStore(), report_);
  const int number = dictionary != nullptr ? dictionary->TableIndex(name) : -1;
  if (number < 0) {
    context_.SetError(kErrLinkTableNotFound, name);
    return false;
  }
  TWRTable& table = report_.tables.Add();
  table.tablename = dictionary->TableNameAt(number);
  table.index = FitsReportFile(index) ? index : "";
  table.width = "120";
  table.height = "100";
  return true;
}

// The report files of the reports folder that use this report's database,
// sorted by name.
std::vector<std::string> TLinkingPage::RelatedReports() const {
  std::vector<std::string> names;
  const std::string folder = CurrentSettings().reportsFolder;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 4 || !EndsText(name, ".xml") || !it->is_regular_file(ec)) continue;
    if (SameText(ReadDatabaseTag(folder + name), report_.database) && MayOpenReport(folder + name))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

// "loadlink": the tables and links of another report of the same database.
// The name passes the report-name rule and names a file directly in the
// reports folder; a file of another database, or one the user may not open,
// is not offered and not loaded.
bool TLinkingPage::LoadLink() {
  const std::string name = context_.FieldValue("relatedreportlist");
  const std::string folder = CurrentSettings().reportsFolder;
  if (folder.empty() || !IsSafeFileName(name) || !EndsText(name, ".xml")) return false;
  const std::optional<std::string> file = FindFileNoCase(folder, name);
  if (!file || !SameText(ReadDatabaseTag(*file), report_.database) || !MayOpenReport(*file))
    return false;
  return report_.ReadStructureFromFile(*file);
}

// The box fields of the diagram: name + "_xpos", "_ypos", "_width", "_height".
bool TLinkingPage::ApplyTableBoxes() {
  bool changed = false;
  for (const auto& table : report_.tables) {
    const std::string& name = table->tablename;
    std::string width, height, left, top;
    if (ReadBoxNumber(context_.FieldValue(name + "_width"), width) &&
        ReadBoxNumber(context_.FieldValue(name + "_height"), height) &&
        (width != table->width || height != table->height)) {
      table->width = width;
      table->height = height;
      changed = true;
    }
    if (ReadBoxNumber(context_.FieldValue(name + "_xpos"), left) &&
        ReadBoxNumber(context_.FieldValue(name + "_ypos"), top) &&
        (left != table->left || top != table->top)) {
      table->left = left;
      table->top = top;
      changed = true;
    }
  }
  return changed;
}

// "removetable": the table named by the field leaves the report with its links
// and the links to it.
bool TLinkingPage::RemoveTable() {
  return report_.tables.DeleteTable(context_.FieldValue("removetable"));
}

// "newfieldtype" = "deletelink": the link between the selected fields goes.
bool TLinkingPage::DeleteLink() {
  const std::string from = context_.FieldValue("linkfromselector");
  const std::string to = context_.FieldValue("linktoselector");
  if (from.empty() || to.empty()) return false;
  return report_.tables.DeleteLink(from, to);
}

namespace {

bool Linked(const TWRTable& a, const TWRTable& b) {
  return a.links.IndexOfTable(b.tablename) >= 0 || b.links.IndexOfTable(a.tablename) >= 0;
}

}  // namespace

std::vector<TProposedLink> ProposedLinks(const TWrenReport& report, const TDictionary& dictionary) {
  std::vector<TProposedLink> proposed;
  for (const auto& to : report.tables) {
    bool targeted = false;
    for (const auto& table : report.tables)
      if (table->links.IndexOfTable(to->tablename) >= 0) targeted = true;
    if (targeted) continue;
    for (const auto& from : report.tables) {
      if (from.get() == to.get() || Linked(*from, *to)) continue;
      bool found = false;
      for (const std::string& line : SplitList(dictionary.FieldNames(to->tablename), '\n')) {
        const std::string field(Trim(line));
        int toType = 0, fromType = 0;
        if (field.empty() || !dictionary.IsKeyField(to->tablename, field) ||
            dictionary.IsKeyField(from->tablename, field) ||
            !dictionary.FieldTypeOf(to->tablename, field, toType) ||
            !dictionary.FieldTypeOf(from->tablename, field, fromType) || toType != fromType)
          continue;
        proposed.push_back({from->tablename + "." + field, to->tablename + "." + field});
        found = true;
        break;
      }
      if (found) break;
    }
  }
  return proposed;
}

std::string TLinkingPage::Toolbar(const std::string& tab) {
  std::string out = "<div id=\"" + std::string(names::id::kLinkingtoolbar) +
                    "\"><ul class=\"tablist\" id=\"linkingtabset\">";
  out += ScriptTabItem("Tables", tab == "tables", names::script::kLinkingSubmit, "tables");
  out += ScriptTabItem("Tools", tab == "tools", names::script::kLinkingSubmit, "tools");
  out += ScriptTabItem("Linking", tab == "linking", names::script::kLinkingSubmit, "linking");
  if (!report_.MissingFields.empty() || tab == "fixfields")
    out +=
        ScriptTabItem("Fix Fields", tab == "fixfields", names::script::kLinkingSubmit, "fixfields");
  out += "</ul><div class=\"toolbarouter\">";

  const TDictionary* dictionary =
      report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr;
  if (tab == "tables") {
    std::string options;
    if (dictionary != nullptr) {
      for (const std::string& name : dictionary->TableNames())
        if (report_.tables.FindByName(name) == nullptr) options += ValueOption(name, false);
    }
    if (!options.empty()) {
      out += "<select name=\"" + std::string(names::id::kIndexselector) + "\" id=\"" +
             std::string(names::id::kIndexselector) + "\" aria-label=\"Table\">" + options +
             "</select>";
      out += CommandButton("addtable", "Add Table", "Add");
    }
    out += CommandButton("removealltables", "Removes All Tables", "Clear All");
    // Joins on shared key columns, each made by one click.
    if (dictionary != nullptr) {
      for (const TProposedLink& link : ProposedLinks(report_, *dictionary)) {
        const std::string href =
            context_.formUrl + "?" + std::string(names::field::kNewfieldtype) + "=addlink&" +
            std::string(names::field::kLinkfromselector) + "=" + QueryEncode(link.from) + "&" +
            std::string(names::field::kLinktoselector) + "=" + QueryEncode(link.to) + "&" +
            std::string(names::field::kLinktypeselector) + "=join" + context_.ChangeLinkItem();
        out += "<a class=\"proposedlink\" href=\"" + Esc(href) + "\" title=\"Join " +
               Esc(link.from) + " to " + Esc(link.to) + "\">Join " + Esc(link.from) + " &rarr; " +
               Esc(link.to) + "</a>";
      }
    }
  } else if (tab == "tools") {
    const std::vector<std::string> related = RelatedReports();
    if (!related.empty()) {
      out += "<select name=\"relatedreportlist\" id=\"relatedreportlist\">";
      for (const std::string& name : related) out += Option(name);
      out += "</select>";
      out += CommandButton("loadlink", "Load Linking", "Load");
    }
    // Laying out and checking need no other report.
    out += CommandButton("linklayout", "Format Layout", "Layout");
    out += CommandButton("validatelinks", "Validate Linking", "Validate");
  } else if (tab == "linking") {
    std::vector<std::string> fields;
    if (dictionary != nullptr) {
      for (const auto& table : report_.tables) {
        for (const std::string& field : SplitList(dictionary->FieldNames(table->tablename), '\n')) {
          std::string name(Trim(field));
          if (!name.empty()) fields.push_back(table->tablename + "." + name);
        }
      }
    }
    if (report_.tables.Count() > 1 && !fields.empty()) {
      // A refused link keeps its selection, so it can be corrected.
      for (const std::string_view selector :
           {names::field::kLinkfromselector, names::field::kLinktoselector}) {
        const std::string chosen = context_.FieldValue(selector);
        out += "<select name=\"" + std::string(selector) + "\" id=\"" + std::string(selector) +
               "\"><option></option>";
        for (const std::string& field : fields) out += ValueOption(field, field == chosen);
        out += "</select>";
      }
      const std::string type = context_.FieldValue("linktypeselector");
      out += "<select name=\"" + std::string(names::field::kLinktypeselector) + "\" id=\"" +
             std::string(names::field::kLinktypeselector) + "\">";
      for (auto [value, caption] : {std::pair{"join", "Join"}, std::pair{"left", "Left Join"},
                                    std::pair{"right", "Right Join"}}) {
        out += std::string("<option value=\"") + value + "\"" +
               (type == value ? " selected=\"selected\"" : "") + ">" + caption + "</option>";
      }
      out += "</select>";
      out += CommandButton("addlink", "Add / Update Link", "Add / Update", "addlink");
      out += CommandButton("deletelink", "Remove Link", "Remove", "deletelink");
      out += CommandButton("clearalllinks", "Clear All Links", "Clear");
    }
  } else if (tab == "fixfields") {
    out +=
        "<span class=\"toolhint\">Choose a field that is not found and the database field to use "
        "instead, then Update.</span>";
  }
  return out + "</div></div>";
}

// The diagram: every table once, placed by the level rule where it has no
// stored place (or everywhere for "linklayout"). A table reached twice, or a
// cycle of links, is drawn where it is first reached and not followed again.
std::string TLinkingPage::Diagram() {
  const bool fresh = context_.FieldValue("newfieldtype") == "linklayout";
  const TDictionary* dictionary =
      report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr;
  std::string boxes;
  std::set<const TWRTable*> queued;
  std::string missingTarget;

  // A box with its header (name + "header") and corner (name + "corner");
  // linkImages.js makes them move and resize it.
  auto draw = [&](const TWRTable& table, int left, int top) {
    const std::string& name = table.tablename;
    const int x = BoxValue(table.left, left, fresh);
    const int y = std::max(BoxValue(table.top, top, fresh), kDiagramTop);
    const int w = BoxValue(table.width, kBoxSize, fresh);
    const int h = BoxValue(table.height, kBoxSize, fresh);
    std::string fields;
    if (dictionary != nullptr) {
      for (const std::string& line : SplitList(dictionary->FieldNames(name), '\n')) {
        std::string field(Trim(line));
        if (field.empty()) continue;
        fields += Element(
            "li",
            {{"class", dictionary->IsKeyField(name, field) ? "linktablekey" : "linktablefield"}},
            field);
      }
    }
    boxes += "<div class=\"linktable\" id=\"" + Esc(name) +
             "\" style=\"top : " + std::to_string(y) + "px; left : " + std::to_string(x) +
             "px; width : " + std::to_string(w) + "px; height : " + std::to_string(h) + "px;\">";
    boxes += "<a href=\"" +
             Esc(context_.formUrl + "?page=linking&removetable=" + QueryEncode(name)) +
             context_.ChangeLinkItem() + "\" title=\"Remove Table\"><b>x</b></a>";
    boxes += "<span class=\"linktablename\" id=\"" + Esc(name + "header") +
             "\" onmousemove=\"javascript:" + std::string(names::script::kLinkTableCursor) +
             "(event, this);\">" + Esc(name) + (table.InUse ? "" : "*") + "</span>";
    // A box that scrolls is reached by the keyboard too.
    boxes += "<div class=\"linktablefields\" tabindex=\"0\" id=\"" + Esc(name + "fields") +
             "\" aria-label=\"" + Esc(name + " fields") + "\"><ul>" + fields + "</ul></div>";
    boxes += "<div id=\"tablespacer\">&nbsp;<img alt=\"stretch\" src=\"" +
             StaticAddress("corner.gif") +
             "\" width=\"8\" height=\"8\" class=\"stretchcorner\" id=\"" + Esc(name + "corner") +
             "\"/></div>";
    for (auto [suffix, value] : {std::pair{"_xpos", x}, std::pair{"_ypos", y},
                                 std::pair{"_height", h}, std::pair{"_width", w}}) {
      boxes += HiddenInput(
          {{"name", name + suffix}, {"id", name + suffix}, {"value", std::to_string(value)}});
    }
    boxes += "</div>\n";
    int number = 0;
    for (const auto& link : table.links) {
      if (report_.tables.FindByName(link->linktable) == nullptr) {
        missingTarget = link->linktable;
        continue;
      }
      const std::string from = name + "." + link->thisfield;
      const std::string to = link->linktable + "." + link->linkfield;
      boxes += "<img src=\"" + StaticAddress("1down.gif") + "\" class=\"linkimage\" alt=\"" +
               Esc(name + "." + link->linktable) + "\" id=\"" +
               Esc(name + "_" + std::to_string(number++)) + "\" onclick=\"" +
               Esc(std::string(names::script::kShowLinking) + "('" + JsEsc(from) + "', '" +
                   JsEsc(to) + "', '" + JsEsc(link->JoinTypeName()) + "')") +
               "\"/>\n";
    }
  };

  TWRTable* root = report_.tables.RootTable();
  std::vector<const TWRTable*> level;
  if (root != nullptr) {
    level.push_back(root);
    queued.insert(root);
  }
  size_t rows = 0;  // the most tables of one level
  for (int depth = 0; !level.empty(); ++depth) {
    rows = std::max(rows, level.size());
    std::vector<const TWRTable*> next;
    int position = 0;
    for (const TWRTable* table : level) {
      draw(*table, depth * kLevelStep + kLeftMargin, (position + 1) * kLevelStep);
      ++position;
      for (const auto& link : table->links) {
        const TWRTable* target = report_.tables.FindByName(link->linktable);
        if (target != nullptr && queued.insert(target).second) next.push_back(target);
      }
    }
    level = std::move(next);
  }
  // The tables no link from the root reaches stand in a row below the tree,
  // side by side, so that none hides another's fields.
  int unreached = 0;
  const int rowTop = (static_cast<int>(rows) + 1) * kLevelStep;
  for (const auto& table : report_.tables) {
    if (queued.count(table.get()) != 0) continue;
    queued.insert(table.get());
    draw(*table, kLeftMargin + unreached++ * kLevelStep, rowTop);
  }
  if (!missingTarget.empty()) context_.SetError(kErrUnknownLinking, missingTarget);

  return "<div id=\"" + std::string(names::id::kLinking) + "\" onselectstart=\"return false;\">" +
         boxes + "</div>" +
         HiddenInput({{"name", names::field::kNewfieldtype},
                      {"id", names::field::kNewfieldtype},
                      {"value", ""}}) +
         HiddenInput({{"name", names::field::kLastlinkfrom},
                      {"id", names::field::kLastlinkfrom},
                      {"value", ""}}) +
         HiddenInput({{"name", names::field::kLastlinkto},
                      {"id", names::field::kLastlinkto},
                      {"value", ""}});
}

void TLinkingPage::Build(std::string& stylesheet, std::string& body) {
  stylesheet = DesignerStylesheet();
  std::string tab = CurrentTab(context_, names::field::kLinkingpage);
  if (tab == "fixfields" && report_.MissingFields.empty()) tab = "tables";
  // The content first: drawing may set the error the error line shows.
  const std::string content = tab == "fixfields" ? fieldRepair_.Content() : Diagram();
  body = context_.ErrorLine() + "<div id=\"mainreportouter\"><div id=\"toolbarset\">" +
         Toolbar(tab) + "</div>";
  if (tab == "tools" && linksValid_ && context_.ErrorCode() == 0)
    body += "<span id=\"reporterror\">No Errors Found</span>";
  body += "<div id=\"tablelinking\">" + content + "</div></div>" +
          HiddenInput({{"name", names::field::kLinkingpage},
                       {"id", names::field::kLinkingpage},
                       {"value", ""}});
}

std::string DesignerStylesheet() {
  std::string text;
  const std::string folder = CurrentSettings().cssFolder;
  if (!folder.empty() && !ReadWholeFile(TrailingBackslash(folder) + "reportstylesheet.css", text))
    text.clear();
  return text;
}

}  // namespace orv
