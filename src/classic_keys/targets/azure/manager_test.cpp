/*
 * Drives the Azure key store through an in-memory vault and checks the returned ids, the error
 * texts and the state the vault ends up in. Requests go to the harness's server, whose catch-all
 * route hands them to FakeVault; it issues a token first and then changes its maps of live and
 * deleted keys. Tests seed those maps or set its failure switches before a call and read the maps
 * afterwards. Waiting is checked through the durations the harness recorded, and replies queued on
 * the server stand in for an overloaded service.
 */
#include "classic_keys/targets/azure/manager.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include "classic_keys/targets/azure/keyvault.h"
#include "classic_keys/targets/stores_testing.h"
#include "core/urlx.h"
#include "platform/platform_testing.h"

namespace morvelin::kms::azure {
namespace {

using nlohmann::json;

// Azure Key Vault with its token endpoint: keys with versions, enabled
// flags and tags, deleted keys that can be recovered.
class FakeVault {
 public:
  // Versions of a name are kept oldest first, so the back of the vector is the current one.
  struct Version {
    std::string id;
    json jwk;
    bool enabled = true;
    std::map<std::string, std::string> tags;
    std::vector<std::string> ops;
  };
  // Held by handle for a whole request and by latest for its lookup.
  std::mutex mu;
  std::map<std::string, std::vector<Version>> keys, deleted;
  int unreadableAfterRecovery = 0;  // reads that still miss a recovered key; -1: for ever
  // Counts across all names, so an id such as "v2" occurs once in the whole vault.
  int nextVersion = 1;
  // Only PUT looks at this, so a manager can still send the PATCH that enables a version again
  // after a refused import.
  bool refuseImport = false;
  // Overwritten by each token request, refused ones included.
  urlx::Values lastTokenForm;

  // One route takes any method and path, so token and key requests both end up in handle.
  explicit FakeVault(fake::FakeServer& s) {
    s.Route("*", "/*", [this](const fake::RecordedRequest& r) { return handle(r); });
  }

  // The order of the checks matters: a token request cannot carry the bearer token yet, so it is
  // answered before the Authorization check that guards the key paths.
  fake::Reply handle(const fake::RecordedRequest& r) {
    std::lock_guard lock(mu);
    if (r.path.ends_with("/oauth2/v2.0/token")) {
      auto form = urlx::ParseQuery(r.body).value_or(urlx::Values{});
      lastTokenForm = form;
      // Either credential is enough; 401 needs both to mismatch. Comparing whole lists also
      // refuses a repeated field.
      if (form["client_secret"] != std::vector<std::string>{"s3cret-value"} &&
          form["client_assertion"] != std::vector<std::string>{"federated-token"}) {
        return fake::Reply::Json(401, R"({"error":"invalid_client"})");
      }
      return fake::Reply::Json(200, R"({"access_token":"vault-token","expires_in":3600})");
    }
    if (r.Header("Authorization") != "Bearer vault-token") return fake::Reply::Json(401, "{}");
    if (r.query.at("api-version") != std::vector<std::string>{"7.4"}) return fake::Reply::Json(400, "{}");
    std::vector<std::string> seg;
    // Starts after the leading slash: "/keys/disp-1/v1" gives "keys", "disp-1", "v1". The <= bound
    // lets "/keys/" yield an empty second segment, and makes "/" yield one empty segment, so
    // seg[0] exists.
    for (size_t p = 1; p <= r.path.size();) {
      size_t n = r.path.find('/', p);
      if (n == std::string::npos) n = r.path.size();
      seg.push_back(r.path.substr(p, n - p));
      p = n + 1;
    }
    const std::string name = seg.size() > 1 ? seg[1] : "";
    // Any method but POST just reports the deleted key; POST recovers it.
    if (seg[0] == "deletedkeys") {
      if (!deleted.contains(name)) return notFound();
      if (r.method == "POST") {
        // All versions come back together, so a later import is appended to the old ones instead
        // of starting the key afresh.
        keys[name] = deleted[name];
        deleted.erase(name);
        // From here on the key exists but reads of it may still answer 404, as counted down below.
        recovering[name] = unreadableAfterRecovery;
        return bundle(name, keys[name].back());
      }
      return bundle(name, deleted[name].back());
    }
    // Import comes before the recovery check, so a PUT succeeds even while reads of the name still
    // fail.
    if (r.method == "PUT") {
      if (refuseImport) return fake::Reply::Json(400, R"({"error":{"code":"BadParameter","message":"bad key"}})");
      auto body = json::parse(r.body);
      Version v;
      v.id = "v" + std::to_string(nextVersion++);
      v.jwk = body["key"];
      v.enabled = body["attributes"].value("enabled", true);
      for (auto& [k, val] : body["tags"].items()) v.tags[k] = val;
      // ops stays empty here; only a PATCH fills it, so a test that finds operations on a version
      // has seen a second request.
      keys[name].push_back(v);
      return bundle(name, v);
    }
    if (!keys.contains(name)) return notFound();
    // With a count of 2, two requests get 404 and the third goes through. A count of -1 is never
    // lowered and so never reaches 0. A name left at 0 behaves like one that was never recovered.
    if (auto it = recovering.find(name); it != recovering.end() && it->second != 0) {
      if (it->second > 0) --it->second;
      return notFound();
    }
    if (r.method == "DELETE") {
      // The key moves with its whole history, which is what a later recovery gives back.
      deleted[name] = keys[name];
      keys.erase(name);
      return fake::Reply::Json(200, "{}");
    }
    // "/keys/name" addresses the latest version, "/keys/name/v1" that one alone.
    Version* v = find(name, seg.size() > 2 ? seg[2] : "");
    if (v == nullptr) return notFound();
    if (r.method == "PATCH") {
      // Fields missing from the body leave the version as it was.
      auto body = json::parse(r.body);
      if (body.contains("attributes")) v->enabled = body["attributes"]["enabled"];
      if (body.contains("tags")) {
        // Tags are replaced as a set, not merged: a caller that wants to keep old tags has to send
        // them again.
        v->tags.clear();
        for (auto& [k, val] : body["tags"].items()) v->tags[k] = val;
      }
      if (body.contains("key_ops")) v->ops = body["key_ops"].get<std::vector<std::string>>();
    }
    return bundle(name, *v);
  }

