#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "device/console.h"
#include "device/encoding.h"
#include "device/graphics_device.h"
#include "device/terminal_view.h"
#include "device/text_screen.h"

namespace {

using device::TextScreen;

TEST(Encoding, FixedTextsReachCodePage932) {
  EXPECT_EQ(device::utf8ToCp932("：℃・"), "\x81\x46\x81\x8e\x81\x45");
  EXPECT_EQ(device::utf8ToCp932("Ar:1.0"), "Ar:1.0");
  EXPECT_EQ(device::cp932ToCodePoint("\x93\xfc"), U'入');
}

TEST(Encoding, StreamConverterKeepsASplitCharacter) {
  device::Cp932ToUtf8 c;
  EXPECT_EQ(c.convert("\x93"), "");
  EXPECT_EQ(c.convert("\xfc"
                      "A"),
            "入A");
}

TEST(TextScreen, PositionsFullWidthCharactersAndLineEnds) {
  TextScreen s;
  s.feed("junk\033[2J");
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.rowText(1), "");
  s.feed("\033[2;46H" + device::utf8ToCp932("入力:1") + "\r\n");
  EXPECT_EQ(s.cell(2, 46).kind, TextScreen::CellKind::kWideLead);
  EXPECT_EQ(s.cell(2, 47).kind, TextScreen::CellKind::kWideTrail);
  EXPECT_EQ(s.cell(2, 50).code, ':');
  EXPECT_EQ(s.cell(2, 51).code, '1');
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorColumn(), 1);
  EXPECT_EQ(s.rowText(2).size(), 51u);
  EXPECT_TRUE(s.holdsText(2, 47));
  EXPECT_FALSE(s.holdsText(2, 45));
}

TEST(TextScreen, WrapsAtColumn80AndScrollsAtTheBottom) {
  TextScreen s;
  s.feed("\033[25;79Habc");
  EXPECT_EQ(s.cell(24, 79).code, 'a');  // row 25 scrolled up into row 24
  EXPECT_EQ(s.cell(25, 1).code, 'c');
}

TEST(Console, EveryLineEndBecomesCrLf) {
  TextScreen s;
  device::MemorySink sink;
  device::Console console(s, sink);
  console.write("a\nb\n");
  EXPECT_EQ(sink.bytes(), "a\r\nb\r\n");
  EXPECT_EQ(s.cursorRow(), 3);
}

TEST(Console, TerminalSinkConvertsTextAndHomesAfterClearing) {
  device::MemorySink out;
  device::Utf8TerminalSink sink(out);
  sink.write("\033[2J" + device::utf8ToCp932("円管") + "\033[3;46H");
  EXPECT_EQ(out.bytes(), "\033[2J\033[H円管\033[3;46H");
}

TEST(Console, TerminalSinkKeepsALeadByteForItsTrailAndMarksStrayBytes) {
  device::MemorySink out;
  device::Utf8TerminalSink sink(out);
  const std::string kan = device::utf8ToCp932("管");
  sink.write(kan.substr(0, 1));
  EXPECT_EQ(out.bytes(), "");
  sink.write(kan.substr(1) + "\xA0" + device::utf8ToCp932("ｱ") + "\\~");
  EXPECT_EQ(out.bytes(), "管?ｱ\\~");
}

// The dots a line sets, in any order of its ends.
std::set<std::pair<int, int>> dots(int x1, int y1, int x2, int y2) {
  std::set<std::pair<int, int>> out;
  device::forEachLineDot(x1, y1, x2, y2, [&](int x, int y) { out.insert({x, y}); });
  return out;
}

TEST(LineGenerator, SameDotsWhicheverEndComesFirst) {
  const int cases[][4] = {{0, 0, 7, 3}, {3, 9, 0, 0},   {20, 50, 320, 50}, {5, 5, 5, 40},
                          {0, 0, 5, 5}, {10, 0, 0, 17}, {-30, 7, 12, -4}};
  for (const auto& c : cases) {
    const auto forward = dots(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(forward, dots(c[2], c[3], c[0], c[1]));
    EXPECT_TRUE(forward.count({c[0], c[1]}) && forward.count({c[2], c[3]}));  // both ends
    const int dx = std::abs(c[2] - c[0]), dy = std::abs(c[3] - c[1]);
    EXPECT_EQ(forward.size(), static_cast<size_t>(std::max(dx, dy) + 1));  // one dot wide
  }
  EXPECT_EQ(dots(4, 4, 4, 4), (std::set<std::pair<int, int>>{{4, 4}}));
}

TEST(GraphicsDevice, ClipsLinesFarOffTheSurface) {
  auto g = std::make_unique<device::GraphicsDevice>();
  device::UserControlBlock ucb;
  ucb.setWord(device::UserControlBlock::kStartX, static_cast<uint16_t>(-32768));
  ucb.setWord(device::UserControlBlock::kStartRow, static_cast<uint16_t>(-32768));
  ucb.setWord(device::UserControlBlock::kEndX, 32767);
  ucb.setWord(device::UserControlBlock::kEndRow, 32767);
  ucb.setWord(device::UserControlBlock::kLinePattern, 0xFFFF);
  ucb.setByte(device::UserControlBlock::kColour, 7);
  g->drawLine(ucb, 0xB0);  // the diagonal crosses the surface
  EXPECT_EQ(g->dotCode(0, 100, 100), 7);
  ucb.setWord(device::UserControlBlock::kStartX, 1000);
  ucb.setWord(device::UserControlBlock::kEndX, 32767);
  ucb.setWord(device::UserControlBlock::kStartRow, 0);
  ucb.setWord(device::UserControlBlock::kEndRow, 0);
  ucb.setByte(device::UserControlBlock::kColour, 1);
  g->drawLine(ucb, 0xB0);  // wholly off the surface: nothing changes
  for (int x = 0; x < 640; ++x) EXPECT_EQ(g->dotCode(0, x, 0), x == 0 ? 7 : 0);
}

TEST(TerminalView, BrailleForChangedCellsWithoutText) {
  auto g = std::make_unique<device::GraphicsDevice>();
  g->displayOn();
  TextScreen text;
  text.feed("\033[1;2HX");
  device::UserControlBlock ucb;
  ucb.setWord(device::UserControlBlock::kEndX, 15);  // dots 0..15 of row 0: cells 1 and 2
  ucb.setWord(device::UserControlBlock::kLinePattern, 0xFFFF);
  ucb.setByte(device::UserControlBlock::kColour, 1);
  g->drawLine(ucb, 0xB0);
  device::MemorySink out;
  device::TerminalView view(out, *g, text);
  // Cell 1 gets the top two braille dots in blue; cell 2 holds text.
  EXPECT_EQ(view.render(25, 80), "\0337\033[1;1H\033[34m\u2809\033[0m\0338");
  EXPECT_EQ(view.render(25, 80), "");  // nothing changed since
}

}  // namespace
