/*
 * Turns what was noticed while reading a case into English text for its user. message() puts the
 * field's name first, then chooses a wording by kind and fills it from text, read and detail,
 * whose roles change with the kind. For a number cut short at a comma it asks meantByComma for the
 * spelling with a point. implausibleLengthNote stands apart and looks at the case's values alone.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "support/text.h"
#include "tssim/case.h"

namespace tssim {
namespace {

std::string shown(const std::string& text) {
  return tssim::support::escapeControls(text);
}

// The number a text with a decimal comma means ("0,36": 0.36), or empty
// where the comma does not stand in a number.
std::string meantByComma(const std::string& text) {
  std::string t = text;
  const size_t comma = t.find(',');
  if (comma == std::string::npos) return "";
  // Only the first comma is replaced: "1,2,3" becomes "1.2,3", the scan halts at the second comma,
  // and the final length check gives empty.
  t[comma] = '.';
  size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0, digits = 0;
  for (; i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.'); ++i) {
    // The replaced comma is the one point allowed. In "1.2,3" the point at index 1 is not the
    // comma at index 3, so no suggestion is made.
    if (t[i] != '.') ++digits;
    else if (i != comma) return "";
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t from = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == from) return "";
  }
  // "0,36" counts three digits and ends at index 4, its size, so "0.36" is returned. A lone ","
  // has no digit and gives empty.
  return digits > 0 && i == t.size() ? t : "";
}

}  // namespace

// Built by appending: GCC 12 warns falsely of overlapping copies in long
// chains of std::string's operator+ (its bug 105329).
std::string ReadingNote::message() const {
  std::string out;
  // A field number outside the table gets no name prefix, and the test keeps the index below in
  // range.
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
      if (!detail.empty() && detail[0] == ',') {
        const std::string meant = meantByComma(text);
        out += " (',' is not a decimal point";
        if (!meant.empty()) {
          out += ": write ";
          out += meant;
        }
        out += ')';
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
      // For this kind read holds the count of values as text, hence the comparison with "1" for
      // the singular.
      out += read;
      out += read == "1" ? " value" : " values";
      break;
    case NoteKind::kTextAfterValues:
      quote(text);
      out += " after the twelfth value is not read";
      break;
  }
  return out;
}

std::string implausibleLengthNote(const Case& c) {
  const bool inlet = c.inletSize > c.waterDepth;
  // Either an inlet larger than the depth or a depth over 100 m draws the note, and the inlet is
  // named when both hold. An inlet of 300 with a depth of 5 reports inlet_size and 0.3 m.
  if (!inlet && !(c.waterDepth > 100)) return "";
  const double v = inlet ? c.inletSize : c.waterDepth;
  char text[200];
  std::snprintf(text, sizeof text,
                "%s = %g m (the water %s %g m deep): lengths are in metres; in millimetres that "
                "is %g m",
                inlet ? "inlet_size" : "water_depth", v, inlet ? "only" : "is",
                static_cast<double>(c.waterDepth), v / 1000);
  return text;
}

}  // namespace tssim
