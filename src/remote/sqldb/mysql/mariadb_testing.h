// A real MariaDB server for the SQL handle tests: a data folder made once
// per build tree (mariadb-install-db, then a bootstrap that adds the test
// user and database), copied into a temporary folder per test process, and
// a mariadbd on a free 127.0.0.1 port, stopped and restarted by its pid.
// The test user may grant what it holds, as a producer's administrator must.
// With MariaDbTls the server also speaks TLS with the given files, and the
// user kCertUser (no password) logs in only with a client certificate that
// the server's CA signed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/local_server.h"

namespace morvelin::sqldb::testing {

inline constexpr const char* kUser = "tester";
// Characters with a meaning in connection strings, on purpose.
inline constexpr const char* kPassword = "p@ss:w/rd";
inline constexpr const char* kDatabase = "appdb";
inline constexpr const char* kCertUser = "certuser";

struct MariaDbTls {
  std::string caPath, certPath, keyPath;
};

class MariaDbServer {
 public:
  // `serverArgs`: more options of mariadbd ("--default-time-zone=+05:30");
  // `serverEnv`: variables of its environment ("TZ=America/New_York").
  explicit MariaDbServer(std::optional<MariaDbTls> tls = std::nullopt, std::vector<std::string> serverArgs = {},
                         std::vector<std::string> serverEnv = {})
      : tls_(std::move(tls)), serverArgs_(std::move(serverArgs)), serverEnv_(std::move(serverEnv)) {
    char tmpl[] = "/tmp/mv-mariadb-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::copy(Template(), dir_ + "/data", std::filesystem::copy_options::recursive);
    port_ = local_server::FreePort();
    Start();
    if (tls_) AddCertUser();
  }
  ~MariaDbServer() {
    Stop();
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }
  // The environment of its next Start (a restart with other rules for its
  // zone: "TZ=EST5EDT,M4.1.0,M10.5.0").
  void SetEnvironment(std::vector<std::string> serverEnv) { serverEnv_ = std::move(serverEnv); }

