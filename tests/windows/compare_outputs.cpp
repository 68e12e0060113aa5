// compare_outputs pixels A.png B.png: the same picture, pixel for pixel,
//   whatever the encoding of the files.
// compare_outputs check-json LINUX.json WINDOWS.json: the same keys and
//   strings; every number that comes from a run identical; the numbers of
//   the analysis (eigenvalues, orders, extrapolations, GCI) equal to 12
//   significant digits, since Eigen and the logarithms may round otherwise.
// Exit status 0 when they agree; what differs goes to standard error.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool readRgb(const std::string& path, png_image& image, std::vector<png_byte>& pixels) {
  image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

int comparePixels(const std::string& a, const std::string& b) {
  png_image ia, ib;
  std::vector<png_byte> pa, pb;
  if (!readRgb(a, ia, pa) || !readRgb(b, ib, pb)) {
    std::fprintf(stderr, "cannot decode %s or %s\n", a.c_str(), b.c_str());
    return 1;
  }
  if (ia.width != ib.width || ia.height != ib.height || pa != pb) {
    std::fprintf(stderr, "%s and %s are not the same picture\n", a.c_str(), b.c_str());
    return 1;
  }
  return 0;
}

// Where the analysis works on a run's numbers in ways that may round
// differently on another C library.
bool isAnalysis(const std::string& path) {
  return path.rfind("/stability/", 0) == 0 || path.rfind("/conserving/stability/", 0) == 0 ||
         path.rfind("/other_model/stability/", 0) == 0 ||
         path.rfind("/convergence/quantities/", 0) == 0 ||
         path.rfind("/other_convergence/quantities/", 0) == 0 ||
         path.rfind("/other_model/convergence/quantities/", 0) == 0 ||
         path == "/recommendation/estimated_error" || path == "/other_recommendation/estimated_error" ||
         path == "/other_model/recommendation/estimated_error";
}

bool compareJson(const nlohmann::json& a, const nlohmann::json& b, const std::string& path) {
  if (a.type() != b.type() && !(a.is_number() && b.is_number())) {
    std::fprintf(stderr, "%s: %s against %s\n", path.c_str(), a.dump().c_str(), b.dump().c_str());
    return false;
  }
  if (a.is_object()) {
    bool same = a.size() == b.size();
    if (!same) std::fprintf(stderr, "%s: other keys\n", path.c_str());
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key())) {
        std::fprintf(stderr, "%s/%s: missing\n", path.c_str(), it.key().c_str());
        same = false;
        continue;
      }
      same = compareJson(it.value(), b[it.key()], path + "/" + it.key()) && same;
    }
    return same;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) {
      std::fprintf(stderr, "%s: arrays of other lengths\n", path.c_str());
      return false;
    }
    bool same = true;
    for (size_t i = 0; i < a.size(); ++i) {
      same = compareJson(a[i], b[i], path + "/" + std::to_string(i)) && same;
    }
    return same;
  }
  if (a.is_number_float() || b.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    const bool same = isAnalysis(path)
                          ? std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y))
                          : x == y;
    if (!same) std::fprintf(stderr, "%s: %.17g against %.17g\n", path.c_str(), x, y);
    return same;
  }
  if (a != b) {
    std::fprintf(stderr, "%s: %s against %s\n", path.c_str(), a.dump().c_str(), b.dump().c_str());
    return false;
  }
  return true;
}

nlohmann::json load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "pixels") return comparePixels(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "check-json") {
    try {
      return compareJson(load(argv[2]), load(argv[3]), "") ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "usage: compare_outputs pixels A B | check-json A B\n");
  return 2;
}
