#include "server/service.h"

#include <ctime>
#include <thread>

#include "server/metrics/exposition.h"
#include "server/page_policy.h"
#include "server/pages.h"
#include "server/presence/client_cookie.h"
#include "server/results/results_pages.h"

namespace talmeric::service {

using http::request;
using http::responder;
using http::response;

namespace {

response page(std::string content_type, std::string body) {
  response answer(200, std::move(content_type), std::move(body));
  answer.set("Cache-Control", "no-store");
  return answer;
}

}  // namespace

std::string local_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char day[16] = {};
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(day, sizeof day, "%Y-%m-%d", &local) == 0) {
    return "1970-01-01";
  }
  return day;
}

http_service::http_service(count_store& counts, presence_store& presence, service_hooks hooks)
    : counts_(counts),
      presence_(presence),
      hooks_(std::move(hooks)),
      new_cookies_(hooks_.new_cookies_per_address,
                   std::chrono::duration_cast<std::chrono::seconds>(presence_store::ONLINE_WINDOW),
                   [] { return std::chrono::steady_clock::now(); }),
      commits_(counts_),
      server_(routes(), hooks_.limits, hooks_.log, client_rules()),
      results_work_(RESULTS_WORKERS, RESULTS_WAITING),
      presence_work_(presence_.is_remote() ? PRESENCE_WORKERS : 0, PRESENCE_WAITING) {}

http_service::~http_service() {
  presence_work_.stop();
  deadlines_.stop();
  results_work_.stop();
  commits_.stop();
}

std::string http_service::front_request_id(const request& req) const {
  // Only the front names requests; an id from anyone else is not believed, so a client
  // cannot have its uses taken for another's.
  if (!hooks_.proxies.contains(req.peer_address)) return {};
  const std::string_view id = req.header("X-Request-Id").value_or(std::string_view{});
  if (id.empty() || id.size() > 64) return {};
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) {
      return {};
    }
  }
  return std::string(id);
}

http::client_rules http_service::client_rules() const {
  if (hooks_.proxies.empty()) return {};
  return {[proxies = hooks_.proxies](const std::string& peer) { return proxies.contains(peer); },
          [proxies = hooks_.proxies](const request& req) {
            return client_address(req.peer_address, req.header("X-Forwarded-For").value_or(""),
                                  req.header("X-Real-IP").value_or(""), proxies);
          }};
}

// A client with a cookie the service signed is seen again. Any other gets a new cookie;
// the store counts it only if no cookie-less client from its address was counted within
// the window (across every instance sharing the store), so a client that drops cookies,
// or makes up ids, counts once, not once per request.
http_service::presence_visit http_service::visit_of(const request& req) {
  presence_visit visit;
  const cookie_keys::verdict cookie =
      hooks_.cookies.verify(req.header("Cookie").value_or(std::string_view{}));
  if (!cookie.id.empty()) {
    // Signed with the key before the last change: signed anew, the same client.
    if (cookie.stale) visit.set_cookie = client_cookie(hooks_.cookies.sign(cookie.id));
    visit.what = presence_visit::kind::seen;
    visit.client = cookie.id;
    return visit;
  }
  visit.what = presence_visit::kind::without_cookie;
  visit.address = req.client_address;
  // An address asking for more new cookies than a group of real clients behind it would
  // gets none: it counts as one client without a cookie.
  if (!new_cookies_.allow(visit.address)) {
    visit.client = "address:" + visit.address;
    return visit;
  }
  const std::string value = hooks_.cookies.issue();
  if (value.empty()) {
    visit.what = presence_visit::kind::nothing;
    return visit;
  }
  visit.set_cookie = client_cookie(value);
  visit.client = value.substr(0, value.find('.'));
  return visit;
}

std::size_t http_service::record(const presence_visit& visit) {
  std::size_t online = 0;
  switch (visit.what) {
    case presence_visit::kind::seen:
      online = presence_.seen(visit.client);
      break;
    case presence_visit::kind::without_cookie:
      online = presence_.seen_without_cookie(visit.client, visit.address);
      break;
    case presence_visit::kind::nothing:
      online = presence_.online();
      break;
  }
  last_online_ = online;
  return online;
}

