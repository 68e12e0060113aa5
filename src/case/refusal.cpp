/*
 * Keeps everything fixed about a refusal in one compile-time table, so that a Refusal needs to
 * carry only its reason. The accessors pass that reason to entryOf, which uses its numeric value
 * as the row index. This works only while rows and enumeration share one order, which a
 * compile-time check enforces. allReasons and refusalFromKey go the other way, from the table to
 * the reasons.
 */
#include "tssim/refusal.h"

#include <array>

namespace tssim {
namespace {

// The views point at string literals, so what the accessors return stays valid for the whole run
// of the program.
struct ReasonEntry {
  Reason reason;
  std::string_view key;
  Stage stage;
  // Several reasons share status 1, so a status cannot be turned back into its reason; the key
  // can.
  int exitStatus;
  std::string_view message;
  std::string_view meaning;  // the same in English, for readers of other languages
};

// Every refusal: its key, stage, exit status and message. doc/tssim.md's table
// of exit statuses says the same for users; this is the one the code reads.
// Every message fits the 35 columns that the report has from column 46.
constexpr std::array<ReasonEntry, 16> kReasons = {{
    {Reason::kCaseFileUnreadable, "case_file_unreadable", Stage::kReading, 255,
     "データファイル ts.dat をカレントドライブにおいて実行してください。", "the case file ts.dat cannot be read from the case directory"},
    {Reason::kTooManyNodes, "too_many_nodes", Stage::kReading, 1,
     "槽分割数が上限1000を越えています。", "the node count is over its limit of 1000"},
    {Reason::kTooManySteps, "too_many_steps", Stage::kReading, 1,
     "時間分割数が上限を越えています。", "the step count is over its limit"},
    {Reason::kValueOutOfRange, "value_out_of_range", Stage::kReading, 1,
     "入力値が上限3.4e38を越えています。", "a value is over the limit of 3.4e38"},
    {Reason::kZeroFlowRate, "zero_flow_rate", Stage::kDerivation, 1, "流量は0以外にしてください。", "the flow rate must not be 0"},
    {Reason::kZeroPipeDiameter, "zero_pipe_diameter", Stage::kDerivation, 1,
     "円管直径は0以外にしてください。", "the pipe diameter must not be 0"},
    {Reason::kZeroWeirHeight, "zero_weir_height", Stage::kDerivation, 1,
     "せき高さは0以外にしてください。", "the weir height must not be 0"},
    {Reason::kZeroWeirWidth, "zero_weir_width", Stage::kDerivation, 1,
     "せき幅は0以外にしてください。", "the weir width must not be 0"},
    {Reason::kEqualTemperatures, "equal_temperatures", Stage::kDerivation, 1,
     "入力温度と初期温度が同じです。", "the inlet and initial temperatures are the same"},
    {Reason::kDerivedOutOfRange, "derived_out_of_range", Stage::kDerivation, 1,
     "無次元数が範囲を越えています。", "a derived dimensionless number is out of range"},
    {Reason::kTooFewNodes, "too_few_nodes", Stage::kModel, 1, "槽分割数は3以上にしてください。", "the node count must be 3 or more"},
    {Reason::kTooFewSteps, "too_few_steps", Stage::kModel, 1, "時間分割数は5以上にしてください。", "the step count must be 5 or more"},
    {Reason::kZeroArchimedes, "zero_archimedes", Stage::kModel, 1, "密度差が0のためArが0です。", "the densities do not differ, so Ar is 0"},
    {Reason::kZoneTooSmall, "zone_too_small", Stage::kModel, 1, "混合域が2層未満です。", "the mixing zone is under two nodes (the seed's model needs two)"},
    {Reason::kDiverged, "diverged", Stage::kModel, 1, "計算が発散しました。", "the computation diverged"},
    // Only an observer cancels; the old program had no such message.
    {Reason::kCancelled, "cancelled", Stage::kModel, 130, "計算を中止しました。", "the run was cancelled"},
}};

// Copied from the table at compile time, so the list that allReasons hands out cannot drift from
// the rows.
constexpr std::array<Reason, kReasons.size()> kAllReasons = [] {
  std::array<Reason, kReasons.size()> out{};
  for (size_t i = 0; i < kReasons.size(); ++i) out[i] = kReasons[i].reason;
  return out;
}();

// The table is in the order of the enumeration.
constexpr bool tableInOrder() {
  // A row left out at the end would be zero-filled and so hold reason 0 at a later index, which
  // fails here as well.
  for (size_t i = 0; i < kReasons.size(); ++i) {
    if (static_cast<size_t>(kReasons[i].reason) != i) return false;
  }
  return true;
}
// Without this, swapping the rows of kTooManyNodes and kTooManySteps would still compile, and each
// would report the other's key and message.
static_assert(tableInOrder());

// There is no bounds check: the reason must be one of the enumerators that have a row. A new one
// needs its row at its own position and a larger array size.
const ReasonEntry& entryOf(Reason r) {
  return kReasons[static_cast<size_t>(r)];
}

}  // namespace

std::string_view Refusal::key() const {
  return entryOf(reason_).key;
}
std::string_view Refusal::message() const {
  return entryOf(reason_).message;
}
std::string_view Refusal::meaning() const {
  return entryOf(reason_).meaning;
}
int Refusal::exitStatus() const {
  return entryOf(reason_).exitStatus;
}
Stage Refusal::stage() const {
  return entryOf(reason_).stage;
}

// The span refers to static storage, so callers may keep it; its order is that of the table.
std::span<const Reason> allReasons() {
  return kAllReasons;
}

// The inverse of key(). The match is exact, including case, and an unknown or empty key gives
// nullopt instead of a default reason.
std::optional<Refusal> refusalFromKey(std::string_view key) {
  for (const ReasonEntry& e : kReasons) {
    if (e.key == key) return Refusal(e.reason);
  }
  return std::nullopt;
}

}  // namespace tssim
