// The report list: the main page of a signed-in user, the rights that decide
// what of each report the user sees and may do, the report file operations
// that the dispatcher runs before showing the list, and the database
// selection page that starts a new report.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerController.h"
#include "designer/DesignerFrame.h"
#include "designer/ReportWizard.h"
#include "pagekit/PageNames.h"
#include "pagekit/StaticFiles.h"
#include "pages/PageController.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr std::string_view kReportExtension = ".xml";

// The sort key travels in links and in a cookie; anything but a plain word
// could break out of either, so such a key counts as not given.
bool IsPlainSortKey(std::string_view key) {
  if (key.empty() || key.size() > 32) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A file the list shows: "*.xml" without regard to case, and more than the
// bare extension.
bool IsReportFileName(std::string_view fileName) {
  // "Sales.XML" passes, while ".xml" fails because its four characters are not more than the
  // extension's four.
  return fileName.size() > kReportExtension.size() && EndsText(fileName, kReportExtension);
}

std::string SystemMessage(int error) { return std::system_category().message(error); }

// A 16 by 16 picture of the report options.
std::string Icon(std::string_view picture, std::string_view caption) {
  return Element(
      "img", {{"src", StaticAddress(picture)}, {"height", "16"}, {"width", "16"}, {"alt", caption}},
      "");
}

// One report of the list before paging. The row may hold two table rows, the report and its
// details, so paging counts these items and not the row elements. The sort value is kept apart
// because the row is already markup.
struct TListedReport {
  std::string sortValue;
  std::string row;
};

// The words of a search, lower case; empty for no search.
std::vector<std::string> SearchWords(std::string_view search) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : search) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // A run of blanks adds no empty word: "Monthly  Sales" gives "monthly" and "sales", and a
      // search of blanks alone gives none.
      if (!word.empty()) words.push_back(LowerCase(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(LowerCase(word));
  return words;
}

// Whether every word of the search is in the report's name or comments,
// without regard to case.
bool MatchesSearch(const std::vector<std::string>& words, const std::string& name,
                   const std::string& comments) {
  if (words.empty()) return true;
  // The newline keeps a word from matching across the border, as no search word can contain one:
  // with name "ab" and comments "cd", the word "bc" is not found.
  const std::string text = LowerCase(name) + "\n" + LowerCase(comments);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// The search as the report list's links carry it: "&search=..." or nothing.
std::string SearchLinkItem(const std::string& search) {
  // The leading "&" means this can only follow a link that already has a query item.
  return search.empty() ? std::string() : "&search=" + QueryEncode(search);
}

}  // namespace

TReportRights ReportRights(const TWrenReport& report, bool fileReadOnly, std::string_view user,
                           const std::vector<std::string>& databases) {
  const bool admin = IsAdministrator(user);
  const bool author = report.author.empty() || report.author == user;
  const bool inDatabases =
      std::any_of(databases.begin(), databases.end(),
                  [&](const std::string& db) { return SameText(db, report.database); });
  TReportRights rights;
  rights.listed = admin || author || (report.published && inDatabases);
  rights.runnable = inDatabases && (admin || author || report.published);
  // A report the user cannot see is not theirs to open either.
  rights.mayEdit = rights.listed && !fileReadOnly && (admin || author || !report.readonly);
  rights.mayDelete = !fileReadOnly && (admin || author);
  rights.mayReplace = !fileReadOnly && (admin || report.author == user ||
                                        (report.author.empty() && !report.readonly));
  return rights;
}

bool IsFileReadOnly(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined counts as read-only, which withholds both editing and deleting.
  if (::stat(path.c_str(), &st) != 0) return true;
  // The owner's write bit stands for the read-only attribute; the access test
  // covers a server that runs as another user than the file's owner.
  return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Turns a report name from a request into the path of a file in the folder. The extension is
// optional: "sales" becomes "sales.xml", and "SALES.XML" stays as it is. A bare ".xml" gives
// nothing, as does an unset folder. The name is checked before it is joined to anything, so
// callers should use the returned path and not build their own.
std::optional<std::string> ReportFileOf(const std::string& folder, const std::string& name) {
  if (folder.empty() || !IsSafeFileName(name)) return std::nullopt;
  std::string fileName = name;
  if (!EndsText(fileName, kReportExtension)) fileName += kReportExtension;
  if (!IsReportFileName(fileName)) return std::nullopt;
  return FindFileNoCase(folder, fileName);
}

TReportRights TPageController::RightsOnFile(const std::string& path) const {
  const TTableStore& store = context_.DatabaseStore();
  const bool readOnly = IsFileReadOnly(path);
  TWrenReport report;
  if (!report.ReadPropertiesFromFile(path)) {
    TReportRights rights;
    rights.mayDelete = !readOnly && IsAdministrator(store.user);
    rights.mayReplace = rights.mayDelete;
    return rights;
  }
  return ReportRights(report, readOnly, store.user, store.databases);
}

void TPageController::ResetDesignerTabs() { orv::ResetDesignerTabs(context_); }

std::string TPageController::OpenedReportFile() const {
  if (context_.sessionFolder.empty()) return {};
  std::string name;
  if (!ReadWholeFile(context_.sessionFolder + std::string(kOpenedReportName), name)) return {};
  name = std::string(Trim(name));
  // Written by this program only; anything else names no report.
  if (!IsSafeFileName(name) || !IsReportFileName(name)) return {};
  return name;
}

void TPageController::RememberOpenedReport(const std::string& fileName) {
  if (context_.sessionFolder.empty()) return;
  const std::string path = context_.sessionFolder + std::string(kOpenedReportName);
  std::error_code ec;
  if (fileName.empty()) {
    fs::remove(path, ec);
    return;
  }
  // Failing, the working copy's first Save asks for a name, as a new one's does.
  if (WriteFileAtomically(path, fileName, 0600) != 0) fs::remove(path, ec);
}

std::string TPageController::OpenReportCaption() const {
  const std::string opened = OpenedReportFile();
  if (!opened.empty()) return opened.substr(0, opened.size() - kReportExtension.size());
  TWrenReport report;
  if (WorkingCopyExists() && report.ReadPropertiesFromFile(WorkingCopy()) &&
      !Trim(report.name).empty())
    return std::string(Trim(report.name));
  return "New report";
}

bool TPageController::WorkingCopyUnsaved() const {
  if (!WorkingCopyExists()) return false;
  const std::string opened = OpenedReportFile();
  if (opened.empty()) return true;
  std::string saved, working;
  const std::optional<std::string> file = ReportFileOf(CurrentSettings().reportsFolder, opened);
  return !file || !ReadWholeFile(*file, saved) || !ReadWholeFile(WorkingCopy(), working) ||
         saved != working;
}

void TPageController::ShowReportList() {
  const std::string& url = context_.formUrl;
  const std::string change = context_.ChangeLinkItem();
  std::string toolbar = "<div id=\"menutoolbar\">";
  std::string openReport;
  if (WorkingCopyExists()) {
    // The report in the designer, by name, so Edit and Clear say what they reach.
    openReport = Element("p", {{"id", "openreport"}},
                         TRaw("In the designer: " + Element("b", {}, OpenReportCaption()) +
                              (WorkingCopyUnsaved() ? " (unsaved changes)" : "")));
    toolbar += context_.MainButton(url + "?editing=t" + change, "Edit Current Report", "Edit");
    toolbar += context_.MainButton(url + "?cleartemp=t" + change, "Clear Current Report", "Clear");
  } else {
    toolbar += context_.MainButton(url + "?createreport=t", "Create", "Create");
  }
  toolbar +=
      context_.MainButton(url + "?programsettings=application", "Manage Settings", "Settings");
  toolbar += context_.MainButton(url + "?databasesettings=t", "Databases", "Databases");
  toolbar += context_.MainButton(url + "?logout=t" + change, "Log Out", "Log Out");
  toolbar += context_.MainButton("javascript: " + std::string(names::script::kOpenhelp) + "();",
                                 "Help", "Help");
  toolbar += "</div>\n";

  std::string page =
      context_.StandardPageHead(
          "Report Master List",
          ScriptFile("application.js") + "\n" + TPageContext::RunProgressHead(), "", "") +
      context_.FormStart() +
      "<div id=\"mainpageheader\">&nbsp;</div>\n<div id=\"mainpagebuttons\">" + toolbar +
      "</div>\n" + context_.ErrorLine();
  if (!notice_.empty()) page += Element("p", {{"id", "reportnotice"}}, notice_) + "\n";
  page += openReport;
  page += BuildReportTable();
  page += "</form>" + context_.PageEnd();
  context_.Response().content = std::move(page);
}

std::string TPageController::BuildReportTable() {
  const TProgramSettings settings = CurrentSettings();
  const TTableStore& store = context_.DatabaseStore();
  const std::string& url = context_.formUrl;
  const std::string change = context_.ChangeLinkItem();
  const int listSize = std::max(settings.reportListSize, 0);

  std::string sortKey = context_.FieldValue("sort");
  if (IsPlainSortKey(sortKey)) {
    context_.SetCookie("sort", sortKey);
  } else {
    sortKey = context_.CookieValue("sort");
    if (!IsPlainSortKey(sortKey)) sortKey.clear();
  }
  if (sortKey.empty()) sortKey = "name";
  // The search is a field of the request, so sorting and paging keep it.
  const std::string search(Trim(context_.FieldValue("search")));
  const std::vector<std::string> searchWords = SearchWords(search);
  search_ = search;
  std::string searchBox;

  std::string rows;
  int count = 0;
  int page = 1;
  if (settings.reportsFolder.empty()) {
    rows = "<tr><td>No XML report folder set.</td></tr>\n";
  } else {
    // Enter in the field runs the search from its first page.
    searchBox =
        "<div id=\"reportsearch\">" +
        TextInput({{"name", "search"},
                   {"id", "searchedit"},
                   {"value", search},
                   {"placeholder", "Name or description"},
                   {"title", "Find reports by name or description"}}) +
        Element("button",
                {{"type", "submit"}, {"name", "view"}, {"value", "1"}, {"id", "searchbutton"}},
                "Search") +
        (search.empty() ? std::string()
                        : Link(url + "?search=&view=1", "Show every report", "Clear")) +
        "</div>\n";
    std::string pageText = context_.FieldValue("view");
    if (pageText.empty()) pageText = context_.CookieValue("page");
    if (std::optional<int> n = StrToInt(pageText)) {
      page = *n;
      context_.SetCookie("page", std::to_string(*n));
    }
    if (page < 1) page = 1;
    long long first = static_cast<long long>(page - 1) * listSize + 1;

    // The folder search order is arbitrary; start from the names in order so
    // that equal sort values come out the same way on every request.
    std::vector<std::string> fileNames;
    std::error_code ec;
    for (fs::directory_iterator it(settings.reportsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string fileName = it->path().filename().string();
      std::error_code typeError;
      if (IsReportFileName(fileName) && it->is_regular_file(typeError))
        fileNames.push_back(std::move(fileName));
    }
    std::sort(fileNames.begin(), fileNames.end(), [](const std::string& a, const std::string& b) {
      const int c = CompareText(a, b);
      return c != 0 ? c < 0 : a < b;
    });

    std::vector<TListedReport> listed;
    for (const std::string& fileName : fileNames) {
      const std::string path = settings.reportsFolder + fileName;
      TWrenReport report;
      if (!report.ReadPropertiesFromFile(path)) continue;
      const TReportRights rights =
          ReportRights(report, IsFileReadOnly(path), store.user, store.databases);
      if (!rights.listed) continue;

      const std::string name = fileName.substr(0, fileName.size() - kReportExtension.size());
      if (!MatchesSearch(searchWords, name, report.comments)) continue;
      const std::string link = url + "?" + std::string(names::id::kReportname) + "=" +
                               QueryEncode(name) + ".xml&" + std::string(names::id::kReportoption) +
                               "=";
      std::string editCell = Icon("noedit.png", "Cannot Edit Report");
      std::string deleteCell = Icon("nodelete.png", "Cannot Delete Report");
      const std::string bulb = report.published ? "lightbulb.png" : "lightbulb_off.png";
      std::string publishCell = Icon(bulb, "Cannot Publish Report");
      if (rights.mayEdit)
        editCell =
            Link(link + "edit" + change, "Edit Report", TRaw(Icon("edit.png", "Edit Report")));
      if (rights.mayDelete) {
        // Inside a "javascript:" URL the browser decodes "%" escapes first.
        const std::string jsName = ReplaceAll(JsEsc(name), "%", "%25");
        deleteCell =
            Link("javascript: " + std::string(names::script::kDeletereport) + "('" + jsName + "');",
                 "Delete Report", TRaw(Icon("delete.png", "Delete Report")));
        const std::string caption = report.published ? "Un-Publish Report" : "Publish Report";
        publishCell = Link(link + (report.published ? "unpublish" : "publish") + change, caption,
                           TRaw(Icon(bulb, caption)));
      }
      const std::string run = url + "?" + std::string(names::id::kReportname) + "=" +
                              QueryEncode(name) + ".xml&" +
                              std::string(names::field::kPreviewtype) + "=print";
      std::string nameCell = rights.runnable ? Link(run, name) : Esc(name);
      // The report's file says PDF only while the renderer is there.
      if (report.output == TOutputFormat::kPdf)
        nameCell +=
            " " + Element("span", {{"class", "pdfmarker"}, {"title", "Opens as PDF"}}, "PDF");

      TListedReport item;
      item.row = "<tr><td>" + nameCell + "</td>\n<td>" + Esc(report.database) + "</td>\n<td>" +
                 Esc(report.author) + "</td>\n<td class=\"reportoptions\">" + editCell +
                 deleteCell + publishCell + "</td></tr>";
      // Under it, the report's description and the other outputs it runs as.
      std::string details;
      if (!Trim(report.comments).empty())
        details += Element("span", {{"class", "reportdescription"}}, report.comments);
      if (rights.runnable) {
        std::string outputs;
        auto output = [&](std::string_view format, std::string_view caption,
                          std::string_view title) {
          outputs += Element("a",
                             {{"href", run + "&outputformat=" + std::string(format)},
                              {"class", "outputlink"},
                              {"title", title}},
                             caption);
        };
        if (settings.princeAvailable) output("pdf", "PDF", "Open as PDF");
        output("csv", "CSV", "Download as CSV");
        output("xlsx", "Excel", "Download as an Excel workbook");
        details += Element("span", {{"class", "reportoutputs"}}, TRaw(outputs));
      }
      if (!details.empty())
        item.row += "\n<tr class=\"reportdetails\"><td colspan=\"4\">" + details + "</td></tr>";
      if (sortKey == "database")
        item.sortValue = report.database;
      else if (sortKey == "created")
        item.sortValue = report.createdate;
      else if (sortKey == "author")
        item.sortValue = report.author;
      else
        item.sortValue = name;
      listed.push_back(std::move(item));
    }

    count = static_cast<int>(listed.size());
    if (count < first) {
      page = 1;
      first = 1;
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const TListedReport& a, const TListedReport& b) {
                       return CompareText(a.sortValue, b.sortValue) < 0;
                     });
    size_t end = listed.size();
    if (listSize > 0) end = std::min(end, static_cast<size_t>(first - 1) + listSize);
    for (size_t i = static_cast<size_t>(first - 1); i < end; ++i) rows += listed[i].row + "\n";
  }
  anyReportListed_ = count > 0;

  std::string countLine;
  // A search that finds nothing says so.
  if (count > 0 || !search.empty())
    countLine = "<p id=\"reportcount\">" + std::to_string(count) + " report" + Plural(count) +
                " found</p>\n";
  const std::string navigation = ListNavigation(
      count, page,
      "<a href=\"" + Esc(url + "?sort=" + sortKey + SearchLinkItem(search) + "&view="));

  return "<div id=\"settingsouter\"><div id=\"settingsinner\">\n" + searchBox +
         "<table id=\"reportlist\">\n"
         "<thead><tr><td>" +
         SortHeader("name", "Report Name") + "</td>\n<td>" + SortHeader("database", "Database") +
         "</td>\n<td>" + SortHeader("author", "Author") + "</td>\n<td>Options</td></tr></thead>\n" +
         rows + "</table></div>" + navigation + countLine +
         HiddenInput({{"name", names::id::kReportname}, {"id", names::id::kReportname}}) + "\n" +
         HiddenInput({{"name", names::id::kReportoption}, {"id", names::id::kReportoption}}) +
         "\n</div>\n";
}

std::string TPageController::ListNavigation(int count, int page,
                                            const std::string& linkStart) const {
  return PageLinks(count, page, CurrentSettings().reportListSize, linkStart);
}

std::string TPageController::SortHeader(std::string_view key, std::string_view caption) const {
  if (!anyReportListed_) return std::string(caption);
  return Link(context_.formUrl + "?sort=" + std::string(key) + SearchLinkItem(search_),
              "Sort By " + std::string(caption), caption);
}

void TPageController::DeleteReport(const std::string& name) {
  const std::string folder = CurrentSettings().reportsFolder;
  if (std::optional<std::string> file = ReportFileOf(folder, name);
      file && RightsOnFile(*file).mayDelete) {
    std::error_code ec;
    if (!fs::remove(*file, ec) && ec)
      context_.SetError(kErrDeleteReport, folder + name + ";" + std::to_string(ec.value()));
  }
  ShowReportList();
}

void TPageController::SetPublished(const std::string& name, std::string_view value) {
  if (std::optional<std::string> file = ReportFileOf(CurrentSettings().reportsFolder, name);
      file && RightsOnFile(*file).mayDelete) {
    // A file without the line, or one that cannot be saved, stays as it was.
    static_cast<void>(ReplaceTagLine(*file, "published", value));
  }
  ShowReportList();
}

bool TPageController::OpenForEditing(const std::string& name, std::string& database) {
  const TTableStore& store = context_.DatabaseStore();
  std::optional<std::string> file = ReportFileOf(CurrentSettings().reportsFolder, name);
  if (!file || context_.sessionFolder.empty() || !RightsOnFile(*file).mayEdit) return false;
  if (!CreateSessionFolder(context_.homeFolder, store.sessionId, store.user)) {
    const int error = errno;
    context_.SetError(kErrCopyFile, SystemMessage(error != 0 ? error : EACCES));
    return false;
  }
  std::string text;
  int error = 0;
  if (!ReadWholeFile(*file, text, error)) {
    context_.SetError(kErrCopyFile, SystemMessage(error));
    return false;
  }
  if (int written = WriteFileAtomically(WorkingCopy(), text, 0600); written != 0) {
    context_.SetError(kErrCopyFile, SystemMessage(written));
    return false;
  }
  // Save writes back to this file.
  RememberOpenedReport(ExtractFileName(*file));
  context_.SetCookie("editing", "true");
  ResetDesignerTabs();
  // Undo never reaches back into the working copy this one replaced.
  TDesignerController::StartNewHistory(context_.sessionFolder);
  database = ReadDatabaseTag(WorkingCopy());
  return true;
}

void TPageController::ClearWorkingCopy() {
  if (WorkingCopyExists()) {
    std::error_code ec;
    if (fs::remove(WorkingCopy(), ec)) {
      RememberOpenedReport({});
      ResetDesignerTabs();
      TDesignerController::StartNewHistory(context_.sessionFolder);
    } else {
      context_.SetError(kErrDelete, ec.message());
    }
  }
  ShowReportList();
}

void TPageController::ShowSelectDatabase() {
  TTableStore& store = context_.DatabaseStore();
  const std::string& url = context_.formUrl;
  std::string rows;
  const std::vector<std::string> databases = store.databases;
  for (const std::string& name : databases) {
    rows += "<tr><td>" +
            Link(url + "?databasename=" + QueryEncode(name) + "&createreport=true" +
                     context_.ChangeLinkItem(),
                 name) +
            "</td><td>" + std::to_string(store.TableCountOf(name)) + "</td></tr>\n";
  }
  const std::string toolbar = "<div id=\"menutoolbar\">\n<div class=\"mainbuttonouter\">" +
                              Element("a", {{"class", "mainbutton"}, {"href", url}}, "Cancel") +
                              "</div>\n</div>\n";
  const std::string table = "<div id=\"settingsouter\">" +
                            TReportWizard::StartForm(context_, databases) +
                            "<h3 id=\"skipwizard\">Skip &mdash; start with an empty report</h3>"
                            "<div id=\"settingsinner\"><table id=\"databasetable\">\n"
                            "<thead><tr><td>Database</td><td>Table Count</td></tr></thead>\n" +
                            rows + "</table></div></div>\n";
  context_.Response().content =
      context_.ScriptPageHead("Select Database", "", "", "") + toolbar + table + context_.PageEnd();
}

}  // namespace orv
