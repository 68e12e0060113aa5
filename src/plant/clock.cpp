// The building's clock: civil dates from days since 1970 (Howard Hinnant's
// algorithms, public domain), the windows of a day and a week.

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tssim/plant.h"

namespace tssim {
namespace {

constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Counts years from March, so that a leap day comes last and the month lengths follow one formula.
// For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
// 719468 is 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off a negative year to round down and keep yoe
  // within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153 * n + 2) / 5 is the number of days before month n counted from March: 0, 31, 61 and so
  // on.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t y;
  unsigned m, d;
};
// The inverse of daysFromCivil(), by the same March-based years.
Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days before dividing by 365. On an era's last day, doe 146096 becomes 145999
  // and gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the civil year is one more.
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// True only if the digits fill the whole text. A minus sign is accepted, which is why minuteOf()
// tests for negative values.
bool wholeNumber(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

// "HH:MM" as minutes of the day, 24:00 the day's end.
std::optional<int> minuteOf(std::string_view s) {
  const size_t colon = s.find(':');
  int h = 0, m = 0;
  // The length test asks for two characters after the colon, while the hour may have one: 7:30
  // gives 450.
  if (colon == std::string_view::npos || !wholeNumber(s.substr(0, colon), h) ||
      !wholeNumber(s.substr(colon + 1), m) || s.size() - colon != 3) {
    return std::nullopt;
  }
  if (h < 0 || m < 0 || m > 59 || h > 24 || (h == 24 && m != 0)) return std::nullopt;
  return h * 60 + m;
}

std::optional<int> dayOf(std::string_view s) {
  for (int i = 0; i < 7; ++i) {
    if (s == kDays[i]) return i;
  }
  return std::nullopt;
}

// Days since 1970 and the second of the day of a clock time.
std::pair<int64_t, double> dayAndSecond(double clockH) {
  // floor, not truncation, keeps the second from going negative before 1970: -1 h is day -1,
  // second 82800.
  const double day = std::floor(clockH / 24);
  return {static_cast<int64_t>(day), (clockH - day * 24) * 3600};
}

}  // namespace

std::optional<ClockWindow> parseClockWindow(std::string_view text, std::string* why) {
  // "'TEXT' WHAT", built in place (GCC 12 misreads a chain of + on temporaries).
  const auto refuse = [&](std::string_view said, const char* what) -> std::optional<ClockWindow> {
    if (why) {
      why->assign(1, '\'');
      why->append(said);
      why->append("' ");
      why->append(what);
    }
    return std::nullopt;
  };
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  ClockWindow w;
  const size_t space = text.find(' ');
  if (space != std::string_view::npos) {
    // The days: "Mon-Fri", "Sat,Sun", "Mon".
    std::string_view days = text.substr(0, space);
    text = text.substr(space + 1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Cleared first, because the loop only adds bits: Monday is bit 0, Sunday bit 6.
    w.days = 0;
    while (!days.empty()) {
      const size_t comma = days.find(',');
      const std::string_view part = days.substr(0, comma);
      days = comma == std::string_view::npos ? std::string_view() : days.substr(comma + 1);
      const size_t dash = part.find('-');
      const auto first = dayOf(part.substr(0, dash));
      const auto last = dash == std::string_view::npos ? first : dayOf(part.substr(dash + 1));
      if (!first || !last) {
        return refuse(part, "is not a day or days (Mon-Fri, Sat,Sun)");
      }
      // Wraps past Sunday: Sat-Mon sets bits 5, 6 and 0. The end is tested after the bit is set,
      // so a single day works too.
      for (int d = *first;; d = (d + 1) % 7) {
        w.days = static_cast<uint8_t>(w.days | (1u << d));
        if (d == *last) break;
      }
    }
  }
  const size_t dash = text.find('-');
  const auto start = minuteOf(text.substr(0, dash));
  const auto end = dash == std::string_view::npos ? std::nullopt : minuteOf(text.substr(dash + 1));
  if (!start || !end) return refuse(text, "is not HH:MM-HH:MM");
  // inWindows() takes a start that is not before the end as running past midnight, so equal times
  // would cover a full day. 00:00-24:00 says that plainly.
  if (*start == *end) return refuse(text, "is an empty window");
  w.startMinute = *start;
  w.endMinute = *end;
  return w;
}

bool inWindows(const std::vector<ClockWindow>& windows, double clockH) {
  const auto [day, second] = dayAndSecond(clockH);
  const double minute = second / 60;
  // Adding 7 lifts the negative remainder of a day before 1970, and 3 is Thursday's index: day -1
  // gives 2, Wednesday.
  const int weekday = static_cast<int>(((day % 7) + 7 + 3) % 7);  // 1970-01-01 a Thursday
  for (const ClockWindow& w : windows) {
    if (w.startMinute < w.endMinute) {
      if ((w.days >> weekday & 1) && minute >= w.startMinute && minute < w.endMinute) return true;
    } else {
      // Past midnight: the evening's part today, the morning's part of yesterday's.
      if ((w.days >> weekday & 1) && minute >= w.startMinute) return true;
      // The day named is the one on which the window starts: with Fri 22:00-06:00, Saturday 05:00
      // looks back to Friday's bit. The end minute itself is outside.
      if ((w.days >> ((weekday + 6) % 7) & 1) && minute < w.endMinute) return true;
    }
  }
  return false;
}

std::optional<double> clockHoursOf(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !wholeNumber(s.substr(0, 4), y) ||
      !wholeNumber(s.substr(5, 2), mo) || !wholeNumber(s.substr(8, 2), d)) {
    return std::nullopt;
  }
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || s.size() < 16 || s[13] != ':' ||
        !wholeNumber(s.substr(11, 2), h) || !wholeNumber(s.substr(14, 2), mi)) {
      return std::nullopt;
    }
    // Seconds must end the text, so a fraction or an offset is refused. A date alone means
    // midnight, and 1970-01-02T06:30 gives 30.5.
    if (s.size() > 16 && (s.size() != 19 || s[16] != ':' || !wholeNumber(s.substr(17, 2), se))) {
      return std::nullopt;
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  const auto days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return static_cast<double>(days) * 24 + h + mi / 60.0 + se / 3600.0;
}

std::string clockText(double clockH) {
  auto [day, second] = dayAndSecond(clockH);
  auto whole = static_cast<int64_t>(std::llround(second));
  // Rounding can reach the end of the day: 23:59:59.7 becomes 86400 s, which is written as 00:00
  // of the next day.
  if (whole >= 86400) {
    ++day;
    whole -= 86400;
  }
  const Civil c = civilFromDays(day);
  char text[96];
  const int h = static_cast<int>(whole / 3600), m = static_cast<int>(whole / 60 % 60),
            s = static_cast<int>(whole % 60);
  if (s != 0) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(c.y),
                  c.m, c.d, h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d", static_cast<long long>(c.y), c.m,
                  c.d, h, m);
  }
  return text;
}

std::string dateText(double clockH) {
  // The cut assumes a year of four characters. The date is that of the rounded time, so it agrees
  // with clockText() just before midnight.
  return clockText(clockH).substr(0, 10);
}

std::string monthText(double clockH) {
  return clockText(clockH).substr(0, 7);
}

}  // namespace tssim
