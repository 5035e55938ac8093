// The KMIP administration commands run through the binary against the fake
// gateway's KMIP configuration API: the requests they send, what they print,
// the files they write (read back by openssl) and their relayed runs.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Whether openssl reads the file as the given kind ("x509" or "pkey").
bool OpensslReads(const std::string& kind, const std::string& path) {
  const std::string cmd = "openssl " + kind + " -noout -in '" + path + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The lines a gateway's text output sends back, PEM dashes cut to three
// after a line break, as a relay reply.
fake::Reply TextReply(const std::string& printed) {
  std::vector<std::string> lines;
  for (auto l : Lines(printed)) {
    if (l.starts_with("-----BEGIN") || l.starts_with("-----END")) l = l.substr(2);
    lines.push_back(l);
  }
  return fake::FakeGateway::Success(lines);
}

class Kmip : public GatewayConfig {
 protected:
  void SetUp() override {
    GatewayConfig::SetUp();
    out_ = home_.path() + "/out";
    std::filesystem::create_directories(out_);
  }
  // A relayed run through MORVELIN_GATEWAY_URL.
  std::string LastBody(const std::string& method, const std::string& path) {
    auto reqs = gw_->Requests(method, path);
    return reqs.empty() ? "<none>" : reqs.back().body;
  }
  void SetupServer() {
    auto r = Gw({"kmip-server-setup", "-n", "kmip.test", "-r", "keys"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::string CreateClient(const std::string& name) {
    auto r = Gw({"kmip-create-client", "-n", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t at = r.out.find("Client ID: ");
    return at == std::string::npos ? "" : r.out.substr(at + 11, 35);
  }
  // The CA certificate PEM as the gateway gives it.
  std::string CaPem() {
    SetupServer();
    auto r = Gw({"kmip-renew-server-certificate"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(r.out.find("-----BEGIN"));
  }
  // A failure: its message on standard error, exit 1, nothing printed.
  void ExpectFailure(const ProcessResult& r, const std::string& messagePart) {
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(messagePart), std::string::npos) << r.err;
  }
  std::string out_;
};

// ---- the server ---------------------------------------------------------------------

TEST_F(Kmip, SetupSendsItsRequestWithTheCallersBearerAndWritesCaCert) {
  auto r = Gw({"kmip-server-setup", "-n", "kmip.test", "-r", "keys", "-t", "0", "-e", "30", "-e", "7", "-e", "30",
               "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A new KMIP environment was successfully created.\nCA Certificate saved to: " + out_ + "\n");
  auto sent = gw_->Requests("POST", "/config/kmip/environment/create");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"hostname":"kmip.test","ttl_seconds":7776000,"root":"/keys",)"
            R"("expiration_events":[{"seconds_before":2592000},{"seconds_before":604800}]})");
  EXPECT_TRUE(sent[0].Header("Authorization").starts_with("Bearer "));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/ca.cert"));
  EXPECT_EQ(Mode(out_ + "/ca.cert"), 0644);
  EXPECT_EQ(NamesWith(out_, "").size(), 1u);  // no temporary file left
}

TEST_F(Kmip, SetupWithoutFolderPrintsTheCertificateAndOneDayIsOneDay) {
  auto r = Gw({"kmip-server-setup", "-n", "h", "-r", "/keys", "-t", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(
      "A new KMIP environment was successfully created.\nPlease store the certificate someplace safe:\n-----BEGIN "))
      << r.out;
  EXPECT_NE(LastBody("POST", "/config/kmip/environment/create").find(R"("ttl_seconds":86400,"root":"/keys")"),
            std::string::npos);
}

TEST_F(Kmip, BadFlagsFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"kmip-server-setup", "-n", "h", "-r", "/"}, "--root is required"},
      {{"kmip-server-setup", "-n", "h", "-r", "k", "-e", "1", "-e", "1", "-e", "1", "-e", "1"},
       "failed to validate expiration events: maximum of 3 expiration notifications allowed per certificate"},
      {{"kmip-server-update", "-e", "0"}, "failed to validate expiration events: seconds_before must be greater than 0"},
      {{"kmip-set-server-state", "-s", "off"}, R"(server state must be "enabled" or "disabled")"},
      {{"kmip-describe-client"}, "either client id or client name is required"},
      {{"kmip-client-set-rule", "-p", "/x", "-c", "get"}, "either name or id are required"},
      {{"kmip-client-set-rule", "-n", "c", "-p", "/x", "-c", "bogus"}, "at least one access capability is required"},
      {{"kmip-client-delete-rule", "-n", "c", "-p", ""}, "access path is required"},
      {{"kmip-renew-client-certificate", "-n", "c", "-t", "89"}, "certificate ttl must be at least 90 days"},
      {{"kmip-renew-client-certificate", "-n", "c", "--certificate-ttl=-1"}, "certificate ttl cannot be negative"},
      {{"kmip-rotate-ca", "-t", "0"}, "certificate ttl must be at least 1 day"},
      {{"kmip-sunset-ca", "-i", "ca-v1", "-g=-5"}, "grace period cannot be negative"},
      {{"kmip-create-client", "-n", "c", "-a", "yes"}, "invalid value provided for --activate-keys-on-creation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    ExpectFailure(Gw(c.args), c.message);
  }
  EXPECT_EQ(gw_->Requests("", "/config/kmip/client/create").size(), 0u);
  EXPECT_EQ(gw_->Requests("", "/config/kmip/environment/create").size(), 0u);
}

TEST_F(Kmip, DescribePrintsTheEnvironmentLayout) {
  const std::string pem = CaPem();
  ASSERT_EQ(Gw({"kmip-server-update", "-e", "30", "-e", "7"}).exitCode, 0);
  auto r = Gw({"kmip-describe-server"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Environment status: active\nHostname: kmip.test\nRoot: /keys\n"
            "Certificate Issue Date: 2025-03-04T05:06:07\nCertificate TTL: 7776000\n"
            "Expiration Events:\n- 2592000 seconds before expiration\n- 604800 seconds before expiration\n"
            "CA Certificate:\n" +
                pem + "\n");
  // Without events, no events line; --json gives the record, the CA as base64.
  ASSERT_EQ(Gw({"kmip-server-update"}).exitCode, 0);
  EXPECT_EQ(LastBody("PUT", "/config/kmip/environment"), "{}");
  r = Gw({"kmip-describe-server"});
  EXPECT_EQ(r.out.find("Expiration Events:"), std::string::npos) << r.out;
  r = Gw({"kmip-describe-server", "--json"});
  EXPECT_EQ(Str(Obj(r.out), "ca_cert"), urlx::Base64StdEncode(pem)) << r.out;
}

TEST_F(Kmip, TheServerStateMoveRenewAndDeleteRequests) {
  SetupServer();
  auto r = Gw({"kmip-server-update"});
  EXPECT_EQ(r.out, "KMIP server configuration successfully updated.\n");
  r = Gw({"kmip-set-server-state", "-s", "Disabled"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastBody("POST", "/config/kmip/environment/state"), R"({"set_active":false,"set_inactive":true})");
  EXPECT_EQ(Canon(r.out), Canon(R"({"is_active":false})"));
  r = Gw({"kmip-server-move", "-n", "new"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastBody("POST", "/config/kmip/environment/move"), R"({"new_root":"new"})");
  EXPECT_EQ(Canon(r.out), Canon(R"({"new_root":"new","old_root":"/keys"})"));
  r = Gw({"kmip-renew-server-certificate"});
  EXPECT_TRUE(r.out.starts_with("Server certificate successfully renewed\nCA Certificate:\n-----BEGIN")) << r.out;
  EXPECT_EQ(LastBody("POST", "/config/kmip/environment/renew"), "{}");
  r = Gw({"kmip-server-delete"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(LastBody("DELETE", "/config/kmip/environment/delete"), "");
}

TEST_F(Kmip, AnUnacceptedStatusIsWrappedInTheCommandsFailure) {
  gw_->Server().Route("GET", "/config/kmip/environment", fake::Reply::Json(202, R"({"error":"e","message":"m"})"));
  gw_->Server().Route("POST", "/config/kmip/environment/create", fake::Reply::Json(200, "{}"));
  auto r = Gw({"kmip-describe-server"});
  ExpectFailure(r, "failed to get kmip environment: ");
  EXPECT_NE(r.err.find("Failed to get kmip environment. Status 202"), std::string::npos) << r.err;
  r = Gw({"kmip-server-setup", "-n", "h", "-r", "k"});
  ExpectFailure(r, "failed to create kmip environment: ");
  EXPECT_NE(r.err.find("Failed to create kmip environment. Status 200"), std::string::npos) << r.err;
  // A reply that is not JSON.
  gw_->Server().Route("POST", "/config/kmip/ca/sunset", fake::Reply::Json(202, "not json"));
  ExpectFailure(Gw({"kmip-sunset-ca", "-i", "ca-v1"}), "failed to unmarshal the response: ");
}

// ---- the clients --------------------------------------------------------------------

TEST_F(Kmip, CreateClientRequests) {
  struct Case {
    std::vector<std::string> flags;
    const char* body;
  } cases[] = {
      {{"-n", "a / b", "-t", "0"}, R"({"name":"a/b","rules":null,"ttl_seconds":2592000})"},
      {{"-n", "c2"}, R"({"name":"c2","rules":null,"ttl_seconds":7776000})"},
      {{"-n", "c3", "-a", "TRUE", "-e", "5"},
       R"({"name":"c3","rules":null,"ttl_seconds":7776000,"activate_keys_on_creation":true,)"
       R"("expiration_events":[{"seconds_before":432000}]})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"kmip-create-client"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LastBody("POST", "/config/kmip/client/create"), c.body);
    EXPECT_TRUE(r.out.starts_with("New client successfully created.\nClient ID: kc-")) << r.out;
    EXPECT_NE(r.out.find("\nClient Key:\n-----BEGIN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nClient Certificate:\n-----BEGIN CERTIFICATE"), std::string::npos) << r.out;
  }
}

TEST_F(Kmip, CreateClientWritesTheKeyOwnerOnlyAndTheCertificate) {
  auto r = Gw({"kmip-create-client", "-n", "app", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Client key and certificate saved to: " + out_ + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(OpensslReads("pkey", out_ + "/app.key"));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/app.cert"));
  EXPECT_EQ(Mode(out_ + "/app.key"), 0600);
  EXPECT_EQ(Mode(out_ + "/app.cert"), 0644);
}

// A client key printed once (no folder) is printed as the gateway gave it,
// CRLF or LF line ends, and a PEM reader takes it as printed.
TEST_F(Kmip, APrintedClientKeyKeepsItsLineEnds) {
  ASSERT_EQ(Gw({"kmip-create-client", "-n", "seed", "-p", out_}).exitCode, 0);
  const std::string lf = fake::ReadAll(out_ + "/seed.key"), cert = fake::ReadAll(out_ + "/seed.cert");
  ASSERT_NE(lf.find("-----BEGIN"), std::string::npos);
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } commands[] = {
      {{"kmip-create-client", "-n", "c"}, "/config/kmip/client/create"},
      {{"kmip-renew-client-certificate", "-n", "seed"}, "/config/kmip/client/renew"},
  };
  for (const auto& c : commands) {
    for (const std::string& key : {lf, crlf}) {
      SCOPED_TRACE(c.args[0] + (key == crlf ? " CRLF" : " LF"));
      gw_->Server().Route("POST", c.path,
                          fake::Reply::Json(202, R"({"client_id":"kc-00000000000000000000000000000077","client_key":")" +
                                                     urlx::Base64StdEncode(key) + R"(","client_cert":")" +
                                                     urlx::Base64StdEncode(cert) + R"("})"));
      auto r = Gw(c.args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string lead = "Client Key:\n";
      const size_t at = r.out.find(lead), end = r.out.find("\nClient Certificate:\n");
      ASSERT_NE(at, std::string::npos) << r.out;
      ASSERT_NE(end, std::string::npos) << r.out;
      const std::string printed = r.out.substr(at + lead.size(), end - at - lead.size());
      EXPECT_EQ(printed, key);
      const std::string file = out_ + "/printed.key";
      std::ofstream(file, std::ios::trunc | std::ios::binary) << printed;
      EXPECT_TRUE(OpensslReads("pkey", file));
      std::filesystem::remove(file);
    }
  }
}

// A control byte other than a line end in a handed-over key is no PEM: the
// reply is refused.
TEST_F(Kmip, AKeyWithAnotherControlByteIsRefused) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\r\naz\x1b[2JE=\r\n-----END PRIVATE KEY-----\r\n";
  gw_->Server().Route("POST", "/config/kmip/client/create",
                      fake::Reply::Json(202, R"({"client_id":"kc-00000000000000000000000000000077","client_key":")" +
                                                 urlx::Base64StdEncode(key) + R"(","client_cert":")" +
                                                 urlx::Base64StdEncode("-----BEGIN CERTIFICATE-----\nYw==\n-----END CERTIFICATE-----\n") + R"("})"));
  auto r = Gw({"kmip-create-client", "-n", "c"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the reply holds no client key"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(Kmip, ANameLeavingTheFolderWritesNothing) {
  for (const std::string& name :
       std::vector<std::string>{"../escape", "sub/../../escape", "/tmp/kmip-escape-" + std::to_string(::getpid())}) {
    SCOPED_TRACE(name);
    auto r = Gw({"kmip-create-client", "-n", name, "-p", out_});
    ExpectFailure(r, R"(the client name cannot name a file: it holds "/")");
    EXPECT_EQ(Sent(), 0u);  // refused before the gateway made a client
    EXPECT_TRUE(std::filesystem::is_empty(out_));
    EXPECT_FALSE(std::filesystem::exists(home_.path() + "/escape.key"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/kmip-escape-" + std::to_string(::getpid()) + ".key"));
}

TEST_F(Kmip, AFailedCertificateWriteLeavesTheKeyFile) {
  // A folder where the file would go, put there once the request is taken
  // (one standing there before is refused before the request).
  const std::string cert = out_ + "/app.cert/inside";
  gw_->Server().BeforeReply("POST", "/config/kmip/client/create",
                            [cert](const fake::RecordedRequest&) { std::filesystem::create_directories(cert); });
  auto r = Gw({"kmip-create-client", "-n", "app", "-p", out_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to write client certificate file: "), std::string::npos) << r.err;
  EXPECT_TRUE(OpensslReads("pkey", out_ + "/app.key"));
  // The files are not both written: the key and certificate are printed.
  EXPECT_EQ(r.out.find("saved to"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Client Key:\n" + ReadAll(out_ + "/app.key")), std::string::npos) << r.out;
}

TEST_F(Kmip, SetRuleChangesOnlyTheFirstRuleOfAPathAndAppendsNewOnes) {
  // A client whose two rules share a path.
  gw_->Server().Route("GET", "/config/kmip/client/details", fake::Reply::Json(202, R"({"client":{
      "id":"kc-00000000000000000000000000000009","name":"c",
      "rules":[{"path":"/a","capabilities":["GET"],"type":"object","start_time":7},
               {"path":"/a","capabilities":["LOCATE"],"type":"object","start_time":0}],
      "certificate_ttl_in_seconds":100,"expiration_events":[{"seconds_before":5}]}})"));
  gw_->Server().Route("PUT", "/config/kmip/client/details", fake::Reply::Json(202, R"({"client":{"id":"x"}})"));
  auto r = Gw({"kmip-client-set-rule", "-n", "c", "-p", "/a", "-c", "Get", "-c", "encrypt", "-c", "bogus"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto put = Obj(LastBody("PUT", "/config/kmip/client/details"));
  auto client = Obj(Str(put, "client"));
  EXPECT_EQ(Str(client, "rules"),
            R"([{"capabilities":["GET","ENCRYPT"],"path":"/a","start_time":7,"type":"object"},)"
            R"({"capabilities":["LOCATE"],"path":"/a","start_time":0,"type":"object"}])");
  EXPECT_EQ(Str(Obj(Str(Obj(r.out), "client")), "id"), "x");
  auto q = gw_->Requests("GET", "/config/kmip/client/details").back().query;
  EXPECT_EQ(q["client_name"], std::vector<std::string>{"c"});
  EXPECT_EQ(q["client_id"], std::vector<std::string>{""});

  ASSERT_EQ(Gw({"kmip-client-set-rule", "-i", "kc-1", "-p", "/new", "-c", "deny"}).exitCode, 0);
  client = Obj(Str(Obj(LastBody("PUT", "/config/kmip/client/details")), "client"));
  EXPECT_NE(Str(client, "rules").find(R"({"capabilities":["deny"],"path":"/new","start_time":0,"type":"object"}])"),
            std::string::npos)
      << Str(client, "rules");

  // Delete-rule: the first of the shared path goes; an unknown path sends no PUT.
  ASSERT_EQ(Gw({"kmip-client-delete-rule", "-n", "c", "-p", "/a"}).exitCode, 0);
  client = Obj(Str(Obj(LastBody("PUT", "/config/kmip/client/details")), "client"));
  EXPECT_EQ(Str(client, "rules"), R"([{"capabilities":["LOCATE"],"path":"/a","start_time":0,"type":"object"}])");
  const size_t puts = gw_->Requests("PUT", "/config/kmip/client/details").size();
  r = Gw({"kmip-client-delete-rule", "-n", "c", "-p", "/nowhere"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(gw_->Requests("PUT", "/config/kmip/client/details").size(), puts);
  EXPECT_EQ(Str(Obj(Str(Obj(r.out), "client")), "name"), "c");

  // Update: the fetched client without its TTL and events.
  ASSERT_EQ(Gw({"kmip-client-update", "-n", "c"}).out, "KMIP client configuration successfully updated.\n");
  client = Obj(Str(Obj(LastBody("PUT", "/config/kmip/client/details")), "client"));
  EXPECT_EQ(Str(client, "certificate_ttl_in_seconds"), "<absent>");
  EXPECT_EQ(Str(client, "expiration_events"), "<absent>");
  EXPECT_EQ(Str(client, "id"), "kc-00000000000000000000000000000009");
}

TEST_F(Kmip, DescribeListAndDeleteClients) {
  const std::string id = CreateClient("c1");
  auto r = Gw({"kmip-describe-client", "-n", "c1", "-i", id});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(Str(Obj(r.out), "client")), "name"), "c1");
  auto q = gw_->Requests("GET", "/config/kmip/client/details").back().query;
  EXPECT_EQ(q["client_id"], std::vector<std::string>{id});
  EXPECT_EQ(q["client_name"], std::vector<std::string>{"c1"});
  r = Gw({"kmip-list-clients"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(id), std::string::npos);
  r = Gw({"kmip-delete-client", "-n", "c1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(LastBody("POST", "/config/kmip/client/delete"), R"({"name":"c1","id":""})");
}

TEST_F(Kmip, RenewByIdNamesTheFilesAfterTheFetchedClient) {
  const std::string id = CreateClient("app");
  auto r = Gw({"kmip-renew-client", "-i", id, "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Client certificate renewed successfully.\nClient ID: " + id +
                       "\nClient key and certificate saved to: " + out_ + "\n");
  EXPECT_EQ(LastBody("POST", "/config/kmip/client/renew"), R"({"name":"app","id":")" + id + R"("})");
  EXPECT_TRUE(OpensslReads("pkey", out_ + "/app.key"));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/app.cert"));
  ASSERT_EQ(Gw({"kmip-renew-client-certificate", "-n", "app", "-t", "90"}).exitCode, 0);
  EXPECT_EQ(LastBody("POST", "/config/kmip/client/renew"),
            R"({"name":"app","id":")" + id + R"(","ttl_seconds":7776000})");
}

TEST_F(Kmip, TheSetRuleHelpListsTheSupportedCapabilities) {
  auto r = Run({"kmip-client-set-rule", "-h"});
  EXPECT_NE(r.out.find("Supported capabilities are:\nDENY\nCREATE\nCREATE_KEY_PAIR\nREGISTER\nREKEY\nLOCATE\nGET\n"
                       "GET_ATTRIBUTES\nACTIVATE\nREVOKE\nDESTROY\nADD_ATTRIBUTE\nDELETE_ATTRIBUTE\n"
                       "MODIFY_ATTRIBUTE\nGET_ATTRIBUTE_LIST"),
            std::string::npos)
      << r.out << r.err;
}

// ---- the certificate authorities ----------------------------------------------------

TEST_F(Kmip, ListCasPrintsEachEntryAndABlankLine) {
  gw_->Server().Route("GET", "/config/kmip/ca", fake::Reply::Json(200, R"({"cas":[
      {"id":"ca-v1","state":"trusted","issued_client_count":3,"not_before":"2025-03-04T05:06:07Z",
       "not_after":"2035-03-04T05:06:07+02:00","created_at":"2025-03-04T05:06:07.5Z"},
      null,
      {"id":"ca-v2","state":"active"}]})"));
  auto r = Gw({"kmip-list-cas"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID: ca-v1\nState: trusted\nIssued Client Count: 3\nNot Before: 2025-03-04T05:06:07\n"
            "Not After: 2035-03-04T05:06:07\nCreated At: 2025-03-04T05:06:07\n\n"
            "ID: ca-v2\nState: active\nIssued Client Count: 0\n\n");
  gw_->Server().Route("GET", "/config/kmip/ca", fake::Reply::Json(200, R"({"cas":null})"));
  EXPECT_EQ(Gw({"kmip-list-cas"}).out, "No KMIP CAs found\n");
}

TEST_F(Kmip, RotateBundleAndSunset) {
  auto r = Gw({"kmip-rotate-ca", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastBody("POST", "/config/kmip/ca/rotate"), R"({"certificate_ttl_in_seconds":315360000})");
  EXPECT_EQ(r.out, "KMIP CA rotated successfully.\nNew CA ID: ca-v2\nCA certificate and bundle saved to: " + out_ + "\n");
  EXPECT_TRUE(OpensslReads("x509", out_ + "/ca.cert"));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/ca-bundle.cert"));

  r = Gw({"kmip-get-ca-bundle"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ReadAll(out_ + "/ca-bundle.cert"));  // the bundle and nothing after it
  const std::string other = home_.path() + "/other";
  std::filesystem::create_directories(other);
  EXPECT_EQ(Gw({"kmip-get-ca-bundle", "-p", other}).out, "CA bundle saved to: " + other + "\n");
  EXPECT_EQ(ReadAll(other + "/ca-bundle.cert"), ReadAll(out_ + "/ca-bundle.cert"));

  r = Gw({"kmip-sunset-ca", "-i", "ca-v1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastBody("POST", "/config/kmip/ca/sunset"), R"({"ca_id":"ca-v1","force":false})");
  EXPECT_EQ(r.out, "KMIP CA 'ca-v1' sunset successfully.\n");
  ASSERT_EQ(Gw({"kmip-sunset-ca", "-i", "ca-v9", "-f", "-g", "60"}).exitCode, 1);
  EXPECT_EQ(LastBody("POST", "/config/kmip/ca/sunset"), R"({"ca_id":"ca-v9","force":true,"grace_period_in_seconds":60})");
}

TEST_F(Kmip, AnOutputFolderInRelayContextIsRefused) {
  for (auto cmd : {std::vector<std::string>{"kmip-get-ca-bundle"},
                   {"kmip-server-setup", "-n", "h", "-r", "k"},
                   {"kmip-create-client", "-n", "c"},
                   {"kmip-rotate-ca"},
                   {"kmip-renew-client-certificate", "-n", "c"}}) {
    cmd.insert(cmd.end(), {"-p", out_, "--no-creds-cleanup"});
    ExpectFailure(Gw(cmd), "Files are not availiable in curl context");
  }
  EXPECT_EQ(gw_->Requests().size(), 0u);
}

// ---- relayed runs -------------------------------------------------------------------

TEST_F(Kmip, ARelayedSetupWritesTheSameCaCertFromAnObjectAndFromText) {
  const std::string pem = CaPem();
  auto body = std::make_shared<AnyMap>();
  gw_->SetRelay([&, body](const AnyMap& b) {
    *body = b;
    return ObjectReply(json::Marshal(Any::Of(AnyMap{{"ca_cert", Any::Of(pem)}})).value());
  });
  auto r = Relayed({"kmip-server-setup", "-n", "h", "-r", "keys", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(*body, "cmd"), "kmip-server-setup");
  EXPECT_EQ(Str(*body, "root"), "/keys");
  for (const auto& [k, v] : *body) {
    EXPECT_NE(k, "output-file-folder");
    EXPECT_EQ(json::Marshal(v).value_or("").find(out_), std::string::npos) << k;
  }
  EXPECT_EQ(ReadAll(out_ + "/ca.cert"), pem);

  std::filesystem::remove(out_ + "/ca.cert");
  gw_->SetRelay([&](const AnyMap&) {
    return TextReply("A new KMIP environment was successfully created.\nPlease store the certificate someplace safe:\n" +
                     pem);
  });
  r = Relayed({"kmip-server-setup", "-n", "h", "-r", "keys", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(out_ + "/ca.cert"), pem);
}

TEST_F(Kmip, ARelayedCreateClientReadsTheTextReply) {
  const std::string id = CreateClient("c");
  auto local = Gw({"kmip-renew-client-certificate", "-i", id});
  ASSERT_EQ(local.exitCode, 0) << local.err;
  // The renewal's own text output, as a gateway would send it back.
  const std::string printed = "New client successfully created.\n" + local.out.substr(local.out.find("Client ID: "));
  gw_->SetRelay([&](const AnyMap&) { return TextReply(printed); });
  auto r = Relayed({"kmip-create-client", "-n", "app", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "New client successfully created.\nClient ID: " + id + "\nClient key and certificate saved to: " +
                       out_ + "\n");
  const size_t keyAt = printed.find("-----BEGIN"), certLabel = printed.find("Client Certificate:");
  EXPECT_EQ(ReadAll(out_ + "/app.key"), printed.substr(keyAt, certLabel - keyAt));
  std::string cert = printed.substr(printed.rfind("-----BEGIN"));
  while (cert.ends_with('\n')) cert.pop_back();
  EXPECT_EQ(ReadAll(out_ + "/app.cert"), cert + "\n");
  EXPECT_TRUE(OpensslReads("pkey", out_ + "/app.key"));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/app.cert"));

  // A renewal relayed with only the id names the files after it (the reply
  // names none here).
  std::string noId = printed;
  noId.replace(noId.find(id), id.size(), "unknown");
  gw_->SetRelay([&](const AnyMap&) { return TextReply(noId); });
  r = Relayed({"kmip-renew-client-certificate", "-i", "kc-given", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(OpensslReads("pkey", out_ + "/kc-given.key"));
  EXPECT_TRUE(OpensslReads("x509", out_ + "/kc-given.cert"));
  EXPECT_FALSE(std::filesystem::exists(out_ + "/.key"));
}

TEST_F(Kmip, ARelayedCreateClientReadsTheObjectReply) {
  gw_->SetRelay([](const AnyMap&) {
    return ObjectReply(R"({"id":"kc-00000000000000000000000000000042","key":"KEY\n","certificate":"CERT\n"})");
  });
  auto r = Relayed({"kmip-create-client", "-n", "app", "-p", out_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(out_ + "/app.key"), "KEY\n");
  EXPECT_EQ(Mode(out_ + "/app.key"), 0600);
  EXPECT_EQ(ReadAll(out_ + "/app.cert"), "CERT\n");
}

TEST_F(Kmip, AnUnreachableGatewayFailsWithTheCommandsMessage) {
  auto r = Run({"kmip-list-clients", "--gateway-url", "http://127.0.0.1:1"});
  ExpectFailure(r, "failed to list kmip clients: ");
}

TEST_F(Kmip, RelayedRepliesOfTheWrongShapeFail) {
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({"a", "b", "c", "d"}); });
  ExpectFailure(Relayed({"kmip-server-setup", "-n", "h", "-r", "k"}), "[a b c d]");
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Success({"a", "b", "c", "d", "e"}); });
  ExpectFailure(Relayed({"kmip-rotate-ca"}), "failed to extract curl response: ");
  // A reply that may hold the new client's key is printed as it came.
  auto r = Relayed({"kmip-create-client", "-n", "c"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "[\n  \"a\",\n  \"b\",\n  \"c\",\n  \"d\",\n  \"e\"\n]\n");
  EXPECT_NE(r.err.find("unexpected gateway reply"), std::string::npos) << r.err;
  gw_->SetRelay([](const AnyMap&) { return ObjectReply(R"([1,2,3,4,5,6])"); });
  r = Relayed({"kmip-create-client", "-n", "c"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "[\n  1,\n  2,\n  3,\n  4,\n  5,\n  6\n]\n");
  EXPECT_NE(r.err.find("unexpected gateway reply: line 1 is not text"), std::string::npos) << r.err;
  gw_->SetRelay([](const AnyMap&) { return ObjectReply(R"("text")"); });
  ExpectFailure(Relayed({"kmip-get-ca-bundle"}), "failed to extract curl response: ");
}

}  // namespace
}  // namespace morvelin::e2e
