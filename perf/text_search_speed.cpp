// Speed of search_text and text_between over a GBK page, at several page sizes, to show
// throughput and that the time grows linearly with the size of the page.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/substring.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

using namespace talmeric;

namespace {

// A page of mixed markup and Chinese text of about `size` bytes, with the marked count
// at its very end so that every search walks the whole page.
text make_page(std::size_t size) {
  const text filler =
      "<DIV class=row><A href=\"/x?id=7\">在线用户列表</A> 今天访问：统计中&nbsp;</DIV>\n"_gbk;
  const text tail = "在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>17</LABEL>人&nbsp;"_gbk;
  std::string page;
  page.reserve(size + filler.size());
  while (page.size() + tail.size() < size) page += filler.bytes();
  page.resize(size - tail.size());
  // Never end the filler on half a character.
  std::size_t i = 0;
  while (i < page.size()) i += static_cast<unsigned char>(page[i]) >= 0x80 ? 2 : 1;
  if (i > page.size()) page.back() = ' ';
  page += tail.bytes();
  return text(page);
}

// Fastest time of one call of `run` over `rounds` rounds: the least disturbed by other
// work on the machine.
template <typename Run>
double fastest_seconds(int rounds, Run run) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(end - begin).count());
  }
  return *std::min_element(times.begin(), times.end());
}

volatile std::int64_t sink = 0;

}  // namespace

int main() {
  const text start_marker = "在线:<LABEL style=#引号COLOR: yellow#引号 id=zxrsts>"_gbk;
  const text end_marker = "</LABEL>人&nbsp;"_gbk;
  const text sought = "id=zxrsts>"_gbk;
  std::printf("%-10s %-28s %10s %10s %10s\n", "page", "operation", "ms/call", "MB/s", "ns/byte");
  for (std::size_t kib : {256u, 512u, 1024u, 2048u}) {
    const text page = make_page(kib * 1024);
    const double mb = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    struct measured {
      const char* name;
      double seconds;
    };
    const measured results[] = {
        {"search_text exact",
         fastest_seconds(41,
                         [&] { sink = sink + search_text(page, sought, std::nullopt, false); })},
        {"search_text ignoring case",
         fastest_seconds(41, [&] { sink = sink + search_text(page, sought, std::nullopt, true); })},
        {"text_between (defaults)",
         fastest_seconds(
             15, [&] { sink = sink + byte_length(text_between(page, start_marker, end_marker)); })},
    };
    for (const auto& m : results) {
      std::printf("%6zu KiB %-28s %10.3f %10.1f %10.3f\n", kib, m.name, m.seconds * 1e3,
                  mb / m.seconds, m.seconds * 1e9 / static_cast<double>(page.size()));
    }
  }
  return 0;
}
