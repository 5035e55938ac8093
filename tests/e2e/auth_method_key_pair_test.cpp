// The Kubernetes and LDAP auth methods through the real binary: the key pair
// made on the client, the stored key kept on update, the public key given
// in its three forms, and a relayed create read back.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>

#include "auth_method_road.h"
#include "core/urlx.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::e2e {
namespace {

// The base64 of the DER SubjectPublicKeyInfo of a key.
std::string PublicKeyBody(EVP_PKEY* key) {
  // Starting from a null pointer makes i2d_PUBKEY allocate the buffer itself, so it has to be
  // released with OPENSSL_free once the bytes are copied into the base64 text.
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  if (n <= 0) return "";
  std::string out =
      urlx::Base64StdEncode(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
  OPENSSL_free(der);
  return out;
}

// The public key of a printed private key (base64 of its PKCS#1 PEM text).
std::string PublicOfPrinted(const std::string& printed) {
  // Failures come back as sentences rather than as an empty string, so a failing comparison in a
  // test prints what was wrong with the key and cannot match a stored key by accident.
  auto pem = urlx::Base64StdDecode(printed);
  // The header is checked on the text because PEM_read_bio_PrivateKey also accepts a PKCS#8 block
  // ("BEGIN PRIVATE KEY") and would hide a change of format.
  if (!pem || pem->find("BEGIN RSA PRIVATE KEY") == std::string::npos) return "not a PKCS#1 PEM";
  // The BIO reads straight from pem's memory without copying it, so pem has to outlive bio;
  // declaring it first ensures that.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())),
                                                BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || EVP_PKEY_get_bits(key.get()) != 2048) return "not an RSA-2048 key";
  return PublicKeyBody(key.get());
}

// The value after "- PrivateKey: " in printed output ("" when absent).
std::string PrintedKey(const std::string& out) {
  const std::string label = "- PrivateKey: ";
  size_t at = out.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  // When the key is on the last line with no newline after it, find gives npos; the count is then
  // still huge and substr stops at the end of the output.
  return out.substr(at, out.find('\n', at) - at);
}

// Adds one fresh RSA-2048 key per test to the auth-method fixture, kept only in its two public
// forms, and readers that fetch the stored key through the get command. The private half is
// dropped when SetUp ends, so tests that need one take it from the printed output.
class KeyPairAuthMethods : public AuthMethodRoad {
 protected:
  void SetUp() override {
    AuthMethodRoad::SetUp();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    ASSERT_TRUE(key);
    body_ = PublicKeyBody(key.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), key.get()), 1);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied into pem_ before bio is
    // freed at the end of SetUp.
    const long n = BIO_get_mem_data(bio.get(), &data);
    pem_.assign(data, static_cast<size_t>(n));
  }

  // The stored rules of a kind ("k8s_access_rules" or "ldap_access_rules").
  AnyMap Rules(const std::string& name, const std::string& member) {
    // Runs the get command on each call, so the result is the platform's state at that moment. A
    // missing level gives an empty map instead of a failure.
    return Member(Member(Get(name), "access_info"), member);
  }
  std::string StoredKey(const std::string& name, const std::string& member, const std::string& keyName) {
    // Text returns JSON, so a string arrives in quotes and the outer two characters are cut: "abc"
    // in quotes becomes abc. JSON escapes are not undone. A missing key comes back as the word
    // absent, because the brackets of <absent> are cut the same way.
    auto t = Text(Rules(name, member), keyName);
    return t.size() >= 2 ? t.substr(1, t.size() - 2) : t;
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(path) << content;
    return path;
  }

  std::string body_;  // base64 of the DER public key
  std::string pem_;   // its "PUBLIC KEY" PEM text
};

// The names in which the two kinds differ, so that one test body can run over both rows of kKinds.
struct KindCase {
  const char* kind;
  const char* member;   // the stored rules member
  const char* keyName;  // the rules key of the public key
  const char* keyFlag;  // the flag of the public key text
};
const KindCase kKinds[] = {
    {"k8s", "k8s_access_rules", "pub_key", "--public-key"},
    {"ldap", "ldap_access_rules", "key", "--public-key-data"},
};

