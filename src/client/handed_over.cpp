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

using F = ReplyForm;
// A member as the record's JSON form shows it; nullptr: the record has none.
using json::View;
using Member = std::optional<View>;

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

// The bytes of an API key's private scalar as the platform makes it: 32,
// fewer only where its top bytes are zero (no leading zero byte); a key of
// fewer than 28 is none the platform makes (2^-32 of its keys).
bool accessKeyBytes(std::string_view v) {
  if (!base64Of(v, 28, 32)) return false;
  auto bytes = urlx::Base64StdDecode(v);
  return bytes && !bytes->empty() && static_cast<unsigned char>((*bytes)[0]) != 0;
}

// A UID token as the platform makes it: "u-" and exactly 60 characters of
// the standard base64 of its payload.
bool uidToken(std::string_view v) {
  return v.starts_with("u-") && v.size() == 62 && base64Of(v.substr(2), 1, std::string_view::npos);
}

// The platform's short token of a login: "t-" and ASCII letters, digits,
// "-" and "_" after it, one of them at least.
bool shortToken(std::string_view v) {
  if (!v.starts_with("t-") || v.size() == 2) return false;
  v.remove_prefix(2);
  return std::all_of(v.begin(), v.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_'; });
}

// Whether `v` is a value of the form (one of the word forms).
bool ofForm(std::string_view v, F form) {
  if (!printableWord(v) || standsForNone(v)) return false;
  switch (form) {
    case F::UidToken:
      return uidToken(v);
    case F::AccessId:
      return accessId(v);
    case F::AccessKey:
      return accessKeyBytes(v);
    case F::ShareToken:
      return v.starts_with("s-") && base64Of(v.substr(2), 1, std::string_view::npos);
    case F::ShortToken:
      return shortToken(v);
    default:
      return true;
  }
}

// A form whose values a bare line shows as they are.
bool prefixed(F form) {
  return form == F::UidToken || form == F::AccessId || form == F::ShareToken || form == F::ShortToken;
}

const std::string* textOf(const Member& v) { return v ? v->Text() : nullptr; }

bool blankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A text, not blank, whose only control bytes are line breaks and tabs.
bool pemText(std::string_view s) {
  bool seen = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') continue;
    if (controlByte(c)) return false;
    seen = true;
  }
  return seen;
}

// A PEM block within the text whose BEGIN line holds `kind` (any kind
// where empty): a BEGIN line, a body line at least, its END line; no
// control byte but line breaks and tabs.
bool pemBlockOf(std::string_view s, std::string_view kind) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\n' && c != '\r' && c != '\t' && controlByte(c)) return false;
  }
  for (size_t begin = s.find("-----BEGIN "); begin != std::string_view::npos;
       begin = s.find("-----BEGIN ", begin + 1)) {
    const size_t bodyAt = s.find('\n', begin);
    if (bodyAt == std::string_view::npos) return false;
    const std::string_view beginLine = s.substr(begin, bodyAt - begin);
    const size_t end = s.find("-----END ", bodyAt);
    if (end == std::string_view::npos) return false;
    if (beginLine.find(kind) != std::string_view::npos && !blankText(s.substr(bodyAt, end - bodyAt))) return true;
  }
  return false;
}

bool pemBlock(std::string_view s) { return pemBlockOf(s, ""); }

// The standard base64 of a certificate's binary form: a DER structure (a
// certificate, a PKCS#12 file) or a key store ("JKS", "JCEKS" magic).
bool encodedCertificate(std::string_view v) {
  if (!base64Of(v, 4, std::string_view::npos)) return false;
  auto bytes = urlx::Base64StdDecode(v);
  if (!bytes) return false;
  const auto b = [&](size_t i) { return static_cast<unsigned char>((*bytes)[i]); };
  if (b(0) == 0x30) return true;
  return (b(0) == 0xfe && b(1) == 0xed && b(2) == 0xfe && b(3) == 0xed) ||
         (b(0) == 0xce && b(1) == 0xce && b(2) == 0xce && b(3) == 0xce);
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

// "<type> <base64>[ <comment>]" on one line: an SSH public key.
bool sshKeyLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (s.find_first_of("\r\n") != std::string_view::npos) return false;
  const size_t blank = s.find(' ');
  if (blank == std::string_view::npos || !printableWord(s.substr(0, blank))) return false;
  const std::string_view rest = s.substr(blank + 1);
  return base64Of(rest.substr(0, rest.find(' ')), 1, std::string_view::npos);
}

