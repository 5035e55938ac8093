// The secret road end to end: a scripted account service, real key-fragment
// fakes, real AES-GCM, customer fragments loaded from a file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {
namespace {

using fake::FakeServer;
using fake::RecordedRequest;
using fake::Reply;

// A key-fragment server answering with 32-byte fragments (base64), the size
// a customer fragment contributes for AES256GCM keys.
std::unique_ptr<FakeServer> startKfm32(const std::string& secret) {
  auto s = FakeServer::Start();
  // The handler holds its own copy of the secret, because it goes on answering after this function
  // has returned. Equal derivation data always gives an equal fragment, so a key built while
  // encrypting can be built again while decrypting, and servers started with different secrets
  // give different fragments.
  s->Route("GET", "/derive-fragment", [secret](const RecordedRequest& r) {
    // A request without the parameter is answered too, with the fragment of an empty text.
    std::string dd = r.query.count("derivation_data") ? r.query.at("derivation_data")[0] : "";
    unsigned char out[32];
    unsigned int len = 0;
    // The derivation data is hashed as the text that arrived, without decoding its base64. SHA-256
    // fills all 32 bytes of the buffer and sets len to 32, which is what makes the fragment fit an
    // AES-256 key.
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(dd.data()), dd.size(), out, &len);
    return Reply::Json(200, R"({"derived_fragment":")" +
                                crypto_ex::Base64Encode(crypto_ex::ByteView(out, len)) +
                                R"(","derivation_data":")" + dd + R"("})");
  });
  return s;
}

