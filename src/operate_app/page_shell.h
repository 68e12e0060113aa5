#pragma once
// The page of tssim-operate's report.html, a schedule's or a plant's: its
// data as JSON in a <script> element, then the page's script (ECharts,
// built from report/ and embedded), nothing fetched.

#include <string>

namespace operate_app {

std::string operatePage(const std::string& title, const std::string& json);

}  // namespace operate_app