  // Expects mu to be held and the name to exist. It must not lock, since std::mutex is not
  // recursive, and for an unknown name keys[name] would insert an empty list whose back() is
  // undefined. The pointer holds until the vector grows.
  Version* find(const std::string& name, const std::string& version) {
    auto& list = keys[name];
    if (version.empty()) return &list.back();
    for (auto& v : list) {
      if (v.id == version) return &v;
    }
    return nullptr;
  }
  // Throws for an unknown name. The lock covers the lookup only; the reference is good until the
  // key gains a version or is moved, so take it again after such a call.
  Version& latest(const std::string& name) {
    std::lock_guard lock(mu);
    return keys.at(name).back();
  }

 private:
  // Requests that still have to miss a recovered key, by name.
  std::map<std::string, int> recovering;
  static fake::Reply notFound() {
    return fake::Reply::Json(404, R"({"error":{"code":"KeyNotFound","message":"A key with (name/id) was not found"}})");
  }
  // The last segment of kid is the version id, the value the tests expect back as KeyReference.
  // The key material is not echoed.
  static fake::Reply bundle(const std::string& name, const Version& v) {
    json j = {{"key", {{"kid", "https://kv1.vault.azure.net/keys/" + name + "/" + v.id}}},
              {"attributes", {{"enabled", v.enabled}}},
              {"tags", v.tags}};
    return fake::Reply::Json(200, j.dump());
  }
};

// Members are built in declaration order, so h has to stay above vault, whose constructor
// registers its route on h's server.
class AzureTest : public ::testing::Test {
 protected:
  // The first host belongs to the vault name "kv1" that manager() sets, the second is the public
  // cloud's token authority.
  AzureTest() : h({"kv1.vault.azure.net", "login.microsoftonline.com"}), vault(*h.srv) {}

