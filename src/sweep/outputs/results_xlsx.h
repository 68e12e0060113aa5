#pragma once
// results.xlsx: the rows of results.csv as a spreadsheet a designer can use
// at once: a header with the units under it, numbers as numbers, flags and
// labels as text, the header frozen, a filter on every column; a second
// sheet with what the study holds and what every figure and flag means.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "study/store/store.h"

namespace sweep {

// The unit of a results.csv column ("-" where it has none).
std::string unitOf(const std::string& column);

// results.xlsx written a row at a time as the table's rows come (fields as
// results.csv has them), on a thread of its own, beside `path`; finish()
// puts it in place, and a writer destroyed unfinished leaves `path` as it
// was. One caller thread at a time. Throws
// std::runtime_error naming the file when it cannot be written.
class ResultsXlsx {
 public:
  explicit ResultsXlsx(const std::string& path);
  ~ResultsXlsx();
  ResultsXlsx(const ResultsXlsx&) = delete;
  ResultsXlsx& operator=(const ResultsXlsx&) = delete;
  void add(const std::vector<std::string>& fields);
  // Puts the book in place: how many texts were cut to a cell's most
  // (kMostCellChars, each marked where it was cut; results.csv holds them whole).
  int64_t finish(const StudyMeta& meta);

 private:
  void stopWriter();  // every row given written
  struct Book;
  std::unique_ptr<Book> book_;
};

// The most characters a cell holds (a longer text libxlsxwriter leaves out).
inline constexpr size_t kMostCellChars = 32767;

// `text` (UTF-8) as a cell holds it: whole, or cut at a character's start
// and marked as cut, within kMostCellChars; `cut` counts the texts cut.
std::string cellText(const std::string& text, int64_t& cut);

// The most rows a sheet holds (beyond them, no spreadsheet is written).
inline constexpr size_t kMostSheetRows = 1048576 - 2;

}  // namespace sweep
