// Certificate discovery over the computers of a real slapd: the hosts are
// the file-tree SSH double and the WinRM replay; the model is the fake
// provider.
#include "importers/active_directory/certificate_discovery.h"

#include <gtest/gtest.h>

#include <set>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/testing/skip.h"
#include "importers/testing/hosts_testing.h"
#include "importers/testing/runner_testing.h"
#include "infra/log/testing.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "llm/testing/fake_providers.h"
#include "remote/ldap/slapd_testing.h"

namespace morvelin::importer::active_directory {
namespace {

namespace pt = pki_testing;
namespace tp = llm::testing;
using importer::testing::FileTreeHost;
using importer::testing::FileTreeSsh;
using importer::testing::RecordingLog;
using importer::testing::ReplayWinrm;
using importer::testing::WinrmCall;
using remote::ldap::testing::AdminConfig;
using remote::ldap::testing::Slapd;

struct Cert {
  std::string pem, key, der64;
};

Cert makeCert(const std::string& cn, bool ca = false, long notAfter = 30 * 86400) {
  auto key = pt::NewEcKey();
  auto cert = pt::MakeCert(key, {.commonName = cn, .ca = ca, .notAfterOffset = notAfter});
  return {cert.Pem(), key.PrivatePem(), remote::ldap::testing::Base64(cert.Der())};
}

// A certificate as the store listing prints it.
std::string storeEntry(const Cert& c, const std::string& cn, const std::string& thumbprint,
                       const std::string& storePath) {
  return fmt::format(
      R"({{"Thumbprint":"{}","Subject":"CN={}","Issuer":"CN={}","NotBefore":"2026-01-01T00:00:00.0000000+00:00",)"
      R"("NotAfter":"2099-01-01T00:00:00.0000000+00:00","HasPrivateKey":false,"PEM":"{}","StorePath":{},)"
      R"("FriendlyName":"","SerialNumber":"01","SignatureAlgorithm":"sha256ECDSA",)"
      R"("PublicKeyAlgorithm":"ECC","EnhancedKeyUsage":"Server Authentication"}})",
      thumbprint, cn, cn, c.der64, json::QuoteString(storePath));
}

std::string userPrompt(const fake::RecordedRequest& r) {
  auto body = json::ParseAny(r.body);
  if (!body || !body->As<AnyMap>() || !body->As<AnyMap>()->contains("messages")) return "";
  const auto* list = body->As<AnyMap>()->at("messages").As<AnyList>();
  if (!list || list->empty() || !list->back().As<AnyMap>()) return "";
  const auto* text = list->back().As<AnyMap>()->at("content").As<std::string>();
  return text ? *text : "";
}

// "Windows Server 2019|MySQL80" for "You are analyzing a Windows Server 2019
// system running the service: MySQL80 (binary path: ...)".
std::string askedFor(const std::string& prompt) {
  const std::string head = "You are analyzing a ";
  const std::string mid = " system running the service: ";
  if (!prompt.starts_with(head)) return "";
  const size_t m = prompt.find(mid);
  std::string service = prompt.substr(m + mid.size(), prompt.find('\n') - m - mid.size());
  if (size_t b = service.find(" (binary path: "); b != std::string::npos) service.resize(b);
  return prompt.substr(head.size(), m - head.size()) + "|" + service;
}

class CertificateDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Slapd::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(Slapd::Get().error);
    f.DomainName = "corp.com";
    f.ComputerBaseDN = "ou=fleet,dc=corp,dc=com";
    f.AdminUser = "binder";
    f.AdminPassword = "Bind-Secret-1";
    f.adminNetBIOSDomain = "CORP";
    f.DiscoveryTypes = {"certificates"};
    f.CertificatesPathTemplate = "/Certs/{{OU}}/{{COMPUTER_NAME}}/{{COMMON_NAME}}";
    f.SSH = &ssh;
    f.Winrm = &winrm;
    ASSERT_TRUE(validateInputs(f));
    winrm.reply = [this](const WinrmCall& c) -> Result<std::string> {
      auto it = winrmReplies.find(c.host);
      if (it == winrmReplies.end()) return Fail("dial tcp {}: connection refused", c.host);
      return it->second(c);
    };
    log::SetLogger(processLog);

