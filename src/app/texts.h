#pragma once
// Every text the program shows, in UTF-8. The report encodes them to code
// page 932 on the way out; the build takes their glyphs into the screen image.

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

// The two failures the old program knew.
inline constexpr std::string_view kMissingCaseFile =
    "データファイル ts.dat をカレントドライブにおいて実行してください。\n";
inline constexpr std::string_view kNodeCountOverLimit = "槽分割数が上限1000を越えています。\n";

// Cases outside the model's limits. Each fits the 35 columns from column 46.
inline constexpr std::string_view kStepCountOverLimit = "時間分割数が上限を越えています。\n";
inline constexpr std::string_view kValueOutOfRange = "入力値が上限3.4e38を越えています。\n";
inline constexpr std::string_view kZeroFlowRate = "流量は0以外にしてください。\n";
inline constexpr std::string_view kZeroPipeDiameter = "円管直径は0以外にしてください。\n";
inline constexpr std::string_view kZeroWeirHeight = "せき高さは0以外にしてください。\n";
inline constexpr std::string_view kZeroWeirWidth = "せき幅は0以外にしてください。\n";
inline constexpr std::string_view kEqualTemperatures = "入力温度と初期温度が同じです。\n";
inline constexpr std::string_view kDerivedOutOfRange = "無次元数が範囲を越えています。\n";
inline constexpr std::string_view kTooFewNodes = "槽分割数は3以上にしてください。\n";
inline constexpr std::string_view kTooFewSteps = "時間分割数は5以上にしてください。\n";
inline constexpr std::string_view kZeroArchimedes = "密度差が0のためArが0です。\n";
inline constexpr std::string_view kZoneTooSmall = "混合域が2層未満です。\n";
inline constexpr std::string_view kDiverged = "計算が発散しました。\n";

}  // namespace app::text
