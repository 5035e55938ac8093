// connect's pieces as case tables, with a scripted helper where a step has
// side effects.
#include "client/commands/connect/connect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/prompt.h"
#include "core/scoped_env.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"
#include "client/commands/common/gateway_relay_requests.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::commands {
namespace {

namespace fs = std::filesystem;

// A scratch home folder that lives as long as the test's scope.
struct TempHome {
  fs::path dir;
  TempHome() {
    dir = test_env::NewScratchFolder("connect-home");
  }
  ~TempHome() {
    // With an error code remove_all reports failures instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The temporary stream is flushed and closed at the end of the statement, so the next line can
  // read the file. An existing file of that name is overwritten.
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

// Records every request and answers the control API with `reply`.
class ScriptedHelper : public defaultConnectHelper {
 public:
  std::string reply;
  std::vector<std::pair<std::string, urlx::Values>> posts;
  // Commands are only recorded and no program is started. StoreSession and LoadSession are not
  // overridden, so cache tests work on real files.
  std::vector<ExternalCmd> probes, runs;
  std::string probeOutput;
  bool probeFails = false;
  Result<std::string> SendPostRequest(const std::string& url, const urlx::Values& params) override {
    posts.emplace_back(url, params);
    return reply;
  }
  Result<std::string> CmdOutput(const ExternalCmd& cmd) override {
    // Recorded before the scripted failure, so the arguments of a failed probe can be checked too.
    probes.push_back(cmd);
    if (probeFails) return Fail("exit status 255");
    return probeOutput;
  }
  Result<void> RunCmd(const ExternalCmd& cmd) override {
    runs.push_back(cmd);
    return {};
  }
};

TEST(ConnectTarget, ParsingTable) {
  // `via` is the bastion and `name` the secret; a session is direct when both are empty. `defined`
  // tells a typed port from the assumed 22, which RemotePort() reports either way.
  struct Case {
    std::string target, via, name;
    std::string user, port, result;
    bool defined, direct;
  } cases[] = {
      {"alice@db1:2222", "bastion:22", "", "alice", "2222", "db1:2222", true, false},
      {"alice@db1:2222", "", "", "alice", "2222", "db1", true, true},
      {"db1", "", "/s", "db1", "22", "db1", false, false},
      {"db1", "", "", "", "22", "db1", false, true},
      {"ssh://alice@h", "", "", "alice", "22", "h", false, true},
      // A user before the scheme has no reading.
      {"alice@ssh://h", "", "", "", "", "", false, true},
  };
  for (const auto& c : cases) {
    Connect cmd;
    cmd.Target = c.target;
    cmd.ViaTVX = c.via;
    cmd.SecretName = c.name;
    auto r = cmd.parseTarget();
    // The refused row is recognised by its target. Its other columns mean nothing, so the loop
    // moves on before comparing them.
    if (c.target == "alice@ssh://h") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "invalid target \"alice@ssh://h\": a user name cannot stand before the scheme");
      continue;
    }
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(cmd.UserName(), c.user) << c.target;
    EXPECT_EQ(cmd.RemotePort(), c.port) << c.target;
    // Through a bastion the port stays in Target, because the bastion is told "db1:2222" as the
    // remote server. In a direct session it is cut off: the same input leaves "db1" here and 2222
    // in RemotePort().
    EXPECT_EQ(cmd.Target, c.result) << c.target;
    EXPECT_EQ(cmd.RemotePortWasDefined(), c.defined) << c.target;
    EXPECT_EQ(cmd.directSession, c.direct) << c.target;
  }
}

TEST(ConnectTarget, InputChecks) {
  struct Case {
    std::string target, issuer, name, proto, err;
  } cases[] = {
      {"db1", "", "", "https", "User should be specified for SSH connection"},
      {"db1", "iss", "", "https", ""},
      {"alice@db1", "", "", "https", "Missing cert issuer name"},
      {"db1", "", "/s", "https", ""},
      {"alice@db1", "iss", "", "ftp", "Invalid value specified for tvx-ctrl-proto. Possible values [http/https]"},
  };
  for (const auto& c : cases) {
    Connect cmd;
    cmd.Target = c.target;
    cmd.CertIssuerName = c.issuer;
    cmd.SecretName = c.name;
    cmd.TvxProtocol = c.proto;
    // Parsing comes first because validateInput needs the user name that it splits off the target.
    ASSERT_TRUE(cmd.parseTarget());
    auto r = cmd.validateInput();
    // An empty `err` means the input must pass, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.target;
  }
}

TEST(ConnectSettings, PrecedenceTable) {
  // A typed flag beats the profile, and a value from the profile or the rc file beats a default
  // nobody typed. In the third row the flag holds "https" but its second mark is false, so the
  // profile's "http" wins. In the fourth it is unknown whether the flag was typed, which counts as
  // not typed, and the rc file's "http" is taken.
  struct Case {
    std::string desc;
    connectFlags flags;
    std::string flagProto, profileProto, rcProto, wantProto;
  } cases[] = {
      {"typed http wins over profile https", {true, true}, "http", "https", "", "http"},
      {"typed https wins over profile http", {true, true}, "https", "http", "", "https"},
      {"default not typed loses to profile", {true, false}, "https", "http", "", "http"},
      {"no framework: default counts as unset", {false}, "https", "", "http", "http"},
      {"nothing anywhere: https", {true, false}, "https", "", "", "https"},
  };
  for (const auto& c : cases) {
    Connect cmd;
    cmd.explicitFlags = c.flags;
    cmd.TvxProtocol = c.flagProto;
    config::ClientProfile p;
    p.ProfileName = "default";
    p.Connect.TvxCtrlProto = c.profileProto;
    connectRcSettings rc;
    rc.proto = c.rcProto;
    ASSERT_TRUE(cmd.applyConnectSettings(&p, "", "/home/u", rc)) << c.desc;
    EXPECT_EQ(cmd.TvxProtocol, c.wantProto) << c.desc;
    // No row sets a port or a key, so these must come out as the defaults. The key path is built
    // from the home folder passed in, not from the environment.
    EXPECT_EQ(cmd.TvxPort, "9900") << c.desc;
    EXPECT_EQ(cmd.bastionSSHPort, "22") << c.desc;
    EXPECT_EQ(cmd.IdentityFile, "/home/u/.ssh/id_rsa") << c.desc;
  }
}

TEST(ConnectSettings, BadProfilePortsAreRefused) {
  // "08080" would be in range as a number, so the leading zero alone gets it refused. The other
  // two lie just outside 1 to 65535.
  for (const std::string v : {"08080", "0", "65536"}) {
    Connect cmd;
    config::ClientProfile p;
    p.ProfileName = "prod";
    p.Connect.TvxCtrlPort = v;
    auto r = cmd.applyConnectSettings(&p, "", "/h", {});
    ASSERT_FALSE(r) << v;
    // The message names both the key and the profile, so that the user can find the entry to
    // change.
    EXPECT_EQ(r.error().Message(),
              "invalid value \"" + v + "\" for tvx_ctrl_port in profile \"prod\", expected a port between 1 and 65535");
  }
}

TEST(ConnectSettings, RcFiles) {
  TempHome home;
  // Only the tarnel file exists at first, so it is the one found. Once the connect file is written
  // beside it, the connect file wins.
  home.write(".morvelin-tarnel.rc", "CERT_ISSUER_NAME=old\n");
  EXPECT_EQ(findRcFile(home.dir.string()), (home.dir / ".morvelin-tarnel.rc").string());
  // Each line tests one reading rule. Keys match in lower case too, "YES" switches an option on
  // but "Yes" does not, DISPLAY_STAGES counts as on even with an empty value, and a tunnel port
  // that is no number becomes 0.
  home.write(".morvelin-connect.rc",
             "cert_issuer_name=new\nUSE_SSH_LEGACY_ALG=Yes\nSESSION_CACHING=YES\nDISPLAY_STAGES=\nK8S_TUNNEL=x\n");
  const auto path = findRcFile(home.dir.string());
  EXPECT_EQ(path, (home.dir / ".morvelin-connect.rc").string());
  std::string refused;
  const auto rc = readConnectRc(path, &refused);
  EXPECT_EQ(refused, "");
  EXPECT_EQ(rc.certIssuer, "new");
  EXPECT_FALSE(rc.legacyAlg);
  EXPECT_TRUE(rc.sessionCaching);
  EXPECT_TRUE(rc.displayStages);
  EXPECT_EQ(rc.k8sTunnel, 0);
  // An empty path stands for no rc file and leaves the settings at their defaults. The stages
  // being off here shows that the empty DISPLAY_STAGES line above turned them on.
  EXPECT_FALSE(readConnectRc("").displayStages);

  Connect cmd;
  cmd.rcFileFound = path;
  std::ostringstream w;
  cmd.warnRcDeprecated(w);
  EXPECT_NE(w.str().find("[Warning] " + path + " is deprecated."), std::string::npos);
  // A run started by the desktop app prints no deprecation warning, although the same file was
  // found.
  cmd.Source = "desktop-app";
  std::ostringstream quiet;
  cmd.warnRcDeprecated(quiet);
  EXPECT_EQ(quiet.str(), "");
}

TEST(ConnectSettings, SudoIgnoresLocalExecutables) {
  // SUDO_USER is what marks a run under sudo. There, programs and ports named in the user's own
  // files are left out, since a program named in them would run with root's rights.
  testing::ScopedEnv sudo("SUDO_USER", "no-such-user-for-connect");
  Connect cmd;
  config::ClientProfile p;
  p.Connect.SSHCommand = "/tmp/evil-ssh";
  connectRcSettings rc;
  rc.sshPort = "2200";
  rc.sshClient = "/tmp/evil";
  cmd.rcFileFound = "/h/.morvelin-connect.rc";
  ASSERT_TRUE(cmd.applyConnectSettings(&p, "", "/h", rc));
  EXPECT_EQ(cmd.SSHLocation, "");
  // The rc file asked for 2200, but the default stays in force.
  EXPECT_EQ(cmd.bastionSSHPort, "22");
  std::ostringstream w;
  // Dropped settings are not lost silently: the warning lists the profile keys and the rc keys,
  // the latter with their file.
  cmd.warnSudoProfileKeys(w);
  EXPECT_NE(w.str().find("ignoring ssh_command and ssh_extra_args from the CLI profile"), std::string::npos);
  EXPECT_NE(w.str().find("TVX_SSH_PORT from /h/.morvelin-connect.rc"), std::string::npos);
}

TEST(ConnectBastion, SSHBastionHostTable) {
  struct Case {
    // `out` keeps the scheme and the port as given, and a host without a port stays without one,
    // because the default port is filled in later, when the bastion is split. Ports 0 and 70000
    // are out of range, and a space or an empty text is no host.
    std::string in, out;
    bool ok;
  } cases[] = {
      {"ssh://bastion.example:2222", "ssh://bastion.example:2222", true},
      {"[fe80::1]:22", "fe80::1:22", true},
      {"bastion:0", "", false},
      {"bastion:70000", "", false},
      {"bad host", "", false},
      {"", "", false},
      {"bastion", "bastion", true},
  };
  for (const auto& c : cases) {
    auto [out, ok] = sshBastionHost(c.in);
    EXPECT_EQ(ok, c.ok) << c.in;
    // The text returned with a refusal is not part of the contract, so it is compared for accepted
    // hosts alone.
    if (c.ok) { EXPECT_EQ(out, c.out) << c.in; }
  }
}

// Returns a copy of `it` as it stands at the time of the call, so a test can change the item
// between two steps and the next fetch sees the change.
class oneItem : public itemFetcher {
 public:
  types::Item it;
  int calls = 0;
  Result<types::Item> item() override {
    ++calls;
    return it;
  }
};

TEST(ConnectBastion, ViaTVXSplitAndItemCandidates) {
  struct Case {
    std::string via, server, port;
  } cases[] = {{"ssh://bastion", "bastion", "2022"}, {"bastion:2200", "bastion", "2200"}, {"bastion:", "bastion", "2022"}};
  for (const auto& c : cases) {
    Connect cmd;
    cmd.ViaTVX = c.via;
    // Stands in for what applyConnectSettings would have set. It is used when the address has no
    // port, or has a colon with nothing after it: "bastion:" becomes "bastion" and "2022".
    cmd.bastionSSHPort = "2022";
    oneItem none;
    ASSERT_TRUE(cmd.resolveBastionURLAndIssuerFromItem(none));
    EXPECT_EQ(cmd.jbServer, c.server) << c.via;
    EXPECT_EQ(cmd.jbPort, c.port) << c.via;
  }

  Connect cmd;
  cmd.SecretName = "/s";
  cmd.CertIssuerName = "iss";
  std::ostringstream w;
  // The stream is borrowed by pointer and must outlive the command's last output.
  cmd.out = &w;
  oneItem two;
  types::BastionListEntry a, b;
  // One entry offers two hosts and the other a third. With more than one candidate and no explicit
  // bastion the command lists them and stops instead of picking one.
  a.AllowedUrlsPerInstance["ssh"] = {"https://b1:22", "https://b2:22"};
  b.BastionURLsPerType["ssh"] = "https://b3:8443/tvx/ssh-config";
  b.BastionSSHPort = 2222;
  two.it.BastionDetails = types::BastionsList{{a, b}};
  auto r = cmd.resolveBastionURLAndIssuerFromItem(two);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "Please provide an explicit Bastion host in your `morvelin connect` command. Example:\n"
            "morvelin connect --name <secret> --via-bastion <selected bastion>");
  // An entry prints as API URL, SSH port and hosts. The first has neither URL nor port, hence the
  // blank and the 0, and its hosts have lost their scheme.
  EXPECT_EQ(w.str(),
            "Identified multiple available Bastion hosts:\n{ 0 [b1:22 b2:22]}\n"
            "{https://b3:8443/tvx/ssh-config 2222 [b3]}\n");

