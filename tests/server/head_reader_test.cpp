/*
 * Checks how head_reader finds the end of an HTTP request head and refuses one that breaks a
 * limit. Each scan gets the bytes received so far from the very start, not just the new ones, and
 * one reader is kept while they grow. A result with neither a status nor head_bytes asks for more
 * bytes; either one being set settles the head.
 */
#include "server/http/head_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace talmeric::http {
namespace {

// These lines are at most 10 bytes long, so 65 of them stay under 1 KiB and can break the limit on
// the number of fields but not the ones on size.
std::string fields(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "X-F" + std::to_string(i) + ": v\r\n";
  return text;
}

TEST(head_reader, judges_each_limit_as_the_bytes_arrive) {
  const limits l;
  // The 16 bytes taken off are "GET /" (5) and " HTTP/1.1" with its line end (11), so the line is
  // 8192 bytes with its CRLF.
  const std::string line_8k = "GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1\r\n";
  ASSERT_EQ(line_8k.size(), 8192u);
  // In the case over 16 KiB each line keeps within 8 KiB: 8007 + 8007 = 16014 bytes still pass,
  // and the 507 of X-C bring the sum to 16521, over 16384.
  const struct {
    const char* what;
    std::string bytes;
    int status;     // 0: not refused
    bool complete;  // the empty line has come
  } cases[] = {
      {"whole head", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, true},
      {"head without fields", "GET / HTTP/1.0\r\n\r\n", 0, true},
      {"empty lines first", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", 0, true},
      {"not yet complete", "GET / HTTP/1.1\r\nHost: x\r\n", 0, false},
      {"request line of 8 KiB", line_8k + "\r\n", 0, true},
      {"request line over 8 KiB", "GET /" + std::string(8192, 'a') + " HTTP/1.1\r\n", 414, false},
      {"request line over 8 KiB, no end yet", "GET /" + std::string(9000, 'a'), 414, false},
      {"header line over 8 KiB, no end yet", "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'b'),
       431, false},
      {"64 fields", "GET / HTTP/1.1\r\n" + fields(64) + "\r\n", 0, true},
      {"65 fields", "GET / HTTP/1.1\r\n" + fields(65) + "\r\n", 431, false},
      {"headers over 16 KiB",
       "GET / HTTP/1.1\r\n" + std::string("X-A: ") + std::string(8000, 'a') +
           "\r\nX-B: " + std::string(8000, 'b') + "\r\nX-C: " + std::string(500, 'c') + "\r\n",
       431, false},
      {"endless empty lines", std::string(10000, '\n'), 400, false},
  };
  for (const auto& c : cases) {
    // Whole, and one byte at a time: the same verdict, and a refusal as soon as a limit is
    // passed, never only at the end of the head.
    for (const bool bytewise : {false, true}) {
      // A new reader for each way of feeding, so the bytewise run starts without anything the
      // whole scan left in it.
      head_reader reader(l);
      head_reader::result r;
      std::size_t fed = c.bytes.size();
      if (bytewise) {
        for (fed = 1; fed <= c.bytes.size(); ++fed) {
          r = reader.scan(std::string_view(c.bytes).substr(0, fed));
          // Leaves fed at the length of the prefix that settled the verdict, which the check for a
          // late refusal uses.
          if (r.status != 0 || r.head_bytes != 0) break;
        }
      } else {
        r = reader.scan(c.bytes);
      }
      EXPECT_EQ(r.status, c.status) << c.what << (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(r.head_bytes != 0, c.complete) << c.what;
      if (c.complete) {
        EXPECT_EQ(r.head_bytes, c.bytes.size()) << c.what;
      }
      if (bytewise && c.status != 0) {
        EXPECT_LE(fed, 16384u + 8192u + 2) << c.what << ": refused late";
      }
    }
  }
}

TEST(head_reader, skips_the_empty_lines_before_the_request_line) {
  const limits l;
  head_reader reader(l);
  const head_reader::result r = reader.scan("\r\n\r\nGET / HTTP/1.1\r\n\r\n");
  // start counts the two empty lines skipped, 4 bytes. head_bytes counts from the same beginning:
  // 4 + 16 for the request line + 2 for the closing empty line = 22.
  EXPECT_EQ(r.start, 4u);
  EXPECT_EQ(r.head_bytes, 22u);
}

}  // namespace
}  // namespace talmeric::http
