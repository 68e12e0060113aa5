#include "case/case_reader.h"

#include <algorithm>
#include <utility>

#include "case/derivation.h"
#include "case/number_scanner.h"
#include "port/file.h"

namespace tssim::detail {
namespace {

// A number too large for a 16-bit field saturates: it never wraps into a
// different value that the program would accept (70000 divisions must stay
// over the limit, and a non-zero inlet shape must stay non-zero).
int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

constexpr size_t kNoteText = 40;

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the fields of the file one conversion at a time, noting where the
// text says something else than what is read. Nothing here changes what is
// read: each conversion is the one tssim makes.
class NotingReader {
 public:
  NotingReader(CharSource& in, std::vector<ReadingNote>& notes) : in_(in), notes_(notes) {}

  // Reads field `field` of a group whose fields run to `last`; false when
  // the group stops here (this field and the rest of the group stay 0).
  template <typename Convert>
  bool read(int field, int last, Convert convert) {
    while (isSpace(in_.peek())) in_.advance();
    const int line = in_.line(), column = in_.column();
    const std::string token = tokenAhead();
    const size_t before = in_.offset();
    std::string value;
    if (!convert(value)) {
      groupStopped(field, last, line, column, token);
      return false;
    }
    ++valuesRead_;
    const size_t used = in_.offset() - before;
    if (used < token.size()) {
      cutShort(field, line, column, token, used, value);
      cutAt_ = {in_.line(), in_.column()};
    }
    return true;
  }

  // After the last group: text that is not read.
  void finish() {
    while (isSpace(in_.peek())) in_.advance();
    if (in_.peek() == CharSource::kEnd) return;
    const int line = in_.line(), column = in_.column();
    // Where a group stopped, or the last value was cut short, that text has
    // its note already.
    if (!notes_.empty() && notes_.back().line == line && notes_.back().column == column) return;
    if (cutAt_ == std::pair{line, column}) return;
    notes_.push_back({NoteKind::kTextAfterValues, -1, line, column, tokenAhead(), "", ""});
  }

 private:
  // The text from here to the next white space, as much as a note shows.
  std::string tokenAhead() {
    std::string out;
    for (size_t i = 0; out.size() < kNoteText; ++i) {
      const int c = in_.peek(i);
      if (c == CharSource::kEnd || isSpace(c)) break;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }

  void cutShort(int field, int line, int column, const std::string& token, size_t used,
                const std::string& value) {
    const std::string rest = token.substr(used);
    const auto first = static_cast<unsigned char>(rest[0]);
    const bool integer = caseFields()[static_cast<size_t>(field)].integer;
    NoteKind kind = NoteKind::kCutShort;
    if (integer && (first == '.' || first == 'e' || first == 'E')) {
      kind = NoteKind::kRealInIntegerField;
    } else if (first != ',' && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                                first == '/' || first == '%' || first >= 0x80)) {
      kind = NoteKind::kUnitAfterNumber;
    }
    notes_.push_back({kind, field, line, column, token, value, rest});
  }

  void groupStopped(int field, int last, int line, int column, const std::string& token) {
    std::string others;
    for (int f = field + 1; f <= last; ++f) {
      if (!others.empty()) others += f == last ? " and " : ", ";
      others += caseFields()[static_cast<size_t>(f)].name;
    }
    if (token.empty()) {
      // The end of the file: one note for all that is missing.
      if (endNoted_) return;
      endNoted_ = true;
      notes_.push_back(
          {NoteKind::kFewerValues, field, line, column, "", std::to_string(valuesRead_), ""});
      return;
    }
    notes_.push_back({NoteKind::kGroupStopped, field, line, column, token, "", others});
  }

  CharSource& in_;
  std::vector<ReadingNote>& notes_;
  int valuesRead_ = 0;
  bool endNoted_ = false;
  std::pair<int, int> cutAt_{0, 0};  // where the last cut-short value's rest begins
};

// The refusals that reading itself finds, in the order the report meets
// them: the node count is shown before the step count, and the step count
// before any real.
std::optional<tssim::Refusal> readingRefusal(const Case& p, const CaseReadNotes& notes) {
  using tssim::Reason;
  if (p.nodeCount > kMaxNodeCount) return tssim::Refusal(Reason::kTooManyNodes);
  if (notes.stepCountTooLarge) return tssim::Refusal(Reason::kTooManySteps);
  if (!caseValuesFinite(p)) return tssim::Refusal(Reason::kValueOutOfRange);
  return std::nullopt;
}

tssim::CaseReading readFrom(CharSource& in) {
  tssim::CaseReading reading;
  CaseReadNotes notes = readCaseFields(in, reading.values);
  if (in.failed()) {
    reading.values = {};
    reading.refusal = tssim::Refusal(tssim::Reason::kCaseFileUnreadable);
    return reading;
  }
  reading.refusal = readingRefusal(reading.values, notes);
  reading.notes = std::move(notes.notes);
  return reading;
}

}  // namespace

CaseReadNotes readCaseFields(CharSource& in, Case& p) {
  CaseReadNotes notes;
  NotingReader reader(in, notes.notes);
  // Group 1, the integers.
  int64_t integers[3] = {0, 0, 0};
  int read = 0;
  for (int f = 0; f < 3; ++f) {
    if (!reader.read(f, 2, [&](std::string& value) {
          if (!scanInteger(in, integers[f])) return false;
          value = std::to_string(integers[f]);
          return true;
        })) {
      break;
    }
    ++read;
  }
  if (read > 0) p.inletShape = saturate16(integers[0]);
  if (read > 1) p.nodeCount = saturate16(integers[1]);
  if (read > 2) {
    notes.stepCountTooLarge = integers[2] > INT32_MAX;
    p.stepCount = static_cast<int32_t>(std::clamp<int64_t>(integers[2], INT32_MIN, INT32_MAX));
  }
  // Groups 2 to 4, the reals; each starts where the one before stopped.
  float* const reals[] = {&p.initialTemp, &p.inletTemp,  &p.supplyLimitTemp,
                          &p.flowRate,    &p.tankVolume, &p.waterDepth,
                          &p.inletSize,   &p.weirWidth,  &p.diffusivity};
  const int groupEnds[] = {6, 10, 11};  // the last field of each group
  int field = 3;
  for (int last : groupEnds) {
    for (; field <= last; ++field) {
      float* target = reals[field - 3];
      if (!reader.read(field, last, [&](std::string& value) {
            if (!scanReal(in, *target)) return false;
            value = shortestText(*target);
            return true;
          })) {
        break;
      }
    }
    field = last + 1;
  }
  reader.finish();
  return notes;
}

}  // namespace tssim::detail

namespace tssim {

CaseReading readCase(std::string_view bytes) {
  detail::StringSource in(bytes);
  return detail::readFrom(in);
}

CaseReading readCaseFile(const std::string& path) {
  const std::unique_ptr<port::InputFile> file = port::InputFile::open(path);
  if (file == nullptr) return {{}, Refusal(Reason::kCaseFileUnreadable), {}};
  detail::FileSource in(*file);
  return detail::readFrom(in);
}

}  // namespace tssim
