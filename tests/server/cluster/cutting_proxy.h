// A TCP proxy of the tests' own between a store and PostgreSQL on loopback, which reads
// the client's protocol messages and can cut a connection at the commit of a chosen
// statement: before the Sync that commits it reaches the server (nothing is committed),
// after (the server commits; its answer never reaches the store), or with the whole
// batch held back, to reach the server only when the test lets it (late).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace talmeric::service::testing {

class cutting_proxy {
 public:
  enum class cut { before_sync, after_sync, withhold };

  // Forwards connections made to port() to 127.0.0.1:server_port.
  explicit cutting_proxy(std::uint16_t server_port);
  ~cutting_proxy();
  cutting_proxy(const cutting_proxy&) = delete;
  cutting_proxy& operator=(const cutting_proxy&) = delete;

  std::uint16_t port() const { return port_; }
  // The next Sync after a Bind of the prepared statement named statement, on any
  // connection, is cut so; once. With withhold, the messages from that Bind on are held
  // back too, and the client is cut off at the Sync.
  void arm(cut how, const std::string& statement);
  // True once the armed cut was made.
  bool cut_made() const { return cut_made_; }
  // While refusing, a new connection is closed at once, as if the server were gone.
  void refuse_new(bool refusing) { refusing_ = refusing; }
  // Sends what was held back to the server now.
  void release_withheld();
  // True once the server answered what was released.
  bool withheld_answered() const { return withheld_answered_; }

 private:
  void serve();

  std::uint16_t server_port_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool armed_ = false;
  cut how_ = cut::after_sync;
  std::string statement_;
  std::atomic<bool> cut_made_{false};
  std::atomic<bool> refusing_{false};
  bool release_ = false;
  std::atomic<bool> withheld_answered_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace talmeric::service::testing
