// Test fixture: real redis-server / redis-sentinel processes on free loopback
// ports, with a password and no persistence, stopped by their pids (also when
// the test process dies: they get SIGKILL with their parent).
//
//   auto dir = redis_testing::TempDir();
//   redis_testing::RedisServer primary(dir, {.password = "pw"});
//   ASSERT_TRUE(primary.Start());
#pragma once

#include <string>
#include <vector>

namespace morvelin::redis_testing {

// A fresh folder under TMPDIR (or /tmp), removed by the caller.
std::string TempDir();
void RemoveAll(const std::string& dir);
int FreePort();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool CanConnect(int port);

struct TLSFiles {
  std::string ca, serverCert, serverKey, clientCert, clientKey;
};
// A CA, a server certificate for 127.0.0.1 and a client certificate, made
// with the openssl command.
bool MakeTLSFiles(const std::string& dir, TLSFiles& out);

struct ServerOptions {
  std::string password = "test-pass";
  std::string replicaOf;  // "host port"
  // TLS listener (the plain port is off).
  const TLSFiles* tls = nullptr;
  bool tlsAuthClients = false;
  bool sentinel = false;
  std::string masterName;     // sentinel: the monitored master's name
  std::string masterAddress;  // sentinel: "host port"
};

class RedisServer {
 public:
  RedisServer(std::string dir, ServerOptions opts);
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // Starts the process on the same port as before (a new one the first
  // time) and waits until it answers.
  bool Start();
  void Stop();
  void Pause();   // SIGSTOP: connections hang
  void Resume();  // SIGCONT
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Pid() const { return pid_; }
  // One command through redis-cli (plain servers only); its output.
  std::string Cli(const std::vector<std::string>& args) const;

 private:
  bool startOnce();
  std::string dir_;
  ServerOptions opts_;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace morvelin::redis_testing