  Connect single;
  single.SecretName = "/s";
  single.CertIssuerName = "iss";
  oneItem one;
  // A single candidate is taken without asking. The host comes from the URL, but the SSH port is
  // the entry's own 2222 and not the URL's 8443, which belongs to the REST API. The full URL is
  // kept for that API.
  one.it.BastionDetails = types::BastionsList{{b}};
  ASSERT_TRUE(single.resolveBastionURLAndIssuerFromItem(one));
  EXPECT_EQ(single.jbServer, "b3");
  EXPECT_EQ(single.jbPort, "2222");
  EXPECT_EQ(single.bastionFullRestAPI, "https://b3:8443/tvx/ssh-config");
}

TEST(ConnectBastion, FromTheConfigurationGateway) {
  auto srv = fake::FakeServer::Start({});
  ASSERT_TRUE(srv);
  // A 404 on the hosts path makes the command fall back to /config/tvx, whose allowed_ssh_url then
  // becomes ViaTVX.
  srv->Route("GET", "/config/tvx/hosts", fake::Reply::Json(404, R"({"error":"no such path"})"));
  srv->Route("GET", "/config/tvx", fake::Reply::Json(200, R"({"global":{"allowed_ssh_url":"ssh://b1:2222"}})"));
  Connect cmd;
  cmd.BastionGatewayUrl = srv->BaseUrl();
  cmd.CertIssuerName = "iss";
  cmd.apiToken = "t-tok";
  ASSERT_TRUE(cmd.setSSHBastionFromGateway());
  EXPECT_EQ(cmd.ViaTVX, "ssh://b1:2222");
  auto reqs = srv->Requests();
  // The first request is the one answered with 404, so these checks show that the issuer and the
  // token are sent from the start.
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].query["cert_issuer_name"], std::vector<std::string>{"iss"});
  EXPECT_EQ(reqs[0].Header("authorization"), "Bearer t-tok");

  // Unlike a 404, a 403 is final: it becomes the permission error and the fallback route, still in
  // place, is not used.
  srv->Route("GET", "/config/tvx/hosts", fake::Reply::Json(403, R"({"error":"denied"})"));
  auto r = cmd.setSSHBastionFromGateway();
  ASSERT_FALSE(r);
  // Is() finds the underlying error even though the message has been given the issuer and the
  // cause, so callers need not compare text.
  EXPECT_TRUE(r.error().Is(errNoPermissionToConnect())) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("no permission to connect with iss: ")) << r.error().Message();

  // A 200 reply is not enough: the host it names is still validated, and a space makes it
  // unusable.
  srv->Route("GET", "/config/tvx/hosts", fake::Reply::Json(200, R"({"ssh_host":"bad host"})"));
  r = cmd.setSSHBastionFromGateway();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid SSH bastion host from the gateway: \"bad host\"");
}

