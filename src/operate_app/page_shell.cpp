#include "operate_app/page_shell.h"

#include "support/text.h"

namespace sweep {
// The page's script, built from report/ (operate_report_script.cpp is generated).
extern const char* const kOperateReportScriptParts[];
extern const size_t kOperateReportScriptPartsCount;
}  // namespace sweep

namespace operate_app {

std::string operatePage(const std::string& title, const std::string& json) {
  std::string page = tssim::support::pageHead(title);
  page += "<script id=\"tssim-operate-data\" type=\"application/json\">";
  page.reserve(page.size() + json.size() + 800000);
  for (char c : json) {
    if (c == '<') {
      page += "\\u003c";  // no "</" may close the element
    } else {
      page += c;
    }
  }
  page += "</script>\n<script>";
  for (size_t i = 0; i < sweep::kOperateReportScriptPartsCount; ++i) {
    page += sweep::kOperateReportScriptParts[i];
  }
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace operate_app
