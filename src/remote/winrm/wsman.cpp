#include "remote/winrm/wsman.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/gofmt.h"
#include "core/urlx.h"
#include "infra/xml/xml.h"

namespace morvelin::winrm::wsman {
namespace {

using urlx::Base64StdDecode;
using urlx::Base64StdEncode;

constexpr std::string_view kBoundary = "--Encrypted Boundary";
constexpr std::string_view kSoapType = "application/soap+xml;charset=UTF-8";
constexpr std::string_view kShellURI = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd";
constexpr std::string_view kActionCreate = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Create";
constexpr std::string_view kActionDelete = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete";
constexpr std::string_view kActionCommand = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Command";
constexpr std::string_view kActionSend = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Send";
constexpr std::string_view kActionReceive = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Receive";
constexpr std::string_view kActionSignal = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Signal";
constexpr std::string_view kSignalTerminate =
    "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate";
// The host's "operation timed out" fault of a Receive: nothing yet, ask again.
constexpr std::string_view kReceiveTimeoutCode = "2150858793";

std::string NewUUID() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

void CollectNode(xmlNode* n, XmlNode& out) {
  out.name = n->name != nullptr ? reinterpret_cast<const char*>(n->name) : "";
  for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    out.attrs.emplace_back(reinterpret_cast<const char*>(a->name), v != nullptr ? reinterpret_cast<char*>(v) : "");
    xmlFree(v);
  }
  for (xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.children.emplace_back();
      CollectNode(c, out.children.back());
    } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
      out.text += reinterpret_cast<const char*>(c->content);
    }
  }
}

struct Fault {
  std::string reason, subcode, wsmanCode;
};

std::optional<Fault> FaultOf(const XmlNode& doc) {
  const XmlNode* f = doc.Find("Fault");
  if (f == nullptr) return std::nullopt;
  Fault out;
  if (const XmlNode* r = f->Find("Reason"); r != nullptr) {
    if (const XmlNode* t = r->Find("Text"); t != nullptr) out.reason = t->text;
  }
  if (const XmlNode* s = f->Find("Subcode"); s != nullptr) {
    if (const XmlNode* v = s->Find("Value"); v != nullptr) out.subcode = v->text;
  }
  if (const XmlNode* w = f->Find("WSManFault"); w != nullptr) out.wsmanCode = w->Attr("Code");
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

}  // namespace

std::string XmlNode::Attr(std::string_view n) const {
  for (const auto& [k, v] : attrs) {
    if (k == n) return v;
  }
  return "";
}

void XmlNode::FindAll(std::string_view n, std::vector<const XmlNode*>& out) const {
  for (const auto& c : children) {
    if (c.name == n) out.push_back(&c);
    c.FindAll(n, out);
  }
}

const XmlNode* XmlNode::Find(std::string_view n) const {
  for (const auto& c : children) {
    if (c.name == n) return &c;
    if (const XmlNode* d = c.Find(n); d != nullptr) return d;
  }
  return nullptr;
}

Expected<XmlNode> ParseXml(std::string_view doc) {
  xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "reply.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (d == nullptr) return Fail("winrm: the host's reply is not XML");
  XmlNode root;
  root.name = "#document";
  root.children.emplace_back();
  CollectNode(xmlDocGetRootElement(d), root.children.back());
  xmlFreeDoc(d);
  return root;
}

std::string XmlEscape(std::string_view s) { return xml::Escape(s); }

namespace {

class NtlmSealer : public Sealer {
 public:
  NtlmSealer(std::string_view key, uint32_t flags, ntlm::Session::Side side) : s_(key, flags, side) {}
  Expected<std::pair<std::string, std::string>> Seal(std::string_view plain) override {
    return s_.Seal(plain);
  }
  Expected<std::string> Unseal(std::string_view sealed, std::string_view signature) override {
    return s_.Unseal(sealed, signature);
  }

 private:
  ntlm::Session s_;
};

// Kerberos: the wrap token's header stands where NTLM has its signature.
class GssSealer : public Sealer {
 public:
  explicit GssSealer(std::unique_ptr<platform::gss::SecurityContext> c) : c_(std::move(c)) {}
  Expected<std::pair<std::string, std::string>> Seal(std::string_view plain) override {
    return c_->Wrap(plain);
  }
  Expected<std::string> Unseal(std::string_view sealed, std::string_view header) override {
    return c_->Unwrap(sealed, header);
  }

 private:
  std::unique_ptr<platform::gss::SecurityContext> c_;
};

}  // namespace

