// Entries written through syslog targets built by InitTarget, received by a
// real rsyslogd started here on loopback UDP, TCP and TLS ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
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

#include "core/testing/local_server.h"
#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "log_forwarding/logand/logand.h"

namespace morvelin::logand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int FreePort(int type) { return local_server::FreePort(type); }

bool TcpOpen(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// rsyslogd as its own process, writing "<tag>|<message>" lines to out.log.
class Rsyslog {
 public:
  static std::unique_ptr<Rsyslog> Start(const fake::TestPki& pki) {
    auto r = std::unique_ptr<Rsyslog>(new Rsyslog);
    r->dir_ = test_env::NewScratchFolder("mv-rsyslog");
    r->udp = FreePort(SOCK_DGRAM);
    r->tcp = FreePort(SOCK_STREAM);
    r->tls = FreePort(SOCK_STREAM);
    std::ofstream conf(r->dir_ / "rsyslog.conf");
    conf << "global(workDirectory=\"" << r->dir_.string() << "\" defaultNetstreamDriverCAFile=\"" << pki.caCertPath
         << "\" defaultNetstreamDriverCertFile=\"" << pki.serverCertPath << "\" defaultNetstreamDriverKeyFile=\""
         << pki.serverKeyPath << "\")\n"
         << "module(load=\"imudp\")\nmodule(load=\"imtcp\")\n"
         << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << r->udp << "\")\n"
         << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << r->tcp << "\")\n"
         << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << r->tls
         << "\" streamDriver.name=\"ossl\" streamDriver.mode=\"1\" streamDriver.authMode=\"anon\")\n"
         << "template(name=\"seen\" type=\"string\" string=\"%syslogtag%|%pri%|%msg%\\n\")\n"
         << "action(type=\"omfile\" file=\"" << (r->dir_ / "out.log").string() << "\" template=\"seen\")\n";
    conf.close();
    std::string confPath = (r->dir_ / "rsyslog.conf").string();
    std::string pidPath = (r->dir_ / "rsyslogd.pid").string();
    r->pid_ = fork();
    if (r->pid_ == 0) {
      execl("/usr/sbin/rsyslogd", "rsyslogd", "-n", "-f", confPath.c_str(), "-i", pidPath.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
      if (TcpOpen(r->tcp) && TcpOpen(r->tls)) return r;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
  ~Rsyslog() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Waits until out.log holds `part` (up to 20 seconds: a loaded machine
  // can be slow to write it); returns what it holds then.
  std::string WaitFor(std::string_view part) {
    std::string got;
    for (int i = 0; i < 400; ++i) {
      got = ReadFile(dir_ / "out.log");
      if (got.find(part) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return got;
  }
  int udp = 0, tcp = 0, tls = 0;

 private:
  Rsyslog() = default;
  fs::path dir_;
  pid_t pid_ = -1;
};

std::shared_ptr<infra_config::FileManager> SyslogManager(const std::map<std::string, std::string>& keys) {
  auto m = infra_config::NewFileManager();
  auto f = std::make_unique<infra_config::ConfigFile>();
  f->Filename = "gw.toml";
  m->AddConfigFile(std::move(f));
  EXPECT_TRUE(m->Set("target_log_type", Any::Of(std::string("syslog")), "gw.toml"));
  for (const auto& [k, v] : keys) EXPECT_TRUE(m->Set(k, Any::Of(v), "gw.toml"));
  return m;
}

class SyslogTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new fake::TestPki(*fake::TestPki::Create());
    server_ = Rsyslog::Start(*pki_).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete pki_;
  }
  static fake::TestPki* pki_;
  static Rsyslog* server_;
};
fake::TestPki* SyslogTarget::pki_ = nullptr;
Rsyslog* SyslogTarget::server_ = nullptr;

TEST_F(SyslogTarget, EntriesArriveOverUdpTcpAndTls) {
  ASSERT_NE(server_, nullptr) << "rsyslogd did not start";
  const std::string pid = std::to_string(getpid());
  struct Case {
    std::string network;
    int port;
    std::string tag, formatter, tls;
    std::string audit, error;  // the two lines the collector must hold
  };
  const std::vector<Case> cases = {
      {"udp", server_->udp, "gw-udp", "text", "",
       "gw-udp[" + pid + "]:|14| time=\"2024-05-03T14:37:00Z\" level=info msg=\"user read secret\"",
       "gw-udp[" + pid + "]:|11| time="},
      {"tcp", server_->tcp, "gw-tcp", "", "0",
       "gw-tcp[" + pid + "]:|14| time=\"2024-05-03T14:37:00Z\" level=info msg=\"user read secret\"",
       "gw-tcp[" + pid + "]:|11| time="},
      {"tcp", server_->tls, "gw-tls", "cef", "TRUE",
       "gw-tls[" + pid + "]:|14| CEF:0|morvelin|gateway|1.0|info|user read secret|3|rt=1714747020000",
       "gw-tls[" + pid + "]:|11| CEF:0|morvelin|gateway|1.0|error|ERROR: disk \\| full|8|rt="},
  };
  for (const auto& c : cases) {
    auto m = SyslogManager({{"target_syslog_network", c.network},
                            {"target_syslog_host", "127.0.0.1:" + std::to_string(c.port)},
                            {"target_syslog_tag", c.tag},
                            {"target_syslog_formatter", c.formatter},
                            {"target_syslog_enable_tls", c.tls},
                            {"target_syslog_tls_certificate", urlx::Base64StdEncode(pki_->caCertPem)}});
    auto t = InitTarget(*m);
    ASSERT_TRUE(t) << c.tag << ": " << t.error().Message();
    EXPECT_FALSE(t->closer);
    t->logger->Audit("2024-05-03T14:37:00Z user  read secret");
    t->logger->Errorf("disk | full");
    t->logger->Debugf("never sent");
    t->logger->Warnf("last of " + c.tag);
    std::string got = server_->WaitFor("last of " + c.tag);
    EXPECT_NE(got.find(c.audit + "\n"), std::string::npos) << c.tag << "\n" << got;
    EXPECT_NE(got.find(c.error), std::string::npos) << c.tag << "\n" << got;
    EXPECT_EQ(got.find("never sent"), std::string::npos) << c.tag << "\n" << got;
  }
}

TEST_F(SyslogTarget, TlsRefusesAnUntrustedServer) {
  ASSERT_NE(server_, nullptr) << "rsyslogd did not start";
  auto other = fake::TestPki::Create();
  ASSERT_TRUE(other);
  auto m = SyslogManager({{"target_syslog_network", "tcp"},
                          {"target_syslog_host", "127.0.0.1:" + std::to_string(server_->tls)},
                          {"target_syslog_enable_tls", "true"},
                          {"target_syslog_tls_certificate", urlx::Base64StdEncode(other->caCertPem)}});
  auto t = InitTarget(*m);
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Message().starts_with("failed to connect to syslog: tls handshake with 127.0.0.1:"))
      << t.error().Message();
}

TEST_F(SyslogTarget, UnreachableCollectorFailsConstruction) {
  auto m = SyslogManager({{"target_syslog_network", "tcp"},
                          {"target_syslog_host", "127.0.0.1:" + std::to_string(FreePort(SOCK_STREAM))}});
  auto t = InitTarget(*m);
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Message().starts_with("failed to connect to syslog: dial tcp 127.0.0.1:"))
      << t.error().Message();
  auto bad = SyslogManager({{"target_syslog_network", "sctp"}, {"target_syslog_host", "127.0.0.1:1"}});
  EXPECT_EQ(InitTarget(*bad).error().Message(), "failed to connect to syslog: dial 127.0.0.1:1: unknown network sctp");
}

}  // namespace
}  // namespace morvelin::logand
