// `target update` and the gateway relay, without --key: relayed whole from
// here, the command travels without a "key" and the gateway's answer is
// printed; run by a gateway for a caller (relay context), the details are
// protected by the gateway's own default key, and by the account's default
// when the gateway names none or cannot be asked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/testing/skip.h"
#include "fake/auth/fake_auth.h"
#include "fake/gateway/fake_gateway.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

// Standard base64 (RFC 4648), padding optional; an invalid text gives "".
std::string FromBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) return "";
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The port of a gateway's proxy on its own host, where a command run in
// relay context asks for the default key.
constexpr int kLocalProxyPort = 18888;

class TargetUpdateRelay : public TargetCommands {
 protected:
  void SetUp() override {
    TargetCommands::SetUp();
    ASSERT_EQ(CreateAws("t1").exitCode, 0);
  }
  std::vector<std::string> Update(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"target",          "update",  "aws",          "--name",  "t1",
                                  "--access-key-id", "AKIANEW", "--access-key", "S3cr3t-Wq4Zn8Lx2V-2"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The protection key the details of the last update were uploaded with
  // ("" when the request named none: the account's default key).
  std::string UploadKey() {
    auto got = Sent("GET", "/upload-target-secret-creds");
    EXPECT_FALSE(got.empty());
    if (got.empty()) return "<no upload>";
    const auto& q = got.back().query;
    auto it = q.find("protection_key_name");
    return it == q.end() || it->second.empty() ? "" : it->second.front();
  }
  // A command run by a gateway for a caller: relay context, with the
  // caller's temporary token in place of a profile.
  std::vector<std::string> ForCaller(const std::vector<std::string>& more = {}) {
    if (token_.empty()) {
      auto creds = json::Marshal(Login());
      EXPECT_TRUE(creds);
      token_ = platform_->Auth().IssueTempToken(creds.value_or(""));
      EXPECT_TRUE(token_.starts_with("t-")) << token_;
    }
    std::vector<std::string> args = Update({"--no-creds-cleanup", "--token", token_});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::string token_;
  // A key item of the platform and its id.
  int64_t KeyItem(const std::string& name) {
    auto created = Run({"create-key", "-n", name, "-a", "AES256GCM"});
    EXPECT_EQ(created.exitCode, 0) << created.err;
    auto described = Run({"describe-item", "--name", name, "--json"});
    EXPECT_EQ(described.exitCode, 0) << described.err;
    auto v = Parsed(described.out);
    const auto* m = v.As<AnyMap>();
    const double* id = m != nullptr && m->contains("item_id") ? m->at("item_id").As<double>() : nullptr;
    EXPECT_NE(id, nullptr) << described.out;
    return id == nullptr ? 0 : static_cast<int64_t>(*id);
  }
};

TEST_F(TargetUpdateRelay, RelayedWholeItCarriesNoKeyAndPrintsTheGatewaysAnswer) {
  auto gw = fake::FakeGateway::Start();
  ASSERT_NE(gw, nullptr);
  auto bodies = std::make_shared<std::vector<AnyMap>>();
  gw->SetRelay([bodies](const AnyMap& body) {
    bodies->push_back(body);
    return fake::Reply::Json(200, R"({"status":"success","command":"target update aws","response":{}})");
  });
  ProcessOptions o = Options();
  std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  o.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  platform_->Account().Server().ClearRequests();

  auto r = RunMorvelin(Update(), o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The answer is an object: printed as JSON with its line end, then one
  // more.
  EXPECT_EQ(r.out, "{}\n\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(bodies->size(), 1u);
  const AnyMap& body = bodies->front();
  EXPECT_EQ(Text(body, "cmd"), "target update aws");
  EXPECT_EQ(Text(body, "name"), "t1");
  EXPECT_EQ(Text(body, "access-key-id"), "AKIANEW");
  EXPECT_EQ(Text(body, "access-key"), "S3cr3t-Wq4Zn8Lx2V-2");
  EXPECT_EQ(Text(body, "proxy"), "1");
  // The caller's token: that of the credentials kept from the last login.
  const std::string kept = JsonTexts(ReadAll(CredsFile()))["token"];
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(Text(body, "token"), kept);
  for (const char* absent : {"key", "keep-prev-version", "new-name", "description", "delete_protection"})
    EXPECT_EQ(Text(body, absent), "<absent>") << absent;
  // The gateway does the update: nothing reached the platform's targets.
  EXPECT_TRUE(Sent("PUT", "/target").empty());
  EXPECT_TRUE(Sent("GET", "/upload-target-secret-creds").empty());

  // A key given here travels under "key".
  auto keyed = RunMorvelin(Update({"--key", "/my-key"}), o);
  ASSERT_EQ(keyed.exitCode, 0) << keyed.err;
  ASSERT_EQ(bodies->size(), 2u);
  EXPECT_EQ(Text(bodies->back(), "key"), "/my-key");
  gw->Server().Stop();
}

TEST_F(TargetUpdateRelay, InRelayContextTheGatewaysDefaultKeyProtectsTheDetails) {
  auto local = fake::FakeGateway::Start({.port = kLocalProxyPort});
  if (local == nullptr) {
    MORVELIN_SKIP_UNLESS_CI("127.0.0.1:18888 is in use by another process: no local gateway here");
  }
  const int64_t id = KeyItem("/gw-key");
  ASSERT_GT(id, 0);
  local->SetDefaultKeyId(id);
  // The asks of this test's own runs: the port is the machine's, and a
  // command of another test program (of another run of the suite) run in
  // relay context asks there too, with credentials of its own.
  auto keyAsks = [&] {
    std::vector<fake::RecordedRequest> mine;
    for (auto& r : local->Requests("GET", "/api/item/key/default")) {
      const std::string auth = r.Header("Authorization");
      const std::string held = auth.starts_with("Bearer ") ? FromBase64(auth.substr(7)) : "";
      const std::string& own = token_.empty() ? platform_->Access().accessId : token_;
      if (held.find(own) != std::string::npos) mine.push_back(std::move(r));
    }
    return mine;
  };

  // On the user's machine no gateway is asked: the account's default key.
  auto here = Run(Update());
  ASSERT_EQ(here.exitCode, 0) << here.err;
  EXPECT_EQ(UploadKey(), "");
  EXPECT_TRUE(keyAsks().empty());

  // Run for a caller: the key the gateway names, asked with the caller's
  // credentials.
  auto relayed = Run(ForCaller());
  ASSERT_EQ(relayed.exitCode, 0) << relayed.err;
  // No credentials warning there: the secret came from the caller.
  EXPECT_EQ(relayed.out, "Target t1 was successfully updated\n");
  EXPECT_EQ(UploadKey(), "/gw-key");
  ASSERT_EQ(keyAsks().size(), 1u);
  EXPECT_TRUE(keyAsks()[0].Header("Authorization").starts_with("Bearer "))
      << keyAsks()[0].Header("Authorization");
  // A key given wins, and the gateway is not asked.
  ASSERT_EQ(Run(ForCaller({"--key", "/gw-key"})).exitCode, 0);
  EXPECT_EQ(keyAsks().size(), 1u);

  // A gateway without a default key: the account's, with no message.
  local->SetDefaultKeyId(0);
  auto none = Run(ForCaller());
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(UploadKey(), "");

  // No gateway on this host at all: the same.
  local->Server().Stop();
  local.reset();
  auto gone = Run(ForCaller());
  ASSERT_EQ(gone.exitCode, 0) << gone.err;
  EXPECT_EQ(gone.err, "");
  EXPECT_EQ(gone.out, "Target t1 was successfully updated\n");
  EXPECT_EQ(UploadKey(), "");
}

}  // namespace
}  // namespace morvelin::e2e