    site = makeCert("site.corp.com");
    both = makeCert("both.corp.com");
    web = makeCert("web1.corp.com");
    extra = makeCert("extra.corp.com");
    // LAB1 has no operating system: a Linux host.
    ssh.hosts["lab1.corp.com"] =
        FileTreeHost{.files = {{"/opt/app/site.crt", site.pem},
                               {"/opt/app/site.key", site.key},
                               {"/opt/app/both.pem", both.pem + both.key},
                               {"/opt/app/empty.crt", ""},
                               {"/opt/openssl/ssl/bundled.pem", makeCert("bundled").pem},
                               {"/usr/local/share/ca-certificates/root.crt", makeCert("Corp Root", true).pem},
                               {"/etc/ssl/private/old.crt", makeCert("old.corp.com", false, -60).pem},
                               {"/srv/web/extra.crt", extra.pem}},
                     .linuxServices = "nginx=/usr/sbin/nginx\ncron=\n"};
    // The same certificate in two stores, and listed twice in one.
    ssh.hosts["web1.corp.com"] = FileTreeHost{
        .storeOutput = "[" + storeEntry(web, "web1.corp.com", "AA11", "Cert:\\LocalMachine\\My") + "," +
                       storeEntry(web, "web1.corp.com", "AA11", "Cert:\\LocalMachine\\Root") + "," +
                       storeEntry(web, "web1.corp.com", "AA11", "Cert:\\LocalMachine\\My") + "]"};
    ssh.hosts["web2.corp.com"] = FileTreeHost{.refuseSsh = true};
    ssh.hosts["old.corp.com"] = FileTreeHost{.storeOutput = "certificates not found\r\n"};
    const Cert web2 = makeCert("web2.corp.com");
    winrmReplies["web2.corp.com:5986"] = [web2](const WinrmCall& c) -> Result<std::string> {
      if (c.command == storeSearchCommand()) {
        return "WARNING: the module is old\r\n" +
               storeEntry(web2, "web2.corp.com", "BB22", "Cert:\\LocalMachine\\My");
      }
      return std::string("[]");
    };
  }
  void TearDown() override {
    SetCertSuggesterTimingForTesting({});
    log::SetLogger(nullptr);
  }

  // The discovery run, the certificates it queued by name and path.
  bool run(const std::optional<AIInsightsSettings>& ai = std::nullopt) {
    Queue<types::CreateCertificateInput> q(100);
    const bool listed = discoverCertificates(http_ex::CancelContext::Background(), AdminConfig(), f, ai, &log,
                                             q, "mig1", "corp-ldap", nullptr);
    q.Close();
    certs.clear();
    for (auto r = q.Receive(); r.value; r = q.Receive()) certs.push_back(std::move(*r.value));
    return listed;
  }
  std::set<std::pair<std::string, std::string>> namesAndPaths() const {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& c : certs) out.insert({c.Name, c.CertificatePath});
    return out;
  }
  const types::CreateCertificateInput* byPath(const std::string& path) const {
    for (const auto& c : certs) {
      if (c.CertificatePath == path) return &c;
    }
    return nullptr;
  }
  // AI settings naming an OpenAI target of the fake provider.
  AIInsightsSettings openAI(const std::string& type = "openai", const std::string& model = "") {
    types::GetTargetDetailsOutput d;
    d.Target.emplace();
    d.Target->TargetName = "ai";
    d.Target->TargetType = type;
    d.Value.emplace();
    if (type == "openai") {
      d.Value->OpenAITargetDetails = types::OpenAITargetDetails{.ApiKey = "sk-cert-0123456789"};
    } else {
      d.Value->CustomLLMTargetDetails.emplace();
      d.Value->CustomLLMTargetDetails->ApiKey = "sk-custom";
      d.Value->CustomLLMTargetDetails->BaseURL = "http://127.0.0.1:1/v1";
    }
    return {.TargetDetails = d, .Model = model};
  }
  std::unique_ptr<tp::FakeProviders> startModel(std::map<std::string, fake::Reply> answers) {
    auto fp = tp::FakeProviders::Start();
    if (!fp) {
      ADD_FAILURE() << "the fake providers could not start";
      return nullptr;
    }
    fp->srv->Route("POST", "/openai/v1/chat/completions", [answers](const fake::RecordedRequest& r) {
      const std::string asked = askedFor(userPrompt(r));
      const std::string service = asked.substr(asked.find('|') + 1);
      auto it = answers.find(service);
      return it == answers.end() ? tp::OpenAIText(R"({"paths": []})") : it->second;
    });
    return fp;
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& l : log.Lines()) {
      if (l.starts_with("ERROR ")) out.push_back(l);
    }
    return out;
  }

  ADFetcher f;
  FileTreeSsh ssh;
  ReplayWinrm winrm;
  std::map<std::string, std::function<Result<std::string>(const WinrmCall&)>> winrmReplies;
  RecordingLog log;
  std::shared_ptr<log::testing::RecordingLogger> processLog =
      std::make_shared<log::testing::RecordingLogger>();
  std::vector<types::CreateCertificateInput> certs;
  Cert site, both, web, extra;
};

