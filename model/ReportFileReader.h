// The report file's reader: the tag scanner and the reading of every part of
// the report (the format and its element names are in ReportFileFormat.h,
// the writer in ReportFileWriter.cpp).
//
// Contract:
// - The reading operations are members of TWrenReport (declared in
//   WrenReport.h, defined in ReportFileReader.cpp): ReadFile,
//   ReadPropertiesFromFile, LoadFileText, ParseText, ParseProperties and
//   ReadStructureFromFile.
// - Reading never fails on the text itself: whatever can be read is read, and
//   problems are recorded as load messages. Any text, including truncated or
//   random bytes, is read without crashing, in time proportional to its size
//   (every element is scanned a bounded number of times).
// - Callers pass paths they have checked against the report-name rule; the
//   reader opens whatever path it is given.
//
// The scanner functions below work on a text and an element name. Positions
// count from 1; 0 means not found. Element names compare case-sensitively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"

namespace orv {

// Load messages.
inline constexpr std::string_view kMsgSectionNotClosed = "Section not closed ";
inline constexpr std::string_view kMsgHeaderNotFound = "Header section not found";
inline constexpr std::string_view kMsgFooterNotFound = "Footer section not found";
inline constexpr std::string_view kMsgBodyNotFound = "Body section not found";
inline constexpr std::string_view kMsgGroupHeaderNotFound = "Group Header section not found";
inline constexpr std::string_view kMsgGroupFooterNotFound = "Group Footer section not found";
// Followed by the element name in double quotes.
inline constexpr std::string_view kMsgErrorReadingSection = "Error reading section ";

namespace reportfile {

// Position of the first "<" directly followed by name and then ">" or a
// space.
[[nodiscard]] size_t FindOpen(std::string_view name, std::string_view text);
// Position just after the first "</" + name + ">".
[[nodiscard]] size_t FindClose(std::string_view name, std::string_view text);
// The first element, from its opening "<" through its closing ">" (the
// closing tag is looked for after the opening one). An opening tag without a
// closing tag adds "Section not closed " + name to messages (when given) and
// gives false.
bool ElementText(std::string_view name, std::string_view text, std::string_view& element,
                 std::vector<std::string>* messages = nullptr);
// The characters of the first element after its first ">", skipping every
// "</...>" closing tag; not trimmed. An empty value counts as absent: false,
// and value = def.
bool ElementValue(std::string_view name, std::string_view text, std::string& value,
                  std::string_view def = {});
// The elements of a repeated kind in order. Each search starts two
// characters after the previous closing tag (the CR LF the writer puts
// there). False when an opening tag without a closing tag stopped the scan;
// the elements before it are returned.
bool Elements(std::string_view name, std::string_view text,
              std::vector<std::string_view>& elements);
// Number of elements as Elements finds them; false as there.
bool CountElements(std::string_view name, std::string_view text, int& count);
// The n-th element (1-based) as Elements finds them, or "" when there is none.
[[nodiscard]] std::string_view NthElement(std::string_view name, std::string_view text, int n);

}  // namespace reportfile
}  // namespace orv
