#include "server/pages.h"

#include <algorithm>

#include "text/gbk_literal.h"

namespace talmeric::service {

using namespace talmeric::literals;

namespace {

// The DIV, in document order, that clients read the online count from.
constexpr int COUNT_DIV_POSITION = 25;
constexpr int REFRESH_INTERVAL_MS = 3000;

const char* const HEAD_START =
    "<!DOCTYPE html>\n<html>\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">\n<title>";

}  // namespace

bool is_valid_counter_id(std::string_view id) {
  return !id.empty() && id.size() <= MAX_COUNTER_ID_LENGTH &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

std::string count_page(const use_counts& counts) {
  std::string page = HEAD_START;
  page += "访问统计"_gbk.bytes();
  page += "</title>\n</head>\n<body>";
  page += "今天访问："_gbk.bytes();
  page += std::to_string(counts.today);
  page += "&nbsp;&nbsp;";
  page += "累计访问："_gbk.bytes();
  page += std::to_string(counts.total);
  page += "&nbsp;</body>\n</html>\n";
  return page;
}

std::string presence_script() {
  std::string script =
      "\n(function () {\n"
      "  var label = document.getElementById('zxrsts');\n"
      "  function refresh() {\n"
      "    var request = new XMLHttpRequest();\n"
      "    request.open('GET', '/online/count', true);\n"
      "    request.onload = function () {\n"
      "      if (request.status !== 200) return;\n"
      "      try {\n"
      "        var online = JSON.parse(request.responseText).online;\n"
      "        if (typeof online === 'number') label.textContent = String(online);\n"
      "      } catch (e) {}\n"
      "    };\n"
      "    request.send();\n"
      "  }\n"
      "  setInterval(refresh, ";
  script += std::to_string(REFRESH_INTERVAL_MS);
  script += ");\n})();\n";
  return script;
}

std::string presence_page(std::size_t online) {
  std::string page = HEAD_START;
  page += "在线人数"_gbk.bytes();
  page +=
      "</title>\n<style>body{margin:0;background:#123;color:#fff;font-size:14px}"
      ".slot{display:none}#online{padding:4px 8px}</style>\n</head>\n<body>\n";
  for (int position = 1; position < COUNT_DIV_POSITION; ++position) {
    page += "<div class=\"slot\"></div>\n";
  }
  page += "<div id=\"online\">";
  page += "在线:"_gbk.bytes();
  page += "<label style=\"COLOR: yellow\" id=\"zxrsts\">";
  page += std::to_string(online);
  page += "</label>";
  page += "人"_gbk.bytes();
  page += "&nbsp;</div>\n<script>";
  page += presence_script();
  page += "</script>\n</body>\n</html>\n";
  return page;
}

std::string online_json(std::size_t online) {
  return "{\"online\":" + std::to_string(online) + "}";
}

}  // namespace talmeric::service
