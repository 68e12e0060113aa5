// cp932_probe: writes every text the program shows (the report's labels and
// units, every refusal's message) in code page 932, as this platform's
// encoder makes them: the bytes in hexadecimal, one text per line, so that no
// text mode can change them. The Windows test compares its output with the
// Linux build's.

#include <cstdio>
#include <string>
#include <string_view>

#include "app/texts.h"
#include "device/encoding.h"
#include "tssim/refusal.h"

int main() {
  namespace text = app::text;
  const std::string_view texts[] = {text::kInletPipe,
                                    text::kInletWeir,
                                    text::kNodeCount,
                                    text::kStepCount,
                                    text::kInitialTemp,
                                    text::kInletTemp,
                                    text::kSupplyLimitTemp,
                                    text::kFlowRate,
                                    text::kTankVolume,
                                    text::kWaterDepth,
                                    text::kPipeDiameter,
                                    text::kWeirHeight,
                                    text::kWeirWidth,
                                    text::kCelsius,
                                    text::kCubicMetresPerHour,
                                    text::kCubicMetres,
                                    text::kMetres,
                                    text::kAr,
                                    text::kK,
                                    text::kL,
                                    text::kTlimit,
                                    text::kQs,
                                    text::kEtas,
                                    text::kEta1};
  const auto print = [](std::string_view utf8) {
    for (unsigned char b : device::utf8ToCp932(utf8)) std::printf("%02x", b);
    std::printf("\n");
  };
  for (std::string_view t : texts) print(t);
  for (tssim::Reason r : tssim::allReasons()) print(tssim::Refusal(r).message());
  return 0;
}
