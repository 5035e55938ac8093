/*
 * Resolves an operation's base URL, builds its request, sends it and writes masked dumps in debug
 * mode. ServerURLWithContext picks the server and fills its placeholders; prepareRequest then
 * turns path, headers, parameters and body into a Request, and callAPI hands that to the HTTP
 * client. An APIClient holds a pointer to the caller's Configuration, not a copy, so the
 * Configuration must outlive it and a setting changed between calls counts from the next one.
 * Failures come back as Result values or as an Error beside the reply. Masking works on copies
 * made for the dump, so the request itself goes out unchanged.
 */
#include "api_client/client.h"

#include <cstdlib>
#include <iostream>

#include "api_client/operations.h"
#include "cli/parsers.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/sysrandom.h"
#include "infra/fsutil/fsutil.h"
#include "core/urlx.h"

namespace morvelin::api_client {

namespace {

// Joins with spaces inside brackets: {"eu", "us"} gives "[eu us]", and an empty list gives "[]".
std::string JoinList(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
  return s + "]";
}

// The search resumes after the inserted text, so a replacement that holds `from` itself is not
// expanded again. `from` must not be empty, since an empty pattern matches everywhere and the loop
// would not end; the caller passes at least the two braces.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7F have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The two content-type patterns, compiled once.
const std::regex& JSONPattern() {
  // The "+json" suffix counts only after a "vnd." prefix: "application/vnd.example+json" matches,
  // "application/problem+json" does not.
  static const std::regex re(R"((application|text)/(vnd\.[^;]+\+)?json)", std::regex::icase);
  return re;
}
const std::regex& XMLPattern() {
  static const std::regex re(R"((application|text)/xml)", std::regex::icase);
  return re;
}

constexpr std::string_view kMask = "********";

// Members whose values the debug dump never shows.
bool MaskedMember(std::string_view k) {
  // Names are compared whole and with case, so a new credential member must be listed here in its
  // exact JSON spelling.
  static constexpr std::string_view kMembers[] = {
      "token", "uid-token", "password", "value", "key",
      "ldap_bind_password", "kerberos_keytab", "client_secret", "hash_pass"};
  for (auto m : kMembers) {
    if (k == m) return true;
  }
  return false;
}

// A level at a time, its lists and maps kept on the heap, so that a value
// nested as deep as the decoder admits is masked on any thread's stack.
void MaskAny(Any& v) {
  // The pointers lead into the tree being edited. They stay valid because no container changes
  // size and a value that gets replaced is never pushed.
  std::vector<Any*> left{&v};
  while (!left.empty()) {
    Any& at = *left.back();
    left.pop_back();
    if (auto* m = at.As<AnyMap>()) {
      for (auto& [k, x] : *m) {
        if (MaskedMember(k)) {
          // The whole value is replaced whatever its type, so an object or list under a masked
          // name disappears with all it holds.
          x = Any::Of(std::string(kMask));
        } else {
          left.push_back(&x);
        }
      }
    } else if (auto* l = at.As<AnyList>()) {
      for (auto& x : *l) left.push_back(&x);
    }
  }
}

// Writes one line per value, so a name with two values takes two lines.
std::string HeaderDump(const http_ex::Header& h) {
  std::string out;
  for (const auto& [name, values] : h) {
    for (const auto& v : values) {
      out += name + ": " + (name == "Authorization" ? std::string(kMask) : v) + "\r\n";
    }
  }
  return out;
}

std::string MultipartBoundary() {
  unsigned char raw[30] = {};
  (void)ReadKernelRandom(raw, sizeof raw);
  // Two hex digits for each of the 30 bytes give a boundary of 60 characters.
  std::string b;
  for (unsigned char c : raw) b += fmt::format("{:02x}", c);
  return b;
}

void AddFormFile(std::string& buf, const std::string& boundary, const std::string& field, std::string_view path,
                 std::string_view data) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name. "/tmp/dir/data.bin" gives "data.bin".
  std::string_view base = path.substr(path.find_last_of('/') + 1);
  // A part opens with its delimiter line and ends with CRLF. The closing "--boundary--" line is
  // left to the caller, which may add more parts first.
  buf += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
         std::string(base) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(data) + "\r\n";
}

}  // namespace

