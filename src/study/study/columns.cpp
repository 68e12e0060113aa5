/*
 * Builds the table from which a result row is printed: each entry joins a column's name, unit,
 * type and meaning to a plain function that turns a RowParts into the field's text. An empty
 * string means that the row has no such value. The table is made once, on first use, and the list
 * of names is drawn from it in the same order, so an index found by name fits both. Numbers pass
 * through two printers, one with six decimals for single-precision figures and one with six
 * significant digits for doubles, and the text must stay stable because other code reads it back.
 */
#include "study/study/columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "study/study/study.h"

namespace sweep {
namespace {

// std::to_chars with a precision writes what printf writes with it, at a
// fraction of printf's cost (a table of a million rows has millions).
std::string printedAs(double v, std::chars_format form, int precision) {
  // A NaN has a sign bit that printf shows on one system and not another:
  // "nan" on every one.
  if (std::isnan(v)) return "nan";
  // The longest "%f" text has a sign, 309 digits before the point, the point and 6 decimals, which
  // is 317 characters, so 512 leaves room. A larger precision would need this worked out again.
  char buffer[512];  // "%f" of a double up to 1e308
  // std::to_chars writes no terminating zero, so the string must be made from the start and `end`,
  // not from `buffer` alone.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, form, precision);
  return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// "%f" of a float widened to double, as ts.out has it.
std::string fixed(float v) {
  // Widening a float to double is exact, so the digits are those of the float itself. A negative
  // zero keeps its sign here, unlike in real().
  return printedAs(static_cast<double>(v), std::chars_format::fixed, 6);
}

// A double in six significant digits ("%.6g"), never "-0".
std::string real(double v) {
  // Adding +0.0 turns -0.0 into 0.0 and leaves other values as they are. Only a true zero loses
  // its sign: -1e-9 still prints as "-1e-09".
  return printedAs(v + 0.0, std::chars_format::general, 6);
}

// An absent value becomes an empty field rather than a 0, which a reader would take for a result.
std::string realOr(const std::optional<double>& v) { return v ? real(*v) : ""; }

// The words of a case file text.
std::vector<std::string_view> wordsOf(std::string_view text) {
  // The views point into `text` and hold no copy, so they are good only while the caller's text
  // lives.
  std::vector<std::string_view> out;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
    // For a last word with no blank after it find_first_of gives npos, which min() cuts to the
    // text's length. The next search then starts at the end, finds nothing and stops the loop.
    const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The derived numbers a refused case still has: those of its derivation,
// where its grid has nodes and steps.
bool gridDerived(const RowParts& r) {
  // Both counts must be positive before a grid ratio is worked out: N/S has no value when S is 0.
  return r.derived && r.values.nodeCount > 0 && r.values.stepCount > 0;
}

using Row = const RowParts&;
using Col = const ResultsColumn&;

// A column of the derived numbers: %f as ts.out writes them.
template <float tssim::DerivedNumbers::*member>
std::string derivedColumn(Row r, Col) {
  // The member is a template argument, not a captured value, so each use is an ordinary function
  // that fits the table's `make` pointer.
  return r.derived ? fixed((*r.derived).*member) : "";
}

// Where the row has checks their flags are printed as they stand and baseNotes is not looked at.
// Without checks the flags are made here: a run that has figures is unchecked, while a refused
// case has none and gets at most the reading flag.
std::string flagsColumn(Row r, Col) {
  if (r.checks) return tssim::flagsText(r.checks->flags);
  std::vector<tssim::RowFlag> flags;
  if (r.figures) flags.push_back(tssim::RowFlag::kUnchecked);
  if (r.baseNotes) flags.push_back(tssim::RowFlag::kReading);
  return tssim::flagsText(flags);
}

// The order of the push_back calls is the order of the columns, so moving an entry moves its
// column for whoever reads by place. An entry that gives no `field` keeps -1, which marks it as
// not being a case value.
std::vector<ResultsColumn> makeTable() {
  std::vector<ResultsColumn> t;
  t.push_back({"case", "", ColumnType::kInteger, "the case's number in the study",
               [](Row r, Col) { return std::to_string(r.number); }});
  // `make` is a plain function pointer, so its lambda cannot capture `i`. The index is stored in
  // the entry's `field` instead and comes back through the column argument. Case field 0 lands in
  // column 1, right after "case".
  for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
    const tssim::CaseField& f = tssim::caseFields()[static_cast<size_t>(i)];
    t.push_back({std::string(f.name), f.unit, f.integer ? ColumnType::kInteger : ColumnType::kReal,
                 f.meaning, [](Row r, Col c) { return fieldTextOf(r.tsDat, r.values, c.field); },
                 i});
  }
  t.push_back({"status", "", ColumnType::kInteger,
               "tssim's exit status: 0 a run, 1 a case refused",
               [](Row r, Col) { return std::to_string(r.status); }});
  t.push_back({"reason", "", ColumnType::kText, "the refusal's key; empty for a run",
               [](Row r, Col) { return std::string(r.reason); }});
  t.push_back({"Ar", "", ColumnType::kReal, "the inlet's Archimedes number",
               derivedColumn<&tssim::DerivedNumbers::Ar>});
  t.push_back({"K", "", ColumnType::kReal, "the diffusion number",
               derivedColumn<&tssim::DerivedNumbers::K>});
  t.push_back({"L", "", ColumnType::kReal, "the depth ratio H/d",
               derivedColumn<&tssim::DerivedNumbers::L>});
  t.push_back({"Tlimit", "", ColumnType::kReal,
               "the supply-limit temperature as θ = (T − T0) / (Tin − T0)",
               derivedColumn<&tssim::DerivedNumbers::Tlimit>});
  // Qs and Etas test `defined` and then read `figures` without testing it, so whoever fills a
  // RowParts may set `defined` only when `figures` is there.
  t.push_back({"Qs", "", ColumnType::kReal,
               "the inflow until the outflow passes the supply limit, in turnovers (tank "
               "volumes): Etas plus the heat the outflow carried until then; empty without the "
               "limit",
               [](Row r, Col) { return r.defined ? fixed(r.figures->Qs) : ""; }});
  t.push_back({"Etas", "", ColumnType::kReal,
               "the share of the tank's capacity it holds when its outflow passes the supply "
               "limit: what a charge stores, or a discharge delivers, before the supply fails; "
               "empty without the limit",
               [](Row r, Col) { return r.defined ? fixed(r.figures->Etas) : ""; }});
  // This needs only the figures, not `defined`, so a run whose outflow never passed the limit
  // still shows it.
  t.push_back({"Eta1", "", ColumnType::kReal,
               "the share of the tank's capacity it holds after one turnover (the time one tank "
               "volume takes to flow through)",
               [](Row r, Col) { return r.figures ? fixed(r.figures->Eta1) : ""; }});
  t.push_back({"model", "", ColumnType::kText, "the model the case ran with: seed or conserving",
               [](Row r, Col) { return std::string(tssim::modelKey(r.model)); }});
  // A checked run shows the number its checks hold. A refused case has no checks, but the number
  // is still worked out from its derivation when the grid allows, so the row can show how the case
  // stood.
  t.push_back({"diffusion_number", "", ColumnType::kReal,
               "K·Δt/Δz² of the explicit update (its limit is 3/16)", [](Row r, Col) {
                 return r.checks       ? real(r.checks->diffusionNumber)
                        : gridDerived(r) ? real(tssim::diffusionNumberOf(r.values, *r.derived))
                                         : "";
               }});
  // Takes the same three ways as diffusion_number. With N = 100 and S = 400 the field is "0.25".
  t.push_back({"courant", "", ColumnType::kReal, "L·Δt/Δz = N/S", [](Row r, Col) {
                 return r.checks       ? real(r.checks->courant)
                        : gridDerived(r) ? real(tssim::courantOf(r.values, *r.derived))
                                         : "";
               }});
  t.push_back({"stability", "", ColumnType::kText,
               "stable, marginal (the worst mode grows by more than 1 % over the run) or "
               "unstable (more than twice), as tssim-check's verdict",
               [](Row r, Col) { return r.checks ? r.checks->stability : ""; }});
  // There are three answers: empty when the row has no checks and nothing is known, "1" when the
  // limit was passed, and "0" when a checked run did not pass it.
  t.push_back({"limit_reached", "", ColumnType::kInteger,
               "1 when the outflow passed the supply limit, else 0: within the turnover for the "
               "seed's model, within turnovers (3) for the conserving one, which runs on past the "
               "turnover until it does",
               [](Row r, Col) {
                 return std::string(!r.checks ? "" : r.checks->limitReached ? "1" : "0");
               }});
  // Empty covers both a row without checks and a run that did not reach the limit; limit_reached
  // tells the two apart.
  t.push_back({"limit_time", "turnovers", ColumnType::kReal,
               "when the outflow passed the supply limit; empty otherwise",
               [](Row r, Col) { return r.checks ? realOr(r.checks->limitTime) : ""; }});
  t.push_back({"heat_residual", "", ColumnType::kReal,
               "the heat the model lost or made over the turnover, as a share of the inflow: the "
               "seed's Eta1 + outflow - 1, the conserving model's mean theta (in double) + "
               "outflow - S·Δt; the same digits as tssim-check's",
               [](Row r, Col) { return r.checks ? realOr(r.checks->heatResidual) : ""; }});
  t.push_back({"min_theta", "", ColumnType::kReal, "the least theta over every node and step",
               [](Row r, Col) { return r.checks ? real(r.checks->minTheta) : ""; }});
  t.push_back({"max_theta", "", ColumnType::kReal, "the greatest theta over every node and step",
               [](Row r, Col) { return r.checks ? real(r.checks->maxTheta) : ""; }});
  t.push_back({"flags", "", ColumnType::kText,
               "the row's flags, space-separated in their order, empty for a sound row (what each "
               "means: the flags' table)",
               flagsColumn});
  t.push_back({"label", "", ColumnType::kText, "a case table's label, as written",
               [](Row r, Col) { return std::string(r.label); }});
  // This and the next two columns only print what `design` already holds. Each figure in it is
  // optional by itself, so one may be empty while another is filled.
  t.push_back({"usable_energy_kWh", "kWh", ColumnType::kReal,
               "Etas × V·ρ·c·|T0 − Tin| / 3600: the cooling (or heat) the tank holds when its "
               "outflow passes the supply limit, what a charge stores or a discharge delivers "
               "before the supply fails (before version 1.1, Qs × the capacity, which counted "
               "every volume that came in as if it had stayed); ρ and c at the mean of T0 and "
               "Tin; empty without the limit",
               [](Row r, Col) { return realOr(r.design.usableEnergyKWh); }});
  t.push_back({"time_to_limit_h", "h", ColumnType::kReal,
               "limit_time × V / |flow rate|: when the outflow passed the supply limit",
               [](Row r, Col) { return realOr(r.design.timeToLimitH); }});
  t.push_back({"outlet_end_C", "°C", ColumnType::kReal,
               "the outlet temperature at the end of the first turnover",
               [](Row r, Col) { return realOr(r.design.outletAtTurnoverC); }});
  t.push_back({"case_id", "", ColumnType::kText,
               "the case's identity whatever its number: 12 hex digits of a hash of its model and "
               "its twelve values; a study that grows keeps every case's",
               [](Row r, Col) { return caseIdOf(r.values, r.model); }});
  t.push_back({"charge_hours", "h", ColumnType::kReal,
               "the hours of a charge, where the study gives them in place of the flow: the tank "
               "volume over the case's flow, which is the volume over the hours given, rounded "
               "once to float; empty where the study gives the flow",
               [](Row r, Col) {
                 // The division is done in double and printed in six digits, which hides the
                 // rounding of the flow to float. With a volume of 100 and 3 hours given, the flow
                 // is about 33.333332, the quotient about 3.0000001, and the field "3". A zero
                 // flow gives an empty field instead of a division by zero.
                 const double flow = static_cast<double>(r.values.flowRate);
                 return r.chargeHours && flow != 0
                            ? real(static_cast<double>(r.values.tankVolume) / flow)
                            : std::string();
               }});
#ifdef TSSIM_TEST_COLUMN
  // A column only a test build has: the test finds it in every output.
  t.push_back({"test_column_kW", "kW", ColumnType::kReal, "a column only a test build has",
               [](Row r, Col) { return real(static_cast<double>(r.number) / 4); }});
#endif
  return t;
}

}  // namespace

// The static is built on the first call, which the language makes safe between threads, and lives
// to the program's end, so references to its entries stay good.
const std::vector<ResultsColumn>& resultsTable() {
  static const std::vector<ResultsColumn> table = makeTable();
  return table;
}

const std::vector<std::string>& resultsColumns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ResultsColumn& c : resultsTable()) out.push_back(c.name);
    return out;
  }();
  return names;
}