TEST_F(KeyPairAuthMethods, CreatePrintsThePrivateHalfOfTheStoredKeyAndUpdateKeepsIt) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.kind);
    const std::string name = std::string("/") + k.kind;
    // Neither a key nor --gen-key is given, so the command generates the pair by default.
    auto c = Run({"auth-method", "create", k.kind, "-n", name});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(c.out.starts_with("Auth method " + name + " successfully created\n- Access ID: p-")) << c.out;
    const std::string printed = PrintedKey(c.out);
    const std::string stored = StoredKey(name, k.member, k.keyName);
    // Deriving the public half from the printed private key shows that both belong to one pair,
    // which comparing formats or lengths would not.
    EXPECT_EQ(PublicOfPrinted(printed), stored);
    // The private key went nowhere but the output.
    for (const auto& r : platform_->Account().Server().Requests())
      EXPECT_EQ(r.body.find(printed), std::string::npos);
    // Both services are searched because a create writes to both. An empty printed key would fail
    // here too: find of an empty string gives 0, not npos.
    for (const auto& r : platform_->Auth().Server().Requests())
      EXPECT_EQ(r.body.find(printed), std::string::npos);

    // An update without a key keeps the stored one, read under the old name
    // before the rename.
    platform_->Account().Server().ClearRequests();
    // The account log was emptied just before, so the first entries collected below belong to this
    // update and not to the create.
    auto u = Run({"auth-method", "update", k.kind, "-n", name, "--new-name", name + "-2"});
    ASSERT_EQ(u.exitCode, 0) << u.err;
    EXPECT_EQ(u.out, "Auth method " + name + " successfully updated\n");
    std::vector<std::string> order;
    for (const auto& r : platform_->Account().Server().Requests()) {
      if (r.path != "/auth-method/") continue;
      // A request without the parameter is still recorded, with an empty name, so it keeps its
      // place in the order. A read of /k8s becomes "GET /k8s".
      auto q =
          r.query.count("auth_method_name") ? r.query.at("auth_method_name") : std::vector<std::string>{};
      order.push_back(r.method + " " + (q.empty() ? "" : q[0]));
    }
    // Stops the test before the indexing below could run past the end. Further requests are
    // allowed; only the first two are pinned.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "GET " + name);
    EXPECT_EQ(order[1], "PUT " + name);
    EXPECT_EQ(StoredKey(name + "-2", k.member, k.keyName), stored);

    // --gen-key true makes a new pair and prints its private half.
    auto g = Run({"auth-method", "update", k.kind, "-n", name + "-2", "--gen-key", "true"});
    ASSERT_EQ(g.exitCode, 0) << g.err;
    const std::string renewed = StoredKey(name + "-2", k.member, k.keyName);
    // Both checks are needed: this one shows that the key changed, the next that the printed
    // private half fits the new key.
    EXPECT_NE(renewed, stored);
    EXPECT_EQ(PublicOfPrinted(PrintedKey(g.out)), renewed);

    // The flat forms: both members always in the JSON output.
    auto fc = Run({std::string("create-auth-method-") + k.kind, "-n", name + "-flat", "--json"});
    ASSERT_EQ(fc.exitCode, 0) << fc.err;
    auto texts = JsonTexts(fc.out);
    EXPECT_TRUE(texts["access_id"].starts_with("p-")) << fc.out;
    EXPECT_EQ(PublicOfPrinted(texts["prv_key"]), StoredKey(name + "-flat", k.member, k.keyName));
    auto fu = Run({std::string("update-auth-method-") + k.kind, "-n", name + "-flat", "--json"});
    ASSERT_EQ(fu.exitCode, 0) << fu.err;
    // Without a new key the member stays in the reply as an empty text, and the access ID is not
    // part of an update's reply.
    EXPECT_EQ(fu.out, "{\n  \"prv_key\": \"\"\n}\n");
    // The value 1 counts as true, as it does in Go's ParseBool, whose error text the refusals of
    // bad values quote.
    auto ft = Run({std::string("update-auth-method-") + k.kind, "-n", name + "-flat", "--gen-key", "1"});
    ASSERT_EQ(ft.exitCode, 0) << ft.err;
    // The flat commands write "Auth Method" where the grouped ones write "Auth method"; the two
    // texts are pinned separately.
    EXPECT_TRUE(ft.out.starts_with("Auth Method " + name + "-flat successfully updated\n- PrivateKey: "))
        << ft.out;
  }
}

