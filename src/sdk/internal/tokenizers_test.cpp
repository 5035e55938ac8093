// Tokenizer items against the fake platform: the key is rebuilt from the
// fragments of its key-fragment servers, kept for an hour per caller's
// credentials; a classic-key tokenizer goes to a scripted gateway.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/json.h"
#include "fake/fake_server.h"
#include "sdk/internal/caches.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::sdk::internal {
namespace {

using ::testing::HasSubstr;
using fake::Reply;

// A stored tweak of 7 bytes, standard base64.
const std::string kStoredTweak = crypto_ex::Base64Encode(crypto_ex::AsBytes(std::string("tweak-7")));

class Tokenizers : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway_ = fake::FakeServer::Start();
    gateway_->Route("POST", "/api/vaultless-tokenize-with-classic-key",
                    Reply::Json(200, R"({"encoded_text":"999-99-9999"})"));
    p_ = std::make_unique<platformtest::PlatformClient>(fmt::format(R"([
      {{"kind": "item", "name": "/keys/aes", "item_type": "AES256GCM"}},
      {{"kind": "item", "name": "/keys/rsa", "item_type": "RSA2048"}},
      {{"kind": "item", "name": "/keys/classic", "item_type": "CLASSIC_KEY",
        "item_general_info": {{"classic_key_details": {{"key_type": "AES256GCM"}}}}}},
      {{"kind": "item", "name": "/tok/classic", "item_type": "VAULTLESS_TOK",
        "item_general_info": {{"cluster_gw_url": "{}", "tokenizer_info": {{"vaultless_tokenizer_info":
          {{"key_name": "/keys/classic", "template_type": "SSN", "tweak_type": "Supplied"}}}}}}}},
      {{"kind": "item", "name": "/tok/vault", "item_type": "VAULT_TOK"}},
      {{"kind": "item", "name": "/secret", "item_type": "STATIC_SECRET"}}
    ])",
                                                                    gateway_->BaseUrl()));
    ASSERT_TRUE(p_->client);
    platform_ = p_->platform.get();
    creds_ = p_->creds;
    client_ = p_->client;
  }

  void TearDown() override { SetCacheClockForTesting(nullptr); }

  types::CreateTokenizerInput SsnTokenizer(const std::string& name, const std::string& tweakType,
                                           const std::string& keyName = "/keys/aes") {
    types::CreateTokenizerInput in;
    in.Name = name;
    in.TokenizerType = "VAULTLESS_TOK";
    in.Tags = {"pii", "ssn"};
    types::VaultlessTokenizerInfo info;
    info.EncryptionKeyName = keyName;
    info.TemplateType = "SSN";
    info.TweakType = tweakType;
    if (tweakType == "Internal") info.Tweak = kStoredTweak;
    in.Body = types::TokenizerInfo{info};
    return in;
  }

  void Create(const types::CreateTokenizerInput& in) {
    auto made = client_->CreateTokenizerItem(in);
    ASSERT_TRUE(made) << made.error().Message();
  }

  size_t Count(const std::string& path) {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  size_t Derivations() { return platform_->Kfm(0).Server().RequestCount(); }

  types::EncryptDecryptWithTokenizerInput Input(const std::string& name, const std::string& text,
                                                bool ignoreCache = false) {
    return {.ItemName = name, .Text = text, .Tweak = {}, .IgnoreCache = ignoreCache};
  }

  std::unique_ptr<fake::FakeServer> gateway_;
  std::unique_ptr<platformtest::PlatformClient> p_;
  fake::FakePlatform* platform_ = nullptr;
  std::shared_ptr<platformtest::SwitchingCreds> creds_;
  std::shared_ptr<ClientImpl> client_;
};