TEST(ConnectBastion, SendRequestReplacesTheQuery) {
  auto srv = fake::FakeServer::Start({});
  ASSERT_TRUE(srv);
  // Status 500 still yields the body and not an error, because the reason for the failure stands
  // in the reply's "response" list.
  srv->Route("POST", "/api", fake::Reply::Json(500, R"({"status":"failed","response":["ERR! x"]})"));
  auto body = sendRequest(srv->BaseUrl() + "/api?old=1#frag", "POST", {{"cmd", {"configure"}}, {"a", {"x y"}}});
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_NE(body->find("ERR! x"), std::string::npos);
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The old query and the fragment are gone, the keys are sorted ("a" before "cmd") and the space
  // is encoded as "+".
  EXPECT_EQ(reqs[0].rawQuery, "a=x+y&cmd=configure");
  EXPECT_EQ(reqs[0].Header("Morvelin-Product"), "tvx");
  EXPECT_EQ(reqs[0].Header("Morvelin-Transaction-Level"), "1");
  // The parameters travel in the query even for a POST.
  EXPECT_TRUE(reqs[0].body.empty());
  // Lines are compared after trimming, and the number 3 in the list does no harm. The same line
  // under another status does not count.
  EXPECT_TRUE(responseHasLine(R"({"status":"success","response":["  transfer_upload ", 3]})", "transfer_upload"));
  EXPECT_FALSE(responseHasLine(R"({"status":"error","response":["transfer_upload"]})", "transfer_upload"));
}

