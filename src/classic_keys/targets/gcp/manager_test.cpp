/*
 * Drives the manager returned by NewGCPTargetKMS against an in-process Cloud KMS fake and checks
 * both the messages it returns and the state it leaves behind. Requests for the API host and the
 * token host end in one handler, which keeps keys, versions, labels and import jobs in maps that
 * the tests read and seed directly. A create runs token, key, import job, import, then primary
 * version, so a test can stop it midway by changing one of the fake's knobs before the call.
 * Wrapped key material is opened with the openssl command, independently of the code that wrapped
 * it. Pauses are checked through the list the harness records.
 */
#include "classic_keys/targets/gcp/manager.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "classic_keys/targets/gcp/cloudkms.h"
#include "classic_keys/targets/oaep.h"
#include "classic_keys/targets/stores_testing.h"
#include "core/urlx.h"

namespace morvelin::kms::gcp {
namespace {

using nlohmann::json;
using pki_testing::TestKey;

// Generated once and then shared by the tests in the process, since a 4096-bit key is slow to
// make. The size matters elsewhere: 4096 bits give an RSA ciphertext of 512 bytes, which is where
// unwrapWithOpenssl cuts the wrapped key.
const TestKey& jobKey() {
  static const TestKey k = pki_testing::NewRsaKey(4096);
  return k;
}

// Cloud KMS over REST v1 with its token endpoint: keys, versions with
// states, a primary version, labels and import jobs.
class FakeKms {
 public:
  struct Version {
    std::string name, state = "ENABLED";
    // Raw bytes, already decoded from the base64 of the import request.
    std::string wrapped;  // as imported
  };
  struct Key {
    std::string purpose, algorithm, protection;
    std::map<std::string, std::string> labels;
    std::vector<Version> versions;
    // Holds the bare version id such as "2", not the full resource name, and stays empty until
    // updatePrimaryVersion is called.
    std::string primary;
  };
  // Held by handle for the whole request. The private helpers run under it and must not lock it
  // again, because std::mutex is not recursive.
  std::mutex mu;
  // Keyed by the full resource name without the "/v1/" prefix, for example
  // "projects/p1/locations/global/keyRings/r1/cryptoKeys/key_Disp1". Tests that seed a key must
  // use the same form.
  std::map<std::string, Key> keys;
  std::map<std::string, json> jobs;
  int readsBeforeActive = 1;  // job reads answered PENDING_GENERATION first; -1: for ever
  // Counted per job name, so a second job goes through its own pending reads instead of being
  // active at once.
  std::map<std::string, int> jobReads;
  // Token requests and requests without the bearer token are answered before this is looked at, so
  // they do not use up the count.
  int unavailable = 0;  // replies of 503 before serving; -1: for ever
  std::string versionsToken;  // set: every version listing names it as its next page

  // One route takes every method and path, so handle alone decides what is served. It captures
  // this, so the object must stay at its address while requests arrive.
  explicit FakeKms(fake::FakeServer& s) {
    s.Route("*", "/*", [this](const fake::RecordedRequest& r) { return handle(r); });
  }

