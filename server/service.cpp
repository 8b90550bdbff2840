#include "server/service.h"

#include <ctime>

#include "server/client_cookie.h"
#include "server/pages.h"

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
      commits_(counts_),
      server_(routes(), hooks_.limits, hooks_.log),
      results_work_(RESULTS_WORKERS, RESULTS_WAITING) {}

http_service::~http_service() {
  results_work_.stop();
  commits_.stop();
}

http::router http_service::routes() {
  http::router routes;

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
    commits_.record({*id, hooks_.today()}, [respond](std::optional<use_counts> counts) {
      if (!counts) {
        respond(
            response(503, "text/plain", "the count could not be stored\n").set("Retry-After", "1"));
        return;
      }
      respond(page(GBK_HTML, count_page(*counts)));
    });
  });

  // Marks the asking client as present and returns the number of clients online. A
  // client without the cookie gets one; the store counts it only if no cookie-less client
  // from its address was counted within the window (across every instance sharing the
  // store), so a client that drops cookies counts once, not once per request.
  auto present = [this](const request& req, response& answer) {
    const std::optional<std::string_view> cookies = req.header("Cookie");
    std::string client = client_id_from_cookies(cookies.value_or(std::string_view{}));
    if (!client.empty()) return presence_.seen(client);
    client = new_client_id();
    if (client.empty()) return presence_.online();
    answer.set("Set-Cookie", client_cookie(client));
    const std::string address =
        client_address(req.peer_address, req.header("X-Forwarded-For").value_or(""),
                       req.header("X-Real-IP").value_or(""), hooks_.proxies);
    return presence_.seen_without_cookie(client, address);
  };

  routes.get("/online.htm", [present](const request& req, const responder& respond) {
    response answer = page(GBK_HTML, {});
    answer.body = presence_page(present(req, answer));
    respond(std::move(answer));
  });

  routes.get("/online/count", [present](const request& req, const responder& respond) {
    response answer = page("application/json", {});
    answer.body = online_json(present(req, answer));
    respond(std::move(answer));
  });

  // Browsers ask for it with every page load; there is none, and a 404 would fill the log.
  routes.get("/favicon.ico",
             [](const request&, const responder& respond) { respond(response(204, {}, {})); });

  if (hooks_.results != nullptr) {
    auto out = [](results_answer answered) {
      response answer(answered.status, std::move(answered.content_type), std::move(answered.body));
      for (auto& [name, value] : answered.headers) answer.set(std::move(name), std::move(value));
      answer.set("Cache-Control", "no-store");
      return answer;
    };
    // The lists are answered from memory, at once.
    auto answer_now = [results = hooks_.results, out](const request& req,
                                                      const responder& respond) {
      respond(out(results->handle({req.method, req.target, req.body, req.peer_address})));
    };
    // Storing a result and reading one back wait on the database (PostgreSQL may be a
    // round trip away, or not answering): that is done by the workers.
    auto answer_later = [this, results = hooks_.results, out](const request& req,
                                                              const responder& respond) {
      const bool queued = results_work_.post(
          [results, out, respond,
           asked = results_request{req.method, req.target, req.body, req.peer_address}] {
            respond(out(results->handle(asked)));
          });
      if (!queued) {
        respond(response(503, "text/plain", "busy, try again\n").set("Retry-After", "5"));
      }
    };
    routes.get("/results", answer_now);
    routes.add("POST", "/results", answer_later, MAX_RESULT_BYTES);
    routes.get("/results.json", answer_now);
    routes.add_prefix("GET", "/results/", answer_later);
  }

  routes.get("/healthz",
             [](const request&, const responder& respond) { respond(page("text/plain", "ok\n")); });
  return routes;
}

int http_service::bind(const std::string& address, int port) {
  return server_.bind(address, port);
}

bool http_service::run() {
  const bool served = server_.run();
  // Every request is answered by now; what the writer still holds is written.
  results_work_.stop();
  commits_.stop();
  return served;
}

void http_service::stop() {
  server_.stop();
}

bool http_service::is_running() const {
  return server_.is_running();
}

}  // namespace talmeric::service
