#include "server/metrics/exposition.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <limits>

namespace talmeric::metrics {

namespace {

prometheus::ClientMetric& sample_of(prometheus::MetricFamily& family, const labels& with) {
  prometheus::ClientMetric& sample = family.metric.emplace_back();
  for (const auto& [name, value] : with) sample.label.push_back({name, value});
  return sample;
}

}  // namespace

exposition::exposition() = default;
exposition::~exposition() = default;

prometheus::MetricFamily& exposition::family(const std::string& name, const std::string& help,
                                             kind type) {
  for (const auto& known : families_) {
    if (known->name == name) return *known;
  }
  auto made = std::make_unique<prometheus::MetricFamily>();
  made->name = name;
  made->help = help;
  made->type = type == kind::counter ? prometheus::MetricType::Counter
               : type == kind::gauge ? prometheus::MetricType::Gauge
                                     : prometheus::MetricType::Histogram;
  families_.push_back(std::move(made));
  return *families_.back();
}

void exposition::counter(const std::string& name, const std::string& help, const labels& with,
                         double value) {
  sample_of(family(name, help, kind::counter), with).counter.value = value;
}

void exposition::gauge(const std::string& name, const std::string& help, const labels& with,
                       double value) {
  sample_of(family(name, help, kind::gauge), with).gauge.value = value;
}

void exposition::histogram(const std::string& name, const std::string& help, const labels& with,
                           const histogram::reading& reading) {
  prometheus::ClientMetric& sample = sample_of(family(name, help, kind::histogram), with);
  sample.histogram.sample_count = reading.count;
  sample.histogram.sample_sum = reading.sum;
  for (std::size_t i = 0; i < reading.cumulative.size(); ++i) {
    const double bound =
        i < reading.bounds.size() ? reading.bounds[i] : std::numeric_limits<double>::infinity();
    sample.histogram.bucket.push_back({reading.cumulative[i], bound});
  }
}

std::string exposition::text() const {
  std::vector<prometheus::MetricFamily> all;
  all.reserve(families_.size());
  for (const auto& known : families_) all.push_back(*known);
  return prometheus::TextSerializer().Serialize(all);
}

}  // namespace talmeric::metrics