TEST_F(Tokenizers, CreateStoresTheSettingsAndTheKeyIsFetchedOnceAnHour) {
  Create(SsnTokenizer(" /tok / ssn ", "Internal"));
  // The item is made under its trimmed name with its settings in the body.
  const auto reqs = platform_->Account().Server().Requests();
  auto create = std::find_if(reqs.rbegin(), reqs.rend(), [](auto& r) { return r.method == "POST" && r.path == "/item"; });
  ASSERT_NE(create, reqs.rend());
  auto body = json::ParseAny(create->body);
  ASSERT_TRUE(body);
  const auto& m = *body->As<AnyMap>();
  EXPECT_EQ(*m.at("item_name").As<std::string>(), "/tok/ssn");
  EXPECT_EQ(*m.at("item_type").As<std::string>(), "VAULTLESS_TOK");
  EXPECT_EQ(*m.at("tags").As<std::string>(), "pii,ssn");
  EXPECT_THAT(create->body, HasSubstr(R"("vaultless_tokenizer_info":{"key_name":"/keys/aes")"));
  EXPECT_THAT(create->body, HasSubstr(R"("secret_value":{"upload_secret_creds":")"));

  const size_t derivations = Derivations();
  auto first = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_NE(first->EncodedText, "123-45-6789");
  EXPECT_THAT(first->EncodedText.value(), ::testing::MatchesRegex("[0-9]{3}-[0-9]{2}-[0-9]{4}"));
  EXPECT_TRUE(first->Tweak.empty());
  auto second = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->EncodedText, first->EncodedText);
  auto back = client_->Detokenize(Input("/tok/ssn", first->EncodedText.value()));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->PlainText, "123-45-6789");
  // Three operations, one fetch of the credentials and the key.
  EXPECT_EQ(Count("/tokenizer-access-creds"), 1u);
  EXPECT_EQ(Derivations(), derivations + 1);

  // IgnoreCache fetches every time, with the same key.
  for (int i = 0; i < 2; ++i) {
    auto fresh = client_->Tokenize(Input("/tok/ssn", "123-45-6789", true));
    ASSERT_TRUE(fresh) << fresh.error().Message();
    EXPECT_EQ(fresh->EncodedText, first->EncodedText);
  }
  EXPECT_EQ(Count("/tokenizer-access-creds"), 3u);

  // After an hour the entry is gone.
  const auto start = CacheNow();
  SetCacheClockForTesting([start] { return start + std::chrono::minutes(59); });
  ASSERT_TRUE(client_->Tokenize(Input("/tok/ssn", "123-45-6789")));
  EXPECT_EQ(Count("/tokenizer-access-creds"), 3u);
  SetCacheClockForTesting([start] { return start + std::chrono::minutes(61); });
  ASSERT_TRUE(client_->Tokenize(Input("/tok/ssn", "123-45-6789")));
  EXPECT_EQ(Count("/tokenizer-access-creds"), 4u);
}

TEST_F(Tokenizers, KeyNameAsThePlatformKnowsItAndDataForBulkWork) {
  Create(SsnTokenizer("/tok/ssn", "Internal", "keys/aes"));
  const auto reqs = platform_->Account().Server().Requests();
  auto create = std::find_if(reqs.rbegin(), reqs.rend(), [](auto& r) { return r.method == "POST" && r.path == "/item"; });
  ASSERT_NE(create, reqs.rend());
  EXPECT_THAT(create->body, HasSubstr(R"("vaultless_tokenizer_info":{"key_name":"/keys/aes")"));

  // Settings and key once; then tokens without any request.
  auto data = client_->GetVaultlessTokenizerData(Input("/tok/ssn", ""));
  ASSERT_TRUE(data) << data.error().Message();
  EXPECT_EQ(data->Key.size(), 32u);
  EXPECT_EQ(std::string(data->Info.TemplateType), "SSN");
  const size_t before = platform_->Account().Server().RequestCount();
  auto local = client_->EncryptTokenFF31WithKey(Input("/tok/ssn", "123-45-6789"), data->Info, data->Key);
  ASSERT_TRUE(local) << local.error().Message();
  EXPECT_EQ(platform_->Account().Server().RequestCount(), before);
  auto remote = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
  ASSERT_TRUE(remote) << remote.error().Message();
  EXPECT_EQ(local->EncodedText, remote->EncodedText);
  EXPECT_EQ(Count("/tokenizer-access-creds"), 1u);
}

