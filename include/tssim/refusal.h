#pragma once
// Why a case cannot run: a value with a stable English key, tssim's exit
// status for it and the program's own message.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tssim {

// Where a case stopped. The report shows a refusal at a place that depends
// on this stage.
enum class Stage : uint8_t {
  kReading,     // the case file
  kDerivation,  // Ar, K, L, Tlimit
  kModel,       // the model's limits, the time loop, cancellation
};

enum class Reason : uint8_t {
  kCaseFileUnreadable,
  kTooManyNodes,
  kTooManySteps,
  kValueOutOfRange,
  kZeroFlowRate,
  kZeroPipeDiameter,
  kZeroWeirHeight,
  kZeroWeirWidth,
  kEqualTemperatures,
  kDerivedOutOfRange,
  kTooFewNodes,
  kTooFewSteps,
  kZeroArchimedes,
  kZoneTooSmall,
  kDiverged,
  kCancelled,
};

class Refusal {
 public:
  constexpr explicit Refusal(Reason reason) : reason_(reason) {}

  Reason reason() const { return reason_; }
  // A stable English key: "zero_flow_rate", "too_few_nodes", "diverged", ...
  std::string_view key() const;
  // The program's message, UTF-8, without a line end.
  std::string_view message() const;
  // What it says, in English.
  std::string_view meaning() const;
  // tssim's exit status: 255 for an unreadable case file, 130 for a run
  // cancelled by its observer, 1 for every other refusal.
  int exitStatus() const;
  Stage stage() const;

  bool operator==(const Refusal&) const = default;

 private:
  Reason reason_;
};

// Every reason, in the order of the enumeration.
std::span<const Reason> allReasons();
// The refusal whose key is `key`, if there is one.
std::optional<Refusal> refusalFromKey(std::string_view key);

}  // namespace tssim