  // The order of the checks is part of the behaviour: token endpoint, bearer token, outage, then
  // resources from the more specific path to the bare key name. The final block treats whatever is
  // left as a key name, so a new resource kind has to be matched above it.
  fake::Reply handle(const fake::RecordedRequest& r) {
    std::lock_guard lock(mu);
    if (r.path == "/token") {
      // A body that does not parse becomes an empty form and so fails the grant type check with a
      // 400, like a wrong grant type.
      auto form = urlx::ParseQuery(r.body).value_or(urlx::Values{});
      if (form["grant_type"] != std::vector<std::string>{"urn:ietf:params:oauth:grant-type:jwt-bearer"}) {
        return fake::Reply::Json(400, R"({"error":"invalid_grant"})");
      }
      return fake::Reply::Json(200, R"({"access_token":"kms-token","expires_in":3600})");
    }
    if (r.Header("Authorization") != "Bearer kms-token") return error(401, "UNAUTHENTICATED", "no token");
    if (unavailable != 0) {
      if (unavailable > 0) --unavailable;
      return error(503, "UNAVAILABLE", "the service is unavailable");
    }
    std::string path = r.path.substr(std::string("/v1/").size());
    std::string verb;
    // Splits off a custom method: ".../cryptoKeys/k:updatePrimaryVersion" becomes the path
    // ".../cryptoKeys/k" and the verb "updatePrimaryVersion". A colon with a slash after it
    // belongs to the path and is left there.
    if (auto colon = path.rfind(':'); colon != std::string::npos && path.find('/', colon) == std::string::npos) {
      verb = path.substr(colon + 1);
      path = path.substr(0, colon);
    }
    json body = r.body.empty() ? json::object() : json::parse(r.body);
    // Yields an empty string for an absent parameter and the first value for a repeated one.
    auto q = [&](const char* k) { return r.query.contains(k) ? r.query.at(k).at(0) : std::string(); };

    if (path.ends_with("/cryptoKeys") && r.method == "POST") {
      const std::string name = path + "/" + q("cryptoKeyId");
      Key k;
      // These three fields must be present in the request: a missing one reads as JSON null, which
      // does not convert to a string and throws. Missing labels are tolerated, as null has no
      // items to walk.
      k.purpose = body["purpose"];
      k.algorithm = body["versionTemplate"]["algorithm"];
      k.protection = body["versionTemplate"]["protectionLevel"];
      for (auto& [a, b] : body["labels"].items()) k.labels[a] = b;
      keys[name] = k;
      return keyReply(name);
    }
    if (path.ends_with("/importJobs") && r.method == "POST") {
      const std::string name = path + "/" + q("importJobId");
      // The state is not stored, because job works it out from the number of reads.
      jobs[name] = {{"name", name}, {"importMethod", body["importMethod"]}, {"protectionLevel", body["protectionLevel"]}};
      return fake::Reply::Json(200, json{{"name", name}, {"state", "PENDING_GENERATION"}}.dump());
    }
    if (path.find("/importJobs/") != std::string::npos) return job(path);
    if (path.ends_with("/cryptoKeyVersions") && verb.empty()) {
      auto it = keys.find(path.substr(0, path.size() - std::string("/cryptoKeyVersions").size()));
      if (it == keys.end()) return error(404, "NOT_FOUND", "no key");
      json list = json::array();
      // Destroyed versions are listed too, with their state, so the caller has to filter for the
      // ones it can still use.
      for (const auto& v : it->second.versions) list.push_back({{"name", v.name}, {"state", v.state}});
      json reply{{"cryptoKeyVersions", list}};
      // The page token of the request is never looked at, so following this one brings the same
      // page and the same token again.
      if (!versionsToken.empty()) reply["nextPageToken"] = versionsToken;
      return fake::Reply::Json(200, reply.dump());
    }
    if (path.ends_with("/cryptoKeyVersions") && verb == "import") {
      auto it = keys.find(path.substr(0, path.size() - std::string("/cryptoKeyVersions").size()));
      if (it == keys.end()) return error(404, "NOT_FOUND", "no key");
      Version v;
      // Numbers start at 1 and follow the count of versions. Destroying only changes a state and
      // removes nothing, so a number is not handed out twice: after versions 1 and 2 the next is
      // 3, even if both are destroyed.
      v.name = it->first + "/cryptoKeyVersions/" + std::to_string(it->second.versions.size() + 1);
      v.wrapped = crypto_ex::ToString(crypto_ex::Base64Decode(body["rsaAesWrappedKey"].get<std::string>()).value());
      lastImport = body;
      // Importing does not touch the primary version. A test that finds primary set therefore
      // proves that the manager made the separate updatePrimaryVersion call.
      it->second.versions.push_back(v);
      return fake::Reply::Json(200, json{{"name", v.name}, {"state", v.state}}.dump());
    }
    if (auto pos = path.find("/cryptoKeyVersions/"); pos != std::string::npos) {
      auto it = keys.find(path.substr(0, pos));
      if (it == keys.end()) return error(404, "NOT_FOUND", "no key");
      for (auto& v : it->second.versions) {
        if (v.name != path) continue;
        // The fake accepts any change of state, even from DESTROY_SCHEDULED back to ENABLED. A
        // refusal seen in a test therefore comes from the manager.
        if (verb == "destroy") v.state = "DESTROY_SCHEDULED";
        if (r.method == "PATCH") v.state = body["state"];
        return fake::Reply::Json(200, json{{"name", v.name}, {"state", v.state}}.dump());
      }
      return error(404, "NOT_FOUND", "no version");
    }
    auto it = keys.find(path);
    if (it == keys.end()) return error(404, "NOT_FOUND", "CryptoKey " + path + " not found.");
    if (verb == "updatePrimaryVersion") it->second.primary = body["cryptoKeyVersionId"];
    if (r.method == "PATCH") {
      // A PATCH replaces the whole label map rather than merging into it. Labels the manager does
      // not send back are lost, which is what lets the tests notice a dropped label.
      it->second.labels.clear();
      for (auto& [a, b] : body["labels"].items()) it->second.labels[a] = b;
    }
    return keyReply(path);
  }

