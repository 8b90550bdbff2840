// The figures of one scrape, gathered family by family and written in Prometheus's text
// exposition format (version 0.0.4) by prometheus-cpp. Only a scrape builds one: the
// figures themselves are plain atomics where they are counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/metrics/histogram.h"

namespace prometheus {
struct MetricFamily;
}

namespace talmeric::metrics {

// The Content-Type of the text format.
inline constexpr const char* TEXT_FORMAT = "text/plain; version=0.0.4; charset=utf-8";

using labels = std::vector<std::pair<std::string, std::string>>;

class exposition {
 public:
  exposition();
  ~exposition();
  exposition(const exposition&) = delete;
  exposition& operator=(const exposition&) = delete;

  // One sample of a family; the family is made, with its help text, on its first sample.
  // A counter's name ends in _total.
  void counter(const std::string& name, const std::string& help, const labels& with, double value);
  void gauge(const std::string& name, const std::string& help, const labels& with, double value);
  void histogram(const std::string& name, const std::string& help, const labels& with,
                 const histogram::reading& reading);
  // Every family, in the order they were first given.
  std::string text() const;

 private:
  enum class kind { counter, gauge, histogram };
  prometheus::MetricFamily& family(const std::string& name, const std::string& help, kind type);

  std::vector<std::unique_ptr<prometheus::MetricFamily>> families_;
};

}  // namespace talmeric::metrics
