// Servers the tests start as child processes on 127.0.0.1: an `openssl s_server` with a
// freshly made self-signed certificate, and tinyproxy. Each is stopped (by its own
// process id) when its object goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talmeric::testing {

// A private temporary folder, removed with its content when the object goes away.
class temporary_folder {
 public:
  temporary_folder();
  ~temporary_folder();
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A loopback TCP port nothing listens on right now.
std::uint16_t unused_port();
// True when something accepts connections on the loopback port.
bool port_accepts(std::uint16_t port);

// True when program is found on PATH.
bool program_available(const std::string& program);

// A child process that listens on a loopback port.
class spawned_server {
 public:
  spawned_server() = default;
  ~spawned_server();
  spawned_server(const spawned_server&) = delete;
  spawned_server& operator=(const spawned_server&) = delete;

  // Starts the command made for a free port and waits until that port accepts
  // connections. False when the program could not be started or never listened.
  using command_for_port = std::function<std::vector<std::string>(std::uint16_t port)>;
  bool start(const command_for_port& command);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Writes a self-signed certificate and its key (PEM) for the names in subject_alt_name,
// e.g. "IP:127.0.0.1" or "DNS:localhost". False when openssl failed.
bool make_self_signed_certificate(const std::string& certificate_file, const std::string& key_file,
                                  const std::string& subject_alt_name);

// `openssl s_server -www` serving TLS with the given certificate on a free port.
class tls_server {
 public:
  bool start(const std::string& certificate_file, const std::string& key_file);
  std::uint16_t port() const { return server_.port(); }

 private:
  spawned_server server_;
};

// tinyproxy on a free loopback port, allowing 127.0.0.1 only.
class tinyproxy_server {
 public:
  bool start();
  std::uint16_t port() const { return server_.port(); }

 private:
  temporary_folder folder_;
  spawned_server server_;
};

}  // namespace talmeric::testing
