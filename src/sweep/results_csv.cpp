#include "sweep/results_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "port/file.h"
#include "support/format.h"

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

// "%f" of a float widened to double, as ts.out has it.
std::string fixed(float v) {
  return tssim::support::format("%f", static_cast<double>(v));
}

// One row of fields, separated by commas, ended by CR LF. No field holds a
// comma, a quote or a line end, so none needs quoting.
class CsvRow {
 public:
  explicit CsvRow(std::string& out) : out_(out) {}
  ~CsvRow() { out_.append("\r\n"); }
  CsvRow(const CsvRow&) = delete;
  CsvRow& operator=(const CsvRow&) = delete;
  void field(std::string_view text) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.append(text);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string resultsCsvText(const std::vector<StoredCase>& cases) {
  std::string out;
  {
    CsvRow header(out);
    header.field("case");
    for (const tssim::CaseField& f : tssim::caseFields()) header.field(f.name);
    // Columns only ever join at the end: scripts read them by place too.
    for (const char* name :
         {"status", "reason", "Ar", "K", "L", "Tlimit", "Qs", "Etas", "Eta1", "model"}) {
      header.field(name);
    }
  }
  for (const StoredCase& c : cases) {
    const tssim::Case values = tssim::readCase(c.entry.tsDat).values;
    CsvRow row(out);
    row.field(std::to_string(c.entry.number));
    for (int i = 0; i < tssim::kCaseFieldCount; ++i) {
      // A value beyond single precision that the case does not read (a
      // pipe's weir width) keeps the text it was given, which the table's
      // reader takes back; "inf" it would not. Rare: the text is split only
      // then.
      if (std::isfinite(tssim::caseFieldValue(values, i))) {
        row.field(tssim::caseFieldText(values, i));
        continue;
      }
      const std::vector<std::string_view> written = wordsOf(c.entry.tsDat);
      row.field(static_cast<size_t>(i) < written.size()
                    ? std::string(written[static_cast<size_t>(i)])
                    : tssim::caseFieldText(values, i));
    }
    row.field(std::to_string(c.row.status));
    row.field(c.row.reason);
    const std::optional<tssim::DerivedNumbers>& d = c.row.derived;
    for (float v : {d ? d->Ar : 0, d ? d->K : 0, d ? d->L : 0, d ? d->Tlimit : 0}) {
      row.field(d ? fixed(v) : "");
    }
    const std::optional<tssim::Figures>& f = c.row.figures;
    for (float v : {f ? f->Qs : 0, f ? f->Etas : 0, f ? f->Eta1 : 0}) row.field(f ? fixed(v) : "");
    row.field(std::string(tssim::modelKey(c.entry.model)));
  }
  return out;
}

void replaceFileAtomically(const std::string& path, const std::string& bytes) {
  const tssim::port::WriteResult written = tssim::port::replaceFile(path, bytes);
  if (!written.ok()) throw std::runtime_error(path + ": " + written.reason);
}

}  // namespace sweep