Result<void> addFile(std::string& buf, const std::string& boundary, const std::string& field,
                     const std::string& path) {
  // The file is read before buf is touched, so a failed read leaves the form as it was.
  MORVELIN_TRY(data, fsutil::ReadNamedFile(path));
  AddFormFile(buf, boundary, field, path, data);
  return {};
}

Result<std::string> ServerConfigurations::URL(int64_t index,
                                              const std::map<std::string, std::string>* variables) const {
  // The size is compared as a signed number. With no servers, index 0 fails and the message gives
  // the last valid index as 0 - 1 = -1.
  if (index < 0 || index >= static_cast<int64_t>(size())) {
    return Fail("Index {} out of range {}", index, static_cast<int64_t>(size()) - 1);
  }
  const ServerConfiguration& server = (*this)[static_cast<size_t>(index)];
  std::string url = server.URL;
  // Only variables declared for the server are filled in. A placeholder without a declaration
  // stays in the URL, and a passed variable without one is ignored.
  for (const auto& [name, variable] : server.Variables) {
    std::string value = variable.DefaultValue;
    if (variables != nullptr) {
      auto it = variables->find(name);
      if (it != variables->end()) {
        // An empty list admits any value, so `found` starts out true for it. The default is used
        // without being checked against the list.
        bool found = variable.EnumValues.empty();
        for (const auto& e : variable.EnumValues) found = found || e == it->second;
        if (!found) {
          return Fail("The variable {} in the server URL has invalid value {}. Must be {}", name, it->second,
                        JoinList(variable.EnumValues));
        }
        value = it->second;
      }
    }
    // The value goes in as it stands, without URL escaping.
    ReplaceAll(url, "{" + name + "}", value);
  }
  return url;
}

// Index and variables are looked up separately, each first under the operation's key and then in
// the general context value. A value of the wrong type is an error here, not ignored.
Result<std::string> Configuration::ServerURLWithContext(const Context* ctx, std::string_view key) const {
  const ServerConfigurations* servers = &Servers;
  // The operation's own list replaces the general one, so the index then counts within that list.
  if (auto it = OperationServers.find(std::string(key)); it != OperationServers.end()) servers = &it->second;
  if (ctx == nullptr) return servers->URL(0, nullptr);

  int64_t index = 0;
  bool indexFound = false;
  if (const std::any* v = ctx->Value(ContextOperationServerIndices)) {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, which
    // becomes the error on the next line.
    const auto* m = std::any_cast<std::map<std::string, int64_t>>(v);
    if (m == nullptr) return Fail("Invalid type {} should be map[string]int", reflect::GoTypeName(*v));
    if (auto it = m->find(std::string(key)); it != m->end()) {
      index = it->second;
      indexFound = true;
    }
  }
  // A map without this key falls back to the general index. When the operation has its own, the
  // general value is not looked at, not even for its type.
  if (!indexFound) {
    if (const std::any* v = ctx->Value(ContextServerIndex)) {
      // The match is exact: a plain int stored in the context is refused, so callers must store an
      // int64_t.
      const auto* i = std::any_cast<int64_t>(v);
      if (i == nullptr) return Fail("Invalid type {} should be int", reflect::GoTypeName(*v));
      index = *i;
    }
  }

  using Vars = std::map<std::string, std::string>;
  const Vars* variables = nullptr;
  bool varsFound = false;
  if (const std::any* v = ctx->Value(ContextOperationServerVariables)) {
    const auto* m = std::any_cast<std::map<std::string, Vars>>(v);
    if (m == nullptr) {
      return Fail(
          "ctx value of ContextOperationServerVariables has invalid type {} should be "
          "map[string]map[string]string",
          reflect::GoTypeName(*v));
    }
    if (auto it = m->find(std::string(key)); it != m->end()) {
      // Points into the context's own storage. The context must stay alive until URL has returned,
      // which it does within this call.
      variables = &it->second;
      varsFound = true;
    }
  }
  if (!varsFound) {
    if (const std::any* v = ctx->Value(ContextServerVariables)) {
      const auto* m = std::any_cast<Vars>(v);
      if (m == nullptr) {
        return Fail("ctx value of ContextServerVariables has invalid type {} should be map[string]string",
                      reflect::GoTypeName(*v));
      }
      variables = m;
    }
  }
  return servers->URL(index, variables);
}