TEST_F(KeyPairAuthMethods, TheThreeFormsOfOnePublicKeySendOneBody) {
  const std::string path = File("pub.pem", pem_);
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.kind);
    // The PEM text begins with dashes, so it is joined to its flag with an equals sign; as an
    // argument of its own it could be taken for another flag.
    const std::vector<std::pair<std::string, std::vector<std::string>>> forms = {
        {"pem", {std::string(k.keyFlag) + "=" + pem_}},
        {"b64pem", {k.keyFlag, urlx::Base64StdEncode(pem_)}},
        {"body", {k.keyFlag, body_}},
        {"file", {"-p", path}},
        // A file beats the text flag.
        {"both", {"-p", path, k.keyFlag, "bm90IGEga2V5"}},
    };
    for (const auto& [form, flags] : forms) {
      const std::string name = std::string("/") + k.kind + "-" + form;
      // With generation off, the only key that can end up stored is the one given in the flags.
      std::vector<std::string> args{"auth-method", "create", k.kind, "-n", name, "--gen-key", "false"};
      args.insert(args.end(), flags.begin(), flags.end());
      auto c = Run(args);
      ASSERT_EQ(c.exitCode, 0) << form << ": " << c.err;
      EXPECT_EQ(PrintedKey(c.out), "") << form;
      EXPECT_EQ(StoredKey(name, k.member, k.keyName), body_) << form;
    }
    // A given key replaces the stored one on update; the other rules stay.
    const std::string name = std::string("/") + k.kind + "-body";
    auto u = Run({"auth-method", "update", k.kind, "-n", name, std::string(k.keyFlag) + "=" + pem_});
    ASSERT_EQ(u.exitCode, 0) << u.err;
    EXPECT_EQ(StoredKey(name, k.member, k.keyName), body_);
  }
}

TEST_F(KeyPairAuthMethods, UpdateKeepsTheRulesWhoseFlagsWereNotGiven) {
  ASSERT_EQ(Run({"auth-method", "create", "k8s", "-n", "/k", "--audience", "aud", "--bound-sa-names", "sa1",
                 "--bound-namespaces", "ns1", "--bound-pod-names", "p1"})
                .exitCode,
            0);
  // Only the pod names are given. They are replaced, not appended to, so p1 disappears, while the
  // other three rules have to come from what is stored.
  ASSERT_EQ(Run({"auth-method", "update", "k8s", "-n", "/k", "--bound-pod-names", "p2"}).exitCode, 0);
  auto r = Rules("/k", "k8s_access_rules");
  EXPECT_EQ(Text(r, "audience"), R"("aud")");
  EXPECT_EQ(Text(r, "bound_service_account_names"), R"(["sa1"])");
  EXPECT_EQ(Text(r, "bound_namespaces"), R"(["ns1"])");
  EXPECT_EQ(Text(r, "bound_pod_names"), R"(["p2"])");

  // LDAP: "users" on create only; an update without the flag keeps the
  // stored identifier.
  ASSERT_EQ(Run({"auth-method", "create", "ldap", "-n", "/l"}).exitCode, 0);
  EXPECT_EQ(Text(Rules("/l", "ldap_access_rules"), "unique_identifier"), R"("users")");
  // Moves the identifier away from the create default first; otherwise an update that wrongly fell
  // back to "users" would go unnoticed in the last check.
  ASSERT_EQ(Run({"auth-method", "update", "ldap", "-n", "/l", "--unique-identifier", "email"}).exitCode, 0);
  ASSERT_EQ(Run({"auth-method", "update", "ldap", "-n", "/l", "--description", "d"}).exitCode, 0);
  EXPECT_EQ(Text(Rules("/l", "ldap_access_rules"), "unique_identifier"), R"("email")");
}

