// The answers' compression: the coding chosen from what a client accepts, and
// each coding's output decoded back, whole and piece by piece as a streamed
// page arrives.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestDecode.h"
#include "web/BodyEncoding.h"

using namespace orv;

namespace {

TEST(BodyEncodingTest, TheCodingFollowsTheClientsWeights) {
  struct Case {
    const char* accept;
    TContentCoding coding;
  } cases[] = {
      {"gzip, deflate, br, zstd", TContentCoding::kZstd},  // Chromium, Firefox
      {"gzip, deflate, br", TContentCoding::kBrotli},      // Safari
      {"br, gzip, deflate", TContentCoding::kBrotli},      // the HTTP library's client
      {"gzip, deflate", TContentCoding::kGzip},
      {"GZIP", TContentCoding::kGzip},
      {"x-gzip", TContentCoding::kGzip},
      {"", TContentCoding::kIdentity},
      {"identity", TContentCoding::kIdentity},
      {"deflate, compress", TContentCoding::kIdentity},
      {"zstd;q=0, br;q=0, gzip", TContentCoding::kGzip},
      {"zstd;q=0.5, gzip;q=1.0", TContentCoding::kGzip},
      {"zstd;q=0.5, br;q=0.5", TContentCoding::kZstd},
      {" br ; q = 0.8 , gzip;q=0.7", TContentCoding::kBrotli},
      {"*", TContentCoding::kZstd},
      {"*;q=0", TContentCoding::kIdentity},
      {"*, zstd;q=0", TContentCoding::kBrotli},
      {"br;q=2", TContentCoding::kIdentity},      // a weight above 1 is not one
      {"br;q=abc", TContentCoding::kIdentity},    // nor one that is no number
      {"br;level=5", TContentCoding::kBrotli},    // other parameters do not count
      {"gzip;q=0, gzip", TContentCoding::kGzip},  // the larger weight of a repeated name
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCoding(c.accept), c.coding) << "Accept-Encoding: " << c.accept;
}

TEST(BodyEncodingTest, OnlyTextIsCompressed) {
  for (const char* type : {"text/html; charset=ISO-8859-1", "text/css", "TEXT/plain",
                           "application/javascript", "image/svg+xml", "text/csv"})
    EXPECT_TRUE(IsCompressibleType(type)) << type;
  for (const char* type : {"image/png", "application/pdf", "image/jpeg",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                           "application/octet-stream", ""})
    EXPECT_FALSE(IsCompressibleType(type)) << type;
}

// A page's text: repetitive markup with varying numbers, as report lines are.
std::string PageText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "<div class=\"groupbody\">\n<span class=\"bodyfield1\">" + std::to_string(i * 7919) +
            "</span>\n<span class=\"bodyfield2\">Customer " + std::to_string(i % 97) +
            "</span>\n</div>\r\n";
  return text;
}

TEST(BodyEncodingTest, EveryCodingDecodesToTheBodyWholeAndInPieces) {
  const std::string page = PageText(300000);
  for (const TContentCoding coding :
       {TContentCoding::kZstd, TContentCoding::kBrotli, TContentCoding::kGzip}) {
    for (const TCompression level : {TCompression::kFast, TCompression::kSmallest}) {
      SCOPED_TRACE(std::string(CodingName(coding)) +
                   (level == TCompression::kFast ? " fast" : " smallest"));
      std::string whole, decoded;
      ASSERT_TRUE(EncodeBody(coding, level, page, whole));
      EXPECT_LT(whole.size(), page.size() / 5);
      ASSERT_TRUE(orv::test::DecodeBody(CodingName(coding), whole, decoded));
      EXPECT_TRUE(decoded == page) << decoded.size() << " of " << page.size();

      // Sent in pieces: after each flush, what went out so far decodes to
      // the text so far, so the browser shows the page as it comes.
      TBodyEncoder encoder(coding, level);
      ASSERT_TRUE(encoder.Ok());
      std::string sent;
      size_t given = 0;
      for (const size_t piece :
           {size_t{1}, size_t{700}, size_t{65536}, size_t{3}, size_t{100000}}) {
        ASSERT_TRUE(encoder.Add(std::string_view(page).substr(given, piece), false, sent));
        given += piece;
        ASSERT_TRUE(encoder.Add({}, true, sent));
        std::string partial;
        // Not a complete stream yet, but everything given is there.
        (void)orv::test::DecodeBody(CodingName(coding), sent, partial);
        EXPECT_TRUE(partial == page.substr(0, given))
            << "after " << given << " bytes: " << partial.size() << " decoded";
      }
      ASSERT_TRUE(encoder.Add(std::string_view(page).substr(given), false, sent));
      ASSERT_TRUE(encoder.Finish(sent));
      ASSERT_TRUE(orv::test::DecodeBody(CodingName(coding), sent, decoded));
      EXPECT_TRUE(decoded == page) << decoded.size() << " of " << page.size();
      // Nothing more once finished.
      EXPECT_FALSE(encoder.Add("more", true, sent));
    }
  }
}

TEST(BodyEncodingTest, AnEmptyBodyIsAValidStream) {
  for (const TContentCoding coding :
       {TContentCoding::kZstd, TContentCoding::kBrotli, TContentCoding::kGzip}) {
    std::string coded, decoded = "x";
    ASSERT_TRUE(EncodeBody(coding, TCompression::kFast, "", coded)) << CodingName(coding);
    EXPECT_TRUE(orv::test::DecodeBody(CodingName(coding), coded, decoded)) << CodingName(coding);
    EXPECT_EQ(decoded, "");
  }
}

}  // namespace
