/*
 * Checks the reversible storage of passwords in two layers: the plain text stage, which turns
 * bytes into characters with no home folder, and then encryption and decryption against a prepared
 * temporary home. Both go there and back, and both must refuse damaged input.
 */
#include <gtest/gtest.h>

#include "tests/support/TestServer.h"
#include "web/HomeFolder.h"
#include "web/PasswordStore.h"

using namespace orv;

namespace {

TEST(PasswordStoreTest, TextStageLengthsAndBitOrder) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {std::string("\x01", 1), "BA"},       // least significant 6 bits first
      {std::string("\x00\x01", 2), "AEA"},  // little-endian: the second byte is higher
      {std::string("\xff\xff\xff", 3), "////"},
      {"abc", "hJ2Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Three bytes form one little-endian number, cut into 6-bit digits from the low end: 00 01 is
    // 256, so the digits are 0, 4, 0 and the text is AEA.
    EXPECT_EQ(TextStageEncode(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(TextStageDecode(c.text, back));
    EXPECT_EQ(back, c.bytes);
  }
  for (size_t n = 0; n < 12; ++n) {
    std::string text = TextStageEncode(std::string(n, 'x'));
    // There is no padding: a remainder of one byte takes two characters and two bytes take three,
    // so 5 bytes give 4 + 3 = 7.
    size_t expected = n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
    EXPECT_EQ(text.size(), expected) << n;
  }
  std::string out;
  EXPECT_FALSE(TextStageDecode("ABCDE", out));  // 4n+1 characters hold no whole byte
  // Four characters is a valid length, so the refusal here is due to the equals sign.
  EXPECT_FALSE(TextStageDecode("AB=C", out));
}

TEST(PasswordStoreTest, EveryByteValueRoundTripsAndNeverShows) {
  test::TTestHome home;
  std::string error;
  ASSERT_TRUE(PrepareHomeFolder(home.Path(), test::SourceWww(), error)) << error;
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& password : {std::string(), std::string("s3cret"), all}) {
    std::string stored, back;
    ASSERT_TRUE(EncryptPassword(home.Path(), password, stored));
    // An empty string is found at position 0 of any text, so the empty password must skip this
    // check.
    if (password.size() > 2) {
      EXPECT_EQ(stored.find(password), std::string::npos);
    }
    ASSERT_TRUE(DecryptPassword(home.Path(), stored, back));
    EXPECT_EQ(back, password);
    // A fresh nonce each time: the same password is stored differently.
    std::string again;
    ASSERT_TRUE(EncryptPassword(home.Path(), password, again));
    EXPECT_NE(again, stored);
    // A changed character is detected, never read as another password.
    std::string forged = stored;
    // Choosing between two letters guarantees a real change even where the middle character is
    // already A.
    forged[forged.size() / 2] = forged[forged.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(DecryptPassword(home.Path(), forged, back));
  }
}

}  // namespace