TEST_F(KeyPairAuthMethods, BadKeyInputFailsBeforeAnyRequest) {
  // This file can be opened but holds no PEM block, so it reaches the format check, while the path
  // ending in /none already fails at opening.
  const std::string noPem = File("nopem.txt", "just text\n");
  // Holds a whole command line and the exact error output it must give, including the final
  // newline.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"auth-method", "create", "k8s", "-n", "/x", "--gen-key", "yes"},
       "invalid gen-key value: strconv.ParseBool: parsing \"yes\": invalid syntax\n"},
      {{"auth-method", "update", "ldap", "-n", "/x", "--gen-key", "yes"},
       "invalid gen-key value: strconv.ParseBool: parsing \"yes\": invalid syntax\n"},
      {{"create-auth-method-ldap", "-n", "/x", "--gen-key", "false"},
       "in case the gen-key parameter set to false, public key is required\n"},
      {{"auth-method", "create", "k8s", "-n", "/x", "-p", noPem},
       "can't get public key: error reading public key file: rsa public key not in pem format\n"},
      {{"auth-method", "update", "ldap", "-n", "/x", "-p", noPem},
       "can't get public key: error reading LDAP public key file: rsa public key not in pem format\n"},
      {{"auth-method", "create", "k8s", "-n", "/x", "-p", home_.path() + "/none"},
       "can't get public key: error reading public key file: open " + home_.path() +
           "/none: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
  // The log covers all the rows, so a single write sent by one of them would show up here.
  EXPECT_TRUE(AccessCredsRequests().empty());
  EXPECT_TRUE(AccountRequests("POST").empty());
  EXPECT_TRUE(AccountRequests("PUT").empty());
}

TEST_F(KeyPairAuthMethods, ARelayedCreateCarriesTheKeyTextAndReadsTheReplyBack) {
  auto gw = fake::FakeGateway::Start();
  ASSERT_NE(gw, nullptr);
  AnyMap relayed;
  // The callback keeps the body it was sent and answers with three fixed lines, whatever the
  // command was. The client has to print those lines or turn them into JSON members.
  gw->SetRelay([&relayed](const AnyMap& body) {
    relayed = body;
    return fake::FakeGateway::Success({"Auth Method /backup-production01 successfully created",
                                       "- Access ID: p-0123456789ab", "- PrivateKey: PRIVATE"});
  });
  auto opts = Options();
  opts.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  const std::string path = File("pub.pem", pem_);
  auto c = RunMorvelin(
      {"create-auth-method-k8s", "-n", "/backup-production01", "-p", path, "--gen-key", "false"}, opts);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  // The reply lines are printed as they came, one per line. The private key line appears even
  // though --gen-key is false, so the client does not filter the reply by its own flags.
  EXPECT_EQ(c.out,
            "Auth Method /backup-production01 successfully created\n- Access ID: p-0123456789ab\n"
            "- PrivateKey: PRIVATE\n");
  // The key file was read here: the gateway gets its content, not a path.
  EXPECT_EQ(Text(relayed, "public-key"), "\"" + body_ + "\"");
  EXPECT_EQ(json::Marshal(relayed).value_or("").find(path), std::string::npos);

  auto j = RunMorvelin({"auth-method", "create", "ldap", "-n", "/l", "--json"}, opts);
  ASSERT_EQ(j.exitCode, 0) << j.err;
  // With --json the values are cut out of the reply lines by their labels: "- Access ID:
  // p-0123456789ab" gives the member access_id.
  auto texts = JsonTexts(j.out);
  EXPECT_EQ(texts["access_id"], "p-0123456789ab");
  EXPECT_EQ(texts["prv_key"], "PRIVATE");
  // relayed is declared after gw and therefore destroyed before it, so the server is stopped while
  // the map its callback writes to still exists.
  gw->Server().Stop();
}

}  // namespace
}  // namespace morvelin::e2e
