#include "client/handed_over.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace morvelin::client {

namespace {

using S = HandedOverShape;

constexpr HandedOverField kAccessId[] = {{"access_id", "access id"}};
constexpr HandedOverField kKerberosAccessId[] = {{"AccessID", "access id"}};
constexpr HandedOverField kAccessIdAndKey[] = {{"access_id", "access id"}, {"access_key", "access key"}};
// A key-pair kind hands over the private half when it generates the pair.
constexpr HandedOverField kAccessIdAndPrivateKey[] = {{"access_id", "access id"},
                                                      {"prv_key", "private key", S::Pem, true}};
constexpr HandedOverField kGeneratedPrivateKey[] = {{"prv_key", "private key", S::Pem, true}};
constexpr std::span<const HandedOverField> kNothing{};
constexpr HandedOverField kAccessKey[] = {{"access_key", "access key"}};
constexpr HandedOverField kClientSecret[] = {{"client_secret", "client secret"}};
constexpr HandedOverField kNewSecret[] = {{"new_secret", "client secret"}};
constexpr HandedOverField kMacKey[] = {{"kid", "key id"}, {"mac_key", "MAC key"}};
constexpr HandedOverField kFragments[] = {{"customer_fragments", "customer fragment", S::Fragments}};
constexpr HandedOverField kRenewedCertificate[] = {{"private_key", "private key", S::Pem, true}};
constexpr HandedOverField kShareToken[] = {{"s_token", "shareable token", S::Token, true}};
constexpr HandedOverField kClientKeyAndCertificate[] = {{"key", "client key", S::Pem},
                                                        {"certificate", "client certificate", S::Pem}};
constexpr HandedOverField kToken[] = {{"token", "token"}};
constexpr HandedOverField kDerivedKey[] = {{"Key", "derived key"}};

// Every command that hands over a secret, by path, sorted.
constexpr auto kEntries = std::to_array<HandedOverEntry>({
    {"auth-method create alicloud", kAccessId},
    {"auth-method create api-key", kAccessIdAndKey},
    {"auth-method create aws-iam", kAccessId},
    {"auth-method create azure-ad", kAccessId},
    {"auth-method create cert", kAccessId},
    {"auth-method create email", kAccessId},
    {"auth-method create gcp", kAccessId},
    {"auth-method create k8s", kAccessIdAndPrivateKey},
    // Its record keeps the platform's own member names.
    {"auth-method create kerberos", kKerberosAccessId},
    {"auth-method create ldap", kAccessIdAndPrivateKey},
    {"auth-method create oauth2", kAccessId},
    {"auth-method create oci", kAccessId},
    {"auth-method create oidc", kAccessId},
    {"auth-method create saml", kAccessId},
    {"auth-method create universal-identity", kAccessId},
    {"auth-method update alicloud", kNothing},
    {"auth-method update api-key", kNothing},
    {"auth-method update aws-iam", kNothing},
    {"auth-method update azure-ad", kNothing},
    {"auth-method update cert", kNothing},
    {"auth-method update email", kNothing},
    {"auth-method update gcp", kNothing},
    {"auth-method update k8s", kGeneratedPrivateKey},
    {"auth-method update ldap", kGeneratedPrivateKey},
    {"auth-method update oauth2", kNothing},
    {"auth-method update oci", kNothing},
    {"auth-method update oidc", kNothing},
    {"auth-method update saml", kNothing},
    {"auth-method update universal-identity", kNothing},
    {"create-auth-method", kAccessIdAndKey},
    {"create-auth-method-aws-iam", kAccessId},
    {"create-auth-method-azure-ad", kAccessId},
    {"create-auth-method-cert", kAccessId},
    {"create-auth-method-email", kAccessId},
    {"create-auth-method-gcp", kAccessId},
    {"create-auth-method-k8s", kAccessIdAndPrivateKey},
    {"create-auth-method-ldap", kAccessIdAndPrivateKey},
    {"create-auth-method-oauth2", kAccessId},
    {"create-auth-method-oci", kAccessId},
    {"create-auth-method-oidc", kAccessId},
    {"create-auth-method-saml", kAccessId},
    {"create-auth-method-universal-identity", kAccessId},
    {"create-oidc-app", kClientSecret},
    {"derive-key", kDerivedKey},
    {"gen-customer-fragment", kFragments},
    {"generate-acme-eab", kMacKey},
    {"kmip-create-client", kClientKeyAndCertificate},
    {"kmip-renew-client-certificate", kClientKeyAndCertificate},
    {"renew-certificate", kRenewedCertificate},
    {"reset-access-key", kAccessKey},
    {"rotate-oidc-client-secret", kNewSecret},
    {"share-item", kShareToken},
    {"uid-create-child-token", kToken},
    {"uid-generate-token", kToken},
    {"uid-rotate-token", kToken},
    {"update-auth-method", kNothing},
    {"update-auth-method-aws-iam", kNothing},
    {"update-auth-method-azure-ad", kNothing},
    {"update-auth-method-cert", kNothing},
    {"update-auth-method-gcp", kNothing},
    {"update-auth-method-k8s", kGeneratedPrivateKey},
    {"update-auth-method-ldap", kGeneratedPrivateKey},
    {"update-auth-method-oauth2", kNothing},
    {"update-auth-method-oci", kNothing},
    {"update-auth-method-oidc", kNothing},
    {"update-auth-method-saml", kNothing},
    {"update-auth-method-universal-identity", kNothing},
});

constexpr bool sortedByPath() {
  for (size_t i = 1; i < kEntries.size(); ++i)
    if (!(kEntries[i - 1].path < kEntries[i].path)) return false;
  return true;
}
static_assert(sortedByPath());

bool controlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool holdsText(const Any* v, S shape) {
  const std::string* s = v == nullptr ? nullptr : v->As<std::string>();
  if (s == nullptr) return false;
  if (shape == S::Token) return !s->empty() && std::none_of(s->begin(), s->end(), [](char c) {
    return controlByte(static_cast<unsigned char>(c));
  });
  bool seen = false;
  for (const char ch : *s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') continue;
    if (controlByte(c)) return false;
    seen = true;
  }
  return seen;
}

const Any* member(const AnyMap* m, std::string_view key) {
  if (m == nullptr) return nullptr;
  auto it = m->find(std::string(key));
  return it == m->end() ? nullptr : &it->second;
}

bool holds(const Any* v, S shape) {
  if (shape != S::Fragments) return holdsText(v, shape);
  const AnyList* list = v == nullptr ? nullptr : v->As<AnyList>();
  if (list == nullptr || list->empty()) return false;
  return std::all_of(list->begin(), list->end(),
                     [](const Any& e) { return holdsText(member(e.As<AnyMap>(), "value"), S::Token); });
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The value a printed line carries: what follows its label ("Token: u-1",
// "- Access Key: k"), or the whole line where it has none ("u-1"). A line
// that ends in its label ("Token:") carries none.
std::string_view lineValue(std::string_view line) {
  line = trimmed(line);
  if (const size_t at = line.find(": "); at != std::string_view::npos) return trimmed(line.substr(at + 2));
  if (!line.empty() && line.back() == ':') return {};
  return line;
}

// A token, a key or an access id as a line shows it: one word, no control
// byte in it.
bool tokenWord(std::string_view v) {
  return !v.empty() && std::none_of(v.begin(), v.end(), [](char c) {
    return c == ' ' || controlByte(static_cast<unsigned char>(c));
  });
}

// Lines that hold a PEM block: a BEGIN line, one line of its body at
// least, and its END line, with no control byte but a tab.
bool pemLines(const std::vector<std::string_view>& lines) {
  auto clean = [](std::string_view t) {
    return std::none_of(t.begin(), t.end(), [](char c) { return c != '\t' && controlByte(c); });
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("-----BEGIN ") == std::string_view::npos) continue;
    bool body = false;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const std::string_view t = trimmed(lines[j]);
      if (!clean(t)) return false;
      if (t.find("-----END ") != std::string_view::npos) {
        if (body) return true;
        break;
      }
      body = body || !t.empty();
    }
  }
  return false;
}

// Lines that hold the member as a JSON object printed over them holds it
// (a record shown whole, from a line that opens it to the last).
bool jsonLines(const std::vector<std::string_view>& lines, const HandedOverField& f) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!trimmed(lines[i]).starts_with('{')) continue;
    std::string text;
    for (size_t j = i; j < lines.size(); ++j) text.append(lines[j]).push_back('\n');
    auto parsed = json::ParseAny(text);
    if (parsed && holds(member(parsed->As<AnyMap>(), f.key), f.shape)) return true;
  }
  return false;
}