  // The body of the latest import, kept because the algorithm and the import job name in it are
  // not stored with the version.
  json lastImport;

 private:
  static fake::Reply error(int http, const std::string& status, const std::string& msg) {
    return fake::Reply::Json(http, json{{"error", {{"code", http}, {"message", msg}, {"status", status}}}}.dump());
  }
  fake::Reply keyReply(const std::string& name) {
    // The subscript would insert an empty key for an unknown name, so callers make sure first that
    // the key exists.
    const auto& k = keys[name];
    return fake::Reply::Json(200, json{{"name", name}, {"purpose", k.purpose}, {"labels", k.labels}}.dump());
  }
  fake::Reply job(const std::string& name) {
    auto it = jobs.find(name);
    if (it == jobs.end()) return error(404, "NOT_FOUND", "no job");
    int& reads = jobReads[name];
    // Compared before the count goes up. With readsBeforeActive at 1, the first read sees 0 and is
    // pending, the second sees 1 and is active; with 0 the first read is already active, and with
    // -1 none is.
    const bool active = readsBeforeActive >= 0 && reads >= readsBeforeActive;
    ++reads;
    json j = it->second;
    j["state"] = active ? "ACTIVE" : "PENDING_GENERATION";
    // The public key appears only once the job is active, so a caller that does not wait has
    // nothing to wrap with.
    if (active) j["publicKey"] = {{"pem", jobKey().PublicPem()}};
    return fake::Reply::Json(200, j.dump());
  }
};

constexpr const char* kRing = "projects/p1/locations/global/keyRings/r1";

// Gives each test a fresh harness, fake and service account key, so no key or recorded pause
// carries over from one test to the next.
class GcpTest : public ::testing::Test {
 protected:
  GcpTest() : h({"cloudkms.googleapis.com", "oauth2.googleapis.com"}), kms(*h.srv) {}