TEST_F(Tokenizers, TwoIdentitiesNeverShareAnEntry) {
  Create(SsnTokenizer("/tok/ssn", "Internal"));
  creds_->logins.push_back(p_->NewIdentity("p-second"));
  auto asFirst = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
  ASSERT_TRUE(asFirst) << asFirst.error().Message();
  creds_->current = 1;
  auto asSecond = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
  ASSERT_TRUE(asSecond) << asSecond.error().Message();
  EXPECT_EQ(asSecond->EncodedText, asFirst->EncodedText);
  EXPECT_EQ(Count("/tokenizer-access-creds"), 2u);
  // Each identity's entry serves it again.
  creds_->current = 0;
  ASSERT_TRUE(client_->Tokenize(Input("/tok/ssn", "123-45-6789")));
  creds_->current = 1;
  ASSERT_TRUE(client_->Tokenize(Input("/tok/ssn", "123-45-6789")));
  EXPECT_EQ(Count("/tokenizer-access-creds"), 2u);
}

TEST_F(Tokenizers, ConcurrentTokenizationsShareOneFetch) {
  Create(SsnTokenizer("/tok/ssn", "Internal"));
  std::vector<std::string> tokens(8);
  {
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < tokens.size(); ++i) {
      callers.emplace_back([&, i] {
        auto out = client_->Tokenize(Input("/tok/ssn", "123-45-6789"));
        tokens[i] = out ? out->EncodedText.value() : out.error().Message();
      });
    }
  }
  for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
  EXPECT_EQ(Count("/tokenizer-access-creds"), 1u);
}

TEST_F(Tokenizers, TweakRules) {
  const Bytes key(32, 0x2a);
  const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    std::string name, tweakType, storedTweak;
    Bytes callerTweak;
    std::string tokenizeError, detokenizeError;  // empty: succeeds
  };
  const std::vector<Case> cases = {
      {"internal", "Internal", kStoredTweak, {}, "", ""},
      {"internal with a caller's tweak", "Internal", kStoredTweak, seven,
       "must not supply tweak for internal tweak type", "must not supply tweak for internal tweak type"},
      {"internal stored tweak of 6 bytes", "Internal", "AQIDBAUG", {}, "bad tweak value", "bad tweak value"},
      {"internal stored tweak not base64", "Internal", "%%%", {}, "failed to decode tweak, error: ",
       "failed to decode tweak, error: "},
      {"supplied", "Supplied", "", seven, "", ""},
      {"supplied none", "Supplied", "", {}, "bad tweak value", "bad tweak value"},
      {"supplied 8 bytes", "Supplied", "", {1, 2, 3, 4, 5, 6, 7, 8}, "bad tweak value", "bad tweak value"},
      {"generated with a caller's tweak", "Generated", "", seven, "must not supply tweak for generated tweak type",
       ""},
      {"masking with a caller's tweak", "Masking", "", seven, "must not supply tweak for masking tweak type",
       "decryption not supported with masking tweak"},
      {"masking", "Masking", "", {}, "", "decryption not supported with masking tweak"},
      {"no tweak type", "", "", seven, "bad tweak value", "bad tweak value"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    types::VaultlessTokenizerInfo info;
    info.TemplateType = "SSN";
    info.TweakType = tc.tweakType;
    info.Tweak = tc.storedTweak;
    types::EncryptDecryptWithTokenizerInput in{.ItemName = "/t", .Text = "123-45-6789", .Tweak = tc.callerTweak};
    auto token = client_->EncryptTokenFF31WithKey(in, info, key);
    if (tc.tokenizeError.empty()) {
      ASSERT_TRUE(token) << token.error().Message();
      EXPECT_TRUE(token->Tweak.empty());
      EXPECT_NE(token->EncodedText, in.Text);
    } else {
      ASSERT_FALSE(token);
      EXPECT_THAT(token.error().Message(), ::testing::StartsWith(tc.tokenizeError));
    }
    in.Text = token ? token->EncodedText.value() : "987-65-4321";
    auto plain = client_->DecryptTokenFF31WithKey(in, info, key);
    if (tc.detokenizeError.empty()) {
      ASSERT_TRUE(plain) << plain.error().Message();
      if (token) { EXPECT_EQ(plain->PlainText, "123-45-6789"); }
    } else {
      ASSERT_FALSE(plain);
      EXPECT_THAT(plain.error().Message(), ::testing::StartsWith(tc.detokenizeError));
    }
  }

  // "Generated": a fresh tweak each time, handed back and needed to reverse.
  types::VaultlessTokenizerInfo generated;
  generated.TemplateType = "SSN";
  generated.TweakType = "Generated";
  types::EncryptDecryptWithTokenizerInput in{.ItemName = "/t", .Text = "123-45-6789"};
  auto a = client_->EncryptTokenFF31WithKey(in, generated, key);
  auto b = client_->EncryptTokenFF31WithKey(in, generated, key);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Tweak.size(), 7u);
  EXPECT_NE(a->Tweak, b->Tweak);
  in.Text = a->EncodedText.value();
  in.Tweak = a->Tweak;
  auto back = client_->DecryptTokenFF31WithKey(in, generated, key);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->PlainText, "123-45-6789");

  // A token that the template does not read.
  in.Text = "not a token";
  auto bad = client_->DecryptTokenFF31WithKey(in, generated, key);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), ::testing::StartsWith("failed to decode value, error: "));
}