  // The secret equals the one FakeVault accepts, and the cloud is left unset, which selects the
  // public one.
  static types::GetTargetDetailsOutput target() {
    types::AzureTargetDetails d;
    d.AzureTenantID = "tenant-1";
    d.AzureClientID = "client-1";
    d.AzureClientSecret = "s3cret-value";
    types::GetTargetDetailsOutput t;
    t.Value.emplace();
    t.Value->AzureTargetDetails = d;
    return t;
  }
  // Each call builds a new manager, so a test can change attributes halfway while the vault keeps
  // its state. Empty ops leave the attribute out altogether.
  std::unique_ptr<TargetKMSI> manager(AssocAttributes assoc = {}, const std::string& keyType = "RSA2048",
                                      std::vector<std::string> ops = {}) {
    KeyAttributes attrs{{"vault-name", {"kv1"}}};
    if (!ops.empty()) attrs["key-operations"] = ops;
    auto m = NewAzureTargetKMS(target(), "helper", keyType, attrs, assoc);
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  // The tag "ItemID" collides with a fixed tag of the same name, which shows in the create test
  // which of the two wins.
  static types::Item item() {
    types::Item i;
    i.ItemName = "/k";
    i.ItemID = 77;
    i.DisplayId = "disp-1";
    i.LastVersion = 2;
    i.ItemMetadata = "my key";
    i.Tags = {"env", "ItemID"};
    return i;
  }

  kms::testing::StoreHarness h;
  FakeVault vault;
  pki_testing::TestKey rsa = pki_testing::NewRsaKey(2048);
};

// A null error marks settings that must be accepted. The operations are compared case-sensitively
// and the first one not allowed is named: with "wrapKey" and "Sign" on RSA4096, "wrapKey" passes
// and "Sign" is reported.
TEST_F(AzureTest, SettingsChecks) {
  struct Case {
    KeyAttributes attrs;
    std::string keyType;
    const char* error;
  } cases[] = {
      {{}, "RSA2048", "cannot create azure kms, missing vault name"},
      {{{"vault-name", {}}}, "RSA2048", "cannot create azure kms, missing vault name"},
      {{{"vault-name", {""}}}, "RSA2048", "cannot create azure kms, missing vault name"},
      {{{"vault-name", {"v"}}, {"key-operations", {"encrypt"}}}, "EC256",
       "cannot create azure kms, key type EC256 does not support key op: encrypt is not an allowed op"},
      {{{"vault-name", {"v"}}, {"key-operations", {"sign"}}}, "AES128GCM",
       "cannot create azure kms, key type AES128GCM does not support key op: sign is not an allowed op"},
      {{{"vault-name", {"v"}}, {"key-operations", {"wrapKey", "Sign"}}}, "RSA4096",
       "cannot create azure kms, key type RSA4096 does not support key op: Sign is not an allowed op"},
      {{{"vault-name", {"v"}}, {"key-operations", {"sign", "verify"}}}, "EC384", nullptr},
      {{{"vault-name", {"v"}}}, "AES128GCM", nullptr},
  };
  for (const auto& c : cases) {
    auto m = NewAzureTargetKMS(target(), "h", c.keyType, c.attrs, {});
    if (c.error) {
      ASSERT_FALSE(m) << c.error;
      EXPECT_EQ(m.error().Message(), c.error);
    } else {
      EXPECT_TRUE(m) << m.error().Message();
    }
  }
}

// Covers both encodings of the material: DER for the first import, PEM for the second.
TEST_F(AzureTest, CreateImportsTheKeyUnderTheDisplayId) {
  auto m = manager({}, "RSA2048", {"sign", "verify"});
  const std::string der = rsa.PrivateDer();
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(der));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ((*id)->KeyId, "disp-1");
  EXPECT_EQ((*id)->KeyReference, "v1");
  const auto& v = vault.latest("disp-1");
  EXPECT_EQ(v.ops, (std::vector<std::string>{"sign", "verify"}));
  EXPECT_TRUE(v.enabled);
  // The item's tags, overwritten by the fixed ones, and the description.
  EXPECT_EQ(v.tags, (std::map<std::string, std::string>{
                        {"env", "env"}, {"ItemID", "77"}, {"ItemName", "/k"}, {"ItemVersion", "2"},
                        {"Description", "my key"}}));
  // The JSON web key carries the same RSA key.
  EXPECT_EQ(v.jwk["kty"], "RSA");
  // Starts as null so that OpenSSL allocates the number; the test then owns it and frees it.
  BIGNUM* n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(rsa.pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  // BN_num_bytes counts no leading zeros, 256 bytes for a 2048-bit modulus. The web key must hold
  // exactly these bytes, so an extra sign byte as in DER would fail the comparison.
  std::string nBytes(static_cast<size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(nBytes.data()));
  BN_free(n);
  EXPECT_EQ(urlx::Base64RawURLDecode(v.jwk["n"].get<std::string>()).value(), nBytes);
  // The private members are checked for presence only.
  for (const char* member : {"e", "d", "p", "q", "dp", "dq", "qi"}) EXPECT_TRUE(v.jwk.contains(member)) << member;

  // The same name again adds a version.
  auto again = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivatePem()));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ((*again)->KeyReference, "v2");
}

// The key type given to the manager decides how the material is parsed, not the material itself.
TEST_F(AzureTest, EcAndAesKeysBecomeTheirWebKeys) {
  auto ec = pki_testing::NewEcKey("P-384");
  auto m = manager({}, "EC384");
  ASSERT_TRUE(m->CreateKey(item(), crypto_ex::AsBytes(ec.PrivatePem())));
  auto jwk = vault.latest("disp-1").jwk;
  EXPECT_EQ(jwk["crv"], "P-384");
  // A P-384 coordinate takes 384 / 8 = 48 bytes, and the private value is held to the same width.
  EXPECT_EQ(urlx::Base64RawURLDecode(jwk["x"].get<std::string>())->size(), 48u);
  EXPECT_EQ(urlx::Base64RawURLDecode(jwk["d"].get<std::string>())->size(), 48u);

  auto bad = m->CreateKey(item(), crypto_ex::AsBytes(std::string_view("not a key")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to create jwt disp-1: failed to parse ecdsa key");
  // A valid RSA key gets the same error as junk when the manager was made for an EC type.
  auto rsaAsEc = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivatePem()));
  ASSERT_FALSE(rsaAsEc);
  EXPECT_EQ(rsaAsEc.error().Message(), "failed to create jwt disp-1: failed to parse ecdsa key");
}

// An external name replaces the display id as key name, and the display id moves into a tag.
// Letters, digits and hyphens pass, 127 characters being the longest; underscore and dot are
// refused.
TEST_F(AzureTest, ExternalKeyNames) {
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {std::string(127, 'a'), ""},
      {std::string(128, 'a'), "key name must be between 1 and 127 characters"},
      {"my_key", "invalid key name: my_key"},
      {"my.key", "invalid key name: my.key"},
      {"My-Key-1", ""},
  };
  for (const auto& c : cases) {
    // Without this, key requests of an earlier accepted name would fail the token-only check of a
    // refused one.
    h.srv->ClearRequests();
    auto m = manager({{"external_key_name", c.name}});
    auto id = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer()));
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error().Message();
      EXPECT_EQ((*id)->KeyId, c.name);
      EXPECT_EQ(vault.latest(c.name).tags.at("display_id"), "disp-1");
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().Message(), c.error);
      // Refused before Azure is asked anything but a token.
      for (const auto& r : h.srv->Requests()) EXPECT_TRUE(r.path.ends_with("/token")) << r.path;
    }
  }
}

