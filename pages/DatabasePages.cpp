// The database pages: the list of the user's databases with their numbers of
// tables and fields, and the management page of one database (its tables, or
// the fields of one table).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "db/ReportDictionary.h"
#include "db/TableStore.h"
#include "designer/DesignerController.h"
#include "model/ReportSummaries.h"
#include "pagekit/PageNames.h"
#include "pages/PageController.h"

namespace orv {

namespace {

// The caption of a field kind; an unknown kind shows the whole entry text.
std::string TypeCaption(int typeCode, std::string_view entry) {
  switch (typeCode) {
    case ftString:
      return "String";
    case ftSmallint:
      return "Small Integer";
    case ftInteger:
      return "Integer";
    case ftFloat:
      return "Float";
    case ftDate:
      return "Date";
    case ftTime:
      return "Time";
    case ftDateTime:
      return "DateTime";
    case ftVarBytes:
      return "Binary";
    case ftBlob:
      return "Blob";
    case ftMemo:
      return "Memo";
    case ftArray:
      return "Set";
    case ftTimeStamp:
      return "Time Stamp";
    default:
      return Esc(entry);
  }
}

std::string NumberOrEmpty(int n) { return n >= 0 ? std::to_string(n) : std::string(); }

constexpr const char* kTableListHead =
    "<table><thead><tr><td>Table Name</td><td>Field Count</td><td>Index Count</td></tr>"
    "</thead>";
// The palette's levels of each of red, green and blue, from the top down.
constexpr std::string_view kColourLevels[] = {"FF", "CC", "99", "66", "33", "00"};

// A colour as it may stand in a style and a script: hexadecimal digits only.
bool IsColourText(std::string_view colour) {
  if (colour.empty()) return false;
  for (char c : colour)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

constexpr const char* kFieldListHead =
    "<table><thead><tr><td>Key</td><td>Field Name</td><td>Field Type</td><td>Field Size</td>"
    "<td>Decimals</td></tr></thead>";

}  // namespace

void TPageController::ShowDatabaseSettings() {
  TTableStore& store = context_.DatabaseStore();

  // One button box around the Back button: a second one, never closed, would
  // leave the rest of the page inside the toolbar.
  const std::string toolbar = "<div id=\"menutoolbar\">" +
                              context_.MainButton(context_.formUrl, "Back to Main Page", "Back") +
                              "</div>\n";

  std::string table =
      "<p id=\"dinfo\"><table>\n"
      "<thead><tr><td>Database</td><td>Tables</td><td>Fields</td></tr></thead>\n";
  for (const std::string& name : store.databases) {
    int tables = 0;
    int fields = 0;
    store.CountTablesAndFields(name, tables, fields);
    table +=
        "<tr><td>" +
        Link(context_.formUrl + "?managedatabase=" + QueryEncode(name), "Manage Database", name) +
        "</td>\n<td>" + std::to_string(tables) + "</td>\n<td>" + std::to_string(fields) +
        "</td></tr>\n";
  }
  table += "</table></p>\n";

  // The counting left the connection open on the last database.
  store.Connection().Disconnect();

  context_.Response().content =
      context_.StandardPageHead("Database Settings", ScriptFile("application.js") + "\n", "", "") +
      context_.FormStart() + "<div id=\"databasebuttons\">" + toolbar + "</div>\n" +
      "<div id=\"settingsouter\">\n" + "<div id=\"refreshinfo\"><p></p></div>\n" + "<div id=\"" +
      std::string(names::id::kConnectinfo) + "\"><p>Reloading Dictionaries...</p></div>\n" +
      "<div id=\"settingsinner\">" + table + "</div>\n" + "<div id=\"savesettingsbuttons\">" +
      HiddenInput({{"id", names::id::kApplicationpage},
                   {"name", names::field::kApplicationpage},
                   {"value", ""}}) +
      "\n" +
      HiddenInput({{"id", "databasesettings"}, {"name", "databasesettings"}, {"value", "t"}}) +
      "\n" + "</div></form>" + context_.PageEnd();
}

void TPageController::ShowManageDatabase() {
  TTableStore& store = context_.DatabaseStore();
  const std::string database = context_.FieldValue("managedatabase");
  std::string table = context_.FieldValue("viewtable");

  // Only the databases offered to the user are opened here.
  bool loaded = false;
  if (std::find(store.databases.begin(), store.databases.end(), database) ==
      store.databases.end()) {
    context_.SetError(kErrDatabaseNotFound, database);
  } else if (!store.LoadDictionary(database)) {
    context_.SetError(store.Status());
  } else {
    loaded = true;
  }
  // Without a dictionary the page shows an empty table list; Back leads to the
  // database list, since this database would fail again.
  if (!loaded) table.clear();

  const std::string backQuery = table.empty() ? std::string("?databasesettings=t")
                                              : "?managedatabase=" + QueryEncode(database);
  const std::string toolbar =
      "<div id=\"menutoolbar\">" +
      context_.MainButton(context_.formUrl + backQuery, "Back to Databases", "Back") + "</div>";

  const TDictionary& dict = store.Dictionary();
  std::string list;
  if (!table.empty()) {
    list = kFieldListHead;
    for (const std::string& entry : SplitList(dict.TableEntries(table), ';')) {
      if (entry.empty()) continue;
      const std::string fieldName = entry.substr(0, entry.find(','));
      TFieldInfo info;
      if (!TDictionary::ParseEntry(entry, info)) info = TFieldInfo{};
      const char* key = dict.IsKeyField(table, fieldName) ? "*" : " ";
      list += std::string("<tr><td>") + key + "</td>" + "<td>" + Esc(fieldName) + "</td>" + "<td>" +
              TypeCaption(info.typeCode, entry) + "</td>" + "<td>" + NumberOrEmpty(info.size) +
              "</td>" + "<td>" + NumberOrEmpty(info.decimals) + "</td></tr>\n";
    }
  } else {
    list = kTableListHead;
    if (loaded) {
      for (const std::string& name : dict.TableNames()) {
        const size_t fields = SplitList(dict.FieldNames(name), '\n').size();
        const std::string link = context_.formUrl + "?managedatabase=" + QueryEncode(database) +
                                 "&viewtable=" + QueryEncode(name);
        list += "<tr><td>" + Link(link, "View " + name + " fields", name) + "</td>" + "<td>" +
                std::to_string(fields) + "</td>" + "<td>" +
                std::to_string(dict.KeyFieldCount(name)) + "</td></tr>\n";
      }
    }
  }
  list += "</table>";

  std::string heading = Esc(database);
  if (!table.empty()) heading += ",&nbsp;&nbsp;" + Esc(table);

  // The error line appears only when the page reports a failure.
  const std::string errorLine =
      context_.ErrorCode() > 0 ? context_.ErrorLine() + "\n" : std::string();

  context_.Response().content =
      context_.StandardPageHead("Manage Database", "", "", "") + context_.FormStart() +
      "<div id=\"databasebuttons\">" + toolbar + "</div>\n" + errorLine + "<p id=\"dheader\">" +
      heading + "</p>\n" + "<div id=\"settingsouter\">" + "<p id=\"dinfo\">" + list + "</p>\n" +
      "<div id=\"databasemanage\"></div>\n" + "</div></form>" + context_.PageEnd();
}

void TPageController::ShowColourSelector() {
  // The palette: a row per red and green level, a cell per blue level, and
  // a grey cell at the head of each block of six rows.
  std::string lines;
  auto line = [&lines](const std::string& text) { lines += text + "\r\n"; };
  for (std::string_view r : kColourLevels) {
    for (std::string_view g : kColourLevels) {
      if (g == "FF") {
        const std::string grey(6, r[0]);
        line("<tr><td rowspan=\"6\" class=\"greytype\" style=\"background-color: #" + grey +
             "\" ><a href=\"javascript:" + std::string(names::script::kPickColour) + "('" + grey +
             "');\" title=\"" + grey + "\" onmousemove=\"javascript: " +
             std::string(names::script::kShowColour) + "('" + grey + "');\">&nbsp;</a></td>");
      } else {
        line("<tr>");
      }
      for (std::string_view b : kColourLevels) {
        const std::string c = std::string(r) + std::string(g) + std::string(b);
        line("<td class=\"colourtype\" style=\"background-color: #" + c + "\">");
        line("<a href=\"javascript:" + std::string(names::script::kPickColour) + "('" + c +
             "');\" title=\"" + c + "\" " + "onmousemove=\"javascript: " +
             std::string(names::script::kShowColour) + "('" + c + "');\">&nbsp;</a></td>");
      }
      line("</tr>");
    }
  }
  const std::string palette = "<div id=\"colourtableouter\"><table>" + lines + "</table></div>";

  // The colours the report uses already, of the kind asked for. An item
  // without a colour gives an empty entry, which is no colour to offer.
  const std::string group = context_.FieldValue("group");
  const TWrenReport& report = Designer().Report();
  std::string used;
  if (group == "background")
    used = ItemBackgroundColours(report);
  else if (group == "font")
    used = ItemFontColours(report);
  else if (!group.empty())
    used = SectionColours(report);
  std::string existing;
  for (const std::string& entry : SplitList(used, '\n')) {
    const std::string colour(Trim(entry));
    if (!IsColourText(colour)) continue;
    existing += "<li style=\"background-color: #" + colour +
                "\"><a href=\"javascript:" + std::string(names::script::kPickColour) + "('" +
                colour + "');\" title=\"" + colour + "\">&nbsp;</a></li>\n";
  }
  if (!existing.empty()) existing = "<ul id=\"existingcolourlist\">" + existing + "</ul>";

  context_.Response().content =
      TPageContext::ColourPageHead("Colour Selector", ScriptFile("colours.js") + "\n", "") +
      StartTag("form", {{"action", context_.formUrl},
                        {"method", "post"},
                        {"onsubmit", TRaw("javascript: return " +
                                          std::string(names::script::kUserColour) + "(event);")}}) +
      "\n" + palette + existing + "<input type=\"text\" name=\"" +
      std::string(names::id::kUsercolour) + "\" id=\"" + std::string(names::id::kUsercolour) +
      "\" maxlength=\"6\" />\n"
      "<div id=\"" +
      std::string(names::id::kColourbuttons) +
      "\">\n<a href=\"javascript: window.close();\" title=\"Cancel\">"
      "Cancel</a>\n</div>\n" +
      HiddenInput({{"id", names::id::kGroup}, {"name", names::field::kGroup}, {"value", group}}) +
      "\n" + "</form>" + TPageContext::PageEnd();
}

}  // namespace orv