TEST_F(Tokenizers, RefusedTypesAndSettings) {
  auto vault = SsnTokenizer("/tok/v", "Internal");
  vault.TokenizerType = "VAULT_TOK";
  auto other = SsnTokenizer("/tok/o", "Internal");
  other.TokenizerType = "SOMETHING";
  auto bare = SsnTokenizer("/tok/b", "Internal");
  bare.Body = types::TokenizerInfo{};
  EXPECT_EQ(client_->CreateTokenizerItem(vault).error().Message(), "vault tokenizer not supported yet");
  EXPECT_EQ(client_->CreateTokenizerItem(other).error().Message(), "unknown tokenizer type SOMETHING");
  EXPECT_EQ(client_->CreateTokenizerItem(bare).error().Message(), "missing tokenizer info");

  EXPECT_EQ(client_->Tokenize(Input("/tok/vault", "123-45-6789")).error().Message(),
            "vault tokenizer not supported yet");
  EXPECT_EQ(client_->Detokenize(Input("/secret", "123-45-6789")).error().Message(),
            "unknown tokenizer type STATIC_SECRET");
  EXPECT_THAT(client_->Tokenize(Input("/tok/none", "123-45-6789")).error().Message(),
              HasSubstr("failed to find provided tokenizer id"));
  types::UpdateTokenizerInput upd{.CurrentName = "/tok/vault", .Body = types::TokenizerInfo{}};
  EXPECT_EQ(client_->UpdateTokenizerItem(upd).error().Message(), "vault tokenizer not supported yet");

  // A key of a type that cannot tokenize.
  Create(SsnTokenizer("/tok/rsa", "Internal", "/keys/rsa"));
  EXPECT_EQ(client_->Tokenize(Input("/tok/rsa", "123-45-6789", true)).error().Message(), "invalid key type");
  EXPECT_EQ(Count("/tokenizer-access-creds"), 0u);
}

TEST_F(Tokenizers, ADisabledTokenizerFailsNamingIt) {
  Create(SsnTokenizer("/tok/off", "Internal"));
  auto state = client_->GetDuzApi()->SetItemState(creds_->logins[0].DUZAccessCredentials,
                                                  {.ItemName = "/tok/off", .ItemState = "Disabled"});
  ASSERT_TRUE(state) << state.error().Message();
  const std::string why = "tokenizer not enabled, error: tokenizer /tok/off is not enabled and its value cannot be retrieved";
  auto direct = client_->Tokenize(Input("/tok/off", "123-45-6789", true));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Message(), why);
  auto cached = client_->Tokenize(Input("/tok/off", "123-45-6789"));
  ASSERT_FALSE(cached);
  EXPECT_EQ(cached.error().Message(), "failed to retrieve tokenizer info, error: " + why);
  EXPECT_EQ(Count("/tokenizer-access-creds"), 0u);
}

