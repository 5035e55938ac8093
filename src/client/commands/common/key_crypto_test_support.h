// The stand-in platform of the key-crypto and file-encryption tests, and a
// fixture that runs a command object the way a gateway does (included by
// *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/registry.h"

namespace morvelin::commands::testing {

// Copies the characters as they stand, with no terminating null: B("key") is three bytes.
inline types::Bytes B(std::string_view s) { return types::Bytes(s.begin(), s.end()); }

// Classic AES keys by display id ("dk", item "/ck") and by item id (7 and 8),
// with a cipher that marks its input; a QMX RSA key "/rsa" whose signing
// needs the customer fragment "cf-1".
class ClassicPlatform : public client::testing::FakeClient {
 public:
  std::vector<types::GetClassicKeyValueInput> valueRequests;
  std::vector<sdk::DescribeItemInput> describes;
  std::vector<types::ClassicKeyActionsInput> actions;
  std::string gatewayUrl;

  // Records the request before matching it, so a lookup that fails is in describes too. The
  // branches are tried in order: display id "dk" or id 7 or 8 wins over any name in the same
  // request.
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    describes.push_back(in);
    types::Item item;
    if (in.DisplayId == "dk" || in.ID == 7 || in.ID == 8) {
      item.ItemName = in.ID == 8 ? "/ck8" : "/ck";
      // A lookup by display id alone carries ID 0 and is answered as id 7; a request with ID 8
      // keeps its 8 and gets the name "/ck8" and the SIV key type.
      item.ItemID = in.ID == 0 ? 7 : in.ID;
      item.DisplayId = "dk";
      item.ItemType = "CLASSIC_KEY";
      item.LastVersion = 2;
      item.ItemState = "Enabled";
      item.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType(in.ID == 8 ? "AES128SIV" : "AES256GCM");
    } else if (in.Name == "/rsa") {
      item.ItemName = "/rsa";
      item.ItemType = "RSA2048";
      item.CustomerFragmentId = "cf-1";
    } else if (in.Name == "/qmx") {
      // By name or by id 9, the caller gets the same AES256GCM item, which has no classic key
      // details set.
      return describeQmx(in.Name);
    } else if (in.ID == 9) {
      item.ItemName = "/qmx";
      item.ItemType = "AES256GCM";
    } else {
      return Fail("item not found");
    }
    return types::DescribeItemOutput{item};
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    valueRequests.push_back(in);
    // Version 9 is the one that fails, and its request is already recorded by then. Any other
    // version gets the same value and tag.
    if (in.Version == 9) return Fail("item version not found");
    types::GetClassicKeyValueOutput out;
    out.Value = B("key");
    out.Tags = {"t1"};
    return out;
  }
  // Ignores the key value and puts "E:" before the input, so "abc" becomes "E:abc" and a test can
  // see in the output which plaintext arrived.
  Result<types::ClassicKeyActionsOutput> EncryptWithClassicKeyValue(const types::ClassicKeyActionsInput& in,
                                                                   const types::GetClassicKeyValueOutput&) override {
    actions.push_back(in);
    return types::ClassicKeyActionsOutput{B("E:" + std::string(in.Input().begin(), in.Input().end()))};
  }
  // Undoes the mark: "E:abc" gives "abc". Input without it fails as a real authenticated cipher
  // would, but is still recorded in actions.
  Result<types::ClassicKeyActionsOutput> DecryptWithClassicKeyValue(const types::ClassicKeyActionsInput& in,
                                                                   const types::GetClassicKeyValueOutput&) override {
    actions.push_back(in);
    std::string ct(in.Input().begin(), in.Input().end());
    if (!ct.starts_with("E:")) return Fail("message authentication failed");
    return types::ClassicKeyActionsOutput{B(ct.substr(2))};
  }
  // Uses the same mark as EncryptWithClassicKeyValue, so DecryptWithClassicKeyValue reverses the
  // output of both.
  Result<types::ClassicKeyActionsOutput> EncryptWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    actions.push_back(in);
    return types::ClassicKeyActionsOutput{B("E:" + std::string(in.Input().begin(), in.Input().end()))};
  }
  // Both RSA signing calls fail whatever the input, naming the fragment that DescribeItem gives
  // "/rsa". A signature for that key can therefore come only through DoRequestWithCfViaGateway.
  Result<types::SignAsymmetricOutput> SignPKCS1v15(const types::SignAsymmetricInput&) override {
    return Fail("customer fragment cf-1 is not loaded");
  }
  Result<types::SignAsymmetricOutput> SignRsaSsaPss(const types::SignAsymmetricInput&) override {
    return Fail("customer fragment cf-1 is not loaded");
  }
  // The signature is the same for every input, so a test has to look in actions to see what was
  // signed.
  Result<types::ClassicKeyActionsOutput> SignDataWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    actions.push_back(in);
    return types::ClassicKeyActionsOutput{B("sig")};
  }
  std::vector<types::DecryptPKCS1v15Input> rsaDecrypts;
  Result<types::EncryptPKCS1v15Output> EncryptPKCS1v15(const types::EncryptPKCS1v15Input& in) override {
    return types::EncryptPKCS1v15Output{B("R:" + std::string(in.Message.begin(), in.Message.end()))};
  }
  Result<types::DecryptPKCS1v15Output> DecryptPKCS1v15(const types::DecryptPKCS1v15Input& in) override {
    // The reply is "plain" for any ciphertext; what the command really sent shows only in
    // rsaDecrypts.
    rsaDecrypts.push_back(in);
    return types::DecryptPKCS1v15Output{B("plain")};
  }
  Result<bool> IsLockedKeyGPG(const types::KeySelectionInput&) override { return true; }
  Result<types::EncryptInfoOutput> GetEncryptInfoForFile(const std::string&, const std::string&, int64_t,
                                                         const std::vector<types::Bytes>&) override {
    types::EncryptInfoOutput out;
    out.ItemVersion = 3;
    out.ItemType = "AES256GCM";
    // 32 characters, the key length AES-256 needs, to agree with the item type above.
    out.DerivedKey = B("0123456789abcdef0123456789abcdef");
    out.DerivationsData = {"AA==", "AQ=="};
    return out;
  }
  Result<types::DescribeItemOutput> describeQmx(const std::string& name) {
    types::Item item;
    item.ItemName = name;
    item.ItemType = "AES256GCM";
    return types::DescribeItemOutput{item};
  }
  // Calls req at once with the test's gatewayUrl and returns its result unchanged. Set gatewayUrl
  // before running the command, as it starts out empty.
  Result<Any> DoRequestWithCfViaGateway(const std::string& id, const sdk::RequestWithCfViaGatewayFunc& req) override {
    if (id != "cf-1") return Fail("no gateway for {}", id);
    return req(gatewayUrl, {{"Authorization", "Bearer t"}});
  }
};

template <void (*RegisterFamily)(client::Registry&)>
class KeyCryptoTest : public ItemCommandTest<ClassicPlatform, RegisterFamily> {
 protected:
  // Runs a registered command object the way a gateway does for a caller:
  // PreRun, Run, then Output into a string.
  struct Outcome {
    std::optional<Error> err;
    std::string out;
  };
  // Stops at the first step that fails. After a PreRun or Run error out is empty; after an Output
  // error it keeps whatever was printed before the failure.
  template <class C>
  Outcome RunObject(C& cmd, bool curl = false) {
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    // One RunContext serves all three steps, so what PreRun leaves in it is there for Run and
    // Output.
    client::RunContext ctx;
    if (auto p = cmd.PreRun(ctx, fctx, curl); !p) return {p.error(), ""};
    // The base class depends on the template parameter, so platform is found only through this->.
    auto r = cmd.Run(ctx, this->platform.get(), curl);
    if (r.error) return {*r.error, ""};
    if (auto o = cmd.Output(ctx, fctx); !o) return {o.error(), text.str()};
    return {std::nullopt, text.str()};
  }
};

}  // namespace morvelin::commands::testing