// Holds the account service, two pairs of fragment servers and the table of stored secrets. A test
// stores a secret through store(), which encrypts it with the client and keeps the finished JSON
// reply; answer() later serves that text to the client's read. Encrypting and reading derive from
// the same credentials and the same servers, so a value comes back only if both directions agree
// on the key.
class SecretRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = FakeServer::Start();
    kfm1_ = fake::FakeKfmServer::Start("s1");
    kfm2_ = fake::FakeKfmServer::Start("s2");
    // The route reads the fixture's table at request time, so a secret stored after SetUp is
    // served without another route.
    duz_->Route("GET", "/secret-access-creds", [this](const RecordedRequest& r) { return answer(r); });
  }

  // An empty cfId selects kfm1_ and kfm2_; any other id selects the pair with 32-byte fragments
  // and marks the item as needing that customer fragment. The map keys "1" and "2" stay the same
  // in both cases.
  duz::FragmentsDerivationsCreds derivationCreds(const std::string& cfId = "") {
    duz::FragmentsDerivationsCreds c;
    c.Credentials = "op-creds";
    c.Expiry = 4102444800;
    if (cfId.empty()) {
      c.KFMsHostsDNSMap = {{"1", kfm1_->BaseUrl()}, {"2", kfm2_->BaseUrl()}};
    } else {
      c.KFMsHostsDNSMap = {{"1", cfKfm1_->BaseUrl()}, {"2", cfKfm2_->BaseUrl()}};
    }
    // Stored with the item and sent back on a read. Were it different between encrypting and
    // reading, the servers would derive other fragments and the value could not be decrypted.
    c.RestrictedDerivationData = crypto_ex::Base64Encode(crypto_ex::AsBytes("12345678"));
    c.ItemVersion = 3;
    c.ItemType = "AES256GCM";
    c.ItemSize = 32;
    c.CustomerFragmentId = cfId;
    return c;
  }

  // Credentials with an empty DUZAccessCredentials are replaced as a whole by usable ones. A
  // caller that fills this field keeps its own values, expiry included, which is how BadReplies
  // gets a client with expired credentials.
  std::shared_ptr<ClientImpl> newClient(std::vector<Option> opts = {}, Credentials creds = {}) {
    if (creds.DUZAccessCredentials.empty()) {
      creds.DUZAccessCredentials = "duz-creds";
      creds.KFMsAccessCredentials = "kfm-creds";
      creds.Expiry = 4102444800;
    }
    opts.push_back(WithStaticCreds(creds, "p-static"));
    // The fixture starts no authentication service: the static credentials have to be enough for
    // every read here.
    opts.push_back(WithAuthURL("http://127.0.0.1:9"));
    auto c = NewClient(NewConfig(duz_->BaseUrl(), opts));
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    // The tests need the concrete class, since store() calls encryptSecret on it.
    return std::dynamic_pointer_cast<ClientImpl>(*c);
  }

  // Stores a secret whose value is encrypted for real by the client.
  void store(ClientImpl& c, const std::string& name, const std::string& value, int32_t version = 3,
             const std::string& cfId = "") {
    auto creds = derivationCreds(cfId);
    // Replaces the 3 set by derivationCreds, so that the credentials and the reply name the same
    // version.
    creds.ItemVersion = version;
    auto enc = c.encryptSecret(creds, value, name);
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    duz::SecretAccessCredsReplyObj r;
    r.SecretEncVal = *enc;
    r.SecretName = name;
    // Gives each version an id of its own that a test can predict: version 3 gets 103, version 1
    // gets 101.
    r.SecretId = 100 + version;
    r.SecretVersion = version;
    // The reply carries the very credentials the value was encrypted with, so the read derives the
    // same key.
    r.ProtectionKeyDerivationCreds = creds;
    // Taken only after the encryption and its fragment requests are done. It guards the table
    // against answer(), which serves requests while a test goes on.
    std::lock_guard lock(mu_);
    // Storing the same name and version again replaces the earlier reply; another version is added
    // beside it.
    secrets_[name][version] = json::Marshal(r).value();
  }

  // Plays the account service for one request. An unknown name gets a 404, a negative version gets
  // an array, and anything else gets the single reply with the highest version number.
  Reply answer(const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    const std::string name = r.query.count("item_name") ? r.query.at("item_name")[0] : "";
    const std::string version = r.query.count("item_version") ? r.query.at("item_version")[0] : "0";
    // Counted before the lookup, so requests for names that do not exist count as well.
    fetches_[name]++;
    auto it = secrets_.find(name);
    if (it == secrets_.end())
      return Reply::Json(404, R"({"error":"ItemNotFound","message":"item not found"})");
    // A negative number asks for the last versions. The amount is not applied: -1 and -2 both
    // return all that is stored, so a test should store just the versions it expects.
    if (version.starts_with("-")) {
      std::string arr = "[";
      // The map is ordered by version, so the array runs from the oldest to the newest. The text
      // starts as "[" with size 1, hence the first body gets no comma before it.
      for (auto& [v, body] : it->second) arr += (arr.size() > 1 ? "," : "") + body;
      return Reply::Json(200, arr + "]");
    }
    // The last entry of the ordered map is the newest version. A positive item_version is not
    // looked at, so it gets the newest one too.
    return Reply::Json(200, it->second.rbegin()->second);
  }

  std::unique_ptr<FakeServer> duz_;
  std::unique_ptr<fake::FakeKfmServer> kfm1_, kfm2_;
  // This pair starts with the fixture object, before SetUp, and serves only items that name a
  // customer fragment.
  std::unique_ptr<FakeServer> cfKfm1_ = startKfm32("c1"), cfKfm2_ = startKfm32("c2");
  std::mutex mu_;
  std::map<std::string, std::map<int32_t, std::string>> secrets_;
  // Requests per item name, for tests that check how often a name was fetched.
  std::map<std::string, int> fetches_;
};

