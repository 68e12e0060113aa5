#include "study/rows/results_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "support/parallel.h"
#include "tssim/design_figures.h"

namespace sweep {
namespace {

// The words of a case file text.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
    const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// std::to_chars with a precision writes what printf writes with it, at a
// fraction of printf's cost (a table of a million rows has millions).
std::string printedAs(double v, std::chars_format form, int precision) {
  // A NaN has a sign bit that printf shows on one system and not another:
  // "nan" on every one.
  if (std::isnan(v)) return "nan";
  char buffer[512];  // "%f" of a double up to 1e308
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, form, precision);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// "%f" of a float widened to double, as ts.out has it.
std::string fixed(float v) {
  return printedAs(static_cast<double>(v), std::chars_format::fixed, 6);
}

// A double in six significant digits ("%.6g"), never "-0".
std::string real(double v) {
  return printedAs(v + 0.0, std::chars_format::general, 6);
}

}  // namespace

std::string caseIdOf(const tssim::Case& values, tssim::Model model) {
  Fingerprint f;
  f.add(tssim::modelKey(model));
  f.add("\n");
  f.add(tssim::caseFileText(values));
  return f.hex().substr(0, 12);
}

size_t ResultsRow::flagsColumn() {
  static const size_t at =
      static_cast<size_t>(std::find(resultsColumns().begin(), resultsColumns().end(), "flags") -
                          resultsColumns().begin());
  return at;
}

std::string fieldTextOf(const StoredCase& c, const tssim::Case& values, int field) {
  // A value beyond single precision that the case does not read (a pipe's
  // weir width) keeps the text it was given, which the table's reader takes
  // back; "inf" it would not. Rare: the text is split only then.
  if (std::isfinite(tssim::caseFieldValue(values, field))) {
    return tssim::caseFieldText(values, field);
  }
  const std::vector<std::string_view> written = wordsOf(c.entry.tsDat);
  return static_cast<size_t>(field) < written.size()
             ? std::string(written[static_cast<size_t>(field)])
             : tssim::caseFieldText(values, field);
}

bool logSpaced(const std::vector<std::string>& texts) {
  if (texts.size() < 3) return false;
  std::vector<double> v;
  for (const std::string& t : texts) {
    char* end = nullptr;
    v.push_back(std::strtod(t.c_str(), &end));
    if (*end != '\0' || !(v.back() > 0)) return false;
  }
  bool ratio = true, step = true;
  for (size_t i = 2; i < v.size(); ++i) {
    ratio = ratio && std::fabs(v[i] / v[i - 1] - v[1] / v[0]) <= 1e-4 * (v[1] / v[0]);
    step = step && std::fabs((v[i] - v[i - 1]) - (v[1] - v[0])) <= 1e-4 * std::fabs(v[1] - v[0]);
  }
  return ratio && !step;
}

ResultsRow rowOf(const StoredCase& c, bool baseNotes) {
  ResultsRow row;
  row.stored = &c;
  row.fields.reserve(resultsColumns().size());
  std::vector<std::string>& f = row.fields;
  row.values = tssim::readCase(c.entry.tsDat).values;
  const tssim::Case& values = row.values;
  f.push_back(std::to_string(c.entry.number));
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) f.push_back(fieldTextOf(c, values, i));
  f.push_back(std::to_string(c.row.status));
  f.push_back(c.row.reason);
  const std::optional<tssim::DerivedNumbers>& d = c.row.derived;
  for (float v : {d ? d->Ar : 0, d ? d->K : 0, d ? d->L : 0, d ? d->Tlimit : 0}) {
    f.push_back(d ? fixed(v) : "");
  }
  const std::optional<tssim::Figures>& fig = c.row.figures;
  if (d && c.row.record) {
    row.checks = tssim::rowChecks(values, *d, fig, *c.row.record, baseNotes, c.entry.model);
  }
  // Qs and Etas exist only where the outflow passed the limit; a row kept
  // without its checks shows them as stored.
  const bool defined = fig && (!row.checks || row.checks->figuresDefined);
  f.push_back(defined ? fixed(fig->Qs) : "");
  f.push_back(defined ? fixed(fig->Etas) : "");
  f.push_back(fig ? fixed(fig->Eta1) : "");
  f.emplace_back(tssim::modelKey(c.entry.model));
  if (row.checks) {
    const tssim::RowChecks& k = *row.checks;
    f.push_back(real(k.diffusionNumber));
    f.push_back(real(k.courant));
    f.push_back(k.stability);
    f.emplace_back(k.limitReached ? "1" : "0");
    f.push_back(k.limitTime ? real(*k.limitTime) : "");
    f.push_back(k.heatResidual ? real(*k.heatResidual) : "");
    f.push_back(real(k.minTheta));
    f.push_back(real(k.maxTheta));
    std::string flags;
    for (std::string_view flag : k.flags) {
      if (!flags.empty()) flags += ' ';
      flags += flag;
    }
    f.push_back(std::move(flags));
  } else {
    // A case refused before its first step has the numbers of its
    // derivation and nothing else; a finished one without a record was
    // stored by an older tssim-sweep.
    const bool derivedNumbers = d && values.nodeCount > 0 && values.stepCount > 0;
    f.push_back(derivedNumbers ? real(tssim::diffusionNumberOf(values, *d)) : "");
    f.push_back(derivedNumbers ? real(tssim::courantOf(values, *d)) : "");
    for (int i = 0; i < 6; ++i) f.emplace_back();
    std::string flags = fig ? kUncheckedFlag : "";
    if (baseNotes) flags += flags.empty() ? "reading" : " reading";
    f.push_back(std::move(flags));
  }
  f.push_back(c.entry.label);
  const tssim::RunRecord* record = c.row.record ? &*c.row.record : nullptr;
  const tssim::DesignFigures design =
      tssim::designFiguresOf(values, defined ? std::optional<double>(fig->Etas) : std::nullopt,
                             row.checks ? row.checks->limitTime : std::nullopt,
                             record ? record->outletAtTurnover : std::nullopt);
  f.push_back(design.usableEnergyKWh ? real(*design.usableEnergyKWh) : "");
  f.push_back(design.timeToLimitH ? real(*design.timeToLimitH) : "");
  f.push_back(design.outletAtTurnoverC ? real(*design.outletAtTurnoverC) : "");
  f.push_back(caseIdOf(values, c.entry.model));
  return row;
}

