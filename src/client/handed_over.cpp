#include "client/handed_over.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/relayed_values.h"
#include "core/json.h"
#include "core/json_view.h"
#include "core/strconv.h"
#include "core/urlx.h"

namespace morvelin::client {

namespace {

using S = HandedOverShape;
using F = HandedOverForm;
// A member as the record's JSON form shows it; nullptr: the record has none.
using json::View;
using Member = std::optional<View>;

// The labels the commands print what they hand over after.
constexpr HandedOverLabel kAccessIdLine{"- Access ID:"};
constexpr HandedOverLabel kAccessKeyLine{"- Access Key:"};

constexpr HandedOverField kAccessId[] = {{"access_id", "access id", S::Token, false, F::AccessId, kAccessIdLine}};
constexpr HandedOverField kKerberosAccessId[] = {{"AccessID", "access id", S::Token, false, F::AccessId, kAccessIdLine}};
constexpr HandedOverField kAccessIdAndKey[] = {{"access_id", "access id", S::Token, false, F::AccessId, kAccessIdLine},
                                               {"access_key", "access key", S::Token, false, F::AccessKey, kAccessKeyLine}};
// A key-pair kind hands over the private half when it generates the pair.
constexpr HandedOverField kAccessIdAndPrivateKey[] = {
    {"access_id", "access id", S::Token, false, F::AccessId, kAccessIdLine}, {"prv_key", "private key", S::Pem, true}};
constexpr HandedOverField kGeneratedPrivateKey[] = {{"prv_key", "private key", S::Pem, true}};
constexpr std::span<const HandedOverField> kNothing{};
constexpr HandedOverField kAccessKey[] = {{"access_key", "access key", S::Token, false, F::AccessKey, kAccessKeyLine}};
// Printed as their records are, as JSON.
constexpr HandedOverField kClientSecret[] = {{"client_secret", "client secret"}};
constexpr HandedOverField kNewSecret[] = {{"new_secret", "client secret"}};
constexpr HandedOverField kMacKey[] = {{"kid", "key id"}, {"mac_key", "MAC key"}};
constexpr HandedOverField kFragments[] = {{"customer_fragments", "customer fragment", S::Fragments}};
constexpr HandedOverField kRenewedCertificate[] = {{"private_key", "private key", S::Pem, true}};
constexpr HandedOverField kShareToken[] = {{"s_token", "shareable token", S::Token, true, F::ShareToken}};
constexpr HandedOverField kClientKeyAndCertificate[] = {{"key", "client key", S::Pem},
                                                        {"certificate", "client certificate", S::Pem}};
constexpr HandedOverField kGeneratedToken[] = {{"token", "token", S::Token, false, F::UidToken, {"Token:"}}};
constexpr HandedOverField kChildToken[] = {{"token", "token", S::Token, false, F::UidToken, {"Child Token:"}}};
constexpr HandedOverField kRotatedToken[] = {
    {"token", "token", S::Token, false, F::UidToken, {"ROTATED TOKEN: [", "]"}}};
constexpr HandedOverField kDerivedKey[] = {{"Key", "derived key"}};
// A signed certificate, or the display id of one pending issuance.
constexpr HandedOverField kPkiCertificate[] = {
    {"data", "certificate", S::Certificate, false, F::Word, {}, "cert_display_id"}};
constexpr HandedOverField kSshCertificate[] = {{"data", "certificate", S::SshCertificate}};
// The record (or the lines) the reply gave, whole.
constexpr HandedOverField kCredentials[] = {{"", "credentials", S::Credentials}};
constexpr HandedOverField kIssuedCredentials[] = {{"", "credentials", S::IssuedCredentials}};
constexpr HandedOverField kValue[] = {{"", "value", S::Value}};
constexpr HandedOverField kValuesByName[] = {{"", "value", S::ValuesByName}};
constexpr HandedOverField kFragmentsDocument[] = {{"customer_fragments", "customer fragment", S::Fragments}};
constexpr HandedOverField kHmac[] = {{"result", "HMAC"}};
constexpr HandedOverField kKubeconfig[] = {{"data", "kubeconfig", S::Value}};
constexpr HandedOverField kCaCertificate[] = {{"ca_cert", "CA certificate", S::Pem}};
constexpr HandedOverField kCaBundle[] = {{"ca_bundle", "CA bundle", S::Pem}};
constexpr HandedOverField kCaCertificateAndBundle[] = {{"ca_cert", "CA certificate", S::Pem},
                                                       {"ca_bundle", "CA bundle", S::Pem}};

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
    {"dynamic-secret get-value", kCredentials},
    {"dynamic-secret tmp-creds get", kIssuedCredentials},
    {"export-classic-key", kValue},
    {"gateway-download-customer-fragments", kFragmentsDocument, true},
    {"gateway-get-producer-tmp-creds", kIssuedCredentials},
    {"gen-customer-fragment", kFragments},
    {"generate-acme-eab", kMacKey},
    {"get-certificate-value", kValue},
    {"get-dynamic-secret-value", kCredentials},
    {"get-kube-exec-creds", kCredentials},
    {"get-pki-certificate", kPkiCertificate, true},
    {"get-rotated-secret-value", kValue},
    {"get-secret-value", kValuesByName},
    {"get-ssh-certificate", kSshCertificate, true},
    {"get-target-details", kValue},
    {"hmac", kHmac, true},
    {"kmip-create-client", kClientKeyAndCertificate},
    {"kmip-get-ca-bundle", kCaBundle, true},
    {"kmip-renew-client-certificate", kClientKeyAndCertificate},
    {"kmip-rotate-ca", kCaCertificateAndBundle, true},
    {"kmip-server-setup", kCaCertificate, true},
    {"kubeconfig-generate", kKubeconfig, true},
    {"renew-certificate", kRenewedCertificate},
    {"reset-access-key", kAccessKey},
    {"rotate-oidc-client-secret", kNewSecret},
    {"rotated-secret get-value", kValue},
    {"share-item", kShareToken},
    {"target get-details", kValue},
    {"uid-create-child-token", kChildToken},
    {"uid-generate-token", kGeneratedToken},
    {"uid-rotate-token", kRotatedToken},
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

// Words that stand for no value where a command or a gateway prints one.
bool standsForNone(std::string_view v) {
  while (!v.empty() && (v.back() == '.' || v.back() == '!')) v.remove_suffix(1);
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::string_view kNone[] = {
      "",        "null",     "<null>",    "nil",      "<nil>",   "none",    "<none>",     "undefined", "nan",
      "[]",      "{}",       "\"\"",      "''",       "-",       "n/a",     "empty",      "<empty>",   "unknown",
      "ok",      "okay",     "success",   "succeeded", "successful", "done", "true",       "false",     "yes",
      "no",      "error",    "failed",    "failure",  "fail",    "warning", "deprecated", "pending",   "created",
      "updated", "deleted",  "reset",     "accepted", "completed",
      // A prefix of a token's or an id's form, alone.
      "u-",      "p-",       "s-",        "t-",       "w-"};
  return std::find(std::begin(kNone), std::end(kNone), lower) != std::end(kNone);
}

// One printable word: valid UTF-8, no blank (Unicode's too), no control
// or format character.
bool printableWord(std::string_view v) {
  if (v.empty() || !strconv::ValidUTF8(v)) return false;
  for (size_t i = 0; i < v.size();) {
    size_t size = 0;
    const char32_t r = strconv::DecodeRune(v.substr(i), &size);
    if (size == 0 || strconv::IsSpace(r) || !strconv::IsPrint(r)) return false;
    i += size;
  }
  return true;
}

// The standard base64 of `least` to `most` bytes, padded, nothing else.
bool base64Of(std::string_view v, size_t least, size_t most) {
  if (v.empty() || v.size() % 4 != 0) return false;
  const bool alphabet = std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
  if (!alphabet) return false;
  auto bytes = urlx::Base64StdDecode(v);
  return bytes && bytes->size() >= least && bytes->size() <= most;
}

bool accessId(std::string_view v) {
  if (!v.starts_with("p-")) return false;
  v.remove_prefix(2);
  return (v.size() == 12 || v.size() == 14) &&
         std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Whether `v` is a value of the form.
bool ofForm(std::string_view v, F form) {
  if (!printableWord(v) || standsForNone(v)) return false;
  switch (form) {
    case F::Word:
      return true;
    case F::UidToken:
      return v.starts_with("u-") && base64Of(v.substr(2), 1, std::string_view::npos);
    case F::AccessId:
      return accessId(v);
    case F::AccessKey:
      return base64Of(v, 1, 32);
    case F::ShareToken:
      return v.starts_with("s-") && base64Of(v.substr(2), 1, std::string_view::npos);
  }
  return false;
}

// A form whose values a bare line shows as they are.
bool prefixed(F form) { return form == F::UidToken || form == F::AccessId || form == F::ShareToken; }

const std::string* textOf(const Member& v) { return v ? v->Text() : nullptr; }

bool holdsText(const Member& v, S shape, F form) {
  const std::string* s = textOf(v);
  if (s == nullptr) return false;
  if (shape == S::Token) return ofForm(*s, form);
  bool seen = false;
  for (const char ch : *s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') continue;
    if (controlByte(c)) return false;
    seen = true;
  }
  return seen;
}

Member member(const Member& record, std::string_view key) {
  if (!record) return std::nullopt;
  return record->Member(key);
}

bool blankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A PEM block within the text: a BEGIN line, a body line at least, its END
// line; no control byte but line breaks and tabs.
bool pemBlock(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\n' && c != '\r' && c != '\t' && controlByte(c)) return false;
  }
  const size_t begin = s.find("-----BEGIN ");
  if (begin == std::string_view::npos) return false;
  const size_t bodyAt = s.find('\n', begin);
  if (bodyAt == std::string_view::npos) return false;
  const size_t end = s.find("-----END ", bodyAt);
  if (end == std::string_view::npos) return false;
  return !blankText(s.substr(bodyAt, end - bodyAt));
}

// "<type>-cert-v01@openssh.com <base64>[ <comment>]" on one line.
bool sshCertificateLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (s.find_first_of("\r\n") != std::string_view::npos) return false;
  const size_t blank = s.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view type = s.substr(0, blank);
  constexpr std::string_view kSuffix = "-cert-v01@openssh.com";
  if (type.size() <= kSuffix.size() || !type.ends_with(kSuffix) || !printableWord(type)) return false;
  std::string_view rest = s.substr(blank + 1);
  const std::string_view body = rest.substr(0, rest.find(' '));
  return base64Of(body, 1, std::string_view::npos);
}

// A text that holds a value where credentials are due: neither blank nor
// a word that stands for none.
bool credentialText(std::string_view s) {
  const std::string_view t = [&] {
    std::string_view v = s;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r' || v.front() == '\n'))
      v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
      v.remove_suffix(1);
    return v;
  }();
  return !t.empty() && !standsForNone(t) && strconv::ValidUTF8(t);
}

// Whether the value holds a credential anywhere within it: a text that
// holds a value, a number or a switch. Walked level by level on the heap,
// so that a reply nested as deep as the decoder admits is judged on any
// thread's stack.
bool credentialValue(const View& root) {
  std::vector<View> todo{root};
  while (!todo.empty()) {
    const View v = std::move(todo.back());
    todo.pop_back();
    switch (v.form()) {
      case View::Form::Null:
        break;
      case View::Form::Text:
        if (credentialText(*v.Text())) return true;
        break;
      case View::Form::Object:
        for (auto& member : v.Members()) todo.push_back(std::move(member.second));
        break;
      case View::Form::List:
        for (size_t i = 0; i < v.Size(); ++i) todo.push_back(v.Element(i));
        break;
      case View::Form::Bool:
      case View::Form::Number:
        return true;  // a number or a switch the record holds
    }
  }
  return false;
}

// Present, not null; a record or a list, not empty; any text.
bool presentValue(const View& v) {
  if (v.IsNull()) return false;
  if (v.form() == View::Form::Object || v.form() == View::Form::List) return v.Size() != 0;
  return true;
}

// Whether every element of a list satisfies `good`.
template <class Good>
bool everyElement(const View& list, Good good) {
  for (size_t i = 0; i < list.Size(); ++i)
    if (!good(list.Element(i))) return false;
  return true;
}

bool holds(const Member& v, const HandedOverField& f, std::span<const std::string> names = {}) {
  switch (f.shape) {
    case S::Token:
    case S::Pem:
      return holdsText(v, f.shape, f.form);
    case S::Fragments: {
      if (!v || v->form() != View::Form::List || v->Size() == 0) return false;
      return everyElement(*v, [](const View& e) { return holdsText(e.Member("value"), S::Token, F::Word); });
    }
    case S::Certificate: {
      const std::string* s = textOf(v);
      return s != nullptr && pemBlock(*s);
    }
    case S::SshCertificate: {
      const std::string* s = textOf(v);
      return s != nullptr && sshCertificateLine(*s);
    }
    case S::Credentials:
      return v && credentialValue(*v);
    case S::IssuedCredentials:
      return v && v->form() == View::Form::List &&
             everyElement(*v, [](const View& e) { return holdsText(e.Member("id"), S::Token, F::Word); });
    case S::Value:
      return v && presentValue(*v);
    case S::ValuesByName:
      return HoldsValuesOfNames(v, names);
  }
  return false;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a printed line carries a value of the member's form: after the
// member's own label as its command prints it ("Token: u-1", "- Access
// Key: k", "ROTATED TOKEN: [u-1]"), or, for a prefixed form, bare ("u-1").
// A line that ends in its label ("Token:"), or whose label is followed by
// another label or by more than one word, carries none.
bool lineCarries(std::string_view line, const HandedOverField& f) {
  line = trimmed(line);
  if (prefixed(f.form) && ofForm(line, f.form)) return true;
  if (!line.starts_with(f.label.before)) return false;
  std::string_view rest = line.substr(f.label.before.size());
  if (!f.label.after.empty()) {
    if (!rest.ends_with(f.label.after)) return false;
    rest.remove_suffix(f.label.after.size());
  } else if (rest.empty() || !blank(rest.front())) {
    return false;
  }
  return ofForm(trimmed(rest), f.form);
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
bool jsonLines(const std::vector<std::string_view>& lines, const HandedOverField& f,
               std::span<const std::string> names = {}) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!trimmed(lines[i]).starts_with('{')) continue;
    std::string text;
    for (size_t j = i; j < lines.size(); ++j) text.append(lines[j]).push_back('\n');
    auto parsed = json::ParseAny(text);
    if (!parsed) continue;
    const Member printed = View::Of(*parsed);
    if (holds(f.key.empty() ? printed : member(printed, f.key), f, names)) return true;
  }
  return false;
}