// Whether the gateway's printed lines carry a value of the member's own
// shape.
bool linesCarry(const std::vector<std::string_view>& lines, const HandedOverField& f) {
  switch (f.shape) {
    case S::Token:
      return std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return tokenWord(lineValue(l)); });
    case S::Pem:
      return pemLines(lines);
    case S::Fragments:
      return jsonLines(lines, f);
  }
  return false;
}

// The gateway's printed lines (a list of texts), or nullopt where the
// record is no such list.
std::optional<std::vector<std::string_view>> printedLines(const Any& form) {
  const auto* list = form.As<AnyList>();
  if (list == nullptr || list->empty()) return std::nullopt;
  std::vector<std::string_view> lines;
  for (const Any& line : *list) {
    const auto* s = line.As<std::string>();
    if (s == nullptr) return std::nullopt;
    // A line the gateway printed may hold several of the command's lines.
    std::string_view rest = *s;
    for (size_t at; (at = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(at + 1))
      lines.push_back(rest.substr(0, at));
    lines.push_back(rest);
  }
  return lines;
}

}  // namespace

std::span<const HandedOverEntry> HandedOverEntries() { return kEntries; }

namespace {
std::mutex gTestingMu;
std::deque<HandedOverEntry>& testingEntries() {
  static std::deque<HandedOverEntry> v;
  return v;
}
}  // namespace

