#include "certificate/certificate_discovery/nginx_testing.h"
#include "core/testing/local_server.h"
#include "core/testing/scratch_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace morvelin::certificate::discovery::testing {

namespace {

bool CanBind(int family, const char* addr) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, addr, &a.sin6_addr);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a.sin_addr);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  close(fd);
  return ok;
}

bool Connects(const char* addr, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The certificates, made once per estate. $1 names the serial of the
// renewed a.example.test.
constexpr const char* kPkiScript = R"SH(
set -e
cd "$DIR"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
ca() { key "$1"; openssl req -x509 -new -key "$1.key" -subj "/O=Morvelin Test/CN=$2" -days 30 -set_serial "$3" -out "$1.crt" 2>/dev/null; }
# leaf NAME ISSUER SERIAL CN [ca]
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$4" -out "$1.csr" 2>/dev/null
  if [ "$5" = ca ]; then printf 'basicConstraints=critical,CA:TRUE\n' > "$1.ext"
  else printf 'subjectAltName=DNS:%s\n' "$4" > "$1.ext"; fi
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -set_serial "$3" -days 30 -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}
)SH";

std::string BulkServer(bool bulk, const std::string& d, int p) {
  if (!bulk) return "";
  std::string out = "server {";
  for (int i = 4; i <= 254; ++i) out += fmt::format(" listen 127.0.0.{}:{} ssl default_server;", i, p);
  return out + fmt::format(" ssl_certificate {0}/wild.crt; ssl_certificate_key {0}/wild.key; return 200; }}", d);
}

}  // namespace

int FreePort() { return local_server::FreePort(); }

Result<void> NginxEstate::Run(const std::string& script) const {
  std::string path = dir_ + "/step.sh";
  {
    std::ofstream out(path);
    out << "DIR='" << dir_ << "'\n" << kPkiScript << script;
  }
  int rc = std::system(fmt::format("bash '{}' > '{}/step.log' 2>&1", path, dir_).c_str());
  if (rc != 0) return Fail("estate step failed (see {}/step.log)", dir_);
  return {};
}

Result<std::unique_ptr<NginxEstate>> NginxEstate::Start(bool bulk) {
  if (std::system("command -v nginx >/dev/null 2>&1 || test -x /usr/sbin/nginx") != 0) {
    return Fail("nginx is not installed");
  }
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) return Fail("openssl is not installed");
  std::unique_ptr<NginxEstate> e(new NginxEstate());
  e->dir_ = test_env::NewScratchFolder("cert-scan-estate");
  if (e->dir_.empty()) return Fail("mkdtemp failed");
  e->port_ = FreePort();
  e->ipv6_ = CanBind(AF_INET6, "::1");
  auto made = e->Run(R"SH(
ca caA "Issuer A" 1
ca caB "Issuer B" 2
leaf int caA 10 "Intermediate A1" ca
leaf wild caA 20 "*.example.test"
leaf aA caA 21 a.example.test
leaf aB caB 22 a.example.test
leaf aA2 caA 23 a.example.test
leaf b int 24 b.example.test
cat b.crt int.crt > bchain.crt
cp aA.crt served-aA.crt; cp aA.key served-aA.key
mkdir -p tmp
)SH");
  if (!made) return Fail(made.error());
  const std::string& d = e->dir_;
  int p = e->port_;
  std::string ssl = "ssl_protocols TLSv1.2 TLSv1.3;";
  std::string conf = fmt::format(R"(worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {d}/tmp/body;
  proxy_temp_path {d}/tmp/proxy;
  fastcgi_temp_path {d}/tmp/fastcgi;
  uwsgi_temp_path {d}/tmp/uwsgi;
  scgi_temp_path {d}/tmp/scgi;
  {ssl}
  server {{ listen 127.0.0.1:{p} ssl default_server; {v6}
    ssl_certificate {d}/wild.crt; ssl_certificate_key {d}/wild.key; return 200; }}
  server {{ listen 127.0.0.1:{p} ssl; server_name a.example.test;
    ssl_certificate {d}/served-aA.crt; ssl_certificate_key {d}/served-aA.key; return 200; }}
  server {{ listen 127.0.0.1:{p} ssl; server_name b.example.test;
    ssl_certificate {d}/bchain.crt; ssl_certificate_key {d}/b.key; return 200; }}
  server {{ listen 127.0.0.2:{p} ssl default_server;
    ssl_certificate {d}/aB.crt; ssl_certificate_key {d}/aB.key; return 200; }}
  server {{ listen 127.0.0.3:{p} ssl default_server;
    ssl_certificate {d}/aA2.crt; ssl_certificate_key {d}/aA2.key; return 200; }}
  {bulk}
}}
)",
                                 fmt::arg("d", d), fmt::arg("p", p), fmt::arg("ssl", ssl),
                                 fmt::arg("bulk", BulkServer(bulk, d, p)), fmt::arg("v6", e->ipv6_ ? fmt::format("listen [::1]:{} ssl default_server;", p) : ""));
  {
    std::ofstream out(d + "/nginx.conf");
    out << conf;
  }
  pid_t pid = local_server::ForkTiedToTest();
  if (pid == 0) {
    std::string log = d + "/stderr.log";
    freopen(log.c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    const char* bin = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    execlp(bin, bin, "-p", d.c_str(), "-e", (d + "/error.log").c_str(), "-c", (d + "/nginx.conf").c_str(), "-g",
           "daemon off;", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return Fail("nginx did not start: cannot fork");
  e->pid_ = pid;
  for (int i = 0; i < 200; ++i) {
    if (Connects("127.0.0.1", p) && Connects("127.0.0.2", p) && Connects("127.0.0.3", p)) return e;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      e->pid_ = -1;
      std::ifstream in(d + "/error.log");
      std::stringstream ss;
      ss << in.rdbuf();
      return Fail("nginx did not start: {}", ss.str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return Fail("nginx did not listen on port {}", p);
}

Result<void> NginxEstate::RenewA() {
  ++renewals_;
  auto made = Run(fmt::format(R"SH(
openssl req -new -key aA.key -subj "/CN=a.example.test" -out renew.csr 2>/dev/null
openssl x509 -req -in renew.csr -CA caA.crt -CAkey caA.key -set_serial {} -days 30 -extfile aA.ext -out renewed.crt 2>/dev/null
cp renewed.crt served-aA.crt.new && mv served-aA.crt.new served-aA.crt
)SH",
                              100 + renewals_));
  if (!made) return made;
  if (pid_ <= 0 || kill(pid_, SIGHUP) != 0) return Fail("SIGHUP to nginx failed");
  // The old workers finish on their own; new connections reach the new
  // ones once the master has re-read its configuration.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return {};
}

NginxEstate::~NginxEstate() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace morvelin::certificate::discovery::testing
