#pragma once
// The characters of a text file as the case reader sees them: carriage
// returns dropped, the file ending at a Ctrl-Z byte, with a few characters of
// look-ahead so that a conversion that fails can leave them unread.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "port/file.h"

namespace tssim::detail {

class CharSource {
 public:
  static constexpr int kEnd = -1;
  virtual ~CharSource() = default;

  // The character `ahead` places after the current one, or kEnd.
  int peek(size_t ahead = 0);
  void advance();
  // Where the current character stands: its line and its column in
  // characters (UTF-8 continuation bytes take none), both from 1, and how
  // many bytes came before it.
  int line() const { return line_; }
  int column() const { return column_; }
  size_t offset() const { return offset_; }
  // True when the underlying file could not be read.
  bool failed() const { return failed_; }

 protected:
  // Fills `out` with the next raw bytes; returns false at the end or on an
  // error (then sets failed_).
  virtual bool readMore(std::string& out) = 0;
  bool failed_ = false;

 private:
  bool fill(size_t count);
  std::deque<char> pending_;
  bool ended_ = false;
  int line_ = 1, column_ = 1;
  size_t offset_ = 0;
};

class StringSource : public CharSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}

 protected:
  bool readMore(std::string& out) override;

 private:
  std::string_view text_;
};

// Reads an open file, as much as the reader asks for and no more.
class FileSource : public CharSource {
 public:
  explicit FileSource(port::InputFile& file) : file_(file) {}

 protected:
  bool readMore(std::string& out) override;

 private:
  port::InputFile& file_;
};

}  // namespace tssim::detail