TEST_F(CertificateDiscovery, StoresAndUsualFoldersWithoutSuggester) {
  morvelin::testing::ScopedEnv trace("MORVELIN_AD_DEBUG", "1");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run());
  const std::string trace_ = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(namesAndPaths(),
            (std::set<std::pair<std::string, std::string>>{
                {"/Certs/R_D/lab1.corp.com/both.corp.com", "/opt/app/both.pem"},
                {"/Certs/R_D/lab1.corp.com/site.corp.com", "/opt/app/site.crt"},
                {"/Certs/Servers/Web/web1.corp.com/web1.corp.com", "Cert:\\LocalMachine\\My"},
                {"/Certs/Servers/Web/web1.corp.com/web1.corp.com", "Cert:\\LocalMachine\\Root"},
                {"/Certs/Servers/Web/web2.corp.com/web2.corp.com", "Cert:\\LocalMachine\\My"}}));
  EXPECT_EQ(certs.size(), 5u) << "the certificate listed twice in one store gives one";

  // A key beside the certificate is read from its own file; a key inside
  // the file is split off and not read again.
  const auto* s = byPath("/opt/app/site.crt");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->PrivateKeyPem, site.key);
  EXPECT_EQ(s->PrivateKeyPath, "/opt/app/site.key");
  EXPECT_EQ(ssh.count("cat '/opt/app/site.key' 2>/dev/null"), 1u);
  const auto* b = byPath("/opt/app/both.pem");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->PrivateKeyPath, "/opt/app/both.pem");
  EXPECT_NE(b->PrivateKeyPem.find("PRIVATE KEY-----"), std::string::npos);
  ASSERT_TRUE(b->Body);
  EXPECT_EQ(b->Body->CertificatePem.find("PRIVATE KEY"), std::string::npos)
      << "the key never lands in the body";
  EXPECT_EQ(ssh.count("cat '/opt/app/both.pem' 2>/dev/null"), 1u);

  const std::string lines = log.Joined();
  for (const char* want : {"INFO Discovering certificates from 5 computers\n",
                           "INFO Discovering Windows certificates on host: web1.corp.com\n",
                           "INFO Found 2 certificates on Windows host: web1.corp.com\n",
                           "INFO Found 1 certificates on Windows host: web2.corp.com\n",
                           "INFO No certificates found on Windows host: old.corp.com\n",
                           "INFO Discovering Linux certificates on host: lab1.corp.com\n",
                           "INFO Found 6 certificates on Linux host: lab1.corp.com\n",
                           "INFO Certificate discovery completed\n"}) {
    EXPECT_NE(lines.find(want), std::string::npos) << want << lines;
  }
  EXPECT_TRUE(errors().empty()) << lines;

  // web2 refuses SSH: its stores over WinRM, as CORP\binder over TLS; no
  // file search without suggester, no service listing either.
  const auto calls = winrm.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "cmd");
  EXPECT_EQ(calls[0].host, "web2.corp.com:5986");
  EXPECT_EQ(calls[0].user, "CORP\\binder");
  EXPECT_EQ(calls[0].password, "Bind-Secret-1");
  EXPECT_TRUE(calls[0].useTLS);
  for (const auto& [c, command] : ssh.calls()) {
    EXPECT_EQ(c.User, "binder@corp.com");
    EXPECT_EQ(c.Port, "22");
    EXPECT_TRUE(c.PrivateKey.empty());
    EXPECT_EQ(command.find("Win32_Service"), std::string::npos) << "no service listing without suggester";
  }

  EXPECT_NE(
      trace_.find("AD DEBUG: discoverCertificates - Skipping computer: host=, os=Windows Server 2019\n"),
      std::string::npos)
      << trace_;
  EXPECT_NE(trace_.find("AD DEBUG: discoverCertificatesWorker - Detected Linux OS for host: lab1.corp.com\n"),
            std::string::npos);
  EXPECT_NE(
      trace_.find("AD DEBUG: discoverCertificatesWorker - Detected Windows OS for host: old.corp.com\n"),
      std::string::npos)
      << "'windows 10' is a Windows host";
  EXPECT_NE(
      trace_.find("AD DEBUG: discoverWindowsCertificates - SSH connection failed, falling back to WinRM for "
                  "host: web2.corp.com, Error: dial tcp web2.corp.com:22: connect: connection refused\n"),
      std::string::npos);
  EXPECT_NE(
      trace_.find("AD DEBUG-AI-CERT: AISuggester is nil, skipping AI discovery for host: web1.corp.com\n"),
      std::string::npos);
  for (const std::string& text : {lines, trace_}) {
    EXPECT_EQ(text.find("Bind-Secret-1"), std::string::npos) << "the password never shows";
  }
}