  types::GetTargetDetailsOutput target() const {
    types::GcpTargetDetails d;
    // The token_uri names a host the harness was given, so the token exchange reaches the fake's
    // "/token" branch.
    json key = {{"type", "service_account"},
                {"client_email", "sa@p1.iam.gserviceaccount.com"},
                {"private_key", saKey.PrivatePem(true)},
                {"token_uri", "https://oauth2.googleapis.com/token"}};
    d.GCPServiceAccountKey = crypto_ex::Base64Encode(crypto_ex::AsBytes(key.dump()));
    types::GetTargetDetailsOutput t;
    t.Value.emplace();
    t.Value->GcpTargetDetails = d;
    return t;
  }
  // Leaves out "protection-level" on purpose; ProtectionLevelAndNewKeyLabels adds it where needed
  // and shows that its absence means SOFTWARE.
  static KeyAttributes attrs(const std::string& purpose, const std::string& algorithm) {
    return {{"project-id", {"p1"}}, {"location-id", {"global"}}, {"keyring-name", {"r1"}},
            {"purpose", {purpose}}, {"algorithm", {algorithm}}};
  }
  std::unique_ptr<TargetKMSI> manager(const std::string& keyType = "AES256GCM",
                                      const std::string& purpose = "ENCRYPT_DECRYPT",
                                      const std::string& algorithm = "GOOGLE_SYMMETRIC_ENCRYPTION",
                                      AssocAttributes assoc = {}) {
    auto m = NewGCPTargetKMS(target(), "h", keyType, attrs(purpose, algorithm), assoc);
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  static types::Item item() {
    types::Item i;
    i.ItemName = "/k";
    i.ItemID = 9;
    i.DisplayId = "Disp1";
    i.LastVersion = 4;
    i.ItemMetadata = "meta";
    // Picked to fall on both sides of the label rule: "prod" and "team_a-b" become labels, while
    // "Prod" with its capital and "1st" with its leading digit are left out.
    i.Tags = {"prod", "Prod", "1st", "team_a-b"};
    return i;
  }
  // The material inside a wrapped key, recovered with the openssl command.
  static std::string unwrapWithOpenssl(const std::string& wrapped) {
    // The first 512 bytes are an AES key under RSA-OAEP with SHA-1, and the rest is the material
    // wrapped with that AES key. This matches the import method RSA_OAEP_4096_SHA1_AES_256.
    const std::string aesKey = kms::testing::OpensslOaepDecrypt(jobKey(), wrapped.substr(0, 512), "sha1");
    pki_testing::TempDir dir;
    const auto in = dir.Write("kwp.bin", wrapped.substr(512));
    // The cipher is AES key wrap with padding, and the value after -iv is that scheme's standard
    // initial value. Unwrapping verifies it, so a wrong AES key or damaged data gives a non-zero
    // status instead of wrong bytes.
    auto [out, status] = pki_testing::RunCommand("openssl enc -d -id-aes256-wrap-pad -iv A65959A6 -K " +
                                                 crypto_ex::HexEncode(crypto_ex::AsBytes(aesKey)) + " -in " + in);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  // Must stay declared before kms, whose constructor registers its route on h.srv; members are
  // initialised in the order of declaration.
  kms::testing::StoreHarness h;
  FakeKms kms;
  TestKey saKey = pki_testing::NewRsaKey(2048);
};

// Each case breaks a setting so that the first failing check shows in the message. The third gives
// a purpose but no keyring and must name the keyring; the fourth shows that an attribute with an
// empty list counts as missing. Purposes and algorithms match in either case, yet messages repeat
// the caller's spelling, as with "mac". The algorithm "x" goes unmentioned because the purpose is
// checked against the key type first. A null error marks settings that must be accepted.
TEST_F(GcpTest, SettingsChecksInOrder) {
  struct Case {
    KeyAttributes attrs;
    std::string keyType;
    const char* error;
  } cases[] = {
      {{}, "AES256GCM", "cannot create gcp kms, missing project-id"},
      {{{"project-id", {"p"}}}, "AES256GCM", "cannot create gcp kms, missing location-id"},
      {{{"project-id", {"p"}}, {"location-id", {"l"}}, {"purpose", {"x"}}}, "AES256GCM",
       "cannot create gcp kms, missing keyring-name"},
      {{{"project-id", {"p"}}, {"location-id", {"l"}}, {"keyring-name", {}}}, "AES256GCM",
       "cannot create gcp kms, missing keyring-name"},
      {{{"project-id", {"p"}}, {"location-id", {"l"}}, {"keyring-name", {"r"}}, {"algorithm", {"x"}}}, "AES256GCM",
       "cannot create gcp kms, missing purpose"},
      {attrs("ENCRYPT_DECRYPT", "x"), "RSA2048", "ENCRYPT_DECRYPT only supported for AES keys"},
      {attrs("mac", "x"), "EC256", "mac only supported for AES keys"},
      {attrs("asymmetric_sign", "x"), "AES256GCM", "asymmetric_sign only supported for RSA or EC keys"},
      {attrs("ASYMMETRIC_DECRYPT", "x"), "EC256", "ASYMMETRIC_DECRYPT only supported for RSA"},
      {attrs("SIGN", "x"), "EC256", "uknown purpose SIGN"},
      {attrs("ASYMMETRIC_SIGN", "EC_SIGN_P384_SHA384"), "EC256", "wrong key type for EC_SIGN_P384_SHA384 algorithm"},
      {attrs("ASYMMETRIC_SIGN", "ec_sign_p999"), "EC256", "uknown algorithm ec_sign_p999"},
      {attrs("ASYMMETRIC_SIGN", "ec_sign_p256_sha256"), "EC256", nullptr},
      {attrs("raw_encrypt_decrypt", "AES_128_GCM"), "AES128GCM", nullptr},
  };
  for (const auto& c : cases) {
    auto m = NewGCPTargetKMS(target(), "h", c.keyType, c.attrs, {});
    if (c.error) {
      ASSERT_FALSE(m) << c.error;
      EXPECT_EQ(m.error().Message(), c.error);
    } else {
      EXPECT_TRUE(m) << m.error().Message();
    }
  }
}

TEST_F(GcpTest, ProtectionLevelAndNewKeyLabels) {
  // Only the word "hardware", in either case, selects HSM. The value "HSM" itself is not
  // recognised and falls back to SOFTWARE, as does a missing attribute.
  for (auto [level, expected] : std::vector<std::pair<std::string, std::string>>{
           {"hardware", "HSM"}, {"HARDWARE", "HSM"}, {"HSM", "SOFTWARE"}, {"", "SOFTWARE"}}) {
    auto a = attrs("ENCRYPT_DECRYPT", "GOOGLE_SYMMETRIC_ENCRYPTION");
    if (!level.empty()) a["protection-level"] = {level};
    // The name differs in each round, for example "k-HSMhardware" and "k-SOFTWARE", so each round
    // creates a key. With a shared name the later rounds would find an existing key and its
    // protection level would not be set anew.
    auto m = NewGCPTargetKMS(target(), "h", "AES256GCM", a, {{"external_key_name", "k-" + expected + level}}).value();
    ASSERT_TRUE(m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))));
    EXPECT_EQ(kms.keys[std::string(kRing) + "/cryptoKeys/k-" + expected + level].protection, expected) << level;
  }
}

TEST_F(GcpTest, CreateImportsThroughAnImportJob) {
  const std::string material(32, 'm');
  auto id = manager()->CreateKey(item(), crypto_ex::AsBytes(material));
  ASSERT_TRUE(id) << id.error().Message();
  const std::string full = std::string(kRing) + "/cryptoKeys/key_Disp1";
  EXPECT_EQ((*id)->KeyId, full);
  // The reference is the full name of the version, while the primary checked below is only its id,
  // "1".
  EXPECT_EQ((*id)->KeyReference, full + "/cryptoKeyVersions/1");
  const auto& key = kms.keys.at(full);
  EXPECT_EQ(key.purpose, "ENCRYPT_DECRYPT");
  EXPECT_EQ(key.algorithm, "GOOGLE_SYMMETRIC_ENCRYPTION");
  EXPECT_EQ(key.primary, "1");
  // Only lower-case tags become labels.
  EXPECT_EQ(key.labels, (std::map<std::string, std::string>{{"prod", "prod"}, {"team_a-b", "team_a-b"},
                                                           {"item_id", "9"}, {"item_version", "4"},
                                                           {"description", "meta"}}));
  // The wrapped key: 512 bytes of RSA-OAEP, then the key wrap of the material.
  const std::string wrapped = key.versions.at(0).wrapped;
  // Key wrap with padding rounds the material up to a multiple of 8 and adds 8 bytes: 32 bytes of
  // material become 40, so the whole is 552 bytes.
  EXPECT_EQ(wrapped.size(), 512u + 40u);
  EXPECT_EQ(unwrapWithOpenssl(wrapped), material);
  EXPECT_EQ(kms.lastImport["algorithm"], "GOOGLE_SYMMETRIC_ENCRYPTION");
  const std::string job = kms.lastImport["importJob"];
  EXPECT_TRUE(job.starts_with(std::string(kRing) + "/importJobs/key_Disp1")) << job;
  // The job name is the key's name plus 8 more characters, so only its start and its length can be
  // checked.
  EXPECT_EQ(job.size(), std::string(kRing).size() + std::string("/importJobs/key_Disp1").size() + 8);
  EXPECT_EQ(kms.jobs[job]["importMethod"], "RSA_OAEP_4096_SHA1_AES_256");
  // One pending read of the job, one second apart.
  EXPECT_EQ(h.Sleeps(), std::vector<Duration>{Seconds(1)});
}

TEST_F(GcpTest, AnExistingKeyGainsAVersionAndKeepsItsLabels) {
  auto ec = pki_testing::NewEcKey("P-256");
  const std::string full = std::string(kRing) + "/cryptoKeys/ext_1";
  // Seeding the key directly makes it exist before the manager first looks, with no versions, so
  // the import below becomes version 1.
  kms.keys[full].purpose = "ASYMMETRIC_SIGN";
  kms.keys[full].labels = {{"owner", "x"}};
  auto m = manager("EC256", "ASYMMETRIC_SIGN", "EC_SIGN_P256_SHA256", {{"external_key_name", "ext_1"}});
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(ec.PrivatePem()));
  ASSERT_TRUE(id) << id.error().Message();
  // The owner label survives only because the manager sends it back with its own. An existing key
  // gets just the display id, in lower case, and none of the item's tags, id, version or
  // description.
  EXPECT_EQ(kms.keys[full].labels, (std::map<std::string, std::string>{{"owner", "x"}, {"display_id", "disp1"}}));
  EXPECT_EQ(kms.keys[full].primary, "");  // signing keys have no primary version
  // The key goes in as PEM, but what is wrapped must be its DER encoding.
  EXPECT_EQ(unwrapWithOpenssl(kms.keys[full].versions.at(0).wrapped), ec.PrivateDer(true));
}

