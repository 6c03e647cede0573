/*
 * Checks how the dictionary turns a server's table descriptions into text entries and answers
 * lookups from them. The first tests need no server: they split type texts, map type names to
 * codes, parse single entries and question a dictionary that was never loaded. The
 * LoadedDictionaryTest fixture then loads orv_dict before each test, and the tests look up tables,
 * fields and keys in it. Stored field entries begin with a four-digit table number, followed by
 * name, type, size and decimals separated by commas, which explains many of the expected texts.
 * The last tests load again over existing content, to fix when it is replaced and when it is kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ErrorCodes.h"
#include "db/ReportDictionary.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

TEST(DictionaryTypeTest, SplitsTheServersTypeText) {
  struct Case {
    const char* text;
    const char* name;
    const char* size;
    const char* decimals;
  };
  // The text in parentheses is split at the comma, whatever it holds: decimal(10,2) gives 10 and
  // 2, and an enum's values land in the same two places, quotes included. The blank in 'x y'
  // belongs to the value and does not end the text.
  const Case cases[] = {
      {"int(11) unsigned", "int", "11", ""},
      {"decimal(10,2)", "decimal", "10", "2"},
      {"enum('a','b')", "enum", "'a'", "'b'"},
      {"date", "date", "", ""},
      {"varchar(40)", "varchar", "40", ""},
      {"double unsigned", "double", "", ""},  // no size, and the attribute is not the type
      {"set('x y','z')", "set", "'x y'", "'z'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand, so an output the function leaves untouched shows up where an empty text
    // is expected.
    std::string name = "?", size = "?", decimals = "?";
    SplitTypeText(c.text, name, size, decimals);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(decimals, c.decimals);
  }
}

TEST(DictionaryTypeTest, TypeCodesAndEntryParsing) {
  // Names are matched exactly and in lower case, so "INT" gets 0, the code for a type that is not
  // known.
  const std::pair<const char*, int> codes[] = {
      {"varchar", 1}, {"enum", 1},  {"tinyint", 2},    {"year", 3},      {"bigint", 6},
      {"date", 9},    {"time", 10}, {"timestamp", 11}, {"binary", 13},   {"longblob", 15},
      {"text", 16},   {"set", 27},  {"INT", 0},        {"varbinary", 0}, {"", 0},
  };
  for (const auto& [name, code] : codes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FieldTypeCode(name), code);
  }

  struct Case {
    const char* entry;
    bool found;
    int type, size, decimals;
  };
  // Sizes and decimals that are absent or no number become -1, so an enum's quoted values give -1
  // twice, however many there are. An unknown type such as geometry is still found, with code 0.
  // An entry with no type at all is refused, as in "x,,1,2".
  const Case entries[] = {
      {"price,decimal,10,2", true, 6, 10, 2},
      {"id,int,11,", true, 3, 11, -1},
      {"kind,enum,'a','b'", true, 1, -1, -1},
      {"kind,enum,'a','b','c'", true, 1, -1, -1},
      {"made,date,,", true, 9, -1, -1},
      {"odd,geometry,,", true, 0, -1, -1},
      {"name,varchar", true, 1, -1, -1},
      {"x,,1,2", false, 0, 0, 0},
      {"x", false, 0, 0, 0},
  };
  for (const Case& c : entries) {
    SCOPED_TRACE(c.entry);
    TFieldInfo info;
    ASSERT_EQ(TDictionary::ParseEntry(c.entry, info), c.found);
    if (!c.found) continue;
    EXPECT_EQ(info.typeCode, c.type);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.decimals, c.decimals);
  }
  // The number is padded to four digits, which gives the prefix of an entry a fixed width.
  EXPECT_EQ(TDictionary::TableNumberText(7), "0007");
  EXPECT_EQ(TDictionary::TableNumberText(9999), "9999");
}

// Before a load, lookups answer with -1 or an empty text, so callers may ask without checking
// Loaded first.
TEST(DictionaryTest, EmptyUntilLoaded) {
  TDictionary dictionary;
  EXPECT_FALSE(dictionary.Loaded);
  EXPECT_EQ(dictionary.TableCount, 0);
  EXPECT_EQ(dictionary.TableIndex("items"), -1);
  EXPECT_EQ(dictionary.TableNameAt(0), "");
  EXPECT_EQ(dictionary.FindFieldEntry("items", "id"), -1);
  EXPECT_EQ(dictionary.TableEntries("items"), "");
}

class LoadedDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    ASSERT_TRUE(Load("orv_dict", testdb::kRootPassword)) << dictionary_.Status().detail();
  }

  // Loads into the same dictionary_ each time, so a test can call it again to see what a second
  // load does to the content of the first. The account is fixed; the tests vary the database and
  // the password.
  bool Load(const std::string& database, const std::string& password) {
    return dictionary_
        .LoadFromServer(database, testdb::kRootUser, testdb::Port(), "mysql", testdb::kHost,
                        password, {})
        .ok();
  }

  TDictionary dictionary_;
};

TEST_F(LoadedDictionaryTest, TablesInServerOrder) {
  EXPECT_TRUE(dictionary_.Loaded);
  ASSERT_EQ(dictionary_.TableCount, 3);
  // Checks that position and name lead back to each other, without assuming which order the server
  // uses.
  for (int i = 0; i < dictionary_.TableCount; ++i) {
    SCOPED_TRACE(i);
    std::string name = dictionary_.TableNameAt(i);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(dictionary_.TableIndex(name), i);
  }
  EXPECT_EQ(dictionary_.TableNameAt(-1), "");
  EXPECT_EQ(dictionary_.TableNameAt(dictionary_.TableCount), "");
  // Table names are found whatever their case. Field names are not: FieldLookupsMatchWholeNames
  // expects "ID" to be missing from items.
  EXPECT_EQ(dictionary_.TableIndex("ITEMS"), dictionary_.TableIndex("items"));
  EXPECT_GE(dictionary_.TableIndex("odd`name"), 0);
  EXPECT_EQ(dictionary_.TableIndex("missing"), -1);
}

TEST_F(LoadedDictionaryTest, FieldLookupsMatchWholeNames) {
  struct Case {
    const char* table;
    const char* field;
    bool found;
  };
  // The table reversed holds idx before id, so a search that accepted the beginning of a name
  // would stop at idx when asked for id. The field "a,b" cannot be found because a comma separates
  // the parts of an entry, and asking for "a" must not find a piece of it.
  const Case cases[] = {
      {"items", "id", true},         {"items", "idx", true},   {"reversed", "id", true},
      {"reversed", "idx", true},     {"ITEMS", "id", true},    {"items", "ID", false},
      {"items", "i", false},         {"missing", "id", false}, {"odd`name", "x", true},
      {"items", "weird`name", true}, {"items", "a,b", false},  {"items", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.field);
    int entry = dictionary_.FindFieldEntry(c.table, c.field);
    ASSERT_EQ(entry >= 0, c.found);
    if (!c.found) continue;
    // For field id of the table at position 0 the entry must begin with "0000id,". The closing
    // comma makes sure the whole name was matched.
    const std::string expected =
        TDictionary::TableNumberText(dictionary_.TableIndex(c.table)) + c.field + ",";
    EXPECT_TRUE(dictionary_.FieldEntries()[entry].starts_with(expected))
        << dictionary_.FieldEntries()[entry];
  }
}

TEST_F(LoadedDictionaryTest, FieldInfoPerColumnKind) {
  struct Case {
    const char* field;
    int type, size, decimals;
  };
  // The size is the number the server writes in parentheses, so an int(11) column has 11 and
  // price, a decimal(10,2), has both numbers. Where the type text has none, or holds quoted
  // values, the answer is -1.
  const Case cases[] = {
      {"id", 3, 11, -1},     {"code", 1, 3, -1},      {"price", 6, 10, 2},
      {"kind", 1, -1, -1},   {"made", 9, -1, -1},     {"at_time", 10, -1, -1},
      {"stamp", 11, -1, -1}, {"changed", 11, -1, -1}, {"note", 16, -1, -1},
      {"data", 15, -1, -1},  {"tags", 27, -1, -1},    {"bin", 13, 2, -1},
      {"amount", 6, 20, -1}, {"ratio", 6, -1, -1},    {"flag", 2, 1, -1},
      {"label", 1, 40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TFieldInfo info;
    ASSERT_TRUE(dictionary_.FieldInfo("items", c.field, info));
    EXPECT_EQ(info.typeCode, c.type);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.decimals, c.decimals);
    // The shorter lookup must agree with FieldInfo. Starting from -1 shows whether it was set.
    int type = -1;
    ASSERT_TRUE(dictionary_.FieldTypeOf("items", c.field, type));
    EXPECT_EQ(type, c.type);
  }
  TFieldInfo info;
  EXPECT_FALSE(dictionary_.FieldInfo("items", "missing", info));
  EXPECT_FALSE(dictionary_.FieldInfo("missing", "id", info));
  EXPECT_FALSE(dictionary_.EntryInfo(-1, info));
  // The number of entries is one past the last valid position.
  EXPECT_FALSE(dictionary_.EntryInfo(static_cast<int>(dictionary_.FieldEntries().size()), info));
}

TEST_F(LoadedDictionaryTest, KeyKinds) {
  // IsKeyField is true for a primary key alone, while KeyFieldCount below counts indexed fields of
  // each kind. That is how items has three key fields although id is the single one accepted here.
  const std::pair<const char*, bool> cases[] = {
      {"id", true}, {"code", false}, {"kind", false}, {"idx", false}, {"missing", false}};
  for (const auto& [field, primary] : cases) {
    SCOPED_TRACE(field);
    EXPECT_EQ(dictionary_.IsKeyField("items", field), primary);
  }
  EXPECT_EQ(dictionary_.KeyFieldCount("items"), 3);  // PRI, UNI and MUL
  EXPECT_EQ(dictionary_.KeyFieldCount("reversed"), 0);
  EXPECT_EQ(dictionary_.KeyFieldCount("odd`name"), 1);
  EXPECT_TRUE(dictionary_.IsKeyField("ODD`NAME", "x"));
  EXPECT_EQ(dictionary_.KeyFieldCount("missing"), 0);
  EXPECT_FALSE(dictionary_.IsKeyField("missing", "id"));
}

TEST_F(LoadedDictionaryTest, FieldNamesAndTableEntries) {
  // Each name is followed by a line break, the last one too, whereas TableEntries puts ";" between
  // entries and none at the end. Both keep the order of the columns, here idx before id.
  EXPECT_EQ(dictionary_.FieldNames("reversed"), "idx\r\nid\r\n");
  EXPECT_EQ(dictionary_.FieldNames("missing"), "");
  EXPECT_EQ(dictionary_.TableEntries("reversed"), "idx,int,11,;id,int,11,");
  const std::string number = TDictionary::TableNumberText(dictionary_.TableIndex("odd`name"));
  // When a table number is passed, it decides and the name is not looked up.
  EXPECT_EQ(dictionary_.TableEntries("ignored", number), "x,int,11,");
  EXPECT_EQ(dictionary_.TableEntries("missing"), "");

  // Every field of items but the one whose name holds ",", in column order.
  EXPECT_EQ(dictionary_.FieldNames("items"),
            "id\r\nidx\r\ncode\r\nprice\r\nkind\r\nmade\r\nat_time\r\nstamp\r\nchanged\r\n"
            "note\r\ndata\r\ntags\r\nbin\r\namount\r\nratio\r\nflag\r\nweird`name\r\nlabel\r\n");
  const std::string entries = dictionary_.TableEntries("items");
  EXPECT_TRUE(
      entries.starts_with("id,int,11,;idx,int,11,;code,char,3,;price,decimal,10,2;"
                          "kind,enum,'a','b';made,date,,;"))
      << entries;
}

TEST_F(LoadedDictionaryTest, FailedConnectKeepsThePreviousContent) {
  // Copies, not references, so the comparisons after the failed load are made against the earlier
  // content.
  const auto entries = dictionary_.FieldEntries();
  const auto keys = dictionary_.KeyEntries();
  ASSERT_FALSE(entries.empty());
  // Names another database as well, so content taken over from it despite the failure would be
  // noticed.
  EXPECT_FALSE(Load("orv_empty", "not-the-password"));
  EXPECT_EQ(dictionary_.Status().code(), kErrUnableToConnect);
  EXPECT_NE(dictionary_.Status().detail().find("Access denied"), std::string::npos)
      << dictionary_.Status().detail();
  EXPECT_TRUE(dictionary_.Loaded);
  EXPECT_EQ(dictionary_.TableCount, 3);
  EXPECT_EQ(dictionary_.FieldEntries(), entries);
  EXPECT_EQ(dictionary_.KeyEntries(), keys);
  EXPECT_GE(dictionary_.FindFieldEntry("items", "id"), 0);
}

TEST_F(LoadedDictionaryTest, DatabaseWithoutTablesReplacesTheContent) {
  // The load itself succeeds, yet Loaded is false afterwards. Loaded tells whether there are
  // tables to look up; the outcome of the load has to be read from Status().
  ASSERT_TRUE(Load("orv_empty", testdb::kRootPassword)) << dictionary_.Status().detail();
  EXPECT_EQ(dictionary_.Status(), TStatus());
  EXPECT_FALSE(dictionary_.Loaded);
  EXPECT_EQ(dictionary_.TableCount, 0);
  EXPECT_TRUE(dictionary_.TableNames().empty());
  EXPECT_TRUE(dictionary_.FieldEntries().empty());
  EXPECT_TRUE(dictionary_.KeyEntries().empty());
  EXPECT_EQ(dictionary_.FindFieldEntry("items", "id"), -1);
}

TEST_F(LoadedDictionaryTest, DatabaseTheAccountMayNotUseFails) {
  // Called directly because Load always signs in with the root account. The password is the
  // account's own, so the refusal concerns the database, and it is reported with the same code as
  // a failed sign-in.
  const TStatus& loaded =
      dictionary_.LoadFromServer("orv_empty", testdb::kLimitedUser, testdb::Port(), "mysql",
                                 testdb::kHost, testdb::kLimitedPassword, {});
  EXPECT_EQ(loaded.code(), kErrUnableToConnect);
  EXPECT_NE(loaded.detail().find("orv_empty"), std::string::npos) << loaded.detail();
  // As with a wrong password, the content loaded in SetUp stays in place.
  EXPECT_TRUE(dictionary_.Loaded);
  EXPECT_EQ(dictionary_.TableCount, 3);
}

}  // namespace
}  // namespace orv
