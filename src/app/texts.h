#pragma once
// The labels and units of the report, in UTF-8. The report encodes them to
// code page 932 on the way out; the build takes their glyphs into the screen
// image. The messages of refusals come with the refusal.

#include <string_view>

namespace app::text {

// Case lines: each label is 12 columns wide before the full-width colon.
inline constexpr std::string_view kInletPipe = "入力形状    ：円管\n";
inline constexpr std::string_view kInletWeir = "入力形状    ：せき・スロット\n";
inline constexpr std::string_view kNodeCount = "槽分割数    ：";
inline constexpr std::string_view kStepCount = "時間分割数  ：";
inline constexpr std::string_view kInitialTemp = "槽内初期温度：";
inline constexpr std::string_view kInletTemp = "入力温度    ：";
inline constexpr std::string_view kSupplyLimitTemp = "送水限界温度：";
inline constexpr std::string_view kFlowRate = "流量        ：";
inline constexpr std::string_view kTankVolume = "槽容量      ：";
inline constexpr std::string_view kWaterDepth = "槽水深      ：";
inline constexpr std::string_view kPipeDiameter = "入力円管直径：";
inline constexpr std::string_view kWeirHeight = "入力せき高さ：";
inline constexpr std::string_view kWeirWidth = "入力せき幅  ：";

inline constexpr std::string_view kCelsius = " ℃";
inline constexpr std::string_view kCubicMetresPerHour = " m3/h";
inline constexpr std::string_view kCubicMetres = " m3";
inline constexpr std::string_view kMetres = " m";

// Dimensionless numbers and figures.
inline constexpr std::string_view kAr = "Ar:";
inline constexpr std::string_view kK = "K:";
inline constexpr std::string_view kL = "L:";
inline constexpr std::string_view kTlimit = "Tlimit:";
inline constexpr std::string_view kQs = "Qs:";
inline constexpr std::string_view kEtas = "Etas:";
inline constexpr std::string_view kEta1 = "Eta1:";

}  // namespace app::text