TEST(ConnectSession, NameAndPortTables) {
  for (const std::string ok : {"session_t1", "s.1", "_x-y"}) EXPECT_TRUE(validateSessionName(ok)) << ok;
  // The name ends up in ssh's argument list, where a leading dash would be read as an option and a
  // space has no place.
  for (const std::string bad : {"a b", "", "-x"}) EXPECT_FALSE(validateSessionName(bad)) << bad;
  for (const std::string ok : {"1", "31001", "65535"}) EXPECT_TRUE(validateDynamicPort(ok)) << ok;
  for (const std::string bad : {"0", "70000", "x"}) EXPECT_FALSE(validateDynamicPort(bad)) << bad;
}

// Builds a command in the state that target parsing and bastion resolution would leave behind, so
// that the control API step can be tested alone. The helper is shared with the test, which reads
// its records afterwards. Protocol and port are not set and keep their defaults, https and 9900.
Connect bastionCommand(std::shared_ptr<ScriptedHelper> h) {
  Connect cmd;
  cmd.Helper = h;
  cmd.Target = "db1:22";
  cmd.remotePort = "22";
  cmd.remotePortWasDefined = true;
  cmd.username = "alice";
  cmd.CertIssuerName = "iss";
  cmd.jbServer = "127.0.0.1";
  return cmd;
}

