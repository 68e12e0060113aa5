// tssim-line [DIR]: runs DIR/ts.dat (DIR is . when none) and prints the line
// that tssim writes to ts.out, without its CR LF. A case that cannot run
// prints its refusal's key and message on standard error instead. The exit
// status is tssim's.

#include <tssim/tssim.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const tssim::RunResult result = tssim::run(tssim::readCaseFile(dir + "/ts.dat"));
  if (!result.completed()) {
    const tssim::Refusal& refusal = *result.refusal;
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(refusal.key().size()),
                 refusal.key().data(), static_cast<int>(refusal.message().size()),
                 refusal.message().data());
    return refusal.exitStatus();
  }
  std::string line = tssim::tsOutText(result);
  line.resize(line.size() - 2);  // the CR LF
  std::printf("%s\n", line.c_str());
  return 0;
}