TEST_F(SecretRoad, GetSecretValue) {
  auto c = newClient();
  store(*c, "/prod/db", "s3cr3t");
  auto out = c->GetSecretValue({.Name = "/prod/db"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Value, "s3cr3t");
  EXPECT_EQ(out->Version, 3);
  // The id is 100 plus the default version 3.
  EXPECT_EQ(out->ItemID, 103);
  // The account service saw the caller's credentials; each fragment server one derivation.
  auto reqs = duz_->Requests();
  // The last request is the read itself, because encrypting in store() talks to the fragment
  // servers and not to this route.
  EXPECT_EQ(reqs.back().Header("vuvazevuvov-accesscreds"), "duz-creds");
  EXPECT_EQ(reqs.back().query.at("item_name")[0], "/prod/db");
}

TEST_F(SecretRoad, CustomerFragmentLoadedFromAFile) {
  // A standard fragment of 64 bytes, written as the customer keeps it.
  const std::string value =
      crypto_ex::Base64Encode(crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomBytes(64).value());
  // In a folder of its own: a file at the top of the shared /tmp is refused.
  test_env::ScratchDir dir("mv-cf");
  const std::string path =
      dir.Write("customer_fragments.json", R"({"customer_fragments":[{"id":"cf-1","value":")" + value + R"("}]})");
  auto doc = LoadCustomerFragmentsFromFile(path);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();

  auto c = newClient({WithCustomerFragments(*doc)});
  // Naming cf-1 sends the derivation to the 32-byte servers and records the id in the reply. This
  // client can encrypt because it was given the loaded document.
  store(*c, "/cf/secret", "with-cf", 1, "cf-1");
  auto out = c->GetSecretValue({.Name = "/cf/secret"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Value, "with-cf");

  // Without the fragment the key cannot be rebuilt here (and no gateway
  // holds it).
  SetPublicModeForTesting(true);
  // This client gets no customer fragments, while the stored reply still names cf-1.
  auto other = newClient();
  auto miss = other->GetSecretValue({.Name = "/cf/secret"});
  // The override is reset before the first assertion on the result: a failing ASSERT leaves the
  // test at once and would otherwise carry the mode into later tests.
  SetPublicModeForTesting(std::nullopt);
  ASSERT_FALSE(miss.has_value());
  EXPECT_NE(
      miss.error().Message().find("customer fragment cf-1 is required for this operation but not available"),
      std::string::npos)
      << miss.error().Message();
}

TEST_F(SecretRoad, GetSecretsValueReadsEachNameOnceAndKeepsFailuresApart) {
  auto c = newClient();
  store(*c, "a", "1");
  store(*c, "errors", "a secret may be called so");
  // Four entries but three different names: two succeed and "missing" fails, which gives the
  // counts 2 and 1 in the message. A secret named "errors" must land among the values and not be
  // mixed up with the failures.
  auto out = c->GetSecretsValue({.Names = {"a", "errors", "a", "missing"}});
  EXPECT_TRUE(out.Partial);
  ASSERT_TRUE(out.Err.has_value());
  EXPECT_EQ(out.Err->Message(), "Partial success: 2 successfully retrieved and 1 errors");
  EXPECT_EQ(out.Output.Values,
            (std::map<std::string, std::string>{{"a", "1"}, {"errors", "a secret may be called so"}}));
  ASSERT_EQ(out.Errors.count("missing"), 1u);
  EXPECT_NE(out.Errors["missing"].find("failed to obtain secret access credentials"), std::string::npos);
  // The name was asked for twice, yet only one request reached the account service.
  EXPECT_EQ(fetches_["a"], 1);

  auto none = c->GetSecretsValue({.Names = {"missing", "gone"}});
  // Partial needs at least one success. When every name fails the error is still set and each name
  // has its own entry in Errors.
  EXPECT_FALSE(none.Partial);
  ASSERT_TRUE(none.Err.has_value());
  EXPECT_TRUE(none.Output.Values.empty());
  EXPECT_EQ(none.Errors.size(), 2u);

  auto all = c->GetSecretsValue({.Names = {"a"}});
  EXPECT_FALSE(all.Err.has_value());
}

TEST_F(SecretRoad, GetSecretVersionsValue) {
  auto c = newClient();
  store(*c, "v", "one", 1);
  store(*c, "v", "two", 2);
  // The negative count takes the array branch of answer(), which returns both stored versions.
  auto [out, err] = c->GetSecretVersionsValue({.Name = "v", .LastVersions = -2});
  EXPECT_FALSE(err.has_value()) << err->Message();
  EXPECT_EQ(out.Values, (std::map<int32_t, std::string>{{1, "one"}, {2, "two"}}));
  // The two replies carry the ids 101 and 102; the output takes 101, that of the first element in
  // the array.
  EXPECT_EQ(out.ItemID, 101);
}

TEST_F(SecretRoad, BadReplies) {
  auto c = newClient();
  // Writes a raw reply body past store(), since encryptSecret cannot produce a broken one. Each
  // name has a single version, so answer() serves exactly this text.
  auto put = [&](const std::string& name, const std::string& body) {
    std::lock_guard lock(mu_);
    secrets_[name][1] = body;
  };
  auto good = derivationCreds();
  const std::string credsJson = json::Marshal(good).value();
  // The value is valid base64, so what fails here is the missing derivation credentials.
  put("no-creds", R"({"secret_enc_val":"AQ==","secret_version":1})");
  put("bad-b64", R"({"secret_enc_val":"not base64!","secret_version":1,"protection_key_derivation_creds":)" +
                     credsJson + "}");
  // AAAA is valid base64 for three bytes, so decoding succeeds and the failure comes from the
  // ciphertext itself, which is shorter than a GCM tag.
  put("bad-ct",
      R"({"secret_enc_val":"AAAA","secret_version":1,"protection_key_derivation_creds":)" + credsJson + "}");
  struct Case {
    std::string name, wantPrefix;
  };
  for (const auto& k : std::vector<Case>{
           {"no-creds", "failed to obtain secret's encryption key, error: "},
           {"bad-b64", "failed to decode encrypted value of the secret, error: "},
           {"bad-ct", "invalid secret ciphertext, error: "},
       }) {
    auto r = c->GetSecretValue({.Name = k.name});
    ASSERT_FALSE(r.has_value()) << k.name;
    // Only the start is compared, because the text after "error: " comes from the step that
    // failed.
    EXPECT_EQ(r.error().Message().substr(0, k.wantPrefix.size()), k.wantPrefix) << r.error().Message();
  }

  // A reply that holds no value (absent, null) is no empty secret, on each
  // road of a read.
  put("absent", R"({"secret_version":1,"protection_key_derivation_creds":)" + credsJson + "}");
  put("null", R"({"secret_enc_val":null,"secret_version":1,"protection_key_derivation_creds":)" + credsJson + "}");
  for (const std::string name : {"absent", "null"}) {
    SCOPED_TRACE(name);
    auto one = c->GetSecretValue({.Name = name});
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().Message(), "the reply holds no value for " + name);
    // The typed error has to survive as well, so that callers can tell this case without comparing
    // text.
    EXPECT_NE(one.error().As<ReplyHoldsNoValue>(), nullptr);
    // The second name fails for a different reason, which shows that each name keeps its own
    // message.
    auto many = c->GetSecretsValue({.Names = {name, "no-creds"}});
    ASSERT_TRUE(many.Errors.contains(name));
    EXPECT_EQ(many.Errors.at(name), "the reply holds no value for " + name);
    EXPECT_FALSE(many.Output.Values.contains(name));
  }
  // An empty encrypted text is how an empty value is stored: it reads as "".
  put("empty", R"({"secret_enc_val":"","secret_version":1,"protection_key_derivation_creds":)" + credsJson + "}");
  auto empty = c->GetSecretValue({.Name = "empty"});
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_EQ(empty->Value, "");
  // The read of several names must treat the empty text as a value too: present in Values and not
  // listed in Errors.
  auto emptyAmong = c->GetSecretsValue({.Names = {"empty", "no-creds"}});
  EXPECT_FALSE(emptyAmong.Errors.contains("empty"));
  ASSERT_TRUE(emptyAmong.Output.Values.contains("empty"));
  EXPECT_EQ(emptyAmong.Output.Values.at("empty"), "");

  // A refusal of the account service keeps its code under the operation's words.
  duz_->Route("GET", "/secret-access-creds",
              Reply::Json(403, R"({"error":"Forbidden","message":"no access"})"));
  // No secret "x" was stored, so answer() would have replied 404; the Forbidden code shows that
  // the new route is in effect.
  auto denied = c->GetSecretValue({.Name = "x"});
  ASSERT_FALSE(denied.has_value());
  ASSERT_NE(denied.error().As<common::ApiError>(), nullptr);
  EXPECT_EQ(denied.error().As<common::ApiError>()->ErrorCode, common::ErrCodeForbidden);
  EXPECT_EQ(denied.error().Message().rfind("Desc: failed to obtain secret access credentials, Error: ", 0),
            0u);

  // Expired credentials end the read before any request.
  Credentials expired;
  // Being non-empty, this keeps newClient from putting its usable credentials in place of the
  // expired ones.
  expired.DUZAccessCredentials = "old";
  expired.Expiry = 1000;
  auto stale = newClient({}, expired);
  // Counted after the client is built, so the comparison below covers the read alone.
  const size_t before = duz_->RequestCount();
  auto r = stale->GetSecretValue({.Name = "a"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("failed to obtain access credentials to the DUZ service, error: ", 0),
            0u)
      << r.error().Message();
  EXPECT_EQ(duz_->RequestCount(), before);
}

TEST_F(SecretRoad, DecryptedValuesAreCachedByCiphertext) {
  auto c = newClient();
  store(*c, "cached", "v1");
  // The first read rebuilds the key and fills the cache.
  ASSERT_TRUE(c->GetSecretValue({.Name = "cached"}));
  kfm1_->SetStatus(500);  // the key can no longer be rebuilt
  // The account service still answers, so the second read can get the same ciphertext and find its
  // decrypted value without any fragment.
  auto again = c->GetSecretValue({.Name = "cached"});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(again->Value, "v1");
}

// The threads a read runs its names, versions and fragments on are held to
// the caller's call scope: a fragment server that never answers holds every
// read only until the scope's deadline.
TEST_F(SecretRoad, ReadsEndAtTheCallersDeadlineWhenAFragmentServerNeverAnswers) {
  auto c = newClient();
  store(*c, "a", "1");
  store(*c, "b", "2");
  store(*c, "v", "one", 1);
  store(*c, "v", "two", 2);
  // Set only after the secrets are stored, since encrypting them needs fragments from both
  // servers.
  kfm2_->SetDelay(std::chrono::hours(24));  // cut short when the server stops
  struct Case {
    const char* name;
    // An empty result means the read succeeded, which the loop below treats as a failure of the
    // test.
    std::function<std::vector<std::string>()> read;  // the failures it reports
  } cases[] = {
      {"one value",
       [&] {
         auto r = c->GetSecretValue({.Name = "a"});
         return r ? std::vector<std::string>{} : std::vector<std::string>{r.error().Message()};
       }},
      {"values by name",
       [&] {
         auto r = c->GetSecretsValue({.Names = {"a", "b"}});
         std::vector<std::string> out;
         for (const auto& [name, e] : r.Errors) out.push_back(e);
         // Both names need a fragment from the stalled server, so neither may yield a value.
         EXPECT_TRUE(r.Output.Values.empty());
         return out;
       }},
      {"versions",
       [&] {
         auto [out, err] = c->GetSecretVersionsValue({.Name = "v", .LastVersions = -2});
         EXPECT_TRUE(out.Values.empty());
         return err ? std::vector<std::string>{err->Message()} : std::vector<std::string>{};
       }},
  };
  for (const auto& cs : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> failures;
    {
      // Long enough for the servers that answer to do so on a loaded
      // machine, so that only the one that never answers is named.
      http_ex::ThreadCallScope scope(http_ex::CancelContext::Background().WithTimeout(Milliseconds(2000)));
      // Runs inside the braces so that the deadline applies to this read alone; each case gets a
      // fresh two seconds.
      failures = cs.read();
    }
    // The bound is far above the two-second deadline to allow for a slow machine, and far below
    // the 24-hour delay, so a read that ignores the deadline cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << cs.name;
    ASSERT_FALSE(failures.empty()) << cs.name;
    for (const auto& f : failures) {
      // Each failure has to name the stalled server. Naming another one would mean that a server
      // which does answer was held back as well.
      EXPECT_NE(f.find("KFM " + kfm2_->BaseUrl() + " request timed out: context deadline exceeded"),
                std::string::npos)
          << cs.name << ": " << f;
    }
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