TEST(ConnectSession, ConfigureReplies) {
  // The first response line is "name" or "name,port": "s1,2222" gives s1 and 2222, while "s1"
  // gives an empty port, which is no error. Both parts are validated even when the status is
  // "success".
  struct Case {
    std::string reply, err, name, port;
  } cases[] = {
      {R"({"status":"success","response":["s1,2222"]})", "", "s1", "2222"},
      {R"({"status":"success","response":["s1"]})", "", "s1", ""},
      {R"({"status":"failed","response":["ERR! denied"]})",
       R"(Failed to configure remote server: Failure response: [ERR! denied], body: {"status":"failed","response":["ERR! denied"]})",
       "", ""},
      {R"({"status":"success","response":[]})", "Failed to configure remote server: Wrong response []", "", ""},
      {R"({"status":"success","response":["bad name"]})", "bastion returned an unusable session name \"bad name\"", "",
       ""},
      {R"({"status":"success","response":["s1,0"]})", "bastion returned an unusable tunnel port \"0\"", "", ""},
  };
  for (const auto& c : cases) {
    // A new helper for each row, so the count of posts below belongs to one call.
    auto h = std::make_shared<ScriptedHelper>();
    h->reply = c.reply;
    auto cmd = bastionCommand(h);
    auto r = cmd.configureTempSession("a.b.c");
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->first, c.name);
    EXPECT_EQ(r->second, c.port);
    ASSERT_EQ(h->posts.size(), 1u);
    // The address is put together from the protocol, jbServer and the control port. Here item-name
    // carries the certificate issuer, as no secret is named.
    EXPECT_EQ(h->posts[0].first, "https://127.0.0.1:9900");
    EXPECT_EQ(h->posts[0].second.at("remote-server"), std::vector<std::string>{"db1:22"});
    EXPECT_EQ(h->posts[0].second.at("access-id"), std::vector<std::string>{"alice"});
    EXPECT_EQ(h->posts[0].second.at("item-name"), std::vector<std::string>{"iss"});
  }
}

