// The parts of the run and preview flow that need no server.
#include <gtest/gtest.h>

#include "pages/ReportProcessor.h"

using namespace orv;

namespace {

TEST(ReportPreviewTest, ThePdfIsShownUnderANameSafeForTheHeader) {
  const std::pair<const char*, const char*> cases[] = {
      {"OrderRegister.pdf", "inline; filename=\"OrderRegister.pdf\""},
      {"Order Register (2025).pdf", "inline; filename=\"Order Register (2025).pdf\""},
      // Latin-1 bytes become UTF-8 in filename*; the quoted name keeps ASCII only.
      {"\xDC"
       "bersicht.pdf",
       "inline; filename=\"_bersicht.pdf\"; filename*=UTF-8''%C3%9Cbersicht.pdf"},
      // Quotes, backslashes and line breaks never reach the header as they are.
      {"a\"b\\c\r\nSet-Cookie: x.pdf",
       "inline; filename=\"a_b_c__Set-Cookie: x.pdf\"; "
       "filename*=UTF-8''a%22b%5Cc%0D%0ASet-Cookie%3A%20x.pdf"},
  };
  for (const auto& [name, header] : cases) EXPECT_EQ(InlineContentDisposition(name), header);
}

}  // namespace