std::unique_ptr<Sealer> NewNtlmSealer(std::string_view exportedSessionKey, uint32_t flags,
                                      ntlm::Session::Side side) {
  return std::make_unique<NtlmSealer>(exportedSessionKey, flags, side);
}

std::unique_ptr<Sealer> NewGssSealer(std::unique_ptr<platform::gss::SecurityContext> ctx) {
  return std::make_unique<GssSealer>(std::move(ctx));
}

Expected<std::string> SealBody(Sealer& s, std::string_view soap) {
  MORVELIN_TRY(parts, s.Seal(soap));
  const auto& [sealed, sig] = parts;
  std::string out;
  out += kBoundary;
  out += "\r\n\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n";
  out += fmt::format("\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length={}\r\n", soap.size());
  out += kBoundary;
  out += "\r\n\tContent-Type: application/octet-stream\r\n";
  uint32_t n = static_cast<uint32_t>(sig.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out += sig;
  out += sealed;
  out += kBoundary;
  out += "--\r\n";
  return out;
}

Expected<std::string> UnsealBody(Sealer& s, std::string_view body) {
  const std::string octet = "\tContent-Type: application/octet-stream\r\n";
  size_t lenAt = body.find("Length=");
  size_t dataAt = body.find(octet);
  if (lenAt == std::string_view::npos || dataAt == std::string_view::npos) {
    return Fail("winrm: malformed encrypted message");
  }
  size_t lenEnd = body.find("\r\n", lenAt);
  size_t expected = 0;
  try {
    expected = std::stoul(std::string(body.substr(lenAt + 7, lenEnd - lenAt - 7)));
  } catch (...) {
    return Fail("winrm: malformed encrypted message");
  }
  std::string_view payload = body.substr(dataAt + octet.size());
  const std::string tail = std::string(kBoundary) + "--\r\n";
  if (payload.ends_with(tail)) payload.remove_suffix(tail.size());
  if (payload.size() < 4) return Fail("winrm: malformed encrypted message");
  uint32_t sigLen = 0;
  for (int i = 0; i < 4; ++i) sigLen |= static_cast<uint32_t>(static_cast<unsigned char>(payload[i])) << (8 * i);
  if (sigLen == 0 || payload.size() - 4 < sigLen) return Fail("winrm: malformed encrypted message");
  auto plain = s.Unseal(payload.substr(4 + sigLen), payload.substr(4, sigLen));
  if (!plain) return plain;
  if (plain->size() != expected) return Fail("winrm: encrypted message length does not match");
  return plain;
}

struct Client::Impl {
  ClientEndpoint ep;
  std::string user, password;
  Parameters params;
  Auth auth;
  KerberosSettings krb;
  std::string url;
  CURL* curl = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const CancelContext* ctx = nullptr;
  bool authenticated = false;
  std::unique_ptr<Sealer> sealer;

  struct Reply {
    long status = 0;
    std::string body, contentType;
    std::vector<std::string> wwwAuth;
  };

  static size_t OnBody(char* p, size_t sz, size_t n, void* ud) {
    static_cast<Reply*>(ud)->body.append(p, sz * n);
    return sz * n;
  }
  static size_t OnHeader(char* p, size_t sz, size_t n, void* ud) {
    std::string_view line(p, sz * n);
    auto* r = static_cast<Reply*>(ud);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = Trim(std::string(line.substr(colon + 1)));
      if (name == "www-authenticate") r->wwwAuth.push_back(value);
      if (name == "content-type") r->contentType = value;
    } else if (line.starts_with("HTTP/")) {
      r->wwwAuth.clear();  // a new response (after 100 Continue) starts over
    }
    return sz * n;
  }
  static int OnProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* self = static_cast<Impl*>(ud);
    return self->ctx != nullptr && self->ctx->Done() ? 1 : 0;
  }

  Impl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl = curl_easy_init();
  }
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  void Setup() {
    url = fmt::format("{}://{}:{}/wsman", ep.HTTPS ? "https" : "http", ep.Host, ep.Port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(ep.Timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, ep.HTTPS ? "https" : "http");
    if (ep.HTTPS) {
      if (ep.Insecure) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
      } else if (!ep.CA.empty()) {
        curl_blob blob{const_cast<char*>(ep.CA.data()), ep.CA.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
      }
    }
  }

  Expected<Reply> Post(std::string_view body, std::string_view contentType, const std::string& authorization) {
    Reply r;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, fmt::format("Content-Type: {}", contentType).c_str());
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "User-Agent: morvelin WinRM client");
    if (!authorization.empty()) {
      headers = curl_slist_append(headers, fmt::format("Authorization: {}", authorization).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
    errbuf[0] = 0;
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (rc == CURLE_ABORTED_BY_CALLBACK && ctx != nullptr && ctx->Err()) return Fail(*ctx->Err());
    if (rc != CURLE_OK) {
      std::string reason = errbuf[0] != 0 ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      return Fail("Post {}: {}", Q(url), reason);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
  }

  static std::string TokenOf(const Reply& r) {
    for (const auto& h : r.wwwAuth) {
      for (std::string_view scheme : {"Negotiate ", "NTLM "}) {
        if (h.size() > scheme.size() && strncasecmp(h.c_str(), scheme.data(), scheme.size()) == 0) {
          return Trim(h.substr(scheme.size()));
        }
      }
    }
    return "";
  }

  static Error HttpError(const Reply& r) {
    std::string detail = r.status == 401 ? "unauthorized" : Trim(r.body);
    if (auto doc = ParseXml(r.body); doc) {
      if (auto f = FaultOf(*doc); f) {
        detail = Trim(f->subcode.empty() ? f->reason : f->subcode + ": " + Trim(f->reason));
      }
    }
    if (detail.empty()) detail = "empty reply";
    return Error::WithPayload(fmt::format("http response error: {} - {}", r.status, detail),
                              CommandExecutionError{r.body});
  }

  bool Sealed() const { return auth == Auth::NTLMSealed || auth == Auth::KerberosSealed; }

  // The three legs of an NTLM login, with empty bodies, on this connection.
  Expected<void> NtlmLogin() {
    std::string name = user, domain;
    if (size_t at = user.find('\\'); at != std::string::npos) {
      domain = user.substr(0, at);
      name = user.substr(at + 1);
    }
    std::string neg = ntlm::NegotiateMessage();
    MORVELIN_TRY(r1, Post("", kSoapType, "Negotiate " + Base64StdEncode(neg)));
    std::string token = TokenOf(r1);
    if (r1.status != 401 || token.empty()) return Fail(HttpError(r1));
    auto raw = Base64StdDecode(token);
    if (!raw) return Fail("winrm: ntlm: malformed challenge message");
    MORVELIN_TRY(ch, ntlm::ParseChallenge(*raw));
    MORVELIN_TRY(a, ntlm::Authenticate(ch, neg, name, domain, password, ""));
    MORVELIN_TRY(r2, Post("", kSoapType, "Negotiate " + Base64StdEncode(a.message)));
    if (r2.status != 200) return Fail(HttpError(r2));
    sealer = NewNtlmSealer(a.exportedSessionKey, a.flags, ntlm::Session::Side::Client);
    authenticated = true;
    return {};
  }

  // Kerberos in "Negotiate": tickets from the KDCs of the given krb5.conf,
  // the initial token on an empty body, and the host's reply token, which
  // proves the host and gives the keys that seal bodies on plain HTTP.
  Expected<void> KerberosLogin() {
    // The name part may hold an "@" of its own; the realm comes after the last.
    std::string name;
    for (char c : std::string_view(user).substr(0, user.rfind('@'))) {
      if (c == '@') name += '\\';
      name += c;
    }
    MORVELIN_TRY(ctx, platform::gss::NewInitiator({.krb5ConfPath = krb.KrbConfigPath,
                                                   .principal = name + "@" + krb.Realm,
                                                   .password = password,
                                                   .spn = krb.SPN}));
    MORVELIN_TRY(token, ctx->Step(""));
    MORVELIN_TRY(r, Post("", kSoapType, "Negotiate " + Base64StdEncode(token)));
    if (r.status != 200) return Fail(HttpError(r));
    if (std::string reply = TokenOf(r); !reply.empty()) {
      auto raw = Base64StdDecode(reply);
      if (!raw) return Fail("winrm: kerberos: malformed reply token");
      MORVELIN_TRY(next, ctx->Step(*raw));
      (void)next;
    }
    if (Sealed() && !ctx->Complete()) return Fail("winrm: kerberos: the host did not prove its identity");
    sealer = NewGssSealer(std::move(ctx));
    authenticated = true;
    return {};
  }

  Expected<XmlNode> Exchange(const std::string& soap) {
    for (int attempt = 0;; ++attempt) {
      if (ctx != nullptr && ctx->Err()) return Fail(*ctx->Err());
      std::string authz;
      if (auth == Auth::Basic) {
        authz = "Basic " + Base64StdEncode(user + ":" + password);
      } else if (!authenticated) {
        if (auth == Auth::Kerberos || auth == Auth::KerberosSealed) {
          MORVELIN_TRY_VOID(KerberosLogin());
        } else {
          MORVELIN_TRY_VOID(NtlmLogin());
        }
      }
      const bool sealed = Sealed();
      std::string body = soap;
      if (sealed) {
        MORVELIN_TRY(wrapped, SealBody(*sealer, soap));
        body = std::move(wrapped);
      }
      MORVELIN_TRY(r, Post(body, sealed ? kSealedContentType : kSoapType, authz));
      // A host that dropped the connection forgets the login: log in again once.
      if (r.status == 401 && auth != Auth::Basic && attempt == 0) {
        authenticated = false;
        continue;
      }
      if (sealed && r.contentType.find("multipart/encrypted") != std::string::npos) {
        MORVELIN_TRY(plain, UnsealBody(*sealer, r.body));
        r.body = std::move(plain);
      } else if (sealed && r.status == 200) {
        // Anyone on the path can write a clear reply; only a sealed one
        // comes from the host that logged us in.
        return Fail("winrm: the host answered an encrypted request in the clear");
      }
      if (r.status != 200) return Fail(HttpError(r));
      return ParseXml(r.body);
    }
  }

  std::string Envelope(std::string_view action, std::string_view shellId, std::string_view options,
                       std::string_view body) const {
    std::string selector;
    if (!shellId.empty()) {
      selector = fmt::format(R"(<w:SelectorSet><w:Selector Name="ShellId">{}</w:Selector></w:SelectorSet>)",
                             XmlEscape(shellId));
    }
    return fmt::format(
        R"(<?xml version="1.0" encoding="utf-8"?>)"
        R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
        R"(xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd" xmlns:p="http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd" )"
        R"(xmlns:rsp="http://schemas.microsoft.com/wbem/wsman/1/windows/shell"><env:Header>)"
        R"(<a:To>{}</a:To><a:ReplyTo><a:Address mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>)"
        R"(<w:MaxEnvelopeSize mustUnderstand="true">{}</w:MaxEnvelopeSize><a:MessageID>uuid:{}</a:MessageID>)"
        R"(<w:Locale mustUnderstand="false" xml:lang="{}"/><p:DataLocale mustUnderstand="false" xml:lang="{}"/>)"
        R"(<w:OperationTimeout>{}</w:OperationTimeout><w:ResourceURI mustUnderstand="true">{}</w:ResourceURI>)"
        R"(<a:Action mustUnderstand="true">{}</a:Action>{}{}</env:Header><env:Body>{}</env:Body></env:Envelope>)",
        XmlEscape(url), params.EnvelopeSize, NewUUID(), XmlEscape(params.Locale), XmlEscape(params.Locale),
        XmlEscape(params.OperationTimeout), kShellURI, action, selector, options, body);
  }

  Expected<std::string> CreateShell() {
    MORVELIN_TRY(doc, Exchange(Envelope(
                          kActionCreate, "",
                          R"(<w:OptionSet><w:Option Name="WINRS_NOPROFILE">FALSE</w:Option><w:Option Name="WINRS_CODEPAGE">65001</w:Option></w:OptionSet>)",
                          "<rsp:Shell><rsp:InputStreams>stdin</rsp:InputStreams><rsp:OutputStreams>stdout stderr"
                          "</rsp:OutputStreams></rsp:Shell>")));
    std::vector<const XmlNode*> sel;
    doc.FindAll("Selector", sel);
    for (const auto* s : sel) {
      if (s->Attr("Name") == "ShellId") return Trim(s->text);
    }
    if (const XmlNode* id = doc.Find("ShellId"); id != nullptr) return Trim(id->text);
    return Fail("winrm: the host's reply holds no shell id");
  }

  Expected<std::string> Command(const std::string& shellId, const std::string& commandLine) {
    MORVELIN_TRY(doc, Exchange(Envelope(
                          kActionCommand, shellId,
                          R"(<w:OptionSet><w:Option Name="WINRS_CONSOLEMODE_STDIN">TRUE</w:Option><w:Option Name="WINRS_SKIP_CMD_SHELL">FALSE</w:Option></w:OptionSet>)",
                          fmt::format("<rsp:CommandLine><rsp:Command>{}</rsp:Command></rsp:CommandLine>",
                                      XmlEscape(commandLine)))));
    if (const XmlNode* id = doc.Find("CommandId"); id != nullptr) return Trim(id->text);
    return Fail("winrm: the host's reply holds no command id");
  }

  Expected<void> Send(const std::string& shellId, const std::string& commandId, std::string_view data, bool end) {
    std::string body = fmt::format(R"(<rsp:Send><rsp:Stream Name="stdin" CommandId="{}"{}>{}</rsp:Stream></rsp:Send>)",
                                   XmlEscape(commandId), end ? R"( End="true")" : "", Base64StdEncode(data));
    MORVELIN_TRY(doc, Exchange(Envelope(kActionSend, shellId, "", body)));
    (void)doc;
    return {};
  }

  // One Receive: output so far, and the exit code once the command is done.
  Expected<std::optional<int>> Receive(const std::string& shellId, const std::string& commandId, const Sink& out,
                                       const Sink& err) {
    auto doc = Exchange(Envelope(
        kActionReceive, shellId,
        R"(<w:OptionSet><w:Option Name="WSMAN_CMDSHELL_OPTION_KEEPALIVE">TRUE</w:Option></w:OptionSet>)",
        fmt::format(R"(<rsp:Receive><rsp:DesiredStream CommandId="{}">stdout stderr</rsp:DesiredStream></rsp:Receive>)",
                    XmlEscape(commandId))));
    if (!doc) {
      const auto* cee = doc.error().As<CommandExecutionError>();
      if (cee != nullptr && cee->Body.find(kReceiveTimeoutCode) != std::string::npos) return std::optional<int>();
      return Fail(doc.error());
    }
    std::vector<const XmlNode*> streams;
    doc->FindAll("Stream", streams);
    for (const auto* s : streams) {
      std::string text = Trim(s->text);
      if (text.empty()) continue;
      auto data = Base64StdDecode(text);
      if (!data) return Fail("winrm: the host sent an unreadable output stream");
      if (s->Attr("Name") == "stdout") {
        out(*data);
      } else if (s->Attr("Name") == "stderr") {
        err(*data);
      }
    }
    std::vector<const XmlNode*> states;
    doc->FindAll("CommandState", states);
    for (const auto* st : states) {
      if (st->Attr("State").ends_with("CommandState/Done")) {
        const XmlNode* code = st->Find("ExitCode");
        if (code == nullptr) code = doc->Find("ExitCode");
        int exit = 0;
        try {
          exit = code != nullptr ? std::stoi(Trim(code->text)) : 0;
        } catch (...) {
          return Fail("winrm: the host sent an unreadable exit code");
        }
        return std::optional<int>(exit);
      }
    }
    return std::optional<int>();
  }

  void Cleanup(const std::string& shellId, const std::string& commandId) {
    if (!commandId.empty()) {
      (void)Exchange(Envelope(kActionSignal, shellId, "",
                              fmt::format(R"(<rsp:Signal CommandId="{}"><rsp:Code>{}</rsp:Code></rsp:Signal>)",
                                          XmlEscape(commandId), kSignalTerminate)));
    }
    (void)Exchange(Envelope(kActionDelete, shellId, "", ""));
  }
};

