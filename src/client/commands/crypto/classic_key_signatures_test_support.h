// The fixture of the classic-key signature tests: the command objects run
// as a gateway runs them for a caller, with the real client on the fake
// platform (included by classic_key_signatures_test.cpp and
// classic_key_jwt_and_certificate_test.cpp only).
#pragma once

#include "client/commands/crypto/classic_key_signatures.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/registry.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::commands::testing {

using pki_testing::RunCommand;

constexpr const char* kSeed = R"([{"kind": "item", "name": "/s", "item_type": "STATIC_SECRET"}])";

struct Outcome {
  std::optional<Error> err;
  std::string out;
};

class ClassicKeySignatures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(p_.client); }

  // A classic key of the type with a self-signed certificate; its item.
  types::Item Key(const std::string& name, const std::string& type) {
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    types::CertificateTemplateInfo cert;
    cert.SelfSignedEnabled = true;
    cert.TTL = 2;
    cert.CommonName = "signer " + type;
    in.CertificateTemplateInfo = cert;
    auto created = p_.client->CreateClassicKey(in);
    EXPECT_TRUE(created) << created.error().Message();
    auto item = p_.client->DescribeItem({.Name = name});
    EXPECT_TRUE(item && item->Item) << (item ? "" : item.error().Message());
    return item && item->Item ? *item->Item : types::Item{};
  }

  // The key's public key and certificate as the platform gives them.
  std::string Public(const std::string& name) { return value(name).first; }
  std::string Certificate(const std::string& name) { return value(name).second; }

  // Runs the registered command the way a gateway does: fields from the
  // relayed body, PreRun (in relay context when asked), Run, Output.
  Outcome Run(const std::string& word, const std::string& body, bool curl = false) {
    auto runner = client::GlobalRegistry().Get(word);
    EXPECT_NE(runner, nullptr) << word;
    if (!runner) return {Error("no command"), ""};
    auto argv = runner->Argv();
    if (auto r = json::UnmarshalValue(body, argv.Ptr(), argv.Type()); !r) return {r.error(), ""};
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    client::RunContext ctx;
    if (auto* pre = dynamic_cast<client::PreRunner*>(runner.get())) {
      if (auto r = pre->PreRun(ctx, fctx, curl); !r) return {r.error(), ""};
    }
    auto r = runner->Run(ctx, p_.client.get(), curl);
    if (r.error) return {*r.error, ""};
    auto* outputter = dynamic_cast<client::Outputter*>(runner.get());
    EXPECT_NE(outputter, nullptr);
    if (auto o = outputter->Output(ctx, fctx); !o) return {o.error(), ""};
    return {std::nullopt, text.str()};
  }

  std::string Chomp(std::string s) {
    if (s.ends_with("\n")) s.pop_back();
    return s;
  }

  std::string Write(const std::string& file, const std::string& data) { return dir_.Write(file, data); }

  sdk::internal::platformtest::PlatformClient p_{kSeed};
  pki_testing::TempDir dir_;

 private:
  std::pair<std::string, std::string> value(const std::string& name) {
    types::GetClassicKeyValueInput in;
    in.ItemName = name;
    in.PublicKeyOnly = true;
    auto v = p_.client->GetClassicKeyValue(in);
    EXPECT_TRUE(v) << v.error().Message();
    if (!v) return {};
    auto cert = urlx::Base64StdDecode(v->Certificate);
    // The public key comes as DER; the tools read PEM.
    const std::string der = dir_.Write("pub.der", std::string(v->Value.begin(), v->Value.end()));
    auto pem = RunCommand("openssl pkey -pubin -inform DER -in " + der + " 2>/dev/null");
    return {pem.first, cert ? *cert : v->Certificate};
  }
};

inline std::string B64(std::string_view s) { return urlx::Base64StdEncode(s); }

}  // namespace morvelin::commands::testing