bool base64UrlPart(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_';
  });
}

// A compact JWS: three base64url parts, the last (the signature) not empty.
bool compactJws(std::string_view v) {
  const size_t a = v.find('.');
  if (a == std::string_view::npos) return false;
  const size_t b = v.find('.', a + 1);
  if (b == std::string_view::npos || v.find('.', b + 1) != std::string_view::npos) return false;
  return base64UrlPart(v.substr(0, a)) && base64UrlPart(v.substr(a + 1, b - a - 1)) &&
         base64UrlPart(v.substr(b + 1));
}

std::string_view trimmed(std::string_view s);

// Whether the text is a value of one of the text forms.
bool textOfForm(std::string_view s, F form) {
  switch (form) {
    case F::Word:
    case F::UidToken:
    case F::AccessId:
    case F::AccessKey:
    case F::ShareToken:
    case F::ShortToken:
      return ofForm(s, form);
    case F::PemText:
      return pemText(s);
    case F::PemCertificate:
      return pemBlock(s);
    case F::PemPrivateKey:
      return pemBlockOf(s, "PRIVATE KEY");
    case F::Csr:
      return pemBlockOf(s, "CERTIFICATE REQUEST");
    case F::EncodedCertificate:
      return encodedCertificate(trimmed(s));
    case F::CertificateOfItsFormat:
      return pemBlock(s) || encodedCertificate(trimmed(s));
    case F::SshCertificate:
      return sshCertificateLine(s);
    case F::Ciphertext:
      return !standsForNone(trimmed(s)) && base64Of(trimmed(s), 1, std::string_view::npos);
    case F::Plaintext:
      return true;
    case F::Signature: {
      const std::string_view t = trimmed(s);
      if (standsForNone(t)) return false;
      return base64Of(t, 1, std::string_view::npos) || compactJws(t) || pemBlockOf(s, "PGP");
    }
    case F::PublicKey: {
      const std::string_view t = trimmed(s);
      if (standsForNone(t)) return false;
      return pemBlock(s) || sshKeyLine(t) || base64Of(t, 1, std::string_view::npos);
    }
    default:
      return false;
  }
}

bool holdsText(const Member& v, F form) {
  const std::string* s = textOf(v);
  return s != nullptr && textOfForm(*s, form);
}

// A member a record leaves out, gives as null or as an empty text.
bool notThere(const Member& v) {
  if (!v || v->IsNull()) return true;
  const std::string* s = v->Text();
  return s != nullptr && s->empty();
}

Member member(const Member& record, std::string_view key) {
  if (!record) return std::nullopt;
  return record->Member(key);
}

std::string lowerCase(std::string_view v) {
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// A word of a status message rather than of a value ("Operation failed",
// "request completed successfully").
bool statusWord(std::string_view w) {
  while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back())) != 0) w.remove_suffix(1);
  while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.front())) != 0) w.remove_prefix(1);
  if (standsForNone(w)) return true;
  static constexpr std::string_view kStatus[] = {
      "operation", "request", "command", "status", "state",  "code",   "message", "msg",   "result",
      "results",   "errors",  "failed",  "not",    "found",  "is",     "was",     "has",   "been",
      "the",       "a",       "an",      "of",     "successfully",    "unauthorized", "forbidden",
      "denied",    "invalid", "internal", "server", "timeout", "timed", "out",     "retry", "again",
      "later",     "please",  "try",     "bad",    "gateway", "unavailable"};
  const std::string lower = lowerCase(w);
  return std::find(std::begin(kStatus), std::end(kStatus), lower) != std::end(kStatus);
}

// A text made of status words alone ("Operation failed", "ok", "200").
bool statusText(std::string_view s) {
  bool any = false;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n') ++j;
    if (j == i) break;
    const std::string_view w = s.substr(i, j - i);
    const bool number = std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!number && !statusWord(w)) return false;
    any = true;
    i = j;
  }
  return any;
}

// A text that holds a value where credentials are due: neither blank nor
// a status word or message.
bool credentialText(std::string_view s) {
  const std::string_view t = trimmed(s);
  return !t.empty() && strconv::ValidUTF8(t) && !statusText(t);
}