TEST_F(GcpTest, ExternalKeyNames) {
  struct Case {
    std::string name, error;
  } cases[] = {
      {std::string(63, 'a'), ""},
      {std::string(64, 'a'), "invalid key name '" + std::string(64, 'a') + "': must be between 1 and 63 characters"},
      {"a.b", "invalid key name: 'a.b'"},
  };
  for (const auto& c : cases) {
    // The name is not checked when the manager is built, so building succeeds for all three cases
    // and CreateKey reports the bad ones.
    auto m = manager("AES256GCM", "ENCRYPT_DECRYPT", "GOOGLE_SYMMETRIC_ENCRYPTION", {{"external_key_name", c.name}});
    auto id = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a')));
    if (c.error.empty()) {
      EXPECT_TRUE(id) << id.error().Message();
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().Message(), c.error);
    }
  }
}

TEST_F(GcpTest, AJobThatNeverBecomesActive) {
  kms.readsBeforeActive = -1;
  auto id = manager()->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a')));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Message(),
            "failed to import key " + std::string(kRing) + "/cryptoKeys/key_Disp1: import job failed to ready");
  // The wait is bounded: after four pauses of one second the manager gives up.
  EXPECT_EQ(h.Sleeps(), std::vector<Duration>(4, Seconds(1)));
  // The key created empty stays.
  EXPECT_TRUE(kms.keys.contains(std::string(kRing) + "/cryptoKeys/key_Disp1"));
}