// Whether the gateway's printed lines carry a value of the member's own
// shape and form.
bool linesCarry(const std::vector<std::string_view>& lines, const HandedOverField& f,
                std::span<const std::string> names) {
  switch (f.shape) {
    case S::Token:
      if (f.label.before.empty()) return jsonLines(lines, f);
      return std::any_of(lines.begin(), lines.end(), [&f](std::string_view l) { return lineCarries(l, f); });
    case S::Pem:
    case S::Certificate:
      return pemLines(lines);
    case S::Fragments:
      return jsonLines(lines, f);
    case S::SshCertificate:
      return std::any_of(lines.begin(), lines.end(),
                         [](std::string_view l) { return sshCertificateLine(trimmed(l)); });
    case S::Credentials:
      return std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return credentialText(l); });
    case S::IssuedCredentials:
      return false;  // a listing is a list of records, never printed lines
    case S::Value:
      return !lines.empty();
    case S::ValuesByName:
      // The printed value of one name (any text); several print as one
      // JSON object.
      return names.size() <= 1 ? !lines.empty() : jsonLines(lines, f, names);
  }
  return false;
}

// The gateway's printed lines (a list of texts), or nullopt where the
// record is no such list. `elements` keeps the texts the lines lie in.
std::optional<std::vector<std::string_view>> printedLines(const View& form, std::vector<View>& elements) {
  if (form.form() != View::Form::List || form.Size() == 0) return std::nullopt;
  std::vector<std::string_view> lines;
  elements.reserve(form.Size());
  for (size_t i = 0; i < form.Size(); ++i) elements.push_back(form.Element(i));
  for (const View& line : elements) {
    const std::string* s = line.Text();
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

Result<void> CheckHandedOver(std::string_view path, const Any& record, bool optionalDue,
                             std::span<const std::string> namesAsked) {
  const HandedOverEntry* entry = HandedOverEntryOf(path);
  if (entry == nullptr) {
    return Fail(Error::WithPayload("the command " + std::string(path) + " names nothing it hands over",
                                   MalformedHandOver{}));
  }
  // The record as its JSON form shows it, read in place (a command's
  // result record is read by its members' keys, as --json prints it).
  const View form = View::Of(record);
  const Member whole = form.IsNull() ? Member() : Member(form);
  std::vector<View> printed;
  const auto lines = printedLines(form, printed);
  for (const HandedOverField& f : entry->fields) {
    if (f.optional && !optionalDue) continue;
    const Member v = f.key.empty() ? whole : member(whole, f.key);
    bool held = lines ? linesCarry(*lines, f, namesAsked) : holds(v, f, namesAsked);
    if (!held && !f.insteadKey.empty() && !lines)
      held = holdsText(member(whole, f.insteadKey), S::Token, F::Word);
    if (!held) return Fail(HoldsNo(f.noun));
  }
  return {};
}

bool HoldsPemBlock(std::string_view text) { return pemBlock(text); }

Error HoldsNo(std::string_view noun) {
  return Error::WithPayload("the reply holds no " + std::string(noun), MalformedHandOver{});
}

Result<void> CheckDecodedHandOver(std::string_view path, const Any& decoded) {
  return CheckHandedOver(path, decoded, false);
}

}  // namespace morvelin::client