// A member's key that names a status, not a credential.
bool statusKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"status", "state",   "code",  "ok",     "success", "error",
                                               "errors", "message", "msg",   "result", "warning", "detail",
                                               "details_message",   "reason", "kind",  "apiversion"};
  const std::string lower = lowerCase(key);
  return std::find(std::begin(kKeys), std::end(kKeys), lower) != std::end(kKeys);
}

// Whether the value holds a credential anywhere within it: a text that
// holds a value under a key that names no status (numbers, switches and
// status words are none). Walked level by level on the heap, so that a
// reply nested as deep as the decoder admits is judged on any thread's
// stack. A text in a list is under the list's key; the record's own text
// under none.
bool credentialValue(const View& root) {
  std::vector<std::pair<View, bool>> todo{{root, false}};  // a value, and whether its key names a status
  while (!todo.empty()) {
    auto [v, underStatus] = std::move(todo.back());
    todo.pop_back();
    switch (v.form()) {
      case View::Form::Text:
        if (!underStatus && credentialText(*v.Text())) return true;
        break;
      case View::Form::Object:
        for (auto& m : v.Members()) todo.emplace_back(std::move(m.second), statusKey(m.first));
        break;
      case View::Form::List:
        for (size_t i = 0; i < v.Size(); ++i) todo.emplace_back(v.Element(i), underStatus);
        break;
      default:
        break;  // null, a number or a switch holds no credential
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

bool holds(const Member& v, const DeclaredMember& f, std::span<const std::string> names = {}) {
  switch (f.form) {
    case F::Fragments: {
      if (!v || v->form() != View::Form::List || v->Size() == 0) return false;
      return everyElement(*v, [](const View& e) { return holdsText(e.Member("value"), F::Word); });
    }
    case F::Credentials:
      return v && credentialValue(*v);
    case F::IssuedCredentials:
      return v && v->form() == View::Form::List &&
             everyElement(*v, [](const View& e) { return holdsText(e.Member("id"), F::Word); });
    case F::SecretValue:
      return v && presentValue(*v);
    case F::ValuesByName:
      return HoldsValuesOfNames(v, names);
    case F::BatchResults:
      return v && v->form() == View::Form::List && everyElement(*v, [](const View& e) {
               const std::string* error = textOf(e.Member("error"));
               return holdsText(e.Member("data"), F::Ciphertext) || (error != nullptr && !blankText(*error));
             });
    default:
      return holdsText(v, f.form);
  }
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
bool lineCarries(std::string_view line, const DeclaredMember& f) {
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
bool jsonLines(const std::vector<std::string_view>& lines, const DeclaredMember& f,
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

// The lines joined as the command's relayed reply joins them (one after
// another, nothing between).
std::string joinedLines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (const std::string_view l : lines) out.append(l);
  return out;
}

// Whether the gateway's printed lines carry a value of the member's own
// form.
bool linesCarry(const std::vector<std::string_view>& lines, const DeclaredMember& f,
                std::span<const std::string> names) {
  switch (f.form) {
    case F::Word:
    case F::UidToken:
    case F::AccessId:
    case F::AccessKey:
    case F::ShareToken:
    case F::ShortToken:
      if (f.label.before.empty()) return jsonLines(lines, f);
      return std::any_of(lines.begin(), lines.end(), [&f](std::string_view l) { return lineCarries(l, f); });
    case F::PemText:
    case F::PemCertificate:
    case F::PemPrivateKey:
    case F::Csr:
      return pemLines(lines) || jsonLines(lines, f);
    case F::EncodedCertificate:
    case F::CertificateOfItsFormat:
      return jsonLines(lines, f);
    case F::SshCertificate:
      return std::any_of(lines.begin(), lines.end(),
                         [](std::string_view l) { return sshCertificateLine(trimmed(l)); });
    // A value its command prints alone: the lines are the value (a
    // plaintext there must be more than a status word: a line such as
    // "ok" is a gateway's message as much as a value); else a JSON
    // object printed over them.
    case F::Ciphertext:
    case F::Signature:
    case F::PublicKey:
      if (jsonLines(lines, f)) return true;
      return textOfForm(joinedLines(lines), f.form) || (f.form == F::PublicKey && pemLines(lines));
    case F::Plaintext:
      if (jsonLines(lines, f)) return true;
      return credentialText(joinedLines(lines));
    case F::Fragments:
      return jsonLines(lines, f);
    case F::Credentials:
      if (!f.key.empty()) return jsonLines(lines, f);
      return std::any_of(lines.begin(), lines.end(), [](std::string_view l) { return credentialText(l); });
    case F::IssuedCredentials:
    case F::BatchResults:
      return false;  // a listing is a list of records, never printed lines
    case F::SecretValue:
      if (!f.key.empty()) return jsonLines(lines, f);
      return !lines.empty();
    case F::ValuesByName:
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

// Every row's declaration, by path, sorted: built once from the ledger.
struct DeclaredEntries {
  std::vector<HandedOverEntry> entries;
  DeclaredEntries() {
    for (const ledger::LedgerRow& row : ledger::Rows()) {
      const auto members = row.handsOver.Members();
      const bool byCommand = std::any_of(members.begin(), members.end(), [](const DeclaredMember& m) {
        return (m.marks & kCheckedByCommand) != 0;
      });
      entries.push_back({row.path, members, byCommand});
    }
    std::sort(entries.begin(), entries.end(),
              [](const HandedOverEntry& a, const HandedOverEntry& b) { return a.path < b.path; });
  }
};

const DeclaredEntries& declaredEntries() {
  static const DeclaredEntries built;
  return built;
}

}  // namespace

std::span<const HandedOverEntry> HandedOverEntries() { return declaredEntries().entries; }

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
  const auto& entries = declaredEntries().entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const HandedOverEntry& e, std::string_view p) { return e.path < p; });
  if (it != entries.end() && it->path == path) return &*it;
  std::lock_guard lock(gTestingMu);
  for (const HandedOverEntry& e : testingEntries())
    if (e.path == path) return &e;
  return nullptr;
}

std::span<const DeclaredMember> DeclaredMembersOf(std::string_view path) {
  const HandedOverEntry* entry = HandedOverEntryOf(path);
  return entry == nullptr ? std::span<const DeclaredMember>() : entry->fields;
}

Result<void> CheckHandedOver(std::string_view path, const Any& record, bool optionalDue,
                             std::span<const std::string> namesAsked) {
  const HandedOverEntry* entry = HandedOverEntryOf(path);
  if (entry == nullptr) {
    return Fail(Error::WithPayload("the command " + std::string(path) + " names nothing it hands over",
                                   MalformedHandOver{}));
  }
  return CheckDeclaredMembers(entry->fields, record, [optionalDue](const DeclaredMember&) { return optionalDue; },
                              namesAsked);
}

Result<void> CheckDeclaredMembers(std::span<const DeclaredMember> members, const Any& record,
                                  const std::function<bool(const DeclaredMember&)>& optionalDue,
                                  std::span<const std::string> namesAsked) {
  // The record as its JSON form shows it, read in place (a command's
  // result record is read by its members' keys, as --json prints it).
  const View form = View::Of(record);
  const Member whole = form.IsNull() ? Member() : Member(form);
  std::vector<View> printed;
  const auto lines = printedLines(form, printed);
  for (const DeclaredMember& f : members) {
    if ((f.marks & kOptional) != 0 && !optionalDue(f)) continue;
    const Member v = f.key.empty() ? whole : member(whole, f.key);
    bool held = lines ? linesCarry(*lines, f, namesAsked) : holds(v, f, namesAsked);
    // The member that stands in for this one does so only where this one
    // is not there (absent, null or an empty text): a text beside it that
    // is not of this one's form is no value of it.
    if (!held && !f.insteadKey.empty() && !lines && notThere(v))
      held = holdsText(member(whole, f.insteadKey), F::Word);
    if (!held) return Fail(HoldsNo(f.noun));
  }
  return {};
}

bool HoldsPemBlock(std::string_view text) { return pemBlock(text); }

bool HoldsForm(std::string_view text, ReplyForm form) { return textOfForm(text, form); }

Error HoldsNo(std::string_view noun) {
  return Error::WithPayload("the reply holds no " + std::string(noun), MalformedHandOver{});
}

Result<void> CheckDecodedHandOver(std::string_view path, const Any& decoded) {
  return CheckHandedOver(path, decoded, false);
}

}  // namespace morvelin::client
