#pragma once
// A case: the twelve values of a case file, and reading them with tssim's
// own rules.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tssim/refusal.h"

namespace tssim {

inline constexpr int kMaxNodeCount = 1000;
inline constexpr int kProfileCapacity = kMaxNodeCount + 1;  // positions 0..N

// The twelve values of ts.dat, in the order of the file, with the widths the
// model computes with.
struct Case {
  int16_t inletShape = 0;     // 0 a circular pipe, anything else a weir or slot
  int16_t nodeCount = 0;      // N, the divisions of the water depth
  int32_t stepCount = 0;      // S, time steps over one turnover
  float initialTemp = 0;      // T0, degrees C
  float inletTemp = 0;        // Tin, degrees C
  float supplyLimitTemp = 0;  // degrees C
  float flowRate = 0;         // m3/h
  float tankVolume = 0;       // m3
  float waterDepth = 0;       // H, m
  float inletSize = 0;        // d: pipe diameter, or weir height, m
  float weirWidth = 0;        // m, weir or slot only
  float diffusivity = 0;      // m2/h

  bool operator==(const Case&) const = default;
};

// What the table of case fields says of each field.
struct CaseField {
  std::string_view name;  // snake_case: "inlet_shape", "nodes", ...
  std::string_view unit;  // "" when dimensionless
  std::string_view meaning;
  bool integer;  // inlet_shape, nodes, steps
};

inline constexpr int kCaseFieldCount = 12;

// The twelve fields in the order of the file.
const std::array<CaseField, kCaseFieldCount>& caseFields();

// The index of the field called `name`, if there is one.
std::optional<int> caseFieldIndex(std::string_view name);

// The value of field `index` of `c`, widened to double (exact for every field).
double caseFieldValue(const Case& c, int index);

// The shortest decimal that reads back as the same float ("15", "0.2",
// "1e-05").
std::string shortestText(float v);

// Field `index` of `c` as a case file would hold it: an integer as an
// integer, a real as its shortest text. The twelve texts separated by spaces
// read back as `c`.
std::string caseFieldText(const Case& c, int index);

// The twelve values as the text of a case file, one line.
std::string caseFileText(const Case& c);

// Where the file said something else than what was read. tssim's reading
// rules stay as they are; a note tells the user what they did with the text.
enum class NoteKind : uint8_t {
  kCutShort,            // a value cut short by a character that is not part of a number
  kUnitAfterNumber,     // a number with a unit (or other letters) written after it
  kRealInIntegerField,  // a real in an integer place, read up to its point
  kGroupStopped,        // a field left 0 because its group stopped before it
  kFewerValues,         // the file ends before the twelfth value
  kTextAfterValues,     // text after the twelfth value, which is not read
};

struct ReadingNote {
  NoteKind kind;
  int field = -1;      // 0..11, the field concerned; -1 for text after the values
  int line = 0;        // where the text stands in the file, from 1
  int column = 0;      // in characters, from 1
  std::string text;    // the text there, up to the next white space (at most 40 bytes)
  std::string read;    // the value read, as its text ("0", "36"), where one was
  std::string detail;  // what the message needs beyond that (the field names left 0, ...)
  // One line of English: "diffusivity: '0,36' read as 0 (',' is not a
  // decimal point)"; control characters in the text are shown as \xNN.
  std::string message() const;
};

// A length no tank has, given in millimetres most likely (a case's lengths
// are metres): an inlet larger than the water is deep, or water deeper than
// 100 m. "inlet_size = 200 m (the water only 4 m deep): lengths are in
// metres; in millimetres that is 0.2 m", or empty for lengths a tank has.
std::string implausibleLengthNote(const Case& c);

// What reading a case file found. `values` holds what was read, zero where
// reading stopped; `refusal` is set when the case cannot go further than its
// reading (a file that cannot be read, a node count above 1000, a step count
// beyond 32 bits, a value beyond single precision); `notes` tells where the
// file said something else than what was read.
struct CaseReading {
  Case values;
  std::optional<Refusal> refusal;
  std::vector<ReadingNote> notes;
};

// Reads a case from the bytes of a case file: groups of values separated by
// white space, carriage returns dropped, a Ctrl-Z byte ending the file.
CaseReading readCase(std::string_view bytes);

// Opens and reads the case file at `path`. A file that cannot be opened or
// read is refused as `case_file_unreadable`.
CaseReading readCaseFile(const std::string& path);

}  // namespace tssim