Error MakeGenericError(std::string body, std::string text, std::optional<JSONError> model) {
  // The text is needed twice, as the Error's message and inside the payload, so it is copied
  // before being moved.
  std::string msg = text;
  return Error::WithPayload(std::move(msg), GenericOpenAPIError(std::move(body), std::move(text), std::move(model)));
}

APIClient::APIClient(Configuration& cfg) : cfg_(&cfg), common_(std::make_unique<V2ApiService>(this)) {
  // A plain pointer to the service that common_ owns; it is valid for as long as the client.
  V2Api = common_.get();
}

// Defined here because client.h only declares V2ApiService, and destroying the unique_ptr needs
// the complete type.
APIClient::~APIClient() = default;

std::unique_ptr<APIClient> MakeAPIClient(Configuration& cfg) {
  if (!cfg.HTTPClient) {
    http_ex::ClientOptions opts;
    opts.followRedirects = true;
    // Stored in the caller's Configuration, so further clients made from it share this HTTP
    // client. One set beforehand is kept.
    cfg.HTTPClient = std::make_shared<http_ex::HttpClient>(opts);
  }
  return std::make_unique<APIClient>(cfg);
}

// Compares whole strings without regard to case.
bool contains(const std::vector<std::string>& haystack, std::string_view needle) {
  std::string n = Lower(needle);
  for (const auto& h : haystack) {
    if (Lower(h) == n) return true;
  }
  return false;
}

std::string selectHeaderAccept(const std::vector<std::string>& accepts) {
  if (accepts.empty()) return "";
  // JSON is asked for alone whenever it is offered, in this spelling even if the list has
  // "Application/JSON". Otherwise all types are joined with commas in list order.
  if (contains(accepts, "application/json")) return "application/json";
  std::string out;
  for (size_t i = 0; i < accepts.size(); ++i) out += (i ? "," : "") + accepts[i];
  return out;
}

bool IsJSONContentType(std::string_view ct) {
  // A search, not a full match, so parameters after the type, such as "; charset=utf-8", do no
  // harm.
  return std::regex_search(ct.begin(), ct.end(), JSONPattern());
}
bool IsXMLContentType(std::string_view ct) {
  return std::regex_search(ct.begin(), ct.end(), XMLPattern());
}