// Recovery is started by the manager, which then polls until the key can be read and imports only
// after that.
TEST_F(AzureTest, ADeletedKeyIsRecoveredBeforeTheImport) {
  vault.deleted["ext-1"] = {FakeVault::Version{.id = "v0"}};
  vault.unreadableAfterRecovery = 2;
  auto m = manager({{"external_key_name", "ext-1"}});
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer()));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(vault.keys["ext-1"].size(), 2u);  // the recovered version and the new one
  // Two missed reads cost two pauses of five seconds; the next read succeeds without a further
  // one.
  EXPECT_EQ(h.Sleeps(), (std::vector<Duration>{Seconds(5), Seconds(5)}));

  vault.deleted["ext-2"] = {FakeVault::Version{.id = "v0"}};
  // The key never becomes readable, so the manager gives up after six pauses, 30 seconds in all.
  vault.unreadableAfterRecovery = -1;
  auto stuck = manager({{"external_key_name", "ext-2"}})->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer()));
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().Message(),
            "exceeded timeout while waiting to key 'ext-2' to recover. please wait and try again");
  // The harness keeps adding to one list, hence the 2 pauses of the first key plus 6.
  EXPECT_EQ(h.Sleeps().size(), 2u + 6u);
}

// Versions build up through the test: v1 from the create, v2 and v3 from two rotations, at indexes
// 0 to 2. The two rotations that fail afterwards must leave v3 enabled and add nothing.
TEST_F(AzureTest, RotationDisablesThePreviousVersionWhenAsked) {
  auto first = manager()->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer())).value().value();
  // Written straight into the vault, so v2 can carry it only if the rotation reads the tags of the
  // existing key and sends them along.
  vault.latest("disp-1").tags["custom"] = "kept";
  auto next = pki_testing::NewRsaKey(2048);
  auto m = manager({{"auto_disable_prev_key_ver", "true"}});
  auto rotated = m->RotateKey(item(), crypto_ex::AsBytes(next.PrivateDer()), first);
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_EQ((*rotated)->KeyReference, "v2");
  EXPECT_FALSE(vault.keys["disp-1"][0].enabled);
  EXPECT_EQ(vault.keys["disp-1"][1].tags.at("custom"), "kept");

  // "yes" is not a boolean: the previous version stays enabled.
  auto plain = manager({{"auto_disable_prev_key_ver", "yes"}});
  auto third = plain->RotateKey(item(), crypto_ex::AsBytes(next.PrivateDer()), *rotated);
  ASSERT_TRUE(third);
  EXPECT_TRUE(vault.keys["disp-1"][1].enabled);

  // A failed import enables the previous version again.
  vault.refuseImport = true;
  // m has automatic disabling on, so this checks the state of v3 after a rotation that would have
  // disabled it.
  auto bad = m->RotateKey(item(), crypto_ex::AsBytes(next.PrivateDer()), *third);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to create key disp-1: PUT https://kv1.vault.azure.net/keys/disp-1"))
      << bad.error().Message();
  EXPECT_EQ(vault.keys["disp-1"].size(), 3u);
  EXPECT_TRUE(vault.keys["disp-1"][2].enabled);
  // Material that is no key stops the rotation before any change.
  vault.refuseImport = false;
  // With imports accepted again, the error can only come from parsing the material.
  auto junk = m->RotateKey(item(), crypto_ex::AsBytes(std::string_view("junk")), *third);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().Message(), "failed to create jwt disp-1: failed to parse rsa key");
  EXPECT_TRUE(vault.keys["disp-1"][2].enabled);
}