TEST_F(GcpTest, VersionStatesAndDeletion) {
  auto m = manager();
  auto first = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))).value().value();
  auto second = m->RotateKey(item(), crypto_ex::AsBytes(std::string(32, 'b')), first).value().value();
  const std::string full = first.KeyId;
  EXPECT_EQ(kms.keys[full].primary, "2");

  // The last argument says whether the version is to be enabled: false disables it here, and true
  // further down asks for it back.
  ASSERT_TRUE(m->ChangeKeyState(full, first.KeyReference, false));
  EXPECT_EQ(kms.keys[full].versions[0].state, "DISABLED");

  // Not the whole key: only the referenced version.
  ASSERT_TRUE(m->DeleteKey(full, first.KeyReference, false));
  EXPECT_EQ(kms.keys[full].versions[0].state, "DESTROY_SCHEDULED");
  EXPECT_EQ(kms.keys[full].versions[1].state, "ENABLED");

  // The fake would have accepted this change, so the manager must read the version's state first
  // and refuse one that is scheduled for destruction.
  auto destroyed = m->ChangeKeyState(full, first.KeyReference, true);
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().Message(), "failed to update key verion state " + first.KeyReference + ": key " +
                                             first.KeyReference + " is deleted");

  // With true the whole key is meant. Version 1 is already scheduled for destruction, so version 2
  // is the one left to destroy, and the same call made again finds nothing and fails.
  ASSERT_TRUE(m->DeleteKey(full, second.KeyReference, true));
  EXPECT_EQ(kms.keys[full].versions[1].state, "DESTROY_SCHEDULED");
  auto none = m->DeleteKey(full, second.KeyReference, true);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "key " + full + " has no active versions to delete");

  // Stored names that would change what is called are refused.
  for (const std::string& ref : {full + "/cryptoKeyVersions/1?x=1", full + "/../../other", full + "%2F"}) {
    auto bad = m->DeleteKey(full, ref, false);
    ASSERT_FALSE(bad) << ref;
    EXPECT_EQ(bad.error().Message(), "failed to delete version from key " + ref + ": invalid resource name \"" + ref + "\"");
  }

  auto rotate = m->RotateKey(item(), crypto_ex::AsBytes(std::string(32, 'c')), second);
  ASSERT_FALSE(rotate);
  EXPECT_EQ(rotate.error().Message(), "key " + full + " has no active version");
  // Still two versions, so the rotation was refused before anything was imported.
  EXPECT_EQ(kms.keys[full].versions.size(), 2u);
}