TEST(ConnectSession, K8sTunnelBoundsAndDebugMask) {
  // Both bounds are exclusive: 1025 to 65534 are sent. A value outside is left out of the
  // parameters without an error.
  for (auto [port, sent] : std::vector<std::pair<int64_t, bool>>{{1024, false}, {1025, true}, {65534, true}, {65535, false}}) {
    auto cmd = bastionCommand(std::make_shared<ScriptedHelper>());
    cmd.K8sTunnel = port;
    EXPECT_EQ(cmd.CreateConnectTempSessionParams("jwt").contains("k8s-tunnel"), sent) << port;
  }
  auto h = std::make_shared<ScriptedHelper>();
  h->reply = R"({"status":"success","response":["s1"]})";
  auto cmd = bastionCommand(h);
  cmd.Debug = true;
  cmd.TvxProtocol = "http";
  std::ostringstream w;
  cmd.out = &w;
  ASSERT_TRUE(cmd.configureTempSession("secret.jwt.value"));
  // Debug output lists the parameters of the request, so the JWT must be masked there while its
  // key stays visible.
  EXPECT_EQ(w.str().find("secret.jwt.value"), std::string::npos) << w.str();
  EXPECT_NE(w.str().find("morvelin-jwt:[********]"), std::string::npos) << w.str();
  EXPECT_EQ(h->posts[0].first, "http://127.0.0.1:9900");
}

TEST(ConnectSSH, ArgumentLists) {
  Connect direct;
  auto d = direct.buildWindowsSSHCmd(true, "/k", "alice", "db1", "22", "-tt");
  EXPECT_EQ(d.program, "ssh");
  // A direct session has no SendEnv options, names the login as user@host and puts the extra
  // argument last.
  EXPECT_EQ(d.args, (std::vector<std::string>{"-o", "IdentitiesOnly=yes", "-i", "/k", "alice@db1", "-p", "22", "-tt"}));

  Connect bastion;
  // Must reach ssh as two arguments, "-L" and the forwarding, so the text is split and not passed
  // on whole.
  bastion.vsArg = "-L 1:0.0.0.0:2";
  auto b = bastion.buildWindowsSSHCmd(false, "/k", "s1", "bh", "2222", "");
  // The two SendEnv options name the variables that childEnv and resolveConnectCommand fill; ssh
  // forwards none of them unless told to.
  EXPECT_EQ(b.args, (std::vector<std::string>{"-o", "IdentitiesOnly=yes", "-o", "SendEnv=MORVELIN_PARAM", "-o",
                                              "SendEnv=MORVELIN_MYSQL_NO_REHASH", "-i", "/k", "-l", "s1", "bh", "-p",
                                              "2222", "-L", "1:0.0.0.0:2"}));

  Connect agent;
  agent.useSSHAgent = true;
  // The spaces around "-p" must not survive: ssh gets the bare option and the port as separate
  // arguments. With the agent in use "-A" is added, and here the login is written user@host
  // instead of with "-l".
  agent.portDel = " -p ";
  auto a = agent.buildWindowsSSHCmd(false, "/k", "s1", "bh", "2222", "");
  EXPECT_EQ(a.args, (std::vector<std::string>{"-o", "IdentitiesOnly=yes", "-o", "SendEnv=MORVELIN_PARAM", "-o",
                                              "SendEnv=MORVELIN_MYSQL_NO_REHASH", "-A", "-i", "/k", "s1@bh", "-p",
                                              "2222"}));
}

TEST(ConnectSSH, CommandPrefixes) {
  // The "pre:" part is not run but translated into an environment variable, and the text after
  // "post:" is left as the command.
  auto pre = resolveConnectCommand("pre: --disable-auto-rehash; post: SELECT 1");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->first, "SELECT 1");
  EXPECT_EQ(pre->second, (std::map<std::string, std::string>{{"MORVELIN_MYSQL_NO_REHASH", "1"}}));
  auto bad = resolveConnectCommand("pre: -B");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unsupported pre-connection flag \"-B\" (supported: --disable-auto-rehash, -A)");
  auto plain = resolveConnectCommand("ls -al");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first, "ls -al");
  // With no command and no extra variables there is no list at all, which makes the child inherit
  // our environment unchanged.
  EXPECT_FALSE(childEnv("", {}).has_value());
  auto env = childEnv("ls -al", {});
  ASSERT_TRUE(env);
  // The whole command is one value, spaces included.
  EXPECT_EQ(env->back(), "MORVELIN_PARAM=ls -al");
}

