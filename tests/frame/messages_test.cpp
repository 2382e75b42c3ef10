// Message formatting, the caption and the failure report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"

namespace {

std::string Format(const char* format, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, format);
  FormatText(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

TEST(Format, Conversions) {
  EXPECT_EQ(Format("%s=%d", "a", -5), "a=-5");
  EXPECT_EQ(Format("%i %u", 7, 4000000000u), "7 4000000000");
  EXPECT_EQ(Format("%x %X", 0xabcu, 0xabcu), "abc ABC");
  EXPECT_EQ(Format("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Format("%ld %lu %lx", -1L, 2UL, 255UL), "-1 2 ff");
  EXPECT_EQ(Format("[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42), "[   42][42   ][00042][-0042]");
  EXPECT_EQ(Format("[%8s][%-4s]", "ab", "c"), "[      ab][c   ]");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%q"), "%q");
}

TEST(Format, CutAtTheBuffer) {
  char buf[8];
  EXPECT_EQ(FormatTextf(buf, sizeof buf, "%s", "0123456789"), 7);
  EXPECT_STREQ(buf, "0123456");
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    ResetEngineState(256, 128, 16, 0);
    SetMessageCaption("Orvion", MessageDefaultBox);
  }
};

TEST_F(Messages, ReportNamesTagAndResult) {
  last_result = (HRESULT)0x887601C2;
  ReportDxError("MiPL");
  auto boxes = HlBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "DirectX Failed(MiPL) -2005532222(887601c2)\r\n");
  EXPECT_EQ(boxes[0].caption, "Orvion");
  EXPECT_FALSE(boxes[0].owned);
}

TEST_F(Messages, PlainTextGetsLineBreak) {
  ShowMessage("plain");
  EXPECT_EQ(HlBoxes().back().text, "plain\r\n");
}

TEST_F(Messages, ShowMessageResetsTheFrameClock) {
  HlSetTimeMs(5000);
  engine.next_frame_time = 9999;
  engine.frame_count = 77;
  ShowMessage("x");
  EXPECT_EQ(engine.next_frame_time, 5000u);
  EXPECT_EQ(engine.frame_count, 0u);
  EXPECT_EQ(engine.fps_base_time, 5000u);
}

TEST_F(Messages, MessageBoxfSkipsHookAndClock) {
  static int hooked = 0;
  SetMessageCaption("Orvion", [](const char*) { hooked++; });
  engine.next_frame_time = 1234;
  MessageBoxf(MB_OK, "%d colours", 256);
  EXPECT_EQ(hooked, 0);
  EXPECT_EQ(engine.next_frame_time, 1234u);
  EXPECT_EQ(HlBoxes().back().text, "256 colours\r\n");
  ShowMessage("via hook");
  EXPECT_EQ(hooked, 1);
}

TEST_F(Messages, FullScreenBoxesNeedTheWindow) {
  engine.options |= OPT_FULLSCREEN;
  ShowMessage("dropped");
  EXPECT_TRUE(HlBoxes().empty());
}

TEST_F(Messages, CaptionKeeps31Characters) {
  const char* c31 = "0123456789012345678901234567890";
  SetMessageCaption(c31, nullptr);
  EXPECT_STREQ(MessageCaption(), c31);
  SetMessageCaption("0123456789012345678901234567890XYZ", nullptr);
  EXPECT_STREQ(MessageCaption(), c31);
}

TEST_F(Messages, LongTextIsCutWithoutSplittingACharacter) {
  std::string sjis;
  sjis += 'a';
  while (sjis.size() < 600) sjis += "\x82\xa0";  // Shift-JIS hiragana A, two bytes each
  ShowMessage("%s", sjis.c_str());
  ASSERT_EQ(HlBoxes().size(), 1u);
  std::string text = HlBoxes().back().text;
  ASSERT_LE(text.size(), 511u);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ((text.size() - 2 - 1) % 2, 0u);  // whole double-byte characters after the 'a'
  std::string utf8;
  while (utf8.size() < 600) utf8 += "\xe3\x81\x82";  // UTF-8 hiragana A, three bytes
  ShowMessage("%s", utf8.c_str());
  text = HlBoxes().back().text;
  EXPECT_EQ((text.size() - 2) % 3, 0u);
  // Latin-1 has no multi-byte characters: the text keeps all it can.
  std::string latin;
  while (latin.size() < 600) latin += "Caf\xe9 ";
  ShowMessage("%s", latin.c_str());
  text = HlBoxes().back().text;
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(HlBoxes().back().shown.substr(0, 12), "Caf\xc3\xa9 Caf\xc3\xa9 ");
}

// File reports name their file; within a batch (nested batches count as one) they come as one
// box at its end, one line each, in the order they were made.
TEST_F(Messages, FileReportsOfABatchComeAsOneMessage) {
  last_result = 0;
  MessageBatchFile("lone.mid");
  ReportDxError("MiHt");
  MessageBatchFile(nullptr);
  ASSERT_EQ(HlBoxes().size(), 1u);
  EXPECT_EQ(HlBoxes()[0].text, "lone.mid: DirectX Failed(MiHt) 0(0)\r\n");

  MessageBatchBegin();
  MessageBatchFile("a.mid");
  ReportDxError("MiHE");
  EXPECT_EQ(MessageBatchFileReported(), 1);
  MessageBatchFile("b.mid");
  EXPECT_EQ(MessageBatchFileReported(), 0);
  MessageBatchBegin();  // an inner batch (the player's load inside a command's batch)
  MessageBatchAdd("c.mid", "a FIFO");
  EXPECT_EQ(MessageBatchEnd(), 0);
  MessageBatchFile(nullptr);
  ShowMessage("%d songs beyond", 3);  // not about a file: a line of its own
  EXPECT_EQ(HlBoxes().size(), 1u) << "nothing shown before the batch ends";
  EXPECT_EQ(MessageBatchEnd(), 3);
  ASSERT_EQ(HlBoxes().size(), 2u);
  EXPECT_EQ(HlBoxes()[1].text,
            "a.mid: DirectX Failed(MiHE) 0(0)\r\nc.mid: a FIFO\r\n3 songs beyond\r\n");
  EXPECT_EQ(MessageBatchEnd(), 0);  // no batch open: nothing
  MessageBatchBegin();
  EXPECT_EQ(MessageBatchEnd(), 0);  // an empty batch shows nothing
  EXPECT_EQ(HlBoxes().size(), 2u);
}

TEST_F(Messages, ALongBatchEndsWithHowManyMoreThereAre) {
  MessageBatchBegin();
  for (int i = 0; i < 100; i++) {
    char name[32];
    snprintf(name, sizeof name, "song%03d.mid", i);
    MessageBatchAdd(name, "not found");
  }
  EXPECT_EQ(MessageBatchEnd(), 100);
  ASSERT_EQ(HlBoxes().size(), 1u);
  const std::string text = HlBoxes()[0].text;
  EXPECT_LE(text.size(), 511u);
  EXPECT_EQ(text.rfind("song000.mid: not found\r\nsong001.mid: not found\r\n", 0), 0u);
  int lines = 0;
  for (size_t at = text.find("song"); at != std::string::npos; at = text.find("song", at + 1))
    lines++;
  const std::string more = "\r\nand " + std::to_string(100 - lines) + " more\r\n";
  ASSERT_GT(text.size(), more.size());
  EXPECT_EQ(text.substr(text.size() - more.size()), more);
  // A very long name is cut, and its reason still shows.
  MessageBatchAdd(std::string(1000, 'x').c_str(), "a directory");
  EXPECT_EQ(HlBoxes().back().text, std::string(160, 'x') + ": a directory\r\n");
  // A batch's first line shows even when it is too long for the box alone: cut.
  MessageBatchBegin();
  MessageBatchAdd("long.mid", std::string(700, 'r').c_str());
  EXPECT_EQ(MessageBatchEnd(), 1);
  const std::string cut = HlBoxes().back().text;
  EXPECT_LE(cut.size(), 511u);
  EXPECT_EQ(cut.rfind("long.mid: rrr", 0), 0u);
  EXPECT_EQ(cut.find("more"), std::string::npos);
}

}  // namespace
