// A real PostgreSQL server for the tests that run SQL on it: initdb into a
// temporary folder, then postgres on a free 127.0.0.1 port (password logins
// over TCP only), stopped by its pid. Both refuse to run as root, so a root
// test process runs them under an unprivileged account (the server
// package's own, or the one MORVELIN_TEST_SERVER_USER names) that owns the
// folder. The test user is the superuser, with a password that has
// characters with a meaning in connection strings.
//
//   sqldb::testing::PostgresServer pg;   // throws when it cannot start
//   connect to 127.0.0.1:pg.port() as kPgUser / kPgPassword, database "postgres"
//
// With PostgresTls the server also speaks TLS (ssl = on) with the given
// certificate, and the role `certUser` logs in over TLS by a client
// certificate that the given CA signed, whose common name is the role.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/local_server.h"

namespace morvelin::sqldb::testing {

inline constexpr const char* kPgUser = "tester";
inline constexpr const char* kPgPassword = "p@ss:w/rd 'q'";
inline constexpr const char* kPgDatabase = "postgres";

struct PostgresTls {
  std::string caPem, serverCertPem, serverKeyPem;
  std::string certUser = "certuser";
};

class PostgresServer {
 public:
  explicit PostgresServer(std::optional<PostgresTls> tls = std::nullopt) : tls_(std::move(tls)) {
    const std::string bin = BinDir();
    as_ = local_server::UnprivilegedAccount("postgres");
    char tmpl[] = "/tmp/mv-postgres-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = tmpl;
    try {
      Init(bin);
      if (tls_) SetUpTls(bin);
      // Another process may take the free port first: the server then
      // exits, and starts again on another.
      bool started = false;
      for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        port_ = local_server::FreePort();
        started = Start(bin);
      }
      if (!started) {
        std::ifstream f(dir_ + "/server.log");
        throw std::runtime_error("postgres did not start: " + std::string(std::istreambuf_iterator<char>(f), {}));
      }
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      throw;
    }
  }
  ~PostgresServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  int port() const { return port_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);  // fast shutdown: sessions are ended
    local_server::Wait(pid_);
    pid_ = -1;
  }

 private:
  void Init(const std::string& bin) {
    if (as_ && chown(dir_.c_str(), as_->uid, as_->gid) != 0) throw std::runtime_error("cannot hand over " + dir_);
    const std::string pwfile = dir_ + "/pw";
    std::ofstream(pwfile) << kPgPassword << "\n";
    if (as_ && chown(pwfile.c_str(), as_->uid, as_->gid) != 0) throw std::runtime_error("cannot hand over " + pwfile);
    const std::string log = dir_ + "/initdb.log";
    const int rc = local_server::Wait(local_server::Spawn(
        {bin + "/initdb", "-D", dir_ + "/data", "-U", kPgUser, "--pwfile=" + pwfile, "--auth=scram-sha-256",
         "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
        "", log, as_ ? &*as_ : nullptr));
    std::filesystem::remove(pwfile);
    if (rc != 0) {
      std::ifstream f(log);
      throw std::runtime_error("initdb failed: " + std::string(std::istreambuf_iterator<char>(f), {}));
    }
  }

  // Writes a file of the server's account, readable by it alone.
  void WriteOwned(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
    if (as_ && chown(path.c_str(), as_->uid, as_->gid) != 0) throw std::runtime_error("cannot hand over " + path);
  }

  // The TLS files, ssl = on, the certificate login of the certificate role
  // (which single-user mode creates before the server starts).
  void SetUpTls(const std::string& bin) {
    const std::string data = dir_ + "/data";
    WriteOwned(data + "/ca.pem", tls_->caPem);
    WriteOwned(data + "/server.pem", tls_->serverCertPem);
    WriteOwned(data + "/server.key", tls_->serverKeyPem);
    std::ofstream(data + "/postgresql.conf", std::ios::app)
        << "ssl = on\nssl_cert_file = 'server.pem'\nssl_key_file = 'server.key'\nssl_ca_file = 'ca.pem'\n";
    std::ifstream in(data + "/pg_hba.conf");
    const std::string hba(std::istreambuf_iterator<char>(in), {});
    WriteOwned(data + "/pg_hba.conf", "hostssl all " + tls_->certUser + " 127.0.0.1/32 cert\n" + hba);
    const std::string sql = dir_ + "/role.sql";
    std::ofstream(sql) << "CREATE ROLE " << tls_->certUser << " LOGIN;\n";
    const int rc = local_server::Wait(local_server::Spawn({bin + "/postgres", "--single", "-D", data, "postgres"}, sql,
                                                          dir_ + "/single.log", as_ ? &*as_ : nullptr));
    if (rc != 0) {
      std::ifstream f(dir_ + "/single.log");
      throw std::runtime_error("postgres --single failed: " + std::string(std::istreambuf_iterator<char>(f), {}));
    }
  }

  // The newest installed server's programs.
  static std::string BinDir() {
    std::string best;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::string bin = e.path().string() + "/bin";
      if (std::filesystem::exists(bin + "/postgres") && std::filesystem::exists(bin + "/initdb") && bin > best) {
        best = bin;
      }
    }
    if (best.empty()) throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql");
    return best;
  }

  // False when the server exited before it was ready.
  bool Start(const std::string& bin) {
    const std::string log = dir_ + "/server.log";
    // Room for the tests' most sessions at once: forty statements past
    // their deadline, and the sessions that look at them.
    pid_ = local_server::Spawn({bin + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-c",
                                "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + dir_, "-c",
                                "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                                "shared_buffers=16MB", "-c", "max_connections=64"},
                               "", log, as_ ? &*as_ : nullptr);
    // Ready once the server marks itself so and accepts connections.
    for (int i = 0; i < 600; ++i) {
      if (Ready() && local_server::Accepts(port_)) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
  }

  // The status line of postmaster.pid.
  bool Ready() const {
    std::ifstream f(dir_ + "/data/postmaster.pid");
    std::string line;
    for (int i = 0; i < 8 && std::getline(f, line); ++i) {
    }
    return line.starts_with("ready");
  }

  std::optional<PostgresTls> tls_;
  std::string dir_;
  std::optional<local_server::RunAs> as_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// One server for all the tests of a program that share it, started by the
// first that asks and stopped at the program's end; null with *error set
// when it cannot start.
inline PostgresServer* SharedPostgres(std::string* error) {
  struct Started {
    std::unique_ptr<PostgresServer> server;
    std::string error;
  };
  static const Started started = [] {
    Started s;
    try {
      s.server = std::make_unique<PostgresServer>();
    } catch (const std::exception& e) {
      s.error = e.what();
    }
    return s;
  }();
  *error = started.error;
  return started.server.get();
}

}  // namespace morvelin::sqldb::testing
