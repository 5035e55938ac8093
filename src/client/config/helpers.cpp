/*
 * Turns command input into the forms that encryption, secrets and key handling expect, and checks
 * it on the way. The functions don't call one another; two of them share Trim, and the only
 * lasting state is one compiled regex. Input that can't be used comes back as a failed Result, or
 * as an empty string from the helpers that return plain text.
 */
#include "client/config/helpers.h"

#include <algorithm>

#include "client/config/weburl.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"

namespace morvelin::config {

namespace {

std::string Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  // Empty or all-blank text ends here; with npos as its start, substr would throw.
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

struct CustomField {
  std::string Label;
  void Reflect(reflect::Fields& f) { f("Label", Label, R"(json:"label")"); }
};
struct DisplayMetadata {
  std::vector<CustomField> Fields;
  void Reflect(reflect::Fields& f) { f("Fields", Fields, R"(json:"fields")"); }
};

}  // namespace

std::vector<std::string> EncryptionContextToBytes(const std::map<std::string, std::string>& context) {
  std::vector<std::string> out;
  for (const auto& [k, v] : context) out.push_back(Trim(k + v));
  // The map's key order isn't enough once values are appended: {"a": "z", "ab": "c"} yields "az",
  // "abc", which sorts to "abc", "az".
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::pair<std::string, std::string>> BuildPasswordManagementSecret(
    const std::string& password, const std::map<std::string, std::string>& customFields) {
  if (password.empty()) {
    return Fail("Missing required parameter for password management - password can't be empty");
  }
  std::map<std::string, std::string> value{{"password", password}};
  DisplayMetadata meta;
  for (const auto& [k, v] : customFields) {
    // Skipped before the assignment below, so a custom "password" can't overwrite the real one.
    if (k == "username" || k == "password") continue;
    value[k] = v;
    meta.Fields.push_back(CustomField{k});
  }
  std::string metaText;
  if (!meta.Fields.empty()) {
    auto m = json::Marshal(meta);
    if (!m) return Fail(Wrapf(m.error(), "failed to create custom field payload: {}"));
    metaText = *m;
  }
  auto v = json::Marshal(value);
  if (!v) return Fail(Wrapf(v.error(), "failed to create secret payload: {}"));
  return std::make_pair(*v, metaText);
}

Result<void> ValidateWebsites(const std::vector<std::string>& websites) {
  for (const auto& w : websites) {
    auto u = ParseWebURL(w);
    if (!u || u->Scheme.empty() || u->Host.empty()) return Fail("website {} is not valid", w);
  }
  return {};
}

std::string ExtractPrivateKey(const std::string& text) {
  if (text.find("PrivateKey") == std::string::npos) return "";
  auto colon = text.find(':');
  // Exactly one colon is accepted, since a second would leave it unclear where the key starts.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return "";
  return Trim(std::string_view(text).substr(colon + 1));
}

const std::regex& kmipClientIDPattern() {
  static const std::regex re("(kc-[A-Za-z0-9]{32})");
  return re;
}

Result<crypto_ex::RsaPublicKey> ExtractRSAPubKey(const std::string& base64Key) {
  // Bad base64 is reported here with its own prefix; bytes that decode but aren't an RSA key fail
  // in the adapter, whose error is returned as it is.
  auto der = urlx::Base64StdDecode(base64Key);
  if (!der) return Fail("failed to decode public key value. Error: {}", der.error().Message());
  const auto* bytes = reinterpret_cast<const uint8_t*>(der->data());
  return crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(crypto_ex::ByteView(bytes, der->size()));
}

}  // namespace morvelin::config
