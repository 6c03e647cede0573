// The table of texts every output is tested with: one text of each script
// and kind of character a real database holds. The fixture
// tests/fixtures/15-world.sql stores the same texts in the database
// orv_world (table texts, in this order, ids from 1), and the browser tests
// have their copy in tests/browser/world-texts.mjs.
#pragma once

#include <string_view>

namespace orv::testworld {

struct TWorldText {
  std::string_view kind;
  std::string_view text;
  int characters;  // code points
};

inline constexpr TWorldText kTexts[] = {
    {"latin1", "Zoë Ångström, café à la crème", 29},
    {"windows1252", "Price €5 – “quoted”", 19},
    {"polish", "Łódź: zażółć gęślą jaźń", 23},
    {"greek", "Ελένη Παπαδοπούλου", 18},
    {"cyrillic", "Москва, Ёжик в тумане", 21},
    {"arabic", "مرحبا بالعالم", 13},
    {"hebrew", "שלום עולם", 9},
    {"chinese", "东京 北京 顧客", 8},
    {"japanese", "東京 太郎 カタカナ ひらがな", 15},
    {"emoji", "Ann 😀 🎉", 7},
    {"combining", "Zoe\u0301 man\u0303ana", 12},
};

// A table and a column named beyond ASCII, in orv_world.
inline constexpr std::string_view kCustomersTable = "顧客";
inline constexpr std::string_view kStreetColumn = "Straße";
inline constexpr std::string_view kNameColumn = "名前";
// An account named and signed in beyond ASCII (privileges on orv_world).
inline constexpr const char* kUser = "jürgen_李";
inline constexpr const char* kPassword = "pässwörd-密码";

}  // namespace orv::testworld
