// The column table and the flag table: doc/sweep.md's tables are theirs,
// and every column has what its outputs need.

#include "study/study/columns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tssim/run_checks.h"

namespace {

// A bare pipe would end the cell in a Markdown table, so "a|b" is written "a\|b".
std::string cell(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '|') out += '\\';
    out += ch;
  }
  return out;
}

// The tables as doc/sweep.md holds them.
std::string columnsMarkdown() {
  std::string out = "| column | unit | type | what it holds |\n|---|---|---|---|\n";
  for (const sweep::ResultsColumn& c : sweep::resultsTable()) {
    out += "| `" + c.name + "` | " + cell(c.unit) + " | " +
           std::string(sweep::columnTypeKey(c.type)) + " | " + cell(c.meaning) + " |\n";
  }
  return out;
}

std::string flagsMarkdown() {
  std::string out = "| flag | what it means |\n|---|---|\n";
  for (const tssim::FlagMeaning& f : tssim::rowFlagMeanings()) {
    out += "| `" + std::string(f.key) + "` | " + cell(f.meaning) + " |\n";
  }
  return out;
}

// The text between `<!-- NAME -->` and `<!-- end NAME -->` in `doc`.
std::string between(const std::string& doc, const std::string& name) {
  // The opening mark takes its line end with it and the closing one takes none before it, so the
  // text returned starts at the table's first row and keeps its last newline, as the made tables
  // do.
  const std::string open = "<!-- " + name + " -->\n", close = "<!-- end " + name + " -->";
  const size_t from = doc.find(open), to = doc.find(close);
  // No made table equals this text, so a lost or swapped mark fails the comparison.
  if (from == std::string::npos || to == std::string::npos || to < from) return "(missing)";
  return doc.substr(from + open.size(), to - from - open.size());
}

TEST(ResultsColumns, DocSweepHoldsTheTables) {
  // Read as binary, so line ends are compared as they stand. A file that can't be opened leaves
  // the text empty, and both tables come out as "(missing)".
  std::ifstream in(TSSIM_DOC_DIR "/sweep.md", std::ios::binary);
  std::stringstream doc;
  doc << in.rdbuf();
  EXPECT_EQ(between(doc.str(), "results columns"), columnsMarkdown())
      << "doc/sweep.md's table of results.csv's columns, as the table in "
         "src/study/study/columns.cpp makes it:\n"
      << columnsMarkdown();
  EXPECT_EQ(between(doc.str(), "row flags"), flagsMarkdown())
      << "doc/sweep.md's table of the flags, as rowFlagMeanings has them:\n"
      << flagsMarkdown();
}

TEST(ResultsColumns, EachHasANameAMeaningAndAMaker) {
  std::set<std::string> names;
  for (const sweep::ResultsColumn& c : sweep::resultsTable()) {
    // insert() gives false for a name already in the set.
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " twice";
    EXPECT_FALSE(c.meaning.empty()) << c.name;
    EXPECT_NE(c.make, nullptr) << c.name;
  }
  EXPECT_EQ(sweep::columnOf("case"), 0u);
  // An unknown name gives the table's size, one past the last index: compare before indexing with
  // it.
  EXPECT_EQ(sweep::columnOf("no such"), sweep::resultsTable().size());
}

TEST(RowFlags, TheTableIsInTheEnumsOrder) {
  const auto& flags = tssim::rowFlagMeanings();
  for (size_t i = 0; i < flags.size(); ++i) {
    // A flag's value is its row's index, so a flag added amid the enum needs its row at the same
    // place.
    EXPECT_EQ(static_cast<size_t>(flags[i].flag), i) << flags[i].key;
    EXPECT_EQ(tssim::flagKey(flags[i].flag), flags[i].key);
  }
  EXPECT_EQ(tssim::flagsText({tssim::RowFlag::kUnchecked, tssim::RowFlag::kReading}),
            "unchecked reading");
  // No flags give an empty text, with no stray space.
  EXPECT_EQ(tssim::flagsText({}), "");
}

}  // namespace
