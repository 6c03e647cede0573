// Reads an .xlsx workbook back for the export tests: the parts are taken out
// of the archive with unzip, and the little of SpreadsheetML the tests look
// at (rows and cells of a sheet, the cell styles' number formats and bold
// fonts) is picked out of the XML text.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orv::xlsxtest {

// The member of the archive, "" when it has none (or it is no archive).
inline std::string ZipMember(const std::string& archive, const std::string& member) {
  // The tests' paths hold no quotes.
  const std::string command = "unzip -p '" + archive + "' '" + member + "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// The names of the archive's members.
inline std::vector<std::string> ZipMembers(const std::string& archive) {
  const std::string command = "unzip -Z1 '" + archive + "' 2>/dev/null";
  std::vector<std::string> names;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      names.push_back(name);
    }
    pclose(pipe);
  }
  return names;
}

// The text with the five predefined entities read back.
inline std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string(entity).size(), plain);
  }
  return text;
}

struct TCell {
  std::string ref;    // "B2"
  int style = 0;      // s attribute, 0 when absent
  std::string type;   // t attribute, "" when absent (a number)
  std::string value;  // <v> text, or the inline string's text
};

// The value of attribute name in an element's attribute text; "" without it.
inline std::string Attribute(const std::string& attributes, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = (" " + attributes).find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() - 1;
  return attributes.substr(begin, attributes.find('"', begin) - begin);
}

// The elements <tag ...>...</tag> or <tag .../> of xml, in order: their
// attribute text and their content.
inline std::vector<std::pair<std::string, std::string>> Elements(const std::string& xml,
                                                                 const std::string& tag) {
  std::vector<std::pair<std::string, std::string>> elements;
  const std::string open = "<" + tag, close = "</" + tag + ">";
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const char next = xml[at + open.size()];
    if (next != ' ' && next != '>' && next != '/') continue;
    const size_t headEnd = xml.find('>', at);
    const bool empty = xml[headEnd - 1] == '/';
    std::string attributes =
        xml.substr(at + open.size(), headEnd - at - open.size() - (empty ? 1 : 0));
    std::string content;
    if (!empty) {
      const size_t end = xml.find(close, headEnd);
      content = xml.substr(headEnd + 1, end - headEnd - 1);
    }
    elements.emplace_back(attributes, content);
  }
  return elements;
}

// Row number -> cells, in order.
inline std::map<int, std::vector<TCell>> SheetRows(const std::string& sheetXml) {
  std::map<int, std::vector<TCell>> rows;
  for (const auto& [rowAttributes, rowContent] : Elements(sheetXml, "row")) {
    std::vector<TCell>& cells = rows[std::stoi(Attribute(rowAttributes, "r"))];
    for (const auto& [attributes, content] : Elements(rowContent, "c")) {
      TCell cell;
      cell.ref = Attribute(attributes, "r");
      const std::string style = Attribute(attributes, "s");
      cell.style = style.empty() ? 0 : std::stoi(style);
      cell.type = Attribute(attributes, "t");
      const auto values = Elements(content, cell.type == "inlineStr" ? "t" : "v");
      if (!values.empty()) cell.value = Unescape(values.front().second);
      cells.push_back(cell);
    }
  }
  return rows;
}

// What a cell style says: its number format's code and whether its font is bold.
struct TStyle {
  std::string numberFormat;
  bool bold = false;
};

inline std::vector<TStyle> CellStyles(const std::string& stylesXml) {
  std::map<int, std::string> formats = {{0, "General"}, {1, "0"}, {2, "0.00"}, {14, "m/d/yy"}};
  for (const auto& [attributes, content] : Elements(stylesXml, "numFmt"))
    formats[std::stoi(Attribute(attributes, "numFmtId"))] =
        Unescape(Attribute(attributes, "formatCode"));
  std::vector<bool> boldFonts;
  const auto fontLists = Elements(stylesXml, "fonts");
  if (!fontLists.empty())
    for (const auto& [attributes, content] : Elements(fontLists.front().second, "font"))
      boldFonts.push_back(content.find("<b/>") != std::string::npos);
  std::vector<TStyle> styles;
  const auto xfLists = Elements(stylesXml, "cellXfs");
  if (xfLists.empty()) return styles;
  for (const auto& [attributes, content] : Elements(xfLists.front().second, "xf")) {
    TStyle style;
    style.numberFormat = formats[std::stoi(Attribute(attributes, "numFmtId"))];
    const size_t font = std::stoul(Attribute(attributes, "fontId"));
    style.bold = font < boldFonts.size() && boldFonts[font];
    styles.push_back(style);
  }
  return styles;
}

}  // namespace orv::xlsxtest