TEST(ConnectSSH, SplitWindowsArgsTable) {
  // Rows two to six, in words: a backslash before a quote makes the quote literal; two backslashes
  // before a quote give one backslash and let the quote open a quoted part; an empty pair of
  // quotes is still an argument; runs of spaces separate once; a quote never closed runs to the
  // end of the text.
  struct Case {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {R"(a "b c" d)", {"a", "b c", "d"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(\\"x y")", {"\\x y"}},
      {R"("")", {""}},
      {"  -L  1:2:3 ", {"-L", "1:2:3"}},
      {R"("unbalanced x)", {"unbalanced x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWindowsArgs(c.in), c.out) << c.in;
}

TEST(ConnectCache, FileNames) {
  TempHome home;
  Connect cmd;
  cmd.ProfileName = "default";
  cmd.SecretName = "/Prod/DB";
  cmd.Target = "db1:22";
  auto path = cmd.defineCachedSessionPath(home.dir.string());
  ASSERT_TRUE(path);
  // Profile, secret and target make up the name, so that sessions for different targets do not
  // share a file. "/Prod/DB" is lowered and its slashes do not survive, as they would read as
  // folders.
  EXPECT_EQ(*path, (home.dir / ".morvelin/.tmp_ssh_creds/default_prod_db_db1:22").string());
  // Without ~/.morvelin the cache folder cannot be made, yet the path is still returned without an
  // error.
  EXPECT_FALSE(fs::exists(home.dir / ".morvelin/.tmp_ssh_creds")) << "only one level is made";

  fs::create_directories(home.dir / ".morvelin");
  ASSERT_TRUE(cmd.defineCachedSessionPath(home.dir.string()));
  // Owner-only access, since the folder holds session details.
  EXPECT_EQ(fs::status(home.dir / ".morvelin/.tmp_ssh_creds").permissions() & fs::perms::all, fs::perms::owner_all);

  // A profile may be given as a token, which must not show up in a file name.
  cmd.ProfileName = "t-secrettokenvalue";
  auto tokenPath = cmd.defineCachedSessionPath(home.dir.string());
  ASSERT_TRUE(tokenPath);
  EXPECT_EQ(tokenPath->find("secrettokenvalue"), std::string::npos) << *tokenPath;
}

TEST(ConnectCache, DeadOrNoisyProbeDropsTheFile) {
  TempHome home;
  const auto file = (home.dir / "cache").string();
  struct Case {
    // A session is reused only if the probe succeeds and prints exactly its name. A warning line
    // before the name counts as a dead session just like a failed probe, and the file is removed.
    bool fails;
    std::string output;
    bool reused;
  } cases[] = {{false, "session_t1\n", true}, {true, "", false}, {false, "Warning: x\nsession_t1\n", false}};
  for (const auto& c : cases) {
    auto h = std::make_shared<ScriptedHelper>();
    // The real StoreSession, inherited by the scripted helper, writes the file; its mode is
    // checked two lines on.
    h->StoreSession(file, "/k", "session_t1", "127.0.0.1", "2222", false);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    h->probeFails = c.fails;
    h->probeOutput = c.output;
    Connect cmd;
    cmd.Helper = h;
    auto s = cmd.tryCachedSession(file);
    EXPECT_EQ(s.has_value(), c.reused) << c.output;
    EXPECT_EQ(fs::exists(file), c.reused) << c.output;
    ASSERT_EQ(h->probes.size(), 1u);
    // BatchMode keeps ssh from asking for a password and ConnectTimeout limits the connection
    // attempt to two seconds, so a dead session cannot hold up the command.
    EXPECT_EQ(h->probes[0].args,
              (std::vector<std::string>{"-q", "-o", "BatchMode=yes", "-o", "ConnectTimeout=2", "-i", "/k",
                                        "session_t1@127.0.0.1", "-p", "2222", "echo", "session_t1"}));
  }
}

// Answers the gate without a server. Created events are recorded but do not change `last`, so a
// test has to set the pending request itself.
class scriptedEvents : public tvxEventClient {
 public:
  std::optional<types::GetUserEventStatusOutput> last;
  std::vector<types::CreateUserEventInput> created;
  Result<duz::CreateEventOutput> CreateUserEvent(const types::CreateUserEventInput& in) override {
    created.push_back(in);
    return duz::CreateEventOutput{};
  }
  Result<types::GetUserEventStatusOutput> GetLastUserEventStatus(const std::string&, const std::string&,
                                                                 const std::string&, const std::string&,
                                                                 const std::string&) override {
    // The same code and text as the helper gives when there is no event, which the gate has to
    // tell from a real failure.
    if (!last) return Fail(common::NewError(common::ErrCodeNotFound, "no user event found"));
    return *last;
  }
};

TEST(ConnectPosture, Table) {
  struct Case {
    // Capabilities are weighed by rank, not by their order in the list: a required justification
    // beats transparent access, which beats a request for access. Unrelated ones give no posture.
    std::vector<std::string> caps;
    tvxPosture want;
  } cases[] = {
      {{"tvx_transparently_connect"}, tvxPosture::postureTransparent},
      {{"tvx_require_justification", "tvx_transparently_connect"}, tvxPosture::postureJustify},
      {{"tvx_request_for_access", "tvx_transparently_connect"}, tvxPosture::postureTransparent},
      {{"tvx_request_for_access"}, tvxPosture::postureRequest},
      {{"read", "list"}, tvxPosture::postureNone},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTvxPosture(c.caps), c.want);
}

TEST(ConnectPosture, GateOutcomes) {
  oneItem item;
  item.it.ItemType = types::ItemType("STATIC_SECRET");
  item.it.ItemGeneralInfo->TrellantInfo = types::Trellant{};
  item.it.ItemGeneralInfo->TrellantInfo->Enable = true;
  scriptedEvents events;
  tvxPostureGate gate;
  // The gate borrows both objects by pointer, so they are declared before it and outlive it.
  gate.events = &events;
  gate.items = &item;
  gate.itemName = "/db";

  item.it.ClientPermissions = {"tvx_require_justification"};
  auto r = gate.apply();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "\"/db\" requires a justification to connect. Supply one with -J/--justification");

  item.it.ClientPermissions = {"tvx_request_for_access"};
  // Zero is refused before any request is raised; an unset value below means the default of 60
  // minutes.
  gate.requestedTTLMin = 0;
  r = gate.apply();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "requested duration must be a positive number of minutes, got 0");

  gate.requestedTTLMin.reset();
  r = gate.apply();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "access to \"/db\" requires approval. A request for 60 minutes has been sent. No session was started. Run "
            "this command again once it is approved");
  // Exactly one event, so the two refusals before it created none.
  ASSERT_EQ(events.created.size(), 1u);
  EXPECT_EQ(events.created[0].RequestedAccessTtlMin, 60);
  EXPECT_EQ(events.created[0].Capabilities, std::vector<std::string>{"tvx_transparently_connect"});

  // Fixes the zone for the time shown in the message. Summer time starts on the last Sunday of
  // March, so 4 March is still CET and 08:15 UTC reads 09:15. tzset makes the C library take up
  // the new value.
  testing::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  types::GetUserEventStatusOutput pending;
  pending.AccessStatus = types::AccessRequestStatus("pending");
  pending.EventCreatedAt = Time::Unix(1741076100, 0);  // 2025-03-04 08:15 UTC
  events.last = pending;
  r = gate.apply();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("raised on 2025-03-04 09:15 CET"), std::string::npos) << r.error().Message();
  // While a request is pending, running the command again reports it and does not raise a second
  // one.
  EXPECT_EQ(events.created.size(), 1u);

  item.it.ClientPermissions = {"read"};
  r = gate.apply();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("you have no Trellant permission on \"/db\"."));

  // With the feature off for the item the gate lets the connection pass, although the permission
  // list that was just refused is unchanged.
  item.it.ItemGeneralInfo->TrellantInfo->Enable = false;
  EXPECT_TRUE(gate.apply());
}