  void Start() {
    std::vector<std::string> args = {"mariadbd", "--no-defaults", "--datadir=" + dir_ + "/data",
                                     "--port=" + std::to_string(port_), "--bind-address=127.0.0.1",
                                     "--socket=" + dir_ + "/sock", "--pid-file=" + dir_ + "/pid",
                                     "--log-error=" + dir_ + "/error.log", "--skip-name-resolve",
                                     "--tmpdir=" + dir_};
    for (const char* o : kSmall) args.emplace_back(o);
    // Rows as long as a server may be set to send, for the client's own
    // bound to be what stops them.
    args.emplace_back("--max-allowed-packet=1G");
    args.insert(args.end(), serverArgs_.begin(), serverArgs_.end());
    if (geteuid() == 0) args.emplace_back("--user=root");
    if (tls_) {
      args.insert(args.end(), {"--ssl-ca=" + tls_->caPath, "--ssl-cert=" + tls_->certPath,
                               "--ssl-key=" + tls_->keyPath});
    }
    if (!serverEnv_.empty()) {
      // env runs the server in its place, under the same pid.
      std::vector<std::string> withEnv = {"env"};
      withEnv.insert(withEnv.end(), serverEnv_.begin(), serverEnv_.end());
      args.insert(args.begin(), withEnv.begin(), withEnv.end());
    }
    pid_ = local_server::Spawn(args);
    // Ready once it accepts connections.
    for (int i = 0; i < 300; ++i) {
      if (local_server::Accepts(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("mariadbd did not start; see " + dir_ + "/error.log");
  }

  // Runs `sql` as the test user with the server's own client; throws with
  // the client's output when it fails.
  void Run(const std::string& sql) const {
    const std::string log = dir_ + "/client.log";
    const int rc = local_server::Wait(local_server::Spawn(
        {"mariadb", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P", std::to_string(port_), "-u", kUser,
         std::string("-p") + kPassword, "-e", sql},
        "", log));
    if (rc != 0) {
      std::ifstream in(log);
      throw std::runtime_error("mariadb client failed: " +
                               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
  }

  // What the server's own client prints for `sql` (tab-separated, no
  // column names), as the test user; throws when it fails.
  std::string Read(const std::string& sql) const {
    const std::string out = dir_ + "/read.out";
    std::filesystem::remove(out);
    const int rc = local_server::Wait(local_server::Spawn(
        {"mariadb", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P", std::to_string(port_), "-u", kUser,
         std::string("-p") + kPassword, "-N", "-B", "-e", sql},
        "", out));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rc != 0) throw std::runtime_error("mariadb client failed: " + text);
    return text;
  }

  // What the server's own client prints for the statements of `script`
  // (one to a line, comments passed on as written), as the test user, run
  // on past those that fail: each failure as "ERROR <code> (<state>) at
  // line <n>: <message>".
  std::string ReadEach(const std::string& script) const {
    const std::string in = dir_ + "/each.sql";
    const std::string out = dir_ + "/each.out";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << script;
    std::filesystem::remove(out);
    local_server::Wait(local_server::Spawn({"mariadb", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P",
                                            std::to_string(port_), "-u", kUser, std::string("-p") + kPassword,
                                            "-N", "-B", "--force", "--comments", kDatabase},
                                           in, out));
    std::ifstream read(out);
    return std::string((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static constexpr const char* kSmall[] = {"--innodb-log-file-size=4M", "--innodb-buffer-pool-size=16M",
                                           "--performance-schema=OFF"};

  // The initialised data folder, made once per build tree under a lock.
  static std::string Template() {
    const std::string base = MORVELIN_MARIADB_TEMPLATE_DIR;
    const std::string data = base + "/data";
    std::filesystem::create_directories(base);
    int lock = open((base + "/.lock").c_str(), O_CREAT | O_RDWR, 0600);
    flock(lock, LOCK_EX);
    if (!std::filesystem::exists(base + "/ready")) {
      std::filesystem::remove_all(data);
      // Temporary tables in a folder of the template's own: in the shared
      // /tmp, beside the suite's other servers and their clean-ups, the
      // installer once lost one ("Unknown table 'mysql.tmp_user_sys'").
      const std::string tmp = base + "/tmp";
      std::filesystem::create_directories(tmp);
      std::vector<std::string> install = {"mariadb-install-db", "--no-defaults", "--datadir=" + data,
                                          "--auth-root-authentication-method=normal", "--skip-test-db",
                                          "--tmpdir=" + tmp};
      std::vector<std::string> boot = {"mariadbd", "--no-defaults", "--datadir=" + data, "--bootstrap",
                                       "--tmpdir=" + tmp};
      for (const char* o : kSmall) {
        install.emplace_back(o);
        boot.emplace_back(o);
      }
      if (geteuid() == 0) {
        install.emplace_back("--user=root");
        boot.emplace_back("--user=root");
      }
      const std::string log = base + "/install.log";
      if (local_server::Wait(local_server::Spawn(install, "", log)) != 0) {
        throw std::runtime_error("mariadb-install-db failed; see " + log);
      }
      const std::string sql = base + "/init.sql";
      FILE* f = fopen(sql.c_str(), "w");
      fprintf(f, "FLUSH PRIVILEGES;\nCREATE DATABASE %s;\nCREATE USER '%s'@'%%' IDENTIFIED BY '%s';\n"
                 "GRANT ALL ON *.* TO '%s'@'%%' WITH GRANT OPTION;\n",
              kDatabase, kUser, kPassword, kUser);
      fclose(f);
      if (local_server::Wait(local_server::Spawn(boot, sql, log)) != 0) {
        throw std::runtime_error("mariadbd --bootstrap failed; see " + log);
      }
      close(open((base + "/ready").c_str(), O_CREAT | O_WRONLY, 0600));
    }
    flock(lock, LOCK_UN);
    close(lock);
    return data;
  }

  void AddCertUser() {
    Run(std::string("CREATE USER IF NOT EXISTS '") + kCertUser + "'@'%' REQUIRE X509; GRANT SELECT ON " + kDatabase +
        ".* TO '" + kCertUser + "'@'%';");
  }

  std::optional<MariaDbTls> tls_;
  std::vector<std::string> serverArgs_;
  std::vector<std::string> serverEnv_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace morvelin::sqldb::testing