http::router http_service::routes() {
  http::router routes;
  set_page_defaults(routes);

  routes.get("/count/count.asp", [this](const request& req, const responder& respond) {
    const std::optional<std::string> id = req.query_value("id");
    if (!id || !is_valid_counter_id(*id)) {
      return respond(response(400, "text/plain", "missing or malformed id\n"));
    }
    if (!hooks_.counter_ids.contains(*id)) {
      return respond(response(404, "text/plain", "no such counter\n"));
    }
    // Only GET counts a use. HEAD learns the headers alone, so nothing is read for it.
    if (req.is_head()) return respond(page(GBK_HTML, count_page({})));
    commits_.record({*id, hooks_.today(), front_request_id(req)}, [respond](use_outcome outcome) {
      if (outcome.counts) {
        respond(page(GBK_HTML, count_page(*outcome.counts)));
      } else if (outcome.unknown) {
        // The database stopped answering during the commit and could not
        // be asked again in time: the use may be counted. A 503 would say
        // it is not, so this is not one.
        respond(response(504, "text/plain", "whether the count was stored is not known\n"));
      } else {
        respond(
            response(503, "text/plain", "the count could not be stored\n").set("Retry-After", "1"));
      }
    });
  });

  // Marks the asking client as present and answers the number of clients online. With a
  // remote store that is done on a presence thread, so that a slow or unreachable Redis
  // holds no HTTP thread, and a request the store has not answered by the deadline is
  // answered with the last count known.
  auto present = [this](bool as_page) {
    return [this, as_page](const request& req, const responder& respond) {
      presence_visit visit = visit_of(req);
      auto reply = [as_page, set_cookie = visit.set_cookie, respond](std::size_t online) {
        response answer = as_page ? page(GBK_HTML, presence_page(online))
                                  : page("application/json", online_json(online));
        if (!set_cookie.empty()) answer.set("Set-Cookie", set_cookie);
        if (as_page) answer.set("Content-Security-Policy", presence_page_policy());
        respond(std::move(answer));
      };
      if (!presence_.is_remote()) return reply(record(visit));
      // Whichever comes first answers: the store, or the deadline with the last count.
      auto answered = std::make_shared<std::atomic<bool>>(false);
      auto once = [answered, reply](std::size_t online) {
        if (!answered->exchange(true)) reply(online);
      };
      deadlines_.add(std::chrono::steady_clock::now() + hooks_.presence_deadline,
                     [this, once] { once(last_online_.load()); });
      const bool queued = presence_work_.post([this, visit = std::move(visit), once, answered] {
        if (!*answered) once(record(visit));
      });
      if (!queued) once(last_online_.load());
    };
  };
  routes.get("/online.htm", present(true));
  routes.get("/online/count", present(false));

  // Browsers ask for it with every page load; there is none, and a 404 would fill the log.
  routes.get("/favicon.ico",
             [](const request&, const responder& respond) { respond(response(204, {}, {})); });

  if (hooks_.results != nullptr) {
    auto out = [](results_answer answered) {
      const bool html = answered.content_type == UTF8_HTML;
      response answer(answered.status, std::move(answered.content_type), std::move(answered.body));
      for (auto& [name, value] : answered.headers) answer.set(std::move(name), std::move(value));
      answer.set("Cache-Control", "no-store");
      if (html) {
        answer.set("Content-Security-Policy", results_page_policy());
      }
      return answer;
    };
    // The lists are answered from memory, at once.
    routes.get("/results",
               [results = hooks_.results, out](const request& req, const responder& respond) {
                 respond(out(results->list(req.query, false)));
               });
    routes.get("/results.json",
               [results = hooks_.results, out](const request& req, const responder& respond) {
                 respond(out(results->list(req.query, true)));
               });
    // Storing a result and reading one back wait on the database (PostgreSQL may be a
    // round trip away, or not answering): that is done by the workers.
    auto later = [this](const responder& respond, std::function<response()> work) {
      const bool queued =
          results_work_.post([respond, work = std::move(work)] { respond(work()); });
      if (!queued) {
        respond(response(503, "text/plain", "busy, try again\n").set("Retry-After", "5"));
      }
    };
    routes.add(
        "POST", "/results",
        [results = hooks_.results, out, later](const request& req, const responder& respond) {
          later(respond, [results, out, body = req.body, client = req.client_address] {
            return out(results->submit(body, client));
          });
        },
        MAX_RESULT_BYTES);
    routes.add_prefix(
        "GET", "/results/",
        [results = hooks_.results, out, later](const request& req, const responder& respond) {
          later(respond, [results, out, id = req.path.substr(9)] { return out(results->one(id)); });
        });
  }

  routes.get("/healthz",
             [](const request&, const responder& respond) { respond(page("text/plain", "ok\n")); });
  return routes;
}

int http_service::bind(const std::string& address, int port) {
  return server_.bind(address, port);
}

int http_service::bind_admin(const std::string& address, int port) {
  if (admin_) return -1;
  http::router routes;
  routes.get("/metrics", [this](const request&, const responder& respond) {
    response answer(200, metrics::TEXT_FORMAT, metrics_text());
    answer.set("Cache-Control", "no-store");
    respond(std::move(answer));
  });
  // A scraper or two, on one thread of its own: the figures are read whatever load the
  // pages are under.
  http::limits limits = hooks_.limits;
  limits.threads = 1;
  limits.max_connections = 64;
  limits.max_connections_per_address = 64;
  admin_ = std::make_unique<http::server>(std::move(routes), limits, hooks_.log);
  const int bound = admin_->bind(address, port);
  if (bound < 0) admin_.reset();
  return bound;
}

bool http_service::run() {
  std::thread admin;
  if (admin_) admin = std::thread([this] { admin_->run(); });
  const bool served = server_.run();
  if (admin_) {
    admin_->stop();
    admin.join();
  }
  // Every request is answered by now; what the writer still holds is written.
  presence_work_.stop();
  deadlines_.stop();
  results_work_.stop();
  commits_.stop();
  return served;
}

void http_service::stop() {
  server_.stop();
  if (admin_) admin_->stop();
}

bool http_service::is_running() const {
  return server_.is_running();
}

}  // namespace talmeric::service
