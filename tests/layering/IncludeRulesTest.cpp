// The layering of the code folders: each folder's README.md names, in its
// line "May include: ...", the folders whose headers its sources may include
// ("none" for a folder that includes nothing of ours). This test reads those
// lines and every `#include "folder/..."` of every source, and fails on an
// include the folder may not make, on an include that does not name its
// folder, on a folder without the line and on a cycle between the folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folders that hold no library of their own.
const std::set<std::string> kNotLibraries = {"tests", "bench", "tools", "scripts", "www"};

struct TLayering {
  std::map<std::string, std::set<std::string>> allowed;  // folder -> folders it may include
  std::vector<std::string> problems;
};

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h";
}

// The code folders of root: the top-level folders with sources, apart from
// the ones that hold no library and the build folders.
std::vector<std::string> CodeFolders(const fs::path& root) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.starts_with(".") || name.starts_with("build") ||
        kNotLibraries.count(name))
      continue;
    bool hasSources = false;
    for (const auto& file : fs::recursive_directory_iterator(entry.path()))
      if (file.is_regular_file() && IsSource(file.path())) hasSources = true;
    if (hasSources) folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Reads the "May include:" lines of the folders' READMEs.
TLayering ReadRules(const fs::path& root, const std::vector<std::string>& folders) {
  TLayering layering;
  const std::set<std::string> known(folders.begin(), folders.end());
  const std::regex line(R"(^May include:\s*(.*)$)");
  for (const std::string& folder : folders) {
    std::ifstream readme(root / folder / "README.md");
    bool found = false;
    for (std::string text; std::getline(readme, text);) {
      std::smatch m;
      if (!std::regex_match(text, m, line)) continue;
      found = true;
      std::set<std::string>& allowed = layering.allowed[folder];
      std::string list = m[1];
      if (!list.empty() && list.back() == '.') list.pop_back();
      if (list == "none") break;
      std::stringstream items(list);
      for (std::string item; std::getline(items, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!known.count(item))
          layering.problems.push_back(folder + "/README.md names an unknown folder: " + item);
        else
          allowed.insert(item);
      }
      break;
    }
    if (!found) layering.problems.push_back(folder + "/README.md has no \"May include:\" line");
  }
  return layering;
}

// Every include of the folders' sources that the rules refuse.
void CheckIncludes(const fs::path& root, const std::vector<std::string>& folders,
                   TLayering& layering) {
  const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
  for (const std::string& folder : folders) {
    const std::set<std::string>& allowed = layering.allowed[folder];
    for (const auto& file : fs::recursive_directory_iterator(root / folder)) {
      if (!file.is_regular_file() || !IsSource(file.path())) continue;
      std::ifstream in(file.path());
      int number = 0;
      for (std::string text; std::getline(in, text);) {
        ++number;
        std::smatch m;
        if (!std::regex_search(text, m, include)) continue;
        const std::string target = m[1];
        const std::string where = fs::relative(file.path(), root).string() + ":" +
                                  std::to_string(number) + ": \"" + target + "\"";
        const size_t slash = target.find('/');
        if (slash == std::string::npos) {
          layering.problems.push_back(where + " does not name its folder");
          continue;
        }
        const std::string to = target.substr(0, slash);
        if (to != folder && !allowed.count(to))
          layering.problems.push_back(where + ": " + folder + " may not include " + to);
      }
    }
  }
}

// A cycle among the allowed includes, as "a -> b -> a"; empty when there is none.
std::string Cycle(const std::map<std::string, std::set<std::string>>& allowed) {
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string found;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    if (!found.empty() || state[folder] == 2) return;
    if (state[folder] == 1) {
      for (const std::string& step : path) found += step + " -> ";
      found += folder;
      return;
    }
    state[folder] = 1;
    path.push_back(folder);
    auto it = allowed.find(folder);
    if (it != allowed.end())
      for (const std::string& to : it->second) visit(to);
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, _] : allowed) visit(folder);
  return found;
}

std::vector<std::string> Problems(const fs::path& root) {
  const std::vector<std::string> folders = CodeFolders(root);
  TLayering layering = ReadRules(root, folders);
  CheckIncludes(root, folders, layering);
  if (std::string cycle = Cycle(layering.allowed); !cycle.empty())
    layering.problems.push_back("the folders include each other: " + cycle);
  return layering.problems;
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(IncludeRulesTest, NoFolderIncludesOneItMayNot) {
  const fs::path root = ORVANDEL_SOURCE_DIR;
  const std::vector<std::string> folders = CodeFolders(root);
  // The layers of the system; a new folder needs its README line too.
  EXPECT_EQ(folders, (std::vector<std::string>{"base", "db", "designer", "engine", "formula",
                                               "model", "pagekit", "pages", "run", "web"}));
  for (const std::string& problem : Problems(root)) ADD_FAILURE() << problem;
}

TEST(IncludeRulesTest, TheCheckFindsWhatIsWrong) {
  const fs::path root = fs::temp_directory_path() / ("orv-layering-" + std::to_string(::getpid()));
  fs::remove_all(root);
  Write(root / "low/README.md", "Low.\n\nMay include: none.\n");
  Write(root / "low/A.h", "#include <string>\n#include \"low/B.h\"\n");
  Write(root / "high/README.md", "High.\n\nMay include: low\n");
  Write(root / "high/C.cpp", "#include \"high/C.h\"\n#include \"low/A.h\"\n");
  Write(root / "tests/T.cpp", "#include \"high/C.h\"\n");  // tests hold no library
  EXPECT_TRUE(Problems(root).empty());

  Write(root / "low/Bad.cpp", "#include \"high/C.h\"\n  #  include \"Loose.h\"\n");
  Write(root / "side/D.cpp", "#include \"low/A.h\"\n");
  Write(root / "high/README.md", "High.\n\nMay include: low, nowhere.\n");
  const std::vector<std::string> expected = {
      "side/README.md has no \"May include:\" line",
      "high/README.md names an unknown folder: nowhere",
      "low/Bad.cpp:1: \"high/C.h\": low may not include high",
      "low/Bad.cpp:2: \"Loose.h\" does not name its folder",
      "side/D.cpp:1: \"low/A.h\": side may not include low",
  };
  std::vector<std::string> problems = Problems(root);
  std::sort(problems.begin(), problems.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(problems, sorted);

  fs::remove_all(root / "side");
  fs::remove(root / "low/Bad.cpp");
  Write(root / "high/README.md", "High.\n\nMay include: low\n");
  Write(root / "low/README.md", "Low.\n\nMay include: high\n");
  EXPECT_EQ(Problems(root),
            std::vector<std::string>{"the folders include each other: high -> low -> high"});
  fs::remove_all(root);
}

}  // namespace
