#include "infra/morvelin_api/voduv/gwconf/k8s_auth.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::Recorder;
using Calls = std::vector<std::string>;

TEST(K8SAuth, SigningKeyPassesExactlyOnceWhenSet) {
  struct Case {
    const char* name;
    std::string jwt, rancher, cert, key, signing;
    Calls want;
  };
  for (const auto& c : std::vector<Case>{
           {"reviewer token", "jwt", "", "", "", "sk", {"jwt", "sk"}},
           {"rancher key", "", "rk", "", "", "sk", {"rk", "sk"}},
           {"token and rancher", "jwt", "rk", "", "", "sk", {"jwt", "rk", "sk"}},
           {"client certificate only", "", "", "cc", "ck", "sk", {"sk", "cc", "ck"}},
           {"nothing set", "", "", "", "", "", {}},
       }) {
    SCOPED_TRACE(c.name);
    auto make = [&] {
      K8SAuth a;
      a.K8STokenReviewerJWT = c.jwt;
      a.RancherApiKey = c.rancher;
      a.K8sClientCertData = c.cert;
      a.K8sClientKeyData = c.key;
      a.AuthMethodSigningKey = c.signing;
      return a;
    };
    K8SAuth a = make();
    Recorder rec;
    ASSERT_TRUE(a.Encrypt(rec.Func()));
    EXPECT_EQ(*rec.calls, c.want);

    K8SAuth real = make();
    ASSERT_TRUE(real.Encrypt(testing::AesGcmEncrypt()));
    if (!c.signing.empty()) {
      EXPECT_NE(real.AuthMethodSigningKey, c.signing);
    }
    ASSERT_TRUE(real.Decrypt(testing::AesGcmDecrypt()));
    EXPECT_EQ(real.AuthMethodSigningKey, c.signing);
    EXPECT_EQ(real.K8sClientKeyData, c.key);
    EXPECT_EQ(real.K8STokenReviewerJWT, c.jwt);
  }
}

TEST(K8SAuthsConfigPart, EncryptStopsAtFirstError) {
  K8SAuthsConfigPart p;
  p.K8SAuths.resize(2);
  p.K8SAuths[0].K8STokenReviewerJWT = "a";
  p.K8SAuths[1].K8STokenReviewerJWT = "b";
  p.K8SAuths[1].AuthMethodSigningKey = "c";
  auto r = p.Encrypt(testing::FailOnCall(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "boom");
  EXPECT_EQ(p.K8SAuths[0].K8STokenReviewerJWT, "enc:a");
  EXPECT_EQ(p.K8SAuths[1].K8STokenReviewerJWT, "failed");
  EXPECT_EQ(p.K8SAuths[1].AuthMethodSigningKey, "c");
}

K8SAuth Named(const std::string& id, const std::string& name) {
  K8SAuth a;
  a.Id = id;
  a.Name = name;
  return a;
}

TEST(K8SAuthsConfigPart, UpdateGetDelete) {
  K8SAuthsConfigPart p;
  p.K8SAuths = {Named("i1", "n1"), Named("i2", "n2"), Named("i3", "n3")};
  K8SAuth changed = Named("i2", "renamed");
  EXPECT_EQ(p.UpdateK8SAuths({changed, Named("i9", "x")}), (Calls{"i2"}));
  EXPECT_EQ(p.K8SAuths.size(), 3u);
  ASSERT_NE(p.GetK8SAuths("i2"), nullptr);
  EXPECT_EQ(p.GetK8SAuths("i2")->Name, "renamed");
  EXPECT_EQ(p.GetK8SAuths("i9"), nullptr);
  p.GetK8SAuths("i1")->K8SHost = "h";
  EXPECT_EQ(p.K8SAuths[0].K8SHost, "h");

  EXPECT_EQ(p.DeleteK8SAuths({}, {"n3"}), (Calls{"i3"}));
  EXPECT_EQ(p.DeleteK8SAuths({"i1"}, {"renamed"}), (Calls{"i1", "i2"}));
  EXPECT_TRUE(p.K8SAuths.empty());
  EXPECT_EQ(p.GetIDs(), Calls{});
  auto out = json::Marshal(p);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({"k8s_auths":null})");
}

TEST(K8SAuthsConfigPart, GenerateIdIfNeeded) {
  K8SAuthsConfigPart p;
  p.K8SAuths = {Named("", "a"), Named("keep", "b"), Named("", "c")};
  ASSERT_TRUE(p.GenerateIdIfNeeded());
  EXPECT_EQ(p.K8SAuths[1].Id, "keep");
  std::set<std::string> ids;
  for (int i : {0, 2}) {
    const auto& id = p.K8SAuths[i].Id;
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::ranges::all_of(id, [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
        << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u);

  K8SAuthsConfigPart q;
  q.K8SAuths = {Named("", "a"), Named("", "b")};
  int calls = 0;
  auto r = q.GenerateIdIfNeeded([&](int) -> Result<std::string> {
    if (++calls == 2) return Fail(Errorf("no entropy"));
    return std::string("first");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no entropy");
  EXPECT_EQ(q.K8SAuths[0].Id, "first");
  EXPECT_EQ(q.K8SAuths[1].Id, "");
}

TEST(K8SAuth, AdjustReplyAndRequestBody) {
  GatewayK8SAuthsConfigRequestParams body;
  body.IsInternalCall = true;
  body.K8SAuth.Name = "n";
  EXPECT_FALSE(body.K8SAuth.IsDisableISSValidation());
  body.AdjustReply();
  auto out = json::Marshal(body);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"k8s_auths":{"name":"n","disable_iss_validation":false,"use_local_ca_jwt":false},"is_partial_update":false})");
  body.K8SAuth.UseLocalCAJwt = true;
  body.AdjustReply();
  EXPECT_TRUE(body.K8SAuth.IsUseLocalCAJwt());

  GatewayK8SAuthsConfigRequestParams in;
  ASSERT_TRUE(json::Unmarshal(R"({"k8s_auths":{"id":"x"},"IsInternalCall":true})", in));
  EXPECT_FALSE(in.IsInternalCall);
  EXPECT_EQ(in.K8SAuth.Id, "x");
}

}  // namespace
}  // namespace morvelin::voduv
