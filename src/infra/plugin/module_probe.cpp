// module_probe: a program that links mv_http_ex and mv_utils without their
// linked-in engines, so HTTP and jq must come from the modules
// libmorvelin_http.so and libmorvelin_jq.so (run by lazy_load_test.sh). Built
// twice: module_probe carries the modules inside it as the program does
// (MORVELIN_PROBE_CARRIES), module_probe_bare carries none and looks for
// their files.
//
//   module_probe loaded    neither libcurl nor libjq is mapped at start; one
//                          request to a local fake server and one jq
//                          expression work; both modules are mapped after,
//                          from the program's own copies (memory files named
//                          for them) where it carries them, else from files.
//   module_probe missing   no module can be found: both calls fail with the
//                          loader's error, and nothing crashes.
// Exit status 0 when everything was as expected.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fake/fake_server.h"
#include "infra/http_ex/http_client.h"
#include "infra/utils/jq.h"

namespace {

using namespace morvelin;

int failures = 0;

void Expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "module_probe: FAILED: " << what << "\n";
    ++failures;
  }
}

std::string Maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Mapped(const std::string& lib) { return Maps().find("/" + lib) != std::string::npos; }
// A module mapped from the program's own copy: a memory file of its name
// ("/memfd:libmorvelin_http.so (deleted)" in the maps).
bool MappedFromMemory(const std::string& lib) { return Maps().find("/memfd:" + lib + " ") != std::string::npos; }
// A module mapped, from memory where the program carries it, else from its
// file.
bool ModuleMapped(const std::string& lib) {
  return MORVELIN_PROBE_CARRIES ? MappedFromMemory(lib) && !Mapped(lib) : Mapped(lib);
}

int Loaded() {
  for (const char* lib : {"libcurl", "libjq", "libonig", "libmorvelin_http.so", "libmorvelin_jq.so"}) {
    Expect(!Mapped(lib) && !MappedFromMemory(lib), std::string(lib) + " is mapped before any use");
  }

  auto srv = fake::FakeServer::Start();
  Expect(srv != nullptr, "fake server starts");
  if (srv == nullptr) return 1;
  srv->Route("GET", "/probe", fake::Reply::Json(200, R"({"ok":true})"));
  http_ex::HttpClient client;
  http_ex::HttpRequest req;
  req.url = srv->BaseUrl() + "/probe";
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  Expect(res.has_value(), "request: " + (res ? std::string() : res.error().Message()));
  if (res) {
    Expect(res->status == 200, "status 200, got " + std::to_string(res->status));
    Expect(res->body == R"({"ok":true})", "body, got " + res->body);
  }
  Expect(srv->RequestCount() == 1, "the server saw one request");

  auto jq = utils::ParseJQueryExpressionText(R"({"a":[1,"x",{"k":null}]})", ".a[]");
  Expect(jq.has_value(), "jq: " + (jq ? std::string() : jq.error().Message()));
  if (jq) Expect(*jq == "1\nx\nmap[k:<nil>]", "jq result, got " + *jq);

  // Replies that would lead libcurl to the protocols and the authentication
  // it is built without: the exchange ends there, and the process goes on.
  // A redirect to http is followed; one to another scheme fails as Go's
  // client does, before any connection.
  http_ex::ClientOptions follow;
  follow.followRedirects = true;
  http_ex::HttpClient redirecting(follow);
  struct Case {
    const char* path;
    fake::Reply reply;
    int status;           // the reply that comes back, or
    const char* failure;  // the error the exchange ends with
  };
  auto with = [](int status, const char* name, const char* value) {
    fake::Reply r = fake::Reply::Json(status, "{}");
    r.headers.emplace_back(name, value);
    return r;
  };
  const Case cases[] = {
      {"/hop", with(302, "Location", "/probe"), 200, nullptr},
      {"/negotiate", with(401, "WWW-Authenticate", "Negotiate"), 401, nullptr},
      {"/to-ldap", with(302, "Location", "ldap://127.0.0.1:9/dc=x"), 0,
       R"(Get "ldap://127.0.0.1:9/dc=x": unsupported protocol scheme "ldap")"},
      {"/to-sftp", with(302, "Location", "sftp://127.0.0.1:9/x"), 0,
       R"(Get "sftp://127.0.0.1:9/x": unsupported protocol scheme "sftp")"},
      {"/to-rtmp", with(302, "Location", "rtmp://127.0.0.1:9/x"), 0,
       R"(Get "rtmp://127.0.0.1:9/x": unsupported protocol scheme "rtmp")"},
  };
  for (const Case& c : cases) {
    srv->Route("GET", c.path, c.reply);
    req.url = srv->BaseUrl() + c.path;
    auto r = redirecting.Do(http_ex::CancelContext::Background(), req);
    const std::string got = r ? "status " + std::to_string(r->status) : r.error().Message();
    const std::string want = c.failure ? std::string(c.failure) : "status " + std::to_string(c.status);
    Expect(got == want, std::string(c.path) + ": " + want + ", got " + got);
  }

  for (const char* lib : {"libmorvelin_http.so", "libmorvelin_jq.so"}) {
    Expect(ModuleMapped(lib), std::string(lib) + (MORVELIN_PROBE_CARRIES ? " is mapped from the program's own copy"
                                                                          : " is mapped from its file") +
                                  " after use");
  }
  Expect(Mapped("libjq"), "libjq is mapped after use");
#if MORVELIN_CURL_INSIDE
  // libcurl is inside the module, with none of its protocol libraries.
  for (const char* lib : {"libcurl", "libldap", "librtmp", "libssh2", "libgssapi_krb5", "libgnutls"}) {
    Expect(!Mapped(lib), std::string(lib) + " is not mapped after use");
  }
#else
  Expect(Mapped("libcurl"), "libcurl is mapped after use");
#endif
  return failures == 0 ? 0 : 1;
}

int Missing() {
  http_ex::HttpClient client;
  http_ex::HttpRequest req;
  req.url = "http://127.0.0.1:9/x";
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  Expect(!res.has_value(), "the request fails");
  if (!res) {
    const std::string msg = res.error().Message();
    Expect(msg.starts_with("Get \"http://127.0.0.1:9/x\": cannot load module libmorvelin_http.so: "),
           "request error: " + msg);
    Expect(msg.find("/libmorvelin_http.so: cannot open shared object file") != std::string::npos,
           "request error carries the loader's reason: " + msg);
  }
  // A second request gets the same answer, without a new search.
  auto again = client.Do(http_ex::CancelContext::Background(), req);
  Expect(!again.has_value() && res.has_value() == again.has_value() &&
             (res || again.error().Message() == res.error().Message()),
         "the second request fails the same way");

  auto jq = utils::ParseJQueryExpressionText(R"({"a":1})", "[.a]");
  Expect(!jq.has_value(), "the jq expression fails");
  if (!jq) {
    Expect(jq.error().Message().starts_with("cannot load module libmorvelin_jq.so: "),
           "jq error: " + jq.error().Message());
  }
  // A plain path is looked up without the module.
  auto path = utils::ParseJQueryExpressionText(R"({"a":{"b":1}})", ".a.b");
  Expect(path.has_value() && *path == "1",
         "a plain path reads without the module: " + (path ? *path : path.error().Message()));
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int rc = mode == "loaded" ? Loaded() : mode == "missing" ? Missing() : 2;
  if (rc == 2) std::cerr << "usage: module_probe loaded|missing\n";
  if (rc == 0) std::cout << "module_probe " << mode << ": ok\n";
  return rc;
}
