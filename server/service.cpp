#include "server/service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <ctime>

#include "server/client_cookie.h"
#include "server/pages.h"

namespace talmeric::service {

namespace {

// Request text echoed into the log is cut short and stripped of control bytes, so a
// hostile request cannot forge log lines.
std::string printable(std::string_view raw) {
  constexpr std::size_t LIMIT = 200;
  std::string out;
  for (char c : raw.substr(0, LIMIT)) out += (c >= ' ' && c < '\x7f') ? c : '?';
  if (raw.size() > LIMIT) out += "...";
  return out;
}

std::size_t header_bytes(const httplib::Headers& headers) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : headers) bytes += name.size() + value.size() + 4;
  return bytes;
}

void no_store(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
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

http_service::http_service(count_store& store, service_hooks hooks)
    : store_(store),
      hooks_(std::move(hooks)),
      presence_(hooks_.now),
      server_(std::make_unique<httplib::Server>()) {
  const std::size_t threads = hooks_.worker_threads == 0 ? 1 : hooks_.worker_threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Plain SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a
  // second instance bind the same port and take half of the requests.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The head and the body of an answer go out in two writes; without this, Nagle's
  // algorithm holds the second one for the client's delayed ACK (about 40 ms).
  server_->set_tcp_nodelay(true);
  server_->set_payload_max_length(MAX_BODY_BYTES);
  server_->set_read_timeout(READ_TIMEOUT_SECONDS);
  server_->set_write_timeout(WRITE_TIMEOUT_SECONDS);
  server_->set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
  server_->set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
  add_routes();
}

http_service::~http_service() = default;

void http_service::add_routes() {
  using httplib::Request;
  using httplib::Response;

  // Runs once the head is read and before any body is: every page here is a GET without
  // a body, so anything else is refused at once. The connection is then closed, since an
  // unread body must not be taken for the next request.
  server_->set_pre_routing_handler([](const Request& req, Response& res) {
    auto refuse = [&res](int status) {
      res.status = status;
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    };
    if (req.headers.size() > MAX_HEADER_COUNT || header_bytes(req.headers) > MAX_HEADER_BYTES) {
      return refuse(431);
    }
    // A result is the only body taken: POST /results with its length given and small.
    if (req.method == "POST" && req.path == "/results") {
      if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
        return refuse(411);
      }
      const std::string length = req.get_header_value("Content-Length");
      if (length.empty() || length.size() > 5 ||
          length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(length) > MAX_BODY_BYTES) {
        return refuse(413);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      return refuse(405);
    }
    if (req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")) {
      return refuse(413);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("", "text/plain");
  });

  if (hooks_.log_error) {
    server_->set_logger([log = hooks_.log_error](const Request& req, const Response& res) {
      if (res.status >= 400) log(res.status, printable(req.method + " " + req.path));
    });
  }

  server_->Get("/count/count\\.asp", [this](const Request& req, Response& res) {
    const std::string id = req.get_param_value("id");
    if (!is_valid_counter_id(id)) {
      res.status = 400;
      res.set_content("missing or malformed id\n", "text/plain");
      return;
    }
    const std::optional<use_counts> counts = store_.record_use(id, hooks_.today());
    if (!counts) {
      res.status = 503;
      res.set_header("Retry-After", "1");
      res.set_content("the count could not be stored\n", "text/plain");
      return;
    }
    no_store(res);
    res.set_content(count_page(*counts), GBK_HTML);
  });

  // Marks the asking client as present (handing it a cookie when it has none) and returns
  // the number of clients online.
  auto present = [this](const Request& req, Response& res) {
    std::string client = client_id_from_cookies(req.get_header_value("Cookie"));
    if (client.empty()) {
      client = new_client_id();
      if (client.empty()) return presence_.online();
      res.set_header("Set-Cookie", client_cookie(client));
    }
    return presence_.seen(client);
  };

  server_->Get("/online\\.htm", [present](const Request& req, Response& res) {
    const std::size_t online = present(req, res);
    no_store(res);
    res.set_content(presence_page(online), GBK_HTML);
  });

  server_->Get("/online/count", [present](const Request& req, Response& res) {
    const std::size_t online = present(req, res);
    no_store(res);
    res.set_content(online_json(online), "application/json");
  });

  // Browsers ask for it with every page load; there is none, and a 404 would fill the log.
  server_->Get("/favicon\\.ico", [](const Request&, Response& res) { res.status = 204; });

  if (hooks_.results != nullptr) {
    auto answer = [results = hooks_.results](const Request& req, Response& res) {
      const results_answer answer =
          results->handle({req.method, req.target, req.body, req.remote_addr});
      res.status = answer.status;
      for (const auto& [name, value] : answer.headers) res.set_header(name, value);
      no_store(res);
      res.set_content(answer.body, answer.content_type);
    };
    server_->Get("/results(\\.json|/[^/]*)?", answer);
    server_->Post("/results", answer);
  }

  server_->Get("/healthz", [](const Request&, Response& res) {
    no_store(res);
    res.set_content("ok\n", "text/plain");
  });
}

int http_service::bind(const std::string& address, int port) {
  if (port < 0 || port > 65535) return -1;
  if (port == 0) return server_->bind_to_any_port(address);
  return server_->bind_to_port(address, port) ? port : -1;
}

bool http_service::run() {
  return server_->listen_after_bind();
}

void http_service::stop() {
  server_->stop();
}

bool http_service::is_running() const {
  return server_->is_running();
}

}  // namespace talmeric::service