// The match is exact, capitals included. Compare the result with the table's size before indexing
// with it.
size_t columnOf(const std::string& name) {
  const auto& columns = resultsColumns();
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

std::string fieldTextOf(std::string_view tsDat, const tssim::Case& values, int field) {
  // A value beyond single precision that the case does not read (a pipe's
  // weir width) keeps the text it was given, which the table's reader takes
  // back; "inf" it would not. Rare: the text is split only then.
  if (std::isfinite(tssim::caseFieldValue(values, field))) {
    return tssim::caseFieldText(values, field);
  }
  // The words of a case file stand in the order of the case fields, so word `field`, counted from
  // 0, is the one wanted. If the text has too few words, the value's own text is used.
  const std::vector<std::string_view> written = wordsOf(tsDat);
  return static_cast<size_t>(field) < written.size()
             ? std::string(written[static_cast<size_t>(field)])
             : tssim::caseFieldText(values, field);
}

// The hash takes the values written out again, not the stored text, so two spellings that read as
// the same values give the same id. The newline keeps the model's key apart from what follows.
std::string caseIdOf(const tssim::Case& values, tssim::Model model) {
  Fingerprint f;
  f.add(tssim::modelKey(model));
  f.add("\n");
  f.add(tssim::caseFileText(values));
  // Twelve hex digits keep 48 of the hash's 64 bits. A change to the model keys or to how a case
  // is written out would change the ids.
  return f.hex().substr(0, 12);
}

}  // namespace sweep