// A version listing whose next page token comes back a second time ends
// with an error rather than asking for the same page for ever.
TEST_F(GcpTest, AVersionListingThatRepeatsItsPageTokenFails) {
  auto m = manager();
  auto first = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))).value().value();
  // Set only after the first key is in place, so that the listing done by RotateKey is the one
  // that meets the repeated token.
  kms.versionsToken = "again";
  auto rotate = m->RotateKey(item(), crypto_ex::AsBytes(std::string(32, 'b')), first);
  ASSERT_FALSE(rotate);
  EXPECT_EQ(rotate.error().Message(),
            "list the versions of " + first.KeyId + ": the server handed back a page token it already gave");
}

TEST_F(GcpTest, LabelsFollowTheItem) {
  auto m = manager();
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))).value().value();
  // The three parts are tags to add, tags to remove and the new description. "Bad" is dropped for
  // its capital, "prod" goes, and the empty description blanks its label instead of removing it.
  // The item id and version stay as they were.
  ASSERT_TRUE(m->UpdateKey(id.KeyId, "", {{"new", "Bad"}, {"prod"}, ""}));
  EXPECT_EQ(kms.keys[id.KeyId].labels, (std::map<std::string, std::string>{{"team_a-b", "team_a-b"},
                                                                          {"item_id", "9"},
                                                                          {"item_version", "4"},
                                                                          {"description", ""},
                                                                          {"new", "new"}}));
}

