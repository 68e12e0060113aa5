/*
 * Expands a study, held as a base with axes or as a table of rows, into the text of one case at a
 * time, found by its 1-based number. levelsOf turns a number into one index per axis, and caseText
 * and modelOf both go through it, so that a case's text and its model belong together. fingerprint
 * walks the cases in order and hashes what tssim reads from each text, with the model and label.
 * The rest reads a study file's bytes, brings UTF-16 to UTF-8 and picks the CSV or the TOML loader
 * by the file's name.
 */
#include "study/study/study.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <set>

#include "port/directory.h"
#include "port/file.h"
#include "study/study/value_forms.h"
#include "tssim/run.h"

namespace sweep {
namespace {

// A study file is a page or two; one of this size is not a study.
constexpr size_t kMaxStudyBytes = 16u << 20;

}  // namespace

void Fingerprint::add(std::string_view bytes) {
  // The bytes go in as unsigned: a negative char would be sign-extended and change the high bits
  // of the hash as well.
  for (unsigned char c : bytes) {
    h_ ^= c;
    h_ *= 0x100000001b3ULL;
  }
}

std::string Fingerprint::hex() const {
  // Sixteen digits and the closing NUL; the zero padding keeps every fingerprint the same length.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h_));
  return buffer;
}

Study Study::factorial(std::string title, std::array<std::string, tssim::kCaseFieldCount> base,
                       std::vector<Axis> axes, std::optional<StabilityRule> steps,
                       std::optional<tssim::Model> model) {
  Study s;
  if (model) s.model_ = *model;
  s.modelGiven_ = model.has_value();
  // A model axis counts as giving the model too. This reads `axes`, so it has to come before the
  // move below.
  for (const Axis& a : axes) s.modelGiven_ = s.modelGiven_ || a.isModel();
  s.title_ = std::move(title);
  s.base_ = std::move(base);
  s.axes_ = std::move(axes);
  s.steps_ = steps;
  // A study without axes is its base alone, one case; axes of 3 and 4 values make 12.
  s.count_ = 1;
  for (const Axis& a : s.axes_) s.count_ *= static_cast<int64_t>(a.texts.size());
  return s;
}

std::string flowOfChargeHours(float tankVolume, double hours) {
  return tssim::shortestText(static_cast<float>(static_cast<double>(tankVolume) / hours));
}

bool Study::usesChargeHours() const {
  if (baseChargeHours_) return true;
  for (const Axis& a : axes_) {
    if (a.isChargeHours()) return true;
  }
  // An empty text marks a row that gives its own flow, so a table counts only when some row has
  // hours.
  return std::any_of(rowChargeHours_.begin(), rowChargeHours_.end(),
                     [](const std::string& h) { return !h.empty(); });
}

Study Study::table(std::vector<std::array<std::string, tssim::kCaseFieldCount>> rows,
                   std::vector<tssim::Model> models, std::vector<std::string> labels,
                   std::vector<std::string> chargeHours) {
  Study s;
  s.rowChargeHours_ = std::move(chargeHours);
  s.rows_ = std::move(rows);
  s.rowModels_ = std::move(models);
  s.modelGiven_ = !s.rowModels_.empty();
  s.rowLabels_ = std::move(labels);
  // Counted from the member, as `rows` has been moved from by now.
  s.count_ = static_cast<int64_t>(s.rows_.size());
  return s;
}

std::vector<int> Study::levelsOf(int64_t number) const {
  std::vector<int> levels(axes_.size());
  // The number less one is read as digits in a mixed base, the last axis being the lowest digit.
  // With axes of 2 and 3 values, case 5 leaves 4: 4 % 3 gives level 1 of the last axis, and the
  // remaining 1 gives level 1 of the first.
  int64_t rest = number - 1;
  for (size_t i = axes_.size(); i-- > 0;) {
    const auto size = static_cast<int64_t>(axes_[i].texts.size());
    levels[i] = static_cast<int>(rest % size);
    rest /= size;
  }
  return levels;
}

std::string Study::caseText(int64_t number) const {
  std::array<std::string, tssim::kCaseFieldCount> texts;
  std::string hours;  // the charge's, where the study gives the flow so
  const auto flowFromHours = [&] {
    // No hours: the flow text stays as the row, the base or an axis gave it.
    if (hours.empty()) return;
    texts[6] = "1";  // read the volume as tssim reads it, the flow aside
    std::string text;
    for (const std::string& t : texts) text += t + ' ';
    const tssim::CaseReading reading = tssim::readCase(text);
    texts[6] = flowOfChargeHours(reading.values.tankVolume, std::strtod(hours.c_str(), nullptr));
  };
  if (!rows_.empty()) {
    texts = rows_[static_cast<size_t>(number - 1)];
    if (!rowChargeHours_.empty()) hours = rowChargeHours_[static_cast<size_t>(number - 1)];
    flowFromHours();
  } else {
    texts = base_;
    if (baseChargeHours_) hours = *baseChargeHours_;
    const std::vector<int> levels = levelsOf(number);
    for (size_t i = 0; i < axes_.size(); ++i) {
      // The model's and the hours' axis numbers lie past the end of `texts`, so both are caught
      // before the field is used as an index.
      if (axes_[i].isModel()) continue;
      const std::string& text = axes_[i].texts[static_cast<size_t>(levels[i])];
      if (axes_[i].isChargeHours()) {
        // An axis of hours takes the place of the base's hours.
        hours = text;
      } else {
        texts[static_cast<size_t>(axes_[i].field)] = text;
      }
    }
    // The flow goes in before the step count, since derive is given the whole case with its flow.
    flowFromHours();
    if (steps_) {
      // The step count follows from the case's own K and L, as tssim derives
      // them (N and the derivation do not depend on S).
      texts[2] = "5";
      std::string text;
      for (const std::string& t : texts) {
        text += t;
        text += ' ';
      }
      const tssim::CaseReading reading = tssim::readCase(text);
      const tssim::Derivation d = tssim::derive(reading.values);
      // A case that is refused keeps the 5 in its text, so it is still written out and can be
      // refused again by whoever reads it.
      if (!reading.refusal && !d.refusal) {
        texts[2] =
            std::to_string(stepsForStability(d.numbers.K, d.numbers.L, reading.values.nodeCount,
                                             steps_->stability, steps_->courant));
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += texts[i];
  }
  out += '\n';
  return out;
}

tssim::Model Study::modelOf(int64_t number) const {
  if (!rows_.empty()) {
    return rowModels_.empty() ? model_ : rowModels_[static_cast<size_t>(number - 1)];
  }
  for (size_t i = 0; i < axes_.size(); ++i) {
    if (!axes_[i].isModel()) continue;
    // The first model axis decides; a key that is not a model's counts as the seed.
    const std::vector<int> levels = levelsOf(number);
    return tssim::modelFromKey(axes_[i].texts[static_cast<size_t>(levels[i])])
        .value_or(tssim::Model::kSeed);
  }
  return model_;
}

std::string Study::givenModel() const {
  // A set, so that many rows of one model count as that one model and not as varied.
  std::set<tssim::Model> models(rowModels_.begin(), rowModels_.end());
  for (const Axis& a : axes_) {
    if (a.isModel()) return "varied";
  }
  if (rows_.empty()) return std::string(tssim::modelKey(model_));
  if (models.size() > 1) return "varied";
  return std::string(tssim::modelKey(models.empty() ? model_ : *models.begin()));
}

const std::string& Study::labelOf(int64_t number) const {
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string none;
  return rowLabels_.empty() ? none : rowLabels_[static_cast<size_t>(number - 1)];
}

std::string Study::fingerprint(const std::function<void(int64_t, const std::string&)>& eachCase,
                               const std::atomic<bool>* stop) const {
  Fingerprint f;
  for (int64_t k = 1; k <= count_; ++k) {
    // The flag is looked at on cases 256, 512 and so on, which keeps its cost small. Relaxed order
    // is enough, as nothing else is read on the strength of it.
    if (stop != nullptr && (k & 255) == 0 && stop->load(std::memory_order_relaxed)) {
      throw StudyStopped();
    }
    const std::string text = caseText(k);
    // Cases are handed over as they are expanded, so a caller may hold some of them when
    // StudyStopped is thrown.
    if (eachCase) eachCase(k, text);
    const tssim::CaseReading reading = tssim::readCase(text);
    // The values are hashed as written back from the reading, not the study's own spelling: 0.5
    // and 5e-1 give the same fingerprint.
    f.add(tssim::caseFileText(reading.values));
    if (reading.refusal) f.add(reading.refusal->key());
    // The model is part of a case's identity; the seed's adds nothing, so a
    // study made before there was a choice keeps its fingerprint.
    if (const tssim::Model m = modelOf(k); m != tssim::Model::kSeed) {
      f.add("@");
      f.add(tssim::modelKey(m));
    }
    // So is its label, which no case had before.
    if (const std::string& label = labelOf(k); !label.empty()) {
      f.add("#");
      f.add(label);
    }
    // Closes the case, so that where one ends and the next begins enters the hash too.
    f.add(";");
  }
  // The conserving model's cap on its turnovers changes its figures; the
  // default adds nothing, so a study made before there was a cap keeps its
  // fingerprint.
  if (turnovers_ != tssim::kDefaultTurnovers) f.add("turnovers=" + std::to_string(turnovers_));
  return f.hex();
}

std::string readStudyText(const std::string& path) {
  if (tssim::port::isDirectory(path)) throw StudyError(path + ": is a directory");
  const std::unique_ptr<tssim::port::InputFile> in = tssim::port::InputFile::open(path);
  if (!in) throw StudyError(path + ": cannot be read");
  std::string text;
  char buffer[65536];
  long n = 0;
  // A read gives 0 at the end and a negative number on failure; both leave the loop and are told
  // apart after it.
  while ((n = in->read(buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each block, so that a huge file is given up at most one buffer past the limit.
    if (text.size() > kMaxStudyBytes) {
      throw StudyError(path + ": larger than " + std::to_string(kMaxStudyBytes >> 20) +
                       " MiB, which no study file is");
    }
  }
  if (n < 0) throw StudyError(path + ": cannot be read");
  return utf8Of(path, std::move(text));
}

std::string utf8Of(const std::string& path, std::string text) {
  // UTF-16, as a spreadsheet saves "Unicode text": by its byte-order mark,
  // or by the zero bytes of ASCII text in it.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Without a mark, the first four bytes decide: "ab" is 61 00 62 00 in little-endian and 00 61 00
  // 62 in big-endian.
  bool little = false, big = false;
  size_t at = 0;
  if (text.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true;
    at = 2;
  } else if (text.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    big = true;
    at = 2;
  } else if (text.size() >= 4 && byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0) {
    little = true;
  } else if (text.size() >= 4 && byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0) {
    big = true;
  }
  if (!little && !big) return text;
  if ((text.size() - at) % 2 != 0) {
    throw StudyError(path + ": UTF-16 (" + (little ? "little" : "big") +
                     "-endian) with an odd number of bytes: save it again as UTF-8");
  }
  std::string out;
  const auto unit = [&](size_t i) {
    return static_cast<uint32_t>(little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1));
  };
  for (size_t i = at; i + 1 < text.size(); i += 2) {
    uint32_t c = unit(i);
    // A high and a low surrogate make one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. The extra step of 2 passes over the low one.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // The lead byte takes the top bits and each following byte six more: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Study loadStudy(const std::string& path, int64_t maxCases) {
  // The ending is compared exactly, so a name in .CSV goes to the TOML loader.
  const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  return csv ? loadCsvStudy(path, maxCases) : loadTomlStudy(path, maxCases);
}

}  // namespace sweep
