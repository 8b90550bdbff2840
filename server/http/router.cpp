/*
 * Keeps routes in two tables, exact paths and prefixes, and looks a request up in the first before
 * the second. Each route carries the position of its label, the index its answers are counted
 * under. A match points into these tables, so adding routes can invalidate it.
 */
#include "server/http/router.h"

#include <utility>

namespace talmeric::http {

void router::add(std::string method, std::string path, handler handle, std::size_t max_body_bytes) {
  // Copied before path and method are moved from below; the new label is the last, hence the index
  // size() - 1.
  labels_.push_back({method, path});
  routes_[std::move(path)].push_back(
      {std::move(method), std::move(handle), max_body_bytes, labels_.size() - 1});
}

void router::add_prefix(std::string method, std::string prefix, handler handle,
                        std::size_t max_body_bytes) {
  labels_.push_back({method, prefix + "*"});
  const std::size_t index = labels_.size() - 1;
  // A prefix added again joins its existing entry, because find() stops at the first prefix that
  // matches.
  for (auto& [known, list] : prefixes_) {
    if (known == prefix) {
      list.push_back({std::move(method), std::move(handle), max_body_bytes, index});
      return;
    }
  }
  prefixes_.push_back(
      {std::move(prefix), {{std::move(method), std::move(handle), max_body_bytes, index}}});
}

void router::set_default_header(std::string name, std::string value) {
  default_headers_.emplace_back(std::move(name), std::move(value));
}

router::match router::find(std::string_view method, std::string_view path) const {
  match result;
  const auto at = routes_.find(path);
  if (at != routes_.end()) return find_in(at->second, method);
  // The earliest added prefix wins, not the longest: with "/a/" added before "/a/b/", "/a/b/c"
  // goes to "/a/".
  for (const auto& [prefix, list] : prefixes_) {
    if (path.starts_with(prefix)) return find_in(list, method);
  }
  // A method no route takes anywhere is 405 whatever the path.
  bool known = method == "HEAD";
  for (const auto& [p, list] : routes_) {
    for (const route& r : list) known = known || r.method == method;
  }
  result.status = known ? 404 : 405;
  if (!known) result.allow = "GET, HEAD";
  return result;
}

router::match router::find_in(const std::vector<route>& list, std::string_view method) const {
  match result;
  const route* get = nullptr;
  for (const route& r : list) {
    if (r.method == method) {
      result.found = &r;
      return result;
    }
    // Only remembered, so that a HEAD route later in the list still wins.
    if (r.method == "GET") get = &r;
  }
  if (method == "HEAD" && get != nullptr) {
    result.found = get;
    return result;
  }
  result.status = 405;
  // Routes for GET and POST give "GET, HEAD, POST".
  for (const route& r : list) {
    if (!result.allow.empty()) result.allow += ", ";
    result.allow += r.method;
    if (r.method == "GET") result.allow += ", HEAD";
  }
  return result;
}

}  // namespace talmeric::http
