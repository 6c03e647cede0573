// The database list and management pages, built by the page controller
// without a socket, against the private test database (scripts/test-db).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/DBAccess.h"
#include "pages/PageController.h"
#include "tests/support/TestServer.h"

using namespace orv;
using orv::test::kRootPassword;
using orv::test::kRootUser;
using orv::test::TestDbPort;

namespace {

// Bundles a request, a response and the controller working on them. Members are initialised in the
// order they are declared, so request and response must stay above processor, which is constructed
// from both.
struct Controller {
  TWebRequest request;
  TWebResponse response;
  TPageController processor{request, response};

  // Fills the store directly, so a test needs no sign-in request. The databases are the user's
  // list as the pages see it; a name in it need not exist on the server or be open to the user.
  Controller(const std::string& user, const std::string& password,
             std::vector<std::string> databases) {
    // The links expected in the tests start with "/?" because of this form address.
    processor.Context().formUrl = "/";
    processor.Context().stylesheetName = "editorstylesheet.css";
    TTableStore& s = processor.Context().DatabaseStore();
    s.host = "127.0.0.1";
    s.port = TestDbPort();
    s.protocol = "mysql-5";
    s.user = user;
    s.password = password;
    s.databases = std::move(databases);
  }
  // Call it before the page method, which reads these fields to choose the database and the table.
  void Query(const std::string& name, const std::string& value) {
    request.queryFields.Add(name, value);
  }
  // The reference points into this object's response, so it must not be used after the Controller
  // is gone.
  [[nodiscard]] const std::string& Content() const { return response.content; }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa". The parts searched for in these tests cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// A root connection for what the tests compare against and for their own tables.
class RootConnection {
 public:
  // Only fills in the connection's data; Connect has to be called before Rows.
  RootConnection() {
    connection.hostName = "127.0.0.1";
    connection.port = TestDbPort();
    connection.user = kRootUser;
    connection.password = kRootPassword;
  }
  [[nodiscard]] bool Connect() { return connection.Connect().ok(); }
  // Runs a statement; the rows of its result, every value as text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    TDBQuery q(connection);
    // Rows also runs CREATE and DROP statements, so the query must not be limited to reading.
    q.readOnly = false;
    q.sql = sql;
    // A failed statement marks the test as failed but does not end it, and the caller goes on with
    // the rows returned. An ASSERT cannot be used here, since it needs a function that returns
    // void.
    EXPECT_TRUE(q.Open()) << sql << ": " << q.Status().detail();
    // Active is tested before Eof, so a query that is not open ends the loop at once and gives no
    // rows.
    for (q.First(); q.Active() && !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.AsString(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  TDBConnection connection;
};

// The numbers the pages show for one table; keys counts fields and not indexes, so an index over
// two fields adds two.
struct TableCounts {
  int fields = 0;
  int keys = 0;  // fields with any key kind
};

// Per database, per table: numbers of fields and of key fields, as the
// server's catalogue gives them.
std::map<std::string, std::map<std::string, TableCounts>> Catalogue() {
  std::map<std::string, std::map<std::string, TableCounts>> result;
  RootConnection root;
  // As in Rows, the function returns a value, so a failed connection is only recorded here and the
  // statement below still runs.
  EXPECT_TRUE(root.Connect()) << root.connection.Status().detail();
  // The comparison COLUMN_KEY <> '' gives 1 or 0 for each column, so its sum counts the columns
  // that belong to a key. A table with the kinds PRI, empty and UNI has COUNT 3 and SUM 2.
  for (const auto& row :
       root.Rows("SELECT TABLE_SCHEMA, TABLE_NAME, COUNT(*), SUM(COLUMN_KEY <> '') "
                 "FROM information_schema.COLUMNS GROUP BY TABLE_SCHEMA, TABLE_NAME")) {
    // The indexes follow the order of the SELECT: schema, table, fields, keys. Grouping by schema
    // and table gives each pair one row, so nothing is overwritten.
    result[row[0]][row[1]] = TableCounts{std::stoi(row[2]), std::stoi(row[3])};
  }
  return result;
}

// The name goes unchanged into both the link and the text, so this fits only names that need
// neither encoding nor escaping. The test with special characters writes its row out in full.
std::string DatabaseRow(const std::string& name, int tables, int fields) {
  return "<tr><td><a href=\"/?managedatabase=" + name + "\" title=\"Manage Database\">" + name +
         "</a></td>\n<td>" + std::to_string(tables) + "</td>\n<td>" + std::to_string(fields) +
         "</td></tr>\n";
}

// Used for a filled list, where a row must follow directly, and for the failure page, where the
// table closes right after it.
constexpr const char* kTableListHead =
    "<table><thead><tr><td>Table Name</td><td>Field Count</td><td>Index Count</td></tr>"
    "</thead>";
// The field rows expected below follow these five columns: key mark, name, type, size and
// decimals.
constexpr const char* kFieldListHead =
    "<table><thead><tr><td>Key</td><td>Field Name</td><td>Field Type</td><td>Field Size</td>"
    "<td>Decimals</td></tr></thead>";

class DatabasePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test's body from running, so without a test database
    // nothing tries to connect. Port 0 stands for a port that was not set.
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  }
};

// The expected numbers come from the server's catalogue and not from constants, so the fixture
// databases can grow without a change here.
TEST_F(DatabasePagesTest, RootSeesEachDatabaseWithItsCounts) {
  auto catalogue = Catalogue();
  Controller c(kRootUser, kRootPassword, {"shop", "hr"});
  c.processor.ShowDatabaseSettings();

  // The page head comes before the table, so even the first row is found at a position above 0.
  size_t last = 0;
  // The list is not in alphabetical order, so a page that sorted its rows would put hr first and
  // fail the position check.
  for (const char* name : {"shop", "hr"}) {
    SCOPED_TRACE(name);
    // The index operator adds an empty map for an unknown name, so a missing database shows up as
    // empty tables and is caught by the next line.
    const auto& tables = catalogue[name];
    ASSERT_FALSE(tables.empty()) << "fixture database missing";
    int fields = 0;
    // The page shows one total per database: tables with 4 and 6 fields give 2 tables and 10
    // fields.
    for (const auto& [table, counts] : tables) fields += counts.fields;
    const size_t pos = c.Content().find(DatabaseRow(name, static_cast<int>(tables.size()), fields));
    ASSERT_NE(pos, std::string::npos) << c.Content();
    EXPECT_GT(pos, last) << "rows follow the list order";
    last = pos;
  }
  // Checked after the page is built, since the page opens the connection itself in order to count.
  EXPECT_FALSE(c.processor.Context().DatabaseStore().Connection().Connected())
      << "the page closes the store's connection";
}

TEST_F(DatabasePagesTest, LimitedUserGetsZerosForADatabaseItCannotOpen) {
  auto catalogue = Catalogue();
  int shopFields = 0;
  // The counts are taken as root, so the test also requires that clerk sees every table and field
  // of shop.
  for (const auto& [table, counts] : catalogue["shop"]) shopFields += counts.fields;
  Controller c("clerk", "clerk-pass", {"shop", "hr"});
  c.processor.ShowDatabaseSettings();
  EXPECT_TRUE(Contains(c.Content(),
                       DatabaseRow("shop", static_cast<int>(catalogue["shop"].size()), shopFields)))
      << c.Content();
  // A database that cannot be opened keeps its row with zeros; it is neither left out nor does it
  // stop the rows of the others.
  EXPECT_TRUE(Contains(c.Content(), DatabaseRow("hr", 0, 0))) << c.Content();
}

TEST_F(DatabasePagesTest, NoDatabasesGivesOnlyTheHeadingRow) {
  Controller c(kRootUser, kRootPassword, {});
  c.processor.ShowDatabaseSettings();
  // The head comes from the same context and the rest is written out, so the whole page is
  // compared to the last character. With no databases, the table closes right after its head.
  const std::string expected =
      c.processor.Context().StandardPageHead(
          "Database Settings", "<script type=\"module\" src=\"application.js\"></script>\n", "",
          "") +
      "<form action=\"/\" method=\"post\">\n"
      "<div id=\"databasebuttons\"><div id=\"menutoolbar\">"
      "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"/\" "
      "title=\"Back to Main Page\">Back</a></div>\n</div>\n</div>\n"
      "<div id=\"settingsouter\">\n"
      "<div id=\"refreshinfo\"><p></p></div>\n"
      "<div id=\"connectinfo\"><p>Reloading Dictionaries...</p></div>\n"
      "<div id=\"settingsinner\"><p id=\"dinfo\"><table>\n"
      "<thead><tr><td>Database</td><td>Tables</td><td>Fields</td></tr></thead>\n"
      "</table></p>\n</div>\n"
      "<div id=\"savesettingsbuttons\">"
      "<input type=\"hidden\" id=\"applicationpage\" name=\"applicationpage\" value=\"\"/>\n"
      "<input type=\"hidden\" id=\"databasesettings\" name=\"databasesettings\" value=\"t\"/>\n"
      "</div></form></body></html>";
  EXPECT_EQ(c.Content(), expected);
  // The expected head was made by the code under test, so the comparison above says nothing about
  // the title; this line checks it on its own.
  EXPECT_TRUE(Contains(expected, "<title>Database Settings</title>"));
}

TEST_F(DatabasePagesTest, NamesAreEncodedInLinksAndEscapedInText) {
  // One name needs both treatments. In the link, "&" becomes %26 and the blank %20; in the text,
  // "&" becomes &amp; and the blank stays.
  Controller c(kRootUser, kRootPassword, {"a&b c<d>"});
  c.processor.ShowDatabaseSettings();
  EXPECT_TRUE(Contains(c.Content(),
                       "<tr><td><a href=\"/?managedatabase=a%26b%20c%3Cd%3E\" "
                       "title=\"Manage Database\">a&amp;b c&lt;d&gt;</a></td>\n<td>0</td>\n"
                       "<td>0</td></tr>\n"))
      << c.Content();
}

TEST_F(DatabasePagesTest, ManagementPageListsTheTablesOfShop) {
  auto catalogue = Catalogue();
  const auto& tables = catalogue["shop"];
  ASSERT_FALSE(tables.empty());
  // shop stands second in the list, so a page that took the first database instead of the one
  // asked for would fail.
  Controller c(kRootUser, kRootPassword, {"hr", "shop"});
  c.Query("managedatabase", "shop");
  c.processor.ShowManageDatabase();
  const std::string& page = c.Content();

  EXPECT_EQ(c.processor.Context().ErrorCode(), 0);
  // The closing "<tr>" directly after the table head shows that the list has at least one row.
  EXPECT_TRUE(Contains(page,
                       "<div id=\"databasebuttons\"><div id=\"menutoolbar\">"
                       "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" "
                       "href=\"/?databasesettings=t\" title=\"Back to Databases\">Back</a></div>\n"
                       "</div></div>\n<p id=\"dheader\">shop</p>\n"
                       "<div id=\"settingsouter\"><p id=\"dinfo\">" +
                           std::string(kTableListHead) + "<tr>"))
      << page;
  // The column headed Index Count is compared with the number of key fields, not with the number
  // of indexes.
  for (const auto& [table, counts] : tables) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(Contains(page, "<tr><td><a href=\"/?managedatabase=shop&amp;viewtable=" + table +
                                   "\" title=\"View " + table + " fields\">" + table +
                                   "</a></td><td>" + std::to_string(counts.fields) + "</td><td>" +
                                   std::to_string(counts.keys) + "</td></tr>\n"))
        << page;
  }
  // The loop above finds only missing tables; this count also finds rows that should not be there.
  EXPECT_EQ(CountOf(page, "<tr><td><a "), tables.size());
  EXPECT_TRUE(Contains(page,
                       "</tr>\n</table></p>\n<div id=\"databasemanage\"></div>\n"
                       "</div></form></body></html>"));
  EXPECT_FALSE(Contains(page, "reporterror"));
}

TEST_F(DatabasePagesTest, TableViewMarksTheKeyField) {
  Controller c(kRootUser, kRootPassword, {"shop"});
  c.Query("managedatabase", "shop");
  c.Query("viewtable", "customers");
  c.processor.ShowManageDatabase();
  const std::string& page = c.Content();
  // With a table open, the Back link leads to the database's table list and not to the list of
  // databases.
  EXPECT_TRUE(Contains(page, "href=\"/?managedatabase=shop\" title=\"Back to Databases\">"));
  EXPECT_TRUE(Contains(page, "<p id=\"dheader\">shop,&nbsp;&nbsp;customers</p>\n"));
  EXPECT_TRUE(Contains(page, std::string("<p id=\"dinfo\">") + kFieldListHead +
                                 "<tr><td>*</td><td>customer_id</td><td>Integer</td>"
                                 "<td>11</td><td></td></tr>\n"
                                 "<tr><td> </td><td>name</td><td>String</td>"
                                 "<td>60</td><td></td></tr>\n"))
      << page;
  // A unique key is an index but not the key field.
  EXPECT_TRUE(Contains(page, "<tr><td> </td><td>email</td>"));
  // Together with the first row above, this shows that customer_id alone carries the mark.
  EXPECT_EQ(CountOf(page, "<tr><td>*</td>"), 1u);
}

// Every field kind the page names, in a table of its own made for the test.
TEST_F(DatabasePagesTest, FieldKindsShowTheirCaptions) {
  // The process id keeps test runs at the same time from using one another's database.
  const std::string database = "orv_kinds_" + std::to_string(getpid());
  RootConnection root;
  ASSERT_TRUE(root.Connect()) << root.connection.Status().detail();
  // A run that was broken off may have left a database of this name behind, and CREATE would then
  // fail.
  root.Rows("DROP DATABASE IF EXISTS `" + database + "`");
  root.Rows("CREATE DATABASE `" + database + "` CHARACTER SET latin1");
  // Each column has its row in the cases below. The index on mi is there to show that an indexed
  // field gets no key mark.
  root.Rows("CREATE TABLE `" + database +
            "`.kinds (id INT(11) NOT NULL PRIMARY KEY, c CHAR(3), e ENUM('a','b'), "
            "si TINYINT(1), mi MEDIUMINT(9), price DECIMAL(10,2), whole DECIMAL(8,0), big "
            "BIGINT(20), d DATE, "
            "t TIME, dt DATETIME, ts TIMESTAMP NULL, bin BINARY(4), bl BLOB, tx TEXT, "
            "st SET('x','y'), g POINT, INDEX (mi))");

  Controller c(kRootUser, kRootPassword, {database});
  c.Query("managedatabase", database);
  c.Query("viewtable", "kinds");
  c.processor.ShowManageDatabase();
  const std::string page = c.Content();
  // The page is already copied, so the database can go before the checks.
  root.Rows("DROP DATABASE `" + database + "`");

  // The size and the decimals come from the declared type: DECIMAL(10,2) shows 10 and 2.
  // DECIMAL(8,0) shows 0 and not a blank, while BIGINT(20) is captioned Float with blank decimals.
  struct Case {
    const char* row;
  } cases[] = {
      {"<tr><td>*</td><td>id</td><td>Integer</td><td>11</td><td></td></tr>\n"},
      {"<tr><td> </td><td>c</td><td>String</td><td>3</td><td></td></tr>\n"},
      {"<tr><td> </td><td>e</td><td>String</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>si</td><td>Small Integer</td><td>1</td><td></td></tr>\n"},
      {"<tr><td> </td><td>mi</td><td>Integer</td><td>9</td><td></td></tr>\n"},
      {"<tr><td> </td><td>price</td><td>Float</td><td>10</td><td>2</td></tr>\n"},
      {"<tr><td> </td><td>whole</td><td>Float</td><td>8</td><td>0</td></tr>\n"},
      {"<tr><td> </td><td>big</td><td>Float</td><td>20</td><td></td></tr>\n"},
      {"<tr><td> </td><td>d</td><td>Date</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>t</td><td>Time</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>dt</td><td>DateTime</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>ts</td><td>DateTime</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>bin</td><td>Binary</td><td>4</td><td></td></tr>\n"},
      {"<tr><td> </td><td>bl</td><td>Blob</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>tx</td><td>Memo</td><td></td><td></td></tr>\n"},
      {"<tr><td> </td><td>st</td><td>Set</td><td></td><td></td></tr>\n"},
      // A kind the dictionary does not know shows its whole entry.
      {"<tr><td> </td><td>g</td><td>g,point,,</td><td></td><td></td></tr>\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row);
    EXPECT_TRUE(Contains(page, k.row)) << page;
  }
  // The head row is followed by "</thead>" and not by a line break, so only field rows are
  // counted. Their number must equal the cases, so a column without a case would fail here.
  EXPECT_EQ(CountOf(page, "</td></tr>\n"), std::size(cases));
}

// Code 101 is expected when the name is not in the user's list, and 100 when it is listed but
// cannot be opened, whether for lack of rights or because it does not exist.
TEST_F(DatabasePagesTest, ManagementPageFailures) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    std::vector<std::string> databases;
    const char* database;
    int code;
  } cases[] = {
      // root could load hr: an empty dictionary shows that none was loaded.
      {"outside the user's list", kRootUser, kRootPassword, {"shop"}, "hr", 101},
      {"not opened by the user", "clerk", "clerk-pass", {"shop", "hr"}, "hr", 100},
      {"does not exist", kRootUser, kRootPassword, {"orv_missing_db"}, "orv_missing_db", 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Controller c(k.user, k.password, k.databases);
    c.Query("managedatabase", k.database);
    // A table is asked for as well, to show that a failure still ends in the empty table list and
    // not in a field view.
    c.Query("viewtable", "employees");
    c.processor.ShowManageDatabase();
    const std::string& page = c.Content();
    EXPECT_EQ(c.processor.Context().ErrorCode(), k.code);
    const std::string message = k.code == 101 ? "Database not found" : "Unknown Database Error";
    EXPECT_TRUE(Contains(page, "</div>\n<span id=\"reporterror\"> Error " + std::to_string(k.code) +
                                   " : " + message + "; " + k.database +
                                   "</span>\n<p id=\"dheader\">" + k.database + "</p>\n"))
        << page;
    // The link leads to the list of databases, as on the table list, although viewtable was given.
    EXPECT_TRUE(Contains(page, "href=\"/?databasesettings=t\" title=\"Back to Databases\">Back"));
    EXPECT_TRUE(Contains(page, std::string("<p id=\"dinfo\">") + kTableListHead + "</table></p>"))
        << page;
    // The page's text alone could hide a dictionary that was loaded but not shown, so the store is
    // checked too.
    EXPECT_EQ(c.processor.Context().DatabaseStore().Dictionary().TableCount, 0);
    EXPECT_FALSE(c.processor.Context().DatabaseStore().Dictionary().Loaded);
  }
}

}  // namespace
