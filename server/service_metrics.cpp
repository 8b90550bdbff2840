// GET /metrics on the admin listener: what the pages' server has answered and refused,
// what the stores and the group commit have done, and the state of the service.
#include "server/metrics/exposition.h"
#include "server/metrics/store_figures.h"
#include "server/service.h"

namespace talmeric::service {

namespace {

// Walks the route table twice, first for answers by status, then for latency. Both loops run one
// index past the table, where the traffic figures keep requests that no route took: with 3 routes,
// indexes 0 to 2 carry their own method and path, and 3 is labelled "other" for both.
void add_traffic(metrics::exposition& out, const http::traffic& figures) {
  const auto& routes = figures.routes();
  for (std::size_t route = 0; route <= routes.size(); ++route) {
    const std::string method = route < routes.size() ? routes[route].method : "other";
    const std::string path = route < routes.size() ? routes[route].path : "other";
    for (int status = http::traffic::LOWEST_STATUS;
         status < http::traffic::LOWEST_STATUS + http::traffic::STATUSES; ++status) {
      const std::uint64_t answers = figures.answers(route, status);
      // A route and status pair gets a series only once it has been answered; otherwise each route
      // would add STATUSES lines, nearly all zero.
      if (answers == 0) continue;
      out.counter("talmeric_http_requests_total",
                  "Requests answered, by route (other: no route took it) and status.",
                  {{"method", method}, {"route", path}, {"status", std::to_string(status)}},
                  static_cast<double>(answers));
    }
  }
  // Unlike the counters above, a histogram is written for each route, even one with no requests
  // yet.
  for (std::size_t route = 0; route <= routes.size(); ++route) {
    const std::string method = route < routes.size() ? routes[route].method : "other";
    const std::string path = route < routes.size() ? routes[route].path : "other";
    out.histogram("talmeric_http_request_duration_seconds",
                  "From a request's head to its answer, by route.",
                  {{"method", method}, {"route", path}}, figures.latency(route));
  }
  // Open connections rise and fall, so this is a gauge; the accepted total below only grows, so it
  // is a counter.
  out.gauge("talmeric_http_connections_open", "Connections open now.", {},
            static_cast<double>(figures.open_count()));
  out.counter("talmeric_http_connections_accepted_total", "Connections accepted and served.", {},
              static_cast<double>(figures.opened_count()));
  // The cast relies on the refusal values running from 0 to REFUSALS - 1 without gaps. Reasons
  // with a count of zero are written too.
  for (std::size_t i = 0; i < http::REFUSALS; ++i) {
    const auto reason = static_cast<http::refusal>(i);
    out.counter("talmeric_http_connections_refused_total",
                "Connections closed without an answer, by reason.",
                {{"reason", http::refusal_name(reason)}},
                static_cast<double>(figures.refusals(reason)));
  }
}

// Takes its figures from metrics::stores() rather than from members of the service, so it needs no
// more than the output to write to.
void add_stores(metrics::exposition& out) {
  const metrics::store_figures& figures = metrics::stores();
  out.histogram("talmeric_commit_batch_size", "Uses counted per group-commit transaction.", {},
                figures.commit_batch.read());
  out.histogram("talmeric_commit_duration_seconds", "Time one group-commit transaction took.", {},
                figures.commit_duration.read());
  // The index serves both as the store's enum value, for its label, and as the position in the
  // errors, reconnects and up arrays, so the two orders must agree.
  for (std::size_t i = 0; i < metrics::STORES; ++i) {
    const metrics::labels store = {{"store", metrics::store_name(static_cast<metrics::store>(i))}};
    out.counter("talmeric_store_errors_total",
                "Calls a store did not answer (counts, results, presence).", store,
                static_cast<double>(figures.errors[i].load(std::memory_order_relaxed)));
    // Relaxed loads are enough because no other data is read on the strength of these values. The
    // figures may therefore be a moment apart: an error can show while the store still reads as
    // up.
    out.counter("talmeric_store_reconnects_total",
                "Connections to a store made again after one broke or failed.", store,
                static_cast<double>(figures.reconnects[i].load(std::memory_order_relaxed)));
    out.gauge("talmeric_store_up", "1 when the last call to the store was answered.", store,
              figures.up[i].load(std::memory_order_relaxed));
  }
}

}  // namespace

// Builds the whole text afresh on each call, reading the figures one after another while requests
// go on, so they are not a single snapshot.
std::string http_service::metrics_text() const {
  metrics::exposition out;
  add_traffic(out, server_.figures());
  add_stores(out);
  // A remote store is not asked on a scrape: its count is the last one known.
  const std::size_t online = presence_.is_remote() ? last_online_.load() : presence_.online();
  // For a remote store this stays 0 until record has handled a first visit, and then holds the
  // last result until another visit is recorded.
  out.gauge("talmeric_clients_online", "Clients seen within the last 30 s.", {},
            static_cast<double>(online));
  // Without the results routes the series is absent, which tells a service that has them off from
  // one with 0 results.
  if (hooks_.results != nullptr) {
    out.gauge("talmeric_results_stored", "Shared results stored (as read in by this instance).", {},
              static_cast<double>(hooks_.results->known()));
  }
  // Reads 0 until set_ready(true) is called, as ready_ starts false.
  out.gauge("talmeric_ready", "1 once every store has answered since the start.", {},
            ready_ ? 1 : 0);
  return out.text();
}

}  // namespace talmeric::service
