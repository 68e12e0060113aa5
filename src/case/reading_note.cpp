/*
 * Builds the sentence that tells a user how the reading of a case file differed from what the file
 * says. The field name comes first when there is one, then the kind of note decides how text, read
 * and detail are worded; what is quoted goes through escapeControls first.
 */
#include <cstdio>
#include <string>

#include "support/text.h"
#include "tssim/case.h"

namespace tssim {
namespace {

std::string shown(const std::string& text) {
  return tssim::support::escapeControls(text);
}

}  // namespace

// Built by appending: GCC 12 warns falsely of overlapping copies in long
// chains of std::string's operator+ (its bug 105329).
std::string ReadingNote::message() const {
  std::string out;
  // A field index outside the table gives a message without a name in front.
  if (field >= 0 && field < kCaseFieldCount) {
    out += caseFields()[static_cast<size_t>(field)].name;
    out += ": ";
  }
  const auto quote = [&](const std::string& t) {
    out += '\'';
    out += shown(t);
    out += '\'';
  };
  const auto readAs = [&] {
    quote(text);
    out += " read as ";
    out += read;
  };
  switch (kind) {
    case NoteKind::kCutShort:
      readAs();
      // With text "1,5", read "1" and detail ",5" the result is: '1,5' read as 1 (',' is not a
      // decimal point).
      if (!detail.empty() && detail[0] == ',') {
        out += " (',' is not a decimal point)";
      } else {
        out += " (";
        quote(detail.substr(0, 1));
        out += " is not part of a number)";
      }
      break;
    case NoteKind::kUnitAfterNumber:
      readAs();
      out += " (";
      quote(detail);
      out += " after it is not read: the file holds numbers alone)";
      break;
    case NoteKind::kRealInIntegerField:
      readAs();
      out += " (an integer field is read up to the ";
      quote(detail.substr(0, 1));
      out += ")";
      break;
    case NoteKind::kGroupStopped:
      out += "left 0";
      // An empty detail means that no other fields are named as left at 0.
      if (!detail.empty()) {
        out += ", as are ";
        out += detail;
      }
      out += ": reading stopped at ";
      quote(text);
      out += ", which is not a number";
      break;
    case NoteKind::kFewerValues:
      out += "left 0, as is every field after it: the file ends after ";
      out += read;
      // The count is held as text, so the singular is chosen by comparing strings.
      out += read == "1" ? " value" : " values";
      break;
    case NoteKind::kTextAfterValues:
      quote(text);
      out += " after the twelfth value is not read";
      break;
  }
  return out;
}

}  // namespace tssim