// The key is created by one manager and handled by another, so the id and reference returned by
// CreateKey are all that is carried over.
TEST_F(AzureTest, StateTagsAndDeletion) {
  auto id = manager()->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer())).value().value();
  auto m = manager();
  ASSERT_TRUE(m->ChangeKeyState(id.KeyId, id.KeyReference, false));
  EXPECT_FALSE(vault.latest("disp-1").enabled);
  // The vault has no such version and answers 404; its error code must survive into the message.
  auto missing = m->ChangeKeyState(id.KeyId, "v99", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to update key status disp-1: PATCH "))
      << missing.error().Message();
  EXPECT_NE(missing.error().Message().find("KeyNotFound"), std::string::npos);

  // Adds "team", removes "env" and sets an empty description. As a PATCH replaces the whole set,
  // the fixed tags are still there only because the manager sent them again.
  ASSERT_TRUE(m->UpdateKey(id.KeyId, id.KeyReference, {{"team"}, {"env"}, ""}));
  EXPECT_EQ(vault.latest("disp-1").tags, (std::map<std::string, std::string>{{"ItemID", "77"},
                                                                             {"ItemName", "/k"},
                                                                             {"ItemVersion", "2"},
                                                                             {"Description", ""},
                                                                             {"team", "team"}}));

  // Makes the zero below mean that not even a token was requested.
  h.srv->ClearRequests();
  // Without wholeKey the call succeeds and leaves the key in the vault.
  ASSERT_TRUE(m->DeleteKey(id.KeyId, id.KeyReference, false));
  EXPECT_EQ(h.srv->RequestCount(), 0u);
  ASSERT_TRUE(m->DeleteKey(id.KeyId, id.KeyReference, true));
  EXPECT_FALSE(vault.keys.contains("disp-1"));
  EXPECT_TRUE(vault.deleted.contains("disp-1"));
}

// The queued replies are used up before the vault's own route answers. The token comes first in
// the queue because each new manager has to fetch one.
TEST_F(AzureTest, ThreeRetriesTwoSecondsApart) {
  auto id = manager()->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer())).value().value();
  const fake::Reply token = fake::Reply::Json(200, R"({"access_token":"vault-token"})");
  const fake::Reply busy = fake::Reply::Json(503, R"({"error":{"code":"ServiceUnavailable"}})");
  h.srv->Enqueue(token);
  // Three busy replies use up the three retries, and the last of them reaches the vault and
  // succeeds.
  for (int i = 0; i < 3; ++i) h.srv->Enqueue(busy);
  ASSERT_TRUE(manager()->ChangeKeyState(id.KeyId, id.KeyReference, false));
  EXPECT_EQ(h.Sleeps(), (std::vector<Duration>{Seconds(2), Seconds(2), Seconds(2)}));
  EXPECT_FALSE(vault.latest("disp-1").enabled);

  h.srv->Enqueue(token);
  // One more busy reply than there are retries: the first attempt and all three retries fail, so
  // the error comes out.
  for (int i = 0; i < 4; ++i) h.srv->Enqueue(busy);
  auto r = manager()->ChangeKeyState(id.KeyId, id.KeyReference, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("RESPONSE 503 Service Unavailable\nERROR CODE: ServiceUnavailable"),
            std::string::npos)
      << r.error().Message();
}

