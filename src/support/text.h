#pragma once
// Text from a file or a user, as a message or a page shows it.

#include <cstdio>
#include <string>
#include <string_view>

namespace tssim::support {

inline std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buffer[5];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Text made safe for an HTML page, in its text and its double-quoted
// attributes.
inline std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The beginning of a report's page, up to its body's first element (the
// app the page's script fills): a page that fetches nothing and runs only
// its own inline scripts, titled `title`.
inline std::string pageHead(std::string_view title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n<title>";
  page += escapeHtml(title);
  page += "</title></head>\n<body><div id=\"app\"></div>\n";
  return page;
}

// Free text (a label) as a CSV file holds it: text a spreadsheet would take
// as a formula, beginning with = + - @, a tab or a CR, gets a ' before it
// (as OWASP recommends against CSV injection), and so does text beginning
// with ', so that the reader takes exactly one ' off again (csvTextRead).
// Numbers and the program's own words are never passed through it.
inline std::string csvText(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos) {
    return "'" + std::string(text);
  }
  return std::string(text);
}

// The text csvText wrote.
inline std::string csvTextRead(std::string_view field) {
  if (field.size() >= 2 && field.front() == '\'' &&
      std::string_view("=+-@\t\r'").find(field[1]) != std::string_view::npos) {
    field.remove_prefix(1);
  }
  return std::string(field);
}

}  // namespace tssim::support