namespace {

// The rows are made side by side, in parts of 64 within batches of 4096
// (the memory of a batch's rows, whatever the study's size), and given to
// `each` in order.
constexpr size_t kRowPart = 64, kRowBatch = 4096;

void forEachRowOf(const StoredCase* cases, size_t n, bool baseNotes,
                  const std::function<void(const ResultsRow&)>& each) {
  const auto parts = tssim::support::mapInParallel(
      (n + kRowPart - 1) / kRowPart, tssim::support::hardwareThreads(), [&](size_t part) {
        std::vector<ResultsRow> rows;
        for (size_t i = part * kRowPart; i < std::min(n, (part + 1) * kRowPart); ++i) {
          rows.push_back(rowOf(cases[i], baseNotes));
        }
        return rows;
      });
  for (const std::vector<ResultsRow>& part : parts) {
    for (const ResultsRow& row : part) each(row);
  }
}

}  // namespace

void forEachResultsRow(const std::vector<StoredCase>& cases, bool baseNotes,
                       const std::function<void(const ResultsRow&)>& each) {
  for (size_t from = 0; from < cases.size(); from += kRowBatch) {
    forEachRowOf(cases.data() + from, std::min(kRowBatch, cases.size() - from), baseNotes, each);
  }
}

int64_t forEachResultsRow(Store& store, bool baseNotes,
                          const std::function<void(const ResultsRow&)>& each) {
  std::vector<StoredCase> batch;
  int64_t count = 0;
  const auto flush = [&] {
    forEachRowOf(batch.data(), batch.size(), baseNotes, each);
    count += static_cast<int64_t>(batch.size());
    batch.clear();
  };
  store.forEachFinished([&](StoredCase&& c) {
    batch.push_back(std::move(c));
    if (batch.size() == kRowBatch) flush();
  });
  flush();
  return count;
}

}  // namespace sweep