Client::Client(ClientEndpoint ep, std::string user, std::string password, Parameters params, Auth auth,
               KerberosSettings krb)
    : impl_(std::make_unique<Impl>()) {
  impl_->krb = std::move(krb);
  impl_->ep = std::move(ep);
  impl_->user = std::move(user);
  impl_->password = std::move(password);
  impl_->params = std::move(params);
  impl_->auth = auth;
  impl_->Setup();
}

Client::~Client() = default;

Expected<int> Client::RunWithContextWithInput(const CancelContext& ctx, const std::string& commandLine,
                                              const Sink& out, const Sink& err,
                                              const std::optional<std::string>& input) {
  if (impl_->curl == nullptr) return Fail("winrm: cannot start an HTTP client");
  impl_->ctx = &ctx;
  struct Reset {
    Impl* i;
    ~Reset() { i->ctx = nullptr; }
  } reset{impl_.get()};
  MORVELIN_TRY(shellId, impl_->CreateShell());
  std::string commandId;
  auto run = [&]() -> Expected<int> {
    MORVELIN_TRY(id, impl_->Command(shellId, commandLine));
    commandId = id;
    if (input.has_value()) {
      if (!input->empty()) MORVELIN_TRY_VOID(impl_->Send(shellId, commandId, *input, false));
      MORVELIN_TRY_VOID(impl_->Send(shellId, commandId, "", true));
    }
    for (;;) {
      MORVELIN_TRY(code, impl_->Receive(shellId, commandId, out, err));
      if (code.has_value()) return *code;
    }
  };
  auto result = run();
  if (!ctx.Done()) impl_->Cleanup(shellId, commandId);
  return result;
}

}  // namespace morvelin::winrm::wsman