TEST_F(GcpTest, RollbackMakesThePreviousVersionPrimaryAgain) {
  // With this attribute set, the rotation below also disables the version it replaces.
  auto m = manager("AES256GCM", "ENCRYPT_DECRYPT", "GOOGLE_SYMMETRIC_ENCRYPTION", {{"auto_disable_prev_key_ver", "t"}});
  auto first = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))).value().value();
  auto second = m->RotateKey(item(), crypto_ex::AsBytes(std::string(32, 'b')), first).value().value();
  const std::string full = first.KeyId;
  EXPECT_EQ(kms.keys[full].primary, "2");
  EXPECT_EQ(kms.keys[full].versions[0].state, "DISABLED");
  // The version being undone comes first and the one to return to second. Version 1 becomes
  // primary again and version 2 is scheduled for destruction.
  ASSERT_TRUE(m->RollbackRotation(item(), {}, second, first));
  EXPECT_EQ(kms.keys[full].primary, "1");
  EXPECT_EQ(kms.keys[full].versions[1].state, "DESTROY_SCHEDULED");
  // The previous version's state is left as it is.
  EXPECT_EQ(kms.keys[full].versions[0].state, "DISABLED");
}

// An unavailable service is retried with a growing pause, for a minute at
// most; the last error is returned then.
TEST_F(GcpTest, RetriesAreBounded) {
  auto m = manager();
  auto id = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a'))).value().value();
  kms.unavailable = 3;
  // CreateKey has already recorded its pause for the import job, so only the pauses after this
  // point are compared.
  auto before = h.Sleeps().size();
  ASSERT_TRUE(m->UpdateKey(id.KeyId, "", {{}, {}, "d"}));
  auto sleeps = h.Sleeps();
  // Three 503 replies give three pauses, each 1.2 times the one before: 100, 120 and 144 ms. The
  // fourth attempt is served.
  EXPECT_EQ(std::vector<Duration>(sleeps.begin() + before, sleeps.end()),
            (std::vector<Duration>{Milliseconds(100), Milliseconds(120), Milliseconds(144)}));

  kms.unavailable = -1;
  before = h.Sleeps().size();
  auto r = m->UpdateKey(id.KeyId, "", {{}, {}, "d"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to get for key " + id.KeyId +
                                     " existance: rpc error: code = Unavailable desc = the service is unavailable");
  sleeps = h.Sleeps();
  int64_t total = 0;
  // Growing by 1.2 up to a ceiling of one second, thirteen pauses from 100 to about 892 ms add up
  // to about 4.85 s, and 55 more of one second bring the total to about 59.85 s. Another would
  // pass the minute, hence the narrow bounds below.
  for (size_t i = before; i < sleeps.size(); ++i) total += sleeps[i].ns;
  EXPECT_LE(total, Seconds(60).ns);
  EXPECT_GT(total, Seconds(58).ns);
  EXPECT_EQ(sleeps.back(), Seconds(1));
}

TEST_F(GcpTest, AMalformedReplyIsAnError) {
  // The order of the two replies matters: the token request comes first and takes this one, so the
  // page that is not JSON answers the first call to the API.
  h.srv->Enqueue(fake::Reply::Json(200, R"({"access_token":"kms-token"})"));
  h.srv->Enqueue(fake::Reply::Json(200, "<html>proxy</html>"));
  auto r = manager()->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to import key " + std::string(kRing) +
                                     "/cryptoKeys/key_Disp1: rpc error: code = Internal desc = malformed reply");
}

TEST_F(GcpTest, CredentialsAreCheckedWithoutShowingThem) {
  auto t = target();
  // Truncated JSON carrying a recognisable marker. Comparing the whole message below proves that
  // no part of the input is repeated in it.
  t.Value->GcpTargetDetails->GCPServiceAccountKey = "{\"type\": \"service_account\", \"private_key\": \"SECRET-PART";
  // Building the manager succeeds even with these credentials; they are parsed when CreateKey
  // first needs them, and it fails before any request is sent.
  auto m = NewGCPTargetKMS(t, "h", "AES256GCM", attrs("ENCRYPT_DECRYPT", "GOOGLE_SYMMETRIC_ENCRYPTION"), {}).value();
  auto r = m->CreateKey(item(), crypto_ex::AsBytes(std::string(32, 'a')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid Service Account credentials data supplied, error: not a JSON object");
  EXPECT_EQ(h.srv->RequestCount(), 0u);
}

}  // namespace
}  // namespace morvelin::kms::gcp
