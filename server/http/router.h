// Which handler answers which method and path.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/message.h"
#include "server/http/traffic.h"

namespace talmeric::http {

struct route {
  std::string method;
  handler handle;
  // Largest request body taken; 0: a request with a body is refused (413).
  std::size_t max_body_bytes = 0;
  // Its place in labels(), where it is counted.
  std::size_t index = 0;
};

class router {
 public:
  // Answers method on exactly path (the target before '?', as sent). A GET route answers
  // HEAD too, unless HEAD has a route of its own; the core then sends no body.
  void add(std::string method, std::string path, handler handle, std::size_t max_body_bytes = 0);
  void get(std::string path, handler handle) { add("GET", std::move(path), std::move(handle)); }
  // Answers method on every path that starts with prefix and has no route of its own.
  void add_prefix(std::string method, std::string prefix, handler handle,
                  std::size_t max_body_bytes = 0);

  struct match {
    const route* found = nullptr;
    int status = 0;     // 404 or 405 when nothing is found
    std::string allow;  // with 405: the methods path takes
  };
  match find(std::string_view method, std::string_view path) const;

  // A header field every answer carries (the core's own refusals too) unless its route
  // set the same field itself.
  void set_default_header(std::string name, std::string value);
  const header_list& default_headers() const { return default_headers_; }

  // Every route's method and path, in the order they were added (a prefix as "PREFIX*").
  const std::vector<route_label>& labels() const { return labels_; }

 private:
  match find_in(const std::vector<route>& list, std::string_view method) const;

  std::map<std::string, std::vector<route>, std::less<>> routes_;
  std::vector<std::pair<std::string, std::vector<route>>> prefixes_;
  header_list default_headers_;
  std::vector<route_label> labels_;
};

}  // namespace talmeric::http