// The whole message is compared, so a secret added to it anywhere would fail the test.
TEST_F(AzureTest, ARefusedCredentialNamesNoSecret) {
  auto t = target();
  t.Value->AzureTargetDetails->AzureClientSecret = "wrong-secret";
  // Building the manager succeeds even with a wrong secret; the credential is first tried by
  // CreateKey.
  auto m = NewAzureTargetKMS(t, "h", "RSA2048", {{"vault-name", {"kv1"}}}, {}).value();
  auto r = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to create key disp-1: ClientSecretCredential authentication failed: 401 Unauthorized, error "
            "invalid_client");
  // Missing target details are likewise reported by the first operation, not by the constructor
  // function.
  auto none = NewAzureTargetKMS(types::GetTargetDetailsOutput{}, "h", "RSA2048", {{"vault-name", {"kv1"}}}, {});
  auto noDetails = none.value()->DeleteKey("k", "v", true);
  ASSERT_FALSE(noDetails);
  EXPECT_EQ(noDetails.error().Message(), "failed to create vault client: Invalid Azure target");
}

// The file ends in a newline, but the vault accepts only the exact text "federated-token", so the
// manager has to trim what it reads.
TEST_F(AzureTest, CloudIdentityUsesTheWorkloadIdentityTokenFile) {
  pki_testing::TempDir dir;
  const std::string file = dir.Write("token", "federated-token\n");
  platform::testing::ScopedEnv tokenFile("AZURE_FEDERATED_TOKEN_FILE", file.c_str());
  // Differs from the target's client id, which must win over the environment.
  platform::testing::ScopedEnv envClient("AZURE_CLIENT_ID", "gateway-client");
  auto t = target();
  t.Value->AzureTargetDetails->ConnectionType = types::TargetAuthType("cloud_identity");
  // With no secret left, only the assertion can satisfy the token endpoint.
  t.Value->AzureTargetDetails->AzureClientSecret.clear();
  auto m = NewAzureTargetKMS(t, "h", "RSA2048", {{"vault-name", {"kv1"}}}, {}).value();
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(rsa.PrivateDer()));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(vault.lastTokenForm["client_id"], std::vector<std::string>{"client-1"});
  EXPECT_EQ(vault.lastTokenForm["client_assertion_type"],
            std::vector<std::string>{"urn:ietf:params:oauth:client-assertion-type:jwt-bearer"});
  EXPECT_EQ(vault.lastTokenForm["scope"], std::vector<std::string>{"https://vault.azure.net/.default"});
  EXPECT_EQ(h.srv->Requests().at(0).path, "/tenant-1/oauth2/v2.0/token");
}

// The cloud is chosen as the target check reads the name: trimmed, in any
// letter case, so a China or US Government secret never goes to the public
// cloud's authority.
TEST(AzureCloudChoice, LetterCaseAndBlanksSelectTheNamedCloud) {
  // The vault address and the authority have to follow the same cloud, so each row checks both.
  struct Case {
    std::string cloud, authority, vault;
  } cases[] = {
      {"", "https://login.microsoftonline.com", "https://kv1.vault.azure.net"},
      {"azurechinacloud", "https://login.chinacloudapi.cn", "https://kv1.vault.azure.cn"},
      {" AzureChinaCloud ", "https://login.chinacloudapi.cn", "https://kv1.vault.azure.cn"},
      {"azureusgovernment", "https://login.microsoftonline.us", "https://kv1.vault.usgovcloudapi.net"},
  };
  for (const auto& c : cases) {
    const types::AzureTargetDetails d{.AzureClientID = "c", .AzureTenantID = "t", .AzureClientSecret = "s",
                                      .AzureCloud = c.cloud};
    EXPECT_EQ(VaultURLFromTarget("kv1", &d), c.vault) << c.cloud;
    // Only the chosen authority is read here; no token is requested.
    auto cred = vaultTokenCredential(&d);
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->authorityHost, c.authority) << c.cloud;
  }
}

}  // namespace
}  // namespace morvelin::kms::azure