TEST_F(CertificateDiscovery, TheStoreCommandIsOneLine) {
  const std::string& c = storeSearchCommand();
  EXPECT_TRUE(c.starts_with("powershell.exe -command \"")) << c;
  EXPECT_TRUE(c.ends_with("\""));
  EXPECT_EQ(c.find('\n'), std::string::npos);
  EXPECT_EQ(c.substr(25, c.size() - 26).find('"'), std::string::npos) << "the script quotes with ' alone";
  const size_t my = c.find("'Cert:\\LocalMachine\\My'"), root = c.find("'Cert:\\LocalMachine\\Root'"),
               user = c.find("'Cert:\\CurrentUser\\My'");
  EXPECT_TRUE(my < root && root < user && user != std::string::npos) << c;
  EXPECT_NE(c.find("ConvertTo-Json -Depth 3"), std::string::npos);
  EXPECT_NE(c.find("'certificates not found'"), std::string::npos);
  size_t at = 0;
  for (const char* key : {"Thumbprint =", "Subject =", "Issuer =", "NotBefore =", "NotAfter =",
                          "HasPrivateKey =", "PEM =", "StorePath =", "FriendlyName =", "SerialNumber =",
                          "SignatureAlgorithm =", "PublicKeyAlgorithm =", "EnhancedKeyUsage ="}) {
    const size_t next = c.find(key, at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }
}

TEST_F(CertificateDiscovery, SuggestedDirectoriesOfTheServicesAHostRuns) {
  auto fp = startModel({{"MySQL80", tp::OpenAIText(R"({"paths": ["C:\\mysql"]})")},
                        {"nginx", tp::OpenAIText(R"({"paths": ["/srv/web", "/opt/app"]})")}});
  ASSERT_TRUE(fp);
  FileTreeHost& web1 = ssh.hosts["web1.corp.com"];
  web1.windowsServices =
      R"([{"Name":"MySQL80","StartName":"LocalSystem","PathName":"C:\\mysql\\bin\\mysqld.exe"},
      {"Name":"CDPUserSvc_4f2a1","StartName":"LocalSystem","PathName":"C:\\x\\cdp.exe"},
      {"Name":"sshd","StartName":"LocalSystem","PathName":"C:\\ssh\\sshd.exe"},
      {"Name":"sshd-agent","StartName":"LocalSystem","PathName":"C:\\ssh\\agent.exe"},
      {"Name":"WinDefender","StartName":"LocalSystem","PathName":"C:\\wd\\wd.exe"},
      {"Name":"MyWinDefend","StartName":"LocalSystem","PathName":"C:\\mwd\\mwd.exe"}])";
  web1.pools = R"([{"Name":"Shop","StartName":"CORP\\svc"}])";
  // The file search gives a new certificate and one that the store search
  // has under the same key: the store's copy stays.
  const Cert file = makeCert("db.corp.com");
  winrmReplies["web1.corp.com:5986"] = [&](const WinrmCall& c) -> Result<std::string> {
    if (c.kind == "powershell" && c.command.find("$paths = @('C:\\mysql')") != std::string::npos) {
      return "[" + storeEntry(file, "db.corp.com", "CC33", "C:\\mysql\\certs\\db.pem") + "," +
             storeEntry(extra, "web1.corp.com", "AA11", "Cert:\\LocalMachine\\My") + "]";
    }
    return Fail("unexpected WinRM command: {}", c.command);
  };

  ASSERT_TRUE(run(openAI()));
  EXPECT_NE(log.Joined().find("INFO AI-powered certificate path discovery enabled\n"), std::string::npos)
      << log.Joined();
  auto got = namesAndPaths();
  for (const std::pair<std::string, std::string>& want :
       {std::pair<std::string, std::string>{"/Certs/Servers/Web/web1.corp.com/db.corp.com",
                                            "C:\\mysql\\certs\\db.pem"},
        {"/Certs/R_D/lab1.corp.com/extra.corp.com", "/srv/web/extra.crt"},
        {"/Certs/R_D/lab1.corp.com/site.corp.com", "/opt/app/site.crt"}}) {
    EXPECT_TRUE(got.contains(want)) << want.first;
  }
  size_t sitesSeen = 0, webMy = 0;
  for (const auto& c : certs) {
    sitesSeen += c.CertificatePath == "/opt/app/site.crt";
    if (c.CertificatePath == "Cert:\\LocalMachine\\My" && c.Name.find("web1") != std::string::npos) {
      webMy++;
      EXPECT_NE(c.Body->CertificatePem.find(web.der64.substr(0, 40)), std::string::npos)
          << "the store's copy";
    }
  }
  EXPECT_EQ(sitesSeen, 1u) << "found by both Linux searches: once";
  EXPECT_EQ(webMy, 1u);
  EXPECT_NE(log.Joined().find("INFO Found 3 certificates on Windows host: web1.corp.com\n"),
            std::string::npos)
      << log.Joined();

  // What the model was asked: the default services of Windows are left out,
  // pools go in; the file search went over WinRM although SSH worked.
  std::set<std::string> asked;
  for (const auto& r : fp->srv->Requests()) asked.insert(askedFor(userPrompt(r)));
  for (const char* want : {"Windows Server 2019|MySQL80", "Windows Server 2019|MyWinDefend",
                           "Windows Server 2019|__IIS__|Shop", "|nginx", "|cron"}) {
    EXPECT_TRUE(asked.contains(want)) << want;
  }
  for (const auto& a : asked) {
    for (const char* never : {"|CDPUserSvc_4f2a1", "|sshd", "|sshd-agent", "|WinDefender"}) {
      EXPECT_FALSE(a.ends_with(never)) << a;
    }
  }
  bool searchedFiles = false;
  for (const auto& c : winrm.Calls()) {
    if (c.host == "web1.corp.com:5986") {
      EXPECT_EQ(c.kind, "powershell");
      EXPECT_TRUE(c.useTLS);
      searchedFiles = true;
    }
  }
  EXPECT_TRUE(searchedFiles);
  EXPECT_FALSE(ssh.calls().empty());
  EXPECT_EQ(ssh.count(storeSearchCommand()), 2u) << "web1 and old list their stores over SSH";
}