TEST(ConnectCommand, SourceAndVersion) {
  Connect bad;
  bad.Source = "foo";
  auto r = bad.PreRunWith({}, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid input");

  Connect v;
  v.SSHVersion = true;
  v.SSHLocation = "/bin/false";
  // Nothing else is checked or loaded: no target, no settings.
  ASSERT_TRUE(v.PreRunWith({}, false));
}

TEST(ConnectCommand, MissingKeyPairAnsweredNo) {
  TempHome home;
  // Keeps the lookup of settings under the home folder away from the real user's files.
  testing::ScopedEnv h("HOME", home.dir.c_str());
  std::istringstream answers("n\n");
  std::ostringstream asked;
  cli::SetLineReader(cli::NewStreamLineReader(answers, asked));
  Connect cmd;
  cmd.ProfileName = "t-token";
  cmd.Target = "alice@db1";
  cmd.CertIssuerName = "iss";
  cmd.IdentityFile = (home.dir / "id").string();
  std::ostringstream w;
  cmd.out = &w;
  auto r = cmd.PreRunWith({}, false);
  // The reader is global and was built on this test's streams. It is reset before the first
  // assertion that could return early, or a later test would read from destroyed streams.
  cli::SetLineReader(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Cannot continue without SSH keypair");
  EXPECT_NE(asked.str().find("Can't find SSH keypair, would you like to create one? (Y/n)"), std::string::npos)
      << asked.str();
  // Declining must not leave a key file behind.
  EXPECT_FALSE(fs::exists(home.dir / "id"));
}

}  // namespace
}  // namespace morvelin::commands