std::string SniffContentType(std::string_view d) {
  // Leading white space is skipped for the markup signatures.
  size_t ws = 0;
  while (ws < d.size() && (d[ws] == '\t' || d[ws] == '\n' || d[ws] == '\x0c' || d[ws] == '\r' || d[ws] == ' ')) ++ws;
  std::string_view t = d.substr(ws);
  auto startsCI = [&](std::string_view sig) {
    // One more byte than the signature is required, which makes the read of t[sig.size()] below
    // valid. That byte must be a space or '>', so "<P" matches "<p>" but not "<pre>".
    if (t.size() < sig.size() + 1) return false;
    if (Lower(t.substr(0, sig.size())) != Lower(sig)) return false;
    char next = t[sig.size()];
    return next == ' ' || next == '>';
  };
  for (std::string_view sig : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
    if (startsCI(sig)) return "text/html; charset=utf-8";
  }
  if (t.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (d.starts_with("%PDF-")) return "application/pdf";
  if (d.starts_with("\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (d.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (d.starts_with("GIF87a") || d.starts_with("GIF89a")) return "image/gif";
  if (d.starts_with(std::string_view("PK\x03\x04", 4))) return "application/zip";
  if (d.starts_with(std::string_view("\x1F\x8B\x08", 3))) return "application/x-gzip";
  // The byte order marks must be tested before the control byte scan, because UTF-16 text usually
  // holds zero bytes and would be taken for binary.
  if (d.starts_with("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
  if (d.starts_with("\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (d.starts_with("\xFF\xFE")) return "text/plain; charset=utf-16le";
  // Looks at no more than the first 512 bytes. Tab, line feed, form feed, carriage return and
  // escape (0x1B) pass as text; other bytes below 0x20 mean binary. Empty data ends up as plain
  // text.
  for (unsigned char c : d.substr(0, 512)) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

std::string detectContentType(const Body& body) {
  switch (body.kind) {
    case Body::Kind::Model:
      // Must stay a type that IsJSONContentType accepts, since setBody marshals a model only for
      // such a type.
      return "application/json; charset=utf-8";
    case Body::Kind::Bytes:
      return SniffContentType(body.data);
    case Body::Kind::Text:
      break;
  }
  return "text/plain; charset=utf-8";
}

Result<std::string> setBody(const Body& body, std::string_view contentType) {
  std::string buf;
  // Bytes and text are sent unchanged whatever the content type; the type matters only for a
  // model.
  if (body.kind == Body::Kind::Bytes || body.kind == Body::Kind::Text) {
    buf = body.data;
  } else if (IsJSONContentType(contentType)) {
    MORVELIN_TRY(text, body.marshal());
    buf = text + "\n";
  } else if (IsXMLContentType(contentType)) {
    return Fail("records have no XML form");
  }
  // Reached by an empty text or byte body, and by a model whose content type is neither JSON nor
  // XML.
  if (buf.empty()) return Fail("Invalid body type {}\n", contentType);
  return buf;
}

std::string MaskBody(std::string_view body) {
  auto parsed = json::ParseAny(body);
  if (!parsed) return std::string(body);
  Any v = *parsed;
  // A bare string or number has no member names to judge by, so its text is kept.
  if (!v.As<AnyMap>() && !v.As<AnyList>()) return std::string(body);
  MaskAny(v);
  auto out = json::Marshal(v);
  // If the masked value cannot be written, the mask stands in for the whole body, so that the
  // unmasked text does not reach the dump.
  return out ? *out : std::string(kMask);
}

std::string MaskedRequestDump(const Request& req) {
  auto u = cli::URL::Parse(req.url);
  std::string target = req.url;
  std::string host;
  if (u) {
    host = u->Host;
    cli::URL path = *u;
    path.Scheme.clear();
    path.Host.clear();
    path.User.reset();
    target = path.String();
    if (target.empty()) target = "/";
  }
  return req.method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + HeaderDump(req.header) + "\r\n" +
         MaskBody(req.body);
}

std::string MaskedResponseDump(const http_ex::HttpResponse& resp) {
  return "HTTP/1.1 " + resp.statusLine + "\r\n" + HeaderDump(resp.headers) + "\r\n" + MaskBody(resp.body);
}

Result<Request> APIClient::prepareRequest(const Context* ctx, std::string path, std::string method, const Body* body,
                                          std::map<std::string, std::string> headerParams, const Values& queryParams,
                                          const Values& formParams, std::string formFileName, std::string fileName,
                                          std::string fileBytes) const {
  // The steps depend on their order: body and forms settle Content-Type before the headers are
  // copied, and default headers are added last, next to whatever is already there.
  Request req;
  req.method = std::move(method);
  // Body.
  if (body != nullptr) {
    // The lookup inserts an empty Content-Type when there is none; the detected type then fills
    // it.
    std::string contentType = headerParams["Content-Type"];
    if (contentType.empty()) {
      contentType = detectContentType(*body);
      headerParams["Content-Type"] = contentType;
    }
    MORVELIN_TRY(buf, setBody(*body, contentType));
    req.body = std::move(buf);
    req.hasBody = true;
  }
  std::string contentType = headerParams.contains("Content-Type") ? headerParams["Content-Type"] : "";
  // Multipart form.
  if ((contentType.starts_with("multipart/form-data") && !formParams.empty()) ||
      (!fileBytes.empty() && !fileName.empty())) {
    // A set hasBody here means that a body was passed. A file with both name and bytes leads here
    // whatever the content type is.
    if (req.hasBody) return Fail("Cannot specify postBody and multipart form at the same time.");
    // No operation of the client sends a form: the writer is a plain one.
    std::string boundary = MultipartBoundary();
    std::string buf;
    for (const auto& [k, values] : formParams) {
      for (const auto& v : values) {
        // A leading "@" makes the values file paths: "@f" sends the contents of each named file as
        // field "f".
        if (k.starts_with("@")) {
          MORVELIN_TRY_VOID(addFile(buf, boundary, k.substr(1), v));
        } else {
          buf += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        }
      }
    }
    if (!fileBytes.empty() && !fileName.empty()) AddFormFile(buf, boundary, formFileName, fileName, fileBytes);
    buf += "--" + boundary + "--\r\n";
    // Replaces the given type, because the receiver needs the boundary to split the parts.
    headerParams["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    req.body = std::move(buf);
    req.hasBody = true;
  }
  // URL-encoded form.
  if (contentType.starts_with("application/x-www-form-urlencoded") && !formParams.empty()) {
    if (req.hasBody) return Fail("Cannot specify postBody and x-www-form-urlencoded form at the same time.");
    urlx::Values v;
    for (const auto& [k, vals] : formParams) v[k] = vals;
    req.body = urlx::Encode(v);
    req.hasBody = true;
  }
  // URL.
  MORVELIN_TRY(u, cli::URL::Parse(path));
  // Applied after parsing, so only host and port change, while the path and query of the server
  // URL stay.
  if (!cfg_->Host.empty()) u.Host = cfg_->Host;
  if (!cfg_->Scheme.empty()) u.Scheme = cfg_->Scheme;
  MORVELIN_TRY(query, urlx::ParseQuery(u.RawQuery));
  for (const auto& [k, vals] : queryParams) {
    // Parameters join those already in the path: "?z=1" with a = 2, 3 gives "a=2&a=3&z=1".
    for (const auto& v : vals) query[k].push_back(v);
  }
  u.RawQuery = urlx::Encode(query);
  req.url = u.String();
  // Headers.
  for (const auto& [k, v] : headerParams) req.header[urlx::CanonicalHeaderKey(k)] = {v};
  if (!cfg_->UserAgent.empty()) req.header["User-Agent"].push_back(cfg_->UserAgent);
  // Authorisation from the context.
  if (ctx != nullptr) {
    req.ctx = *ctx;
    // In this block a context value of the wrong type is skipped without an error, unlike in
    // ServerURLWithContext.
    if (const std::any* v = ctx->Value(ContextTokenSource)) {
      if (const auto* src = std::any_cast<std::shared_ptr<TokenSource>>(v); src != nullptr && *src) {
        // A failed token ends the build with that error, so nothing is sent.
        MORVELIN_TRY(tok, (*src)->Token());
        std::string type = tok.TokenType;
        std::string lower = Lower(type);
        // An empty type counts as Bearer, and the three known schemes get their usual spelling.
        // Any other type is sent as given.
        if (type.empty() || lower == "bearer") {
          type = "Bearer";
        } else if (lower == "mac") {
          type = "MAC";
        } else if (lower == "basic") {
          type = "Basic";
        }
        req.header["Authorization"] = {type + " " + tok.AccessToken};
      }
    }
    if (const std::any* v = ctx->Value(ContextBasicAuth)) {
      if (const auto* b = std::any_cast<BasicAuth>(v)) {
        // Assigns, so basic credentials replace a token set above, while the access token below is
        // appended as a second value.
        req.header["Authorization"] = {"Basic " + urlx::Base64StdEncode(b->UserName + ":" + b->Password)};
      }
    }
    if (const std::any* v = ctx->Value(ContextAccessToken)) {
      if (const auto* t = std::any_cast<std::string>(v)) req.header["Authorization"].push_back("Bearer " + *t);
    }
  }
  // Appends rather than replaces: a default "Accept" is sent in addition to the operation's own.
  for (const auto& [k, v] : cfg_->DefaultHeader) req.header[urlx::CanonicalHeaderKey(k)].push_back(v);
  return req;
}

std::pair<std::shared_ptr<http_ex::HttpResponse>, std::optional<Error>> APIClient::callAPI(const Request& req) const {
  // Written before sending, so the request is shown even when no reply comes.
  if (cfg_->Debug) std::cerr << "\n" << MaskedRequestDump(req) << "\n" << std::flush;
  http_ex::HttpRequest hr;
  hr.method = req.method;
  hr.url = req.url;
  hr.body = req.body;
  for (const auto& [name, values] : req.header) {
    for (const auto& v : values) hr.headers.emplace_back(name, v);
  }
  // Without a request context there is no cancellation or deadline from this side.
  http_ex::CancelContext cancel = req.ctx ? req.ctx->Cancel() : http_ex::CancelContext::Background();
  auto r = cfg_->HTTPClient->Do(cancel, hr);
  // Only a failure to get a reply is an error here. The status is not looked at, so a 404 is
  // returned as an ordinary reply.
  if (!r) return {nullptr, r.error()};
  auto resp = std::make_shared<http_ex::HttpResponse>(std::move(*r));
  if (cfg_->Debug) std::cerr << "\n" << MaskedResponseDump(*resp) << "\n" << std::flush;
  return {resp, std::nullopt};
}

}  // namespace morvelin::api_client
