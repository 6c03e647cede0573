/*
 * Turns names and values into the escaped HTML fragments of the designer pages, and lists the
 * report's fields for their selects. The specialised builders only compose text and hand it to a
 * general one, such as CommandButton to ScriptButton, so each text is escaped once, at the
 * innermost call. The field list takes the pointer LoadedDictionary returns, null included.
 */
#include "designer/EditorParts.h"

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "db/ReportDictionary.h"
#include "db/TableStore.h"
#include "model/WrenReport.h"
#include "pagekit/Markup.h"
#include "pagekit/PageNames.h"

namespace orv {

// A dictionary loaded for another database counts as none, since its tables are not the report's.
// The caller does not own the result.
const TDictionary* LoadedDictionary(const TTableStore& store, const TWrenReport& report) {
  if (!store.Dictionary().Loaded || !SameText(store.DictionaryDatabase(), report.database))
    return nullptr;
  return &store.Dictionary();
}

std::vector<std::string> ReportFieldList(const TWrenReport& report, const TDictionary* dictionary) {
  std::vector<std::string> fields;
  if (!report.Connected || dictionary == nullptr) return fields;
  for (const auto& table : report.tables) {
    // Blank lines are dropped: for table "orders", the lines "id", "" and "total" give "orders.id"
    // and "orders.total".
    for (const std::string& line : SplitList(dictionary->FieldNames(table->tablename), '\n')) {
      const std::string field(Trim(line));
      if (!field.empty()) fields.push_back(table->tablename + "." + field);
    }
  }
  return fields;
}

std::string ScriptButton(std::string_view script, std::string_view title, std::string_view caption,
                         std::string_view id, std::string_view cls) {
  std::string out = "<a";
  if (!id.empty()) out += " id=\"" + Esc(id) + "\"";
  if (!cls.empty()) out += " class=\"" + Esc(cls) + "\"";
  // The browser undoes the attribute escaping before it runs the script, so quotes in the script
  // survive.
  return out + " href=\"javascript: " + Esc(script) + "\" title=\"" + Esc(title) + "\">" +
         Esc(caption) + "</a>";
}

std::string CommandButton(std::string_view command, std::string_view title,
                          std::string_view caption, std::string_view id) {
  return ScriptButton(std::string(names::script::kDoSubmit) + "('" + std::string(command) + "');",
                      title, caption, id);
}

std::string LinkButton(std::string_view url, std::string_view title, std::string_view caption) {
  return "<a href=\"" + Esc(url) + "\" title=\"" + Esc(title) + "\">" + Esc(caption) + "</a>";
}

std::string ValueOption(std::string_view value, std::string_view caption, bool selected) {
  return "<option value=\"" + Esc(value) + "\"" + (selected ? " selected=\"selected\"" : "") + ">" +
         Esc(caption) + "</option>";
}

std::string ValueOption(std::string_view value, bool selected) {
  return ValueOption(value, value, selected);
}

std::string TabListItem(std::string_view caption, bool current, std::string_view href) {
  // The current tab ignores href.
  if (current) return "<li class=\"selected\"><a href=\"#\">" + Esc(caption) + "</a></li>";
  return "<li><a href=\"" + Esc(href) + "\">" + Esc(caption) + "</a></li>";
}

std::string ScriptTabItem(std::string_view caption, bool current, std::string_view function,
                          std::string_view value) {
  // The value sits between single quotes in the script, so it must contain none itself.
  return TabListItem(caption, current,
                     "javascript: " + std::string(function) + "('" + std::string(value) + "');");
}

}  // namespace orv