TEST_F(CertificateDiscovery, AStalledModelLeavesTheUsualFolders) {
  fake::Reply stalled = tp::OpenAIText(R"({"paths": ["/srv/web"]})");
  stalled.delay = std::chrono::milliseconds(3000);
  auto fp = startModel({{"nginx", stalled}});
  ASSERT_TRUE(fp);
  SetCertSuggesterTimingForTesting(
      {.attemptTimeout = Milliseconds(150), .sleep = [](const http_ex::CancelContext&, Duration) {}});
  ASSERT_TRUE(run(openAI()));
  EXPECT_TRUE(byPath("/opt/app/site.crt")) << "the usual folders still count";
  EXPECT_FALSE(byPath("/srv/web/extra.crt"));
  EXPECT_TRUE(
      processLog->Has("INFO: AI suggestion failed for service nginx on : AI agent query failed: LLM request "
                      "timed out: attempt deadline exceeded"))
      << processLog->Lines().size();
  EXPECT_NE(log.Joined().find("INFO Certificate discovery completed\n"), std::string::npos);
}

TEST_F(CertificateDiscovery, FailuresAreLogLines) {
  // A failed store search and a model that answers prose on one host.
  auto fp = startModel({{"MySQL80", tp::OpenAIText("Try C:\\mysql")}});
  ASSERT_TRUE(fp);
  ssh.hosts["web1.corp.com"].storeOutput = "Get-ChildItem : Access is denied";
  ssh.hosts["web1.corp.com"].windowsServices =
      R"({"Name":"MySQL80","StartName":"LocalSystem","PathName":"C:\\m.exe"})";
  ssh.hosts["lab1.corp.com"].linuxServices = "";
  ASSERT_TRUE(run(openAI()));
  const auto lines = log.Lines();
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); i++) {
      if (lines[i].starts_with(prefix)) return i;
    }
    return lines.size();
  };
  const size_t failed =
      at("ERROR Failed to get Windows certificates from host: web1.corp.com, Error: failed to parse "
         "Windows certificates output, error: ");
  const size_t none = at("INFO No certificates found on Windows host: web1.corp.com");
  EXPECT_LT(failed, none) << log.Joined();
  EXPECT_LT(none, lines.size());
  EXPECT_EQ(errors().size(), 1u) << log.Joined();

  // No base DN, a base DN that does not exist, a suggester that cannot be made.
  struct Case {
    std::string baseDn;
    std::optional<AIInsightsSettings> ai;
    bool listed;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {"", std::nullopt, false,
            "ERROR Cannot discover certificates: ad-computer-base-dn is not configured"},
           {"ou=nowhere,dc=corp,dc=com", std::nullopt, false,
            "ERROR Error occurred while trying to get Computer Accounts for certificate discovery, Error: "},
           {"ou=fleet,dc=corp,dc=com", openAI("custom-llm"), true,
            "INFO Failed to initialize AI certificate suggester: no model configured for llm type "
            "\"custom-llm\" and "
            "no provider default. Using default paths only."},
       }) {
    RecordingLog fresh;
    f.ComputerBaseDN = c.baseDn;
    Queue<types::CreateCertificateInput> q(100);
    EXPECT_EQ(discoverCertificates(http_ex::CancelContext::Background(), AdminConfig(), f, c.ai, &fresh, q,
                                   "mig1", "corp-ldap", nullptr),
              c.listed);
    ASSERT_FALSE(fresh.Lines().empty());
    EXPECT_TRUE(fresh.Lines()[0].starts_with(c.line)) << fresh.Lines()[0];
    if (!c.listed) {
      EXPECT_EQ(fresh.Lines().size(), 1u);
    }
    q.Close();
  }
}

TEST(WindowsCertificates, MergedByThumbprintSubjectAndStore) {
  auto cert = [](const std::string& t, const std::string& s, const std::string& p, const std::string& pem) {
    windows_utils::WindowsCertificate c;
    c.Thumbprint = t;
    c.Subject = s;
    c.StorePath = p;
    c.PEM = pem;
    return c;
  };
  auto merged = mergeWindowsCertificates(
      {cert("A", "CN=a", "Cert:\\LocalMachine\\My", "store"),
       cert("A", "CN=a", "Cert:\\LocalMachine\\Root", "root"),
       cert("A", "CN=a", "Cert:\\LocalMachine\\My", "again")},
      {cert("A", "CN=a", "Cert:\\LocalMachine\\My", "file"), cert("B", "CN=b", "D:\\b.pem", "b")});
  std::vector<std::string> pems;
  for (const auto& c : merged) pems.push_back(c.PEM);
  EXPECT_EQ(pems, (std::vector<std::string>{"store", "root", "b"}));
}

}  // namespace
}  // namespace morvelin::importer::active_directory
