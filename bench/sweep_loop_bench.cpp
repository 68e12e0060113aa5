// The time loop alone, on one core, over the cases of a results.csv: what a
// study would cost if nothing but the model ran. bench/sweep_bench.sh sets
// tssim-sweep against it.
//   sweep_loop_bench results.csv

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tssim/tssim.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sweep_loop_bench results.csv\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<tssim::Case> cases;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field, text;
    std::getline(fields, field, ',');  // the case number
    for (int i = 0; i < tssim::kCaseFieldCount && std::getline(fields, field, ','); ++i) {
      text += field + " ";
    }
    cases.push_back(tssim::readCase(text).values);
  }
  double sum = 0;
  auto result = std::make_unique<tssim::RunResult>();
  for (const tssim::Case& c : cases) {
    *result = tssim::run(c);
    sum += result->figures.Etas;
  }
  std::printf("%zu cases, sum of Etas %f\n", cases.size(), sum);
  return 0;
}