TEST_F(Tokenizers, UpdateChangesTheSettings) {
  Create(SsnTokenizer("/tok/ssn", "Internal"));
  auto changed = SsnTokenizer("/tok/ssn", "Supplied");
  types::UpdateTokenizerInput upd{.ItemID = 99,
                                  .CurrentName = "/tok/ssn",
                                  .NewName = "/tok/ssn2",
                                  .AddTags = {"new"},
                                  .RemoveTags = {"pii"},
                                  .Body = changed.Body};
  auto done = client_->UpdateTokenizerItem(upd);
  ASSERT_TRUE(done) << done.error().Message();
  const auto reqs = platform_->Account().Server().Requests();
  auto put = std::find_if(reqs.rbegin(), reqs.rend(), [](auto& r) { return r.method == "PUT" && r.path == "/item"; });
  ASSERT_NE(put, reqs.rend());
  EXPECT_EQ(put->body.find("99"), std::string::npos) << put->body;
  auto item = client_->DescribeItem({.Name = "/tok/ssn2"});
  ASSERT_TRUE(item && item->Item) << (item ? "no item" : item.error().Message());
  EXPECT_EQ(item->Item->Tags, (std::vector<std::string>{"ssn", "new"}));
  ASSERT_TRUE(item->Item->ItemGeneralInfo->TokenizerInfo);
  EXPECT_EQ(std::string(item->Item->ItemGeneralInfo->TokenizerInfo->VaultlessTokenizerInfo->TweakType), "Supplied");

  // The new settings apply: the caller's tweak is now required.
  auto none = client_->Tokenize(Input("/tok/ssn2", "123-45-6789"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "bad tweak value");
  auto in = Input("/tok/ssn2", "123-45-6789");
  in.Tweak = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_TRUE(client_->Tokenize(in));
}

TEST_F(Tokenizers, AClassicKeyTokenizerGoesToTheGatewayAndDerivesNoKey) {
  const size_t derivations = Derivations();
  auto in = Input("/tok/classic", "123-45-6789");
  in.Tweak = {1, 2, 3, 4, 5, 6, 7};
  auto out = client_->Tokenize(in);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->EncodedText, "999-99-9999");
  auto sent = gateway_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::ParseAny(sent[0].body);
  ASSERT_TRUE(body);
  const auto& m = *body->As<AnyMap>();
  EXPECT_EQ(*m.at("item_name").As<std::string>(), "/tok/classic");
  EXPECT_EQ(*m.at("text").As<std::string>(), "123-45-6789");
  EXPECT_THAT(sent[0].body, HasSubstr(R"("classic_key_details":{"classic_key_item_id":)"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("classic_key_version":1,)"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("gateway_url":")" + gateway_->BaseUrl() + R"(","item_type":"VAULTLESS_TOK"})"));
  EXPECT_EQ(Count("/tokenizer-access-creds"), 0u);
  EXPECT_EQ(Derivations(), derivations);

  // A tokenizer created on a classic key hands the key's details to the
  // platform instead of upload credentials.
  Create(SsnTokenizer("/tok/classic2", "Supplied", "/keys/classic"));
  const auto reqs = platform_->Account().Server().Requests();
  auto create = std::find_if(reqs.rbegin(), reqs.rend(), [](auto& r) { return r.method == "POST" && r.path == "/item"; });
  ASSERT_NE(create, reqs.rend());
  EXPECT_THAT(create->body, HasSubstr(R"("secret_with_classic_key_value":{"protection_classic_key_details":{)"));
  EXPECT_THAT(create->body, ::testing::Not(HasSubstr(R"("secret_value":)")));
}

}  // namespace
}  // namespace morvelin::sdk::internal
