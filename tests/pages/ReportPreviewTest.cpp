// The parts of the run and preview flow that need no server.
#include <gtest/gtest.h>

#include "pages/PageController.h"

using namespace orv;

namespace {

TEST(ReportPreviewTest, ThePdfIsShownUnderANameSafeForTheHeader) {
  const std::pair<const char*, const char*> cases[] = {
      {"OrderRegister.pdf", "inline; filename=\"OrderRegister.pdf\""},
      {"Order Register (2025).pdf", "inline; filename=\"Order Register (2025).pdf\""},
      // Characters beyond ASCII: one "_" each in the quoted name, their UTF-8
      // in filename*; bytes that are no UTF-8 as U+FFFD.
      {"\xC3\x9C"
       "bersicht.pdf",
       "inline; filename=\"_bersicht.pdf\"; filename*=UTF-8''%C3%9Cbersicht.pdf"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80.pdf",
       "inline; filename=\"__ _.pdf\"; filename*=UTF-8''%E6%9D%B1%E4%BA%AC%20%F0%9F%98%80.pdf"},
      {"\xDC.pdf", "inline; filename=\"_.pdf\"; filename*=UTF-8''%EF%BF%BD.pdf"},
      // Quotes, backslashes and line breaks never reach the header as they are.
      {"a\"b\\c\r\nSet-Cookie: x.pdf",
       "inline; filename=\"a_b_c__Set-Cookie: x.pdf\"; "
       "filename*=UTF-8''a%22b%5Cc%0D%0ASet-Cookie%3A%20x.pdf"},
  };
  for (const auto& [name, header] : cases) {
    EXPECT_EQ(InlineContentDisposition(name), header);
    // A download saved rather than shown has the same safe name.
    EXPECT_EQ(AttachmentContentDisposition(name), "attachment" + std::string(header).substr(6));
  }
}

TEST(ReportPreviewTest, RunIds) {
  const std::pair<const char*, bool> cases[] = {
      {"0f3a9c", true}, {"run-1_A", true},    {"", false},    {"a b", false},   {"a\"b", false},
      {"a;b", false},   {"\xE9t\xE9", false}, {"x/y", false}, {"a%20b", false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(IsRunId(id), ok) << id;
  EXPECT_TRUE(IsRunId(std::string(64, 'a')));
  EXPECT_FALSE(IsRunId(std::string(65, 'a')));
}

TEST(ReportPreviewTest, ACancelStopsOnlyTheRunOfItsSessionAndId) {
  TCancelFlag flag;
  {
    TRegisteredRun run("session-a", "run1", flag);
    CancelRun("session-b", "run1");  // another session
    CancelRun("session-a", "run2");  // another run
    CancelRun("", "run1");
    EXPECT_FALSE(flag.Cancelled());
    CancelRun("session-a", "run1");
    EXPECT_TRUE(flag.Cancelled());
  }
  // Once the run has ended its id names nothing; a later run of the same id
  // is stopped as it starts, as is a run whose cancel came first.
  CancelRun("session-a", "run1");
  TCancelFlag later;
  TRegisteredRun again("session-a", "run1", later);
  EXPECT_TRUE(later.Cancelled());
  TCancelFlag fresh;
  TRegisteredRun other("session-a", "run3", fresh);
  EXPECT_FALSE(fresh.Cancelled());
}

}  // namespace
