// Cache-hit reports and direct access to an item's credentials.
#include "sdk/internal/secret_write_helpers.h"

#include <set>

#include "sdk/internal/client_impl.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk {

namespace {

using internal::ClientImpl;

std::string trimSpace(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The client itself when it can report; else the first client found by
// unwrapping (a cycle or a dead end fails).
Result<ClientImpl*> findReporter(Client& client) {
  std::set<const Client*> seen;
  std::shared_ptr<Client> hold;
  Client* cur = &client;
  while (true) {
    if (!seen.insert(cur).second) break;
    if (auto* impl = dynamic_cast<ClientImpl*>(cur)) return impl;
    auto* unwrapper = dynamic_cast<ClientUnwrapper*>(cur);
    if (unwrapper == nullptr) break;
    hold = unwrapper->UnwrapClient();
    if (!hold || hold.get() == cur) break;
    cur = hold.get();
  }
  return Fail("invalid client implementation");
}

Result<ClientImpl*> ownClient(Client& client) {
  auto* impl = dynamic_cast<ClientImpl*>(&client);
  if (impl == nullptr) return Fail("invalid client implementation");
  return impl;
}

bool isAesKeyType(std::string_view t) {
  return t == "AES128GCM" || t == "AES256GCM" || t == "AES128SIV" || t == "AES256SIV" || t == "AES128CBC" ||
         t == "AES256CBC";
}

}  // namespace

Result<void> ReportSecretCacheHit(Client& client, const std::string& itemName, int64_t itemId,
                                  int32_t version, const std::string& gwJWT) {
  const std::string jwt = trimSpace(gwJWT);
  if (jwt.empty()) return Fail("gateway JWT is required to report a secret cache hit");
  MORVELIN_TRY(c, ownClient(client));
  MORVELIN_TRY(creds, c->GetDUZCreds());
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = itemName;
  p.Id = itemId;
  p.ItemVersion = version;
  p.InternalUse = "cache_hit_report_get_secret_value";
  p.GwJWT = jwt;
  if (auto r = c->GetDuzApi()->GetSecretAccessCredentials(creds, p); !r)
    return Fail("failed to report secret cache hit, Error: {}", r.error().Message());
  return {};
}

Result<void> ReportClassicKeyCacheHit(Client& client, const std::string& itemName, int64_t itemId,
                                      const std::string& gwJWT, bool isKmip) {
  const std::string jwt = trimSpace(gwJWT);
  if (jwt.empty()) return Fail("gateway JWT is required to report a classic key cache hit");
  MORVELIN_TRY(c, findReporter(client));
  MORVELIN_TRY(creds, c->GetDUZCreds());
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = itemName;
  p.Id = itemId;
  p.InternalUse = "cache_hit_report_classic_key";
  p.GwJWT = jwt;
  p.IsKmipOperation = isKmip;
  if (auto r = c->GetDuzApi()->GetClassicKeyAccessCredentials(creds, p); !r)
    return Fail("failed to report classic key cache hit, Error: {}", r.error().Message());
  return {};
}

Result<void> ReportItemMetadataCacheHit(Client& client, const std::string& mode, const std::string& itemName,
                                        int32_t version, types::ItemAccessibility accessibility,
                                        const std::string& gwJWT) {
  if (mode != kCacheHitReportDescribeItem && mode != kCacheHitReportClassicKeyDetails)
    return Fail("unsupported item metadata cache hit report mode: {}", Q(mode));
  const std::string jwt = trimSpace(gwJWT);
  if (jwt.empty()) return Fail("gateway JWT is required to report an item metadata cache hit");
  MORVELIN_TRY(c, findReporter(client));
  MORVELIN_TRY(creds, c->GetDUZCreds());
  types::DescribeItemInput d;
  d.Name = itemName;
  d.ItemVersion = version;
  d.ItemAccessibility = accessibility;
  d.InternalUse = mode;
  d.GwJWT = jwt;
  if (auto r = c->GetDuzApi()->GetItem(creds, d); !r)
    return Fail("failed to report item metadata cache hit, Error: {}", r.error().Message());
  return {};
}

Result<duz::SecretAccessCredsReplyObj> GetSecretAccessCredentials(Client& client, const std::string& itemName,
                                                                  int64_t itemId, int32_t version,
                                                                  types::ItemAccessibility accessibility,
                                                                  const std::string& requestedHttpMethod) {
  MORVELIN_TRY(c, ownClient(client));
  MORVELIN_TRY(creds, c->GetDUZCreds());
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = itemName;
  p.Id = itemId;
  p.ItemVersion = version;
  p.ItemAccessibility = accessibility;
  p.RequestedHttpMethod = requestedHttpMethod;
  auto r = c->GetDuzApi()->GetSecretAccessCredentials(creds, p);
  if (!r) return Fail("failed to obtain secret access credentials, Error: {}", r.error().Message());
  return r->value_or(duz::SecretAccessCredsReplyObj{});
}

Result<duz::DerivationCredsReplyObj> GetSecretUploadCredentials(
    Client& client, const duz::GetUploadSecretCredsReqParams& req) {
  MORVELIN_TRY(c, ownClient(client));
  MORVELIN_TRY(creds, c->GetDUZCreds());
  auto r = c->GetDuzApi()->GetUploadSecretCredentials(creds, req);
  if (!r) return Fail("failed to obtain secret access credentials, Error: {}", r.error().Message());
  return r->value_or(duz::DerivationCredsReplyObj{});
}

namespace {

Result<ClientImpl*> uploadEncrypter(Client& client, const duz::DerivationCredsReplyObj* creds) {
  if (creds == nullptr || creds->Creds.RestrictedDerivationData.empty())
    return Fail("missing upload credentials");
  if (!isAesKeyType(creds->ProtectionKeyType)) return Fail("protection key is not an AES key");
  return ownClient(client);
}

}  // namespace

Result<EncryptedParts> encryptSecretBytesWithUploadCredsParts(Client& client,
                                                              const duz::DerivationCredsReplyObj* creds,
                                                              crypto_ex::ByteView plain, const std::string& keyName,
                                                              bool withoutGateway) {
  MORVELIN_TRY(c, uploadEncrypter(client, creds));
  return c->EncryptSecretBytesParts(creds->Creds, plain, keyName, withoutGateway);
}

Result<SecretEncryption> beginSecretEncryptionWithUploadCreds(Client& client,
                                                              const duz::DerivationCredsReplyObj* creds,
                                                              size_t plainSize, const std::string& keyName,
                                                              bool withoutGateway) {
  MORVELIN_TRY(c, uploadEncrypter(client, creds));
  return c->BeginSecretBytesEncryption(creds->Creds, plainSize, keyName, withoutGateway);
}

Result<std::pair<crypto_ex::Bytes, int32_t>> encryptSecretBytesWithUploadCreds(
    Client& client, const duz::DerivationCredsReplyObj* creds, crypto_ex::ByteView plain,
    const std::string& keyName, bool withoutGateway) {
  MORVELIN_TRY(parts, encryptSecretBytesWithUploadCredsParts(client, creds, plain, keyName, withoutGateway));
  const int32_t version = parts.keyVersion;
  return std::make_pair(joinedCiphertext(std::move(parts)), version);
}

Result<types::EncryptInfoOutput> secretDecryptInfoFromAccessCreds(Client& client,
                                                                  const duz::SecretAccessCredsReplyObj* creds,
                                                                  const std::string& keyName,
                                                                  bool withoutGateway) {
  if (creds == nullptr) return Fail("missing access credentials");
  if (!isAesKeyType(creds->ProtectionKeyType)) return Fail("protection key is not an AES key");
  MORVELIN_TRY(c, ownClient(client));
  return internal::SecretDecryptInfo(*c, creds->ProtectionKeyDerivationCreds, keyName, withoutGateway);
}

// ---- masking password-like words ----------------------------------------------

namespace {

// The white space of the masking pattern: tab, line feed, form feed, carriage
// return and space.
bool isMaskSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// Letters, digits and ~ = + % ^ * / [ ] { } ! @ # $ ?
bool isPasswordChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("~=+%^*/[]{}!@#$?").find(c) != std::string_view::npos;
}

// The length of the match starting at i, 0 for none: a white-space character,
// a word boundary, 12 to 16 password characters (as many as fit), a word
// boundary and a white-space character.
size_t passwordMatchAt(std::string_view t, size_t i) {
  if (!isMaskSpace(t[i]) || i + 1 >= t.size() || !isWordChar(t[i + 1])) return 0;
  size_t run = 0;
  while (run < 16 && i + 1 + run < t.size() && isPasswordChar(t[i + 1 + run])) run++;
  for (size_t len = run; len >= 12; len--) {
    const size_t last = i + len;  // the word's last character
    if (last + 1 < t.size() && isWordChar(t[last]) && isMaskSpace(t[last + 1])) return len + 2;
  }
  return 0;
}

void replaceAll(std::string& s, const std::string& from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

std::string MaskPasswordInError(const std::string& text) {
  std::vector<std::string> matches;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = passwordMatchAt(text, i); n > 0) {
      matches.push_back(text.substr(i, n));
      i += n;
    } else {
      i++;
    }
  }
  std::string out = text;
  for (const auto& m : matches) replaceAll(out, m, "*******");
  return out;
}

}  // namespace morvelin::sdk