void AddHandedOverEntryForTesting(HandedOverEntry entry) {
  std::lock_guard lock(gTestingMu);
  testingEntries().push_back(entry);
}

const HandedOverEntry* HandedOverEntryOf(std::string_view path) {
  auto it = std::lower_bound(kEntries.begin(), kEntries.end(), path,
                             [](const HandedOverEntry& e, std::string_view p) { return e.path < p; });
  if (it != kEntries.end() && it->path == path) return &*it;
  std::lock_guard lock(gTestingMu);
  for (const HandedOverEntry& e : testingEntries())
    if (e.path == path) return &e;
  return nullptr;
}

Result<void> CheckHandedOver(std::string_view path, const Any& record, bool optionalDue) {
  const HandedOverEntry* entry = HandedOverEntryOf(path);
  if (entry == nullptr) {
    return Fail(Error::WithPayload("the command " + std::string(path) + " names nothing it hands over",
                                   MalformedHandOver{}));
  }
  // The record as its JSON form gives it (a command's result record is
  // read by its members' keys, as --json prints it).
  Any form;
  if (!record.IsNil()) {
    auto text = json::Marshal(record);
    if (text) {
      if (auto parsed = json::ParseAny(*text)) form = std::move(*parsed);
    }
  }
  const auto lines = printedLines(form);
  const auto* fields = form.As<AnyMap>();
  for (const HandedOverField& f : entry->fields) {
    if (f.optional && !optionalDue) continue;
    if (lines ? !linesCarry(*lines, f) : !holds(member(fields, f.key), f.shape)) {
      return Fail(Error::WithPayload("the reply holds no " + std::string(f.noun), MalformedHandOver{}));
    }
  }
  return {};
}

}  // namespace morvelin::client
