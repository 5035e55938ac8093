/*
 * Exercises the template renderer on real files: a test writes templates into a scratch directory,
 * builds a renderer over an in-memory store, renders, then compares the outputs, their modes and
 * the reported errors. Failures found while building come back as the result of the construction,
 * while failures of a single file during a render reach the test through the reporter callback.
 * The other stores derive from the fixed one and replace single calls with ones that hang, throw
 * or wait. The error recorder is captured by pointer, so it has to outlive the renderer that
 * reports to it.
 */
#include "client/agent/renderer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <new>
#include <stdexcept>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::agent {
namespace {

// A store answering from fixed values; the options of the last certificate
// request are kept.
class fixedStore : public Store {
 public:
  // The whole record as JSON text, as the interface asks, so a template reaches the text s through
  // .Data.Value.
  std::string secretJSON = R"({"Value":"s"})";
  AnyMap dynamic{{"user", Any::Of(std::string("tmp"))}};
  // When set, the static and dynamic secret reads fail with it. Rotated secrets and certificates
  // ignore it, which lets one render hold both a failing and a succeeding file.
  std::optional<Error> fail;
  std::string lastKey, lastCsr, lastPub;
  // Stays at -1 until a certificate is asked for. A request without a ttl option records 0, so the
  // two cases can be told apart.
  int64_t lastTTL = -1;

  Result<AnyMap> GetDynamicSecretValue(const Context&, const std::string&) override {
    if (fail) return Fail(*fail);
    return dynamic;
  }
  Result<std::string> GetPKICertificate(const Context&, const std::string& issuer, const std::string& key,
                                        const std::string& csr, int64_t ttl) override {
    lastKey = key;
    lastCsr = csr;
    lastTTL = ttl;
    // Echoes the issuer, so the output file shows which arguments arrived.
    return "PKI(" + issuer + ")";
  }
  Result<RotatedSecretValues> GetRotatedSecretValue(const Context&, const std::string&) override {
    return RotatedSecretValues{"u", "p"};
  }
  Result<std::string> GetSSHCertificate(const Context&, const std::string& issuer, const std::string& user,
                                        const std::string& pub, int64_t ttl) override {
    // Only the public key and the ttl are kept here; lastKey and lastCsr still hold what a PKI
    // request left in them.
    lastPub = pub;
    lastTTL = ttl;
    return "SSH(" + issuer + "," + user + ")";
  }
  Result<std::string> GetSecretValue(const Context&, const std::string&) override {
    if (fail) return Fail(*fail);
    return secretJSON;
  }
};

// Owns a scratch directory and deletes it with its contents at the end of the scope. Tests declare
// it before the renderer, so it is destroyed after the renderer.
struct folder {
  std::string path;
  folder() {
    path = test_env::NewScratchFolder("agent-render");
  }
  ~folder() { std::filesystem::remove_all(path); }
  // Replaces any earlier content and returns the full path, which tests splice into certificate
  // options.
  std::string Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // caller can use the path.
    std::ofstream(path + "/" + name) << text;
    return path + "/" + name;
  }
  // A file that cannot be opened reads as an empty string, so tests that expect no output check
  // for existence instead.
  std::string Read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int Mode(const std::string& name) const {
    struct stat st {};
    // The mask keeps the permission bits and drops the file type, so a regular file with rw-------
    // gives 0600. A failed stat gives -1, which no mode can equal.
    return ::stat((path + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // Looks for leftovers of a render by their name prefix, directly in the folder and not below it.
  bool HasTemporaryFiles() const {
    for (const auto& e : std::filesystem::directory_iterator(path))
      if (e.path().filename().string().starts_with(".render-")) return true;
    return false;
  }
};

// Collects reported errors. The mutex is there because the renderer runs jobs concurrently; tests
// read the list without it, once the render or the stop has returned.
struct recorded {
  std::mutex mu;
  std::vector<std::string> errors;
  ErrorReporter Reporter() {
    // The second argument is ignored, so expectations cover only the message and the error's text.
    return [this](const std::string& msg, const std::string&, const Error& e) {
      std::lock_guard lk(mu);
      errors.push_back(msg + ": " + e.Message());
    };
  }
};

// Builds a renderer from pairs of source and destination names relative to the folder.
// Construction errors are handed back unchecked, since some tests expect them.
Result<std::unique_ptr<Renderer>> renderer(const folder& f, std::shared_ptr<Store> store, recorded& rec,
                                           const std::vector<std::pair<std::string, std::string>>& files,
                                           bool allowMissing = false, Duration deadline = Seconds(60)) {
  RendererConfig cfg;
  // With the default of 60 seconds the fixed store's immediate answers never come near the
  // deadline; the tests of slow stores pass their own.
  cfg.StoreDeadline = deadline;
  for (const auto& [src, dst] : files) cfg.Files.push_back({f.path + "/" + src, f.path + "/" + dst});
  cfg.AllowMissingKeys = allowMissing;
  return Renderer::New(cfg, std::move(store), rec.Reporter());
}

TEST(AgentRenderer, WritesNewFilesOwnerOnlyAndKeepsTheModeOfOldOnes) {
  folder f;
  auto store = std::make_shared<fixedStore>();
  recorded rec;
  f.Write("a.tmpl", R"({{ (secret "/a").Data.Value }}/{{ (rotatedSecret "/r").Data.Password }})");
  f.Write("b.tmpl", R"({{ (dynamicSecret "/d").Data.user }})");
  // This destination exists before the render and gets a mode other than 0600, so keeping the old
  // mode and applying the one for new files give different results.
  f.Write("b.out", "old");
  ::chmod((f.path + "/b.out").c_str(), 0640);
  auto r = renderer(f, store, rec, {{"a.tmpl", "a.out"}, {"b.tmpl", "b.out"}});
  ASSERT_TRUE(r) << r.error().Message();
  (*r)->Render();
  EXPECT_EQ(f.Read("a.out"), "s/p");
  EXPECT_EQ(f.Read("b.out"), "tmp");
  EXPECT_EQ(f.Mode("a.out"), 0600);
  EXPECT_EQ(f.Mode("b.out"), 0640);
  EXPECT_TRUE(rec.errors.empty());
  // Checked after a successful render too, not only after failures.
  EXPECT_FALSE(f.HasTemporaryFiles());
}

TEST(AgentRenderer, AFailedFileKeepsItsContentAndTheOthersAreWritten) {
  folder f;
  auto store = std::make_shared<fixedStore>();
  recorded rec;
  // A rotated secret, because that call does not look at the store's fail value and therefore
  // still succeeds.
  f.Write("ok.tmpl", "{{ (rotatedSecret \"/r\").Data.Username }}");
  f.Write("bad.tmpl", "{{ (secret \"/a\").Data.Value }}");
  f.Write("bad.out", "previous");
  auto r = renderer(f, store, rec, {{"ok.tmpl", "ok.out"}, {"bad.tmpl", "bad.out"}});
  ASSERT_TRUE(r);
  // Set after construction, so the failure can only show up in the render.
  store->fail = Errorf("failed to get secret value: item not found");
  (*r)->Render();
  EXPECT_EQ(f.Read("ok.out"), "u");
  EXPECT_EQ(f.Read("bad.out"), "previous");
  // Two files and one failure: the successful file must not add a report.
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_TRUE(rec.errors[0].starts_with("file template rendering failed: failed to render template file: template: "))
      << rec.errors[0];
  EXPECT_NE(rec.errors[0].find("error calling secret: failed to get secret value: item not found"), std::string::npos)
      << rec.errors[0];
  EXPECT_FALSE(f.HasTemporaryFiles());
}

// The option for missing keys applies to maps only. The dynamic secret is a map, so its absent key
// becomes "<no value>" when allowed; the rotated secret has fixed fields, so an unknown one fails
// under both settings.
TEST(AgentRenderer, MissingKeysAndWrongFields) {
  struct Case {
    const char* text;
    bool allowMissing;
    const char* out;  // nullptr when the file fails
  } cases[] = {
      {"{{ (dynamicSecret \"/d\").Data.password }}", false, nullptr},
      {"{{ (dynamicSecret \"/d\").Data.password }}", true, "<no value>"},
      {"{{ (rotatedSecret \"/r\").Data.Pass }}", false, nullptr},
      {"{{ (rotatedSecret \"/r\").Data.Pass }}", true, nullptr},
  };
  for (const auto& c : cases) {
    // A new folder and recorder per case, so neither an output nor an error of an earlier case can
    // satisfy a later one.
    folder f;
    recorded rec;
    f.Write("t.tmpl", c.text);
    auto r = renderer(f, std::make_shared<fixedStore>(), rec, {{"t.tmpl", "t.out"}}, c.allowMissing);
    ASSERT_TRUE(r);
    (*r)->Render();
    if (c.out) {
      EXPECT_EQ(f.Read("t.out"), c.out) << c.text;
    } else {
      // A failed first render must not leave even an empty destination behind.
      EXPECT_FALSE(std::filesystem::exists(f.path + "/t.out")) << c.text;
      EXPECT_EQ(rec.errors.size(), 1u) << c.text;
    }
  }
}

TEST(AgentRenderer, StopsAtStartOnAMissingOrBrokenSource) {
  folder f;
  recorded rec;
  auto missing = renderer(f, std::make_shared<fixedStore>(), rec, {{"none.tmpl", "x"}});
  ASSERT_FALSE(missing);
  // The path appears twice: once from the renderer's own wording and once from the wrapped open
  // error.
  EXPECT_EQ(missing.error().Message(), "failed to read source file \"" + f.path + "/none.tmpl\": open " + f.path +
                                           "/none.tmpl: no such file or directory");
  f.Write("bad.tmpl", "{{ if }}");
  auto broken = renderer(f, std::make_shared<fixedStore>(), rec, {{"bad.tmpl", "x"}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("failed to parse template from source file \"" + f.path +
                                                   "/bad.tmpl\": template: "))
      << broken.error().Message();
  // The syntax is valid here; only the function name is unknown. It is already refused while
  // parsing, so the renderer never starts with it.
  f.Write("unknown.tmpl", "{{ vaultSecret \"/a\" }}");
  auto unknown = renderer(f, std::make_shared<fixedStore>(), rec, {{"unknown.tmpl", "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().Message().find("function \"vaultSecret\" not defined"), std::string::npos);
}

// The agent's functions take texts, checked as the template engine checks
// a function's parameters: a wrong count or a value that is not a text fails
// at that term, before anything is fetched.
TEST(AgentRenderer, TemplateFunctionsCheckTheirArguments) {
  folder f;
  recorded rec;
  // No files are needed: the renderer is built only to obtain its function map.
  auto r = renderer(f, std::make_shared<fixedStore>(), rec, {});
  ASSERT_TRUE(r);
  auto funcs = (*r)->FuncMap();
  // Positions read as name, line and byte offset counted from zero. In the first case the two
  // braces, a space, the parenthesis, "secret" and another space take offsets 0 to 10, so the
  // argument "s1" is at 1:11. A piped value counts as an argument, hence "got 2" for the
  // rotatedSecret case.
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {R"({{ (secret "s1").Data.Nope }})",
       R"(template: t.tmpl:1:11: executing "t.tmpl" at <"s1">: map has no entry for key "Nope")"},
      {R"({{ (secret "a" "b").Data.Value }})",
       R"(template: t.tmpl:1:4: executing "t.tmpl" at <secret>: wrong number of args for secret: want 1 got 2)"},
      {"{{ secret }}", R"(template: t.tmpl:1:3: executing "t.tmpl" at <secret>: wrong number of args for secret: want 1 got 0)"},
      {R"({{ "x" | rotatedSecret "a" }})",
       R"(template: t.tmpl:1:9: executing "t.tmpl" at <rotatedSecret>: wrong number of args for rotatedSecret: want 1 got 2)"},
      {R"({{ sshCertificate "i" }})",
       R"(template: t.tmpl:1:3: executing "t.tmpl" at <sshCertificate>: wrong number of args for sshCertificate: want at least 2 got 1)"},
      {"{{ secret 1 }}", R"(template: t.tmpl:1:10: executing "t.tmpl" at <1>: expected string; found 1)"},
      {R"({{ dynamicSecret .Name }})", R"(template: t.tmpl:1:17: executing "t.tmpl" at <.Name>: nil data; no entry for key "Name")"},
      {R"({{ secret (secret "a") }})",
       R"(template: t.tmpl:1:18: executing "t.tmpl" at <"a">: wrong type for value; expected string; got map[string]interface {})"},
      {R"({{ pkiCertificate "i" "--nope" }})",
       R"(template: t.tmpl:1:3: executing "t.tmpl" at <pkiCertificate "i" "--nope">: error calling pkiCertificate: failed to parse PKI cert options: flag provided but not defined: -nope)"},
  };
  for (const auto& c : cases) {
    auto t = tmpl::Template::Parse("t.tmpl", c.text, funcs);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    // These templates bypass the renderer's configuration, so the strict handling of missing keys
    // is switched on by hand; the Nope and .Name cases expect its errors.
    t->SetMissingKeyError(true);
    // Executed without data, which is why .Name fails on nil data.
    auto got = t->Execute();
    ASSERT_FALSE(got) << c.text << " gave " << *got;
    EXPECT_EQ(got.error().Message(), c.err) << c.text;
  }
}

TEST(AgentRenderer, CertificateOptionsAndTheirFileCache) {
  folder f;
  auto store = std::make_shared<fixedStore>();
  recorded rec;
  std::string pub = f.Write("id.pub", "ssh-rsa AAAA");
  std::string csr = f.Write("req.csr", "CSR-1");
  std::string key = f.Write("k.pem", "KEY");
  // Covers both spellings of an option: name and value joined by an equals sign, and as two
  // separate arguments.
  f.Write("ssh.tmpl", "{{ (sshCertificate \"/iss\" \"ubuntu\" \"--pub-key-file-path=" + pub +
                          "\" \"--ttl\" \"60\").Data }}");
  f.Write("pki.tmpl", "{{ (pkiCertificate \"/pki\" \"--key-file-path\" \"" + key + "\" \"--csr-file-path=" + csr +
                          "\").Data }}");
  auto r = renderer(f, store, rec, {{"ssh.tmpl", "ssh.out"}});
  ASSERT_TRUE(r);
  (*r)->Render();
  EXPECT_EQ(f.Read("ssh.out"), "SSH(/iss,ubuntu)");
  EXPECT_EQ(store->lastPub, "ssh-rsa AAAA");
  EXPECT_EQ(store->lastTTL, 60);

  auto p = renderer(f, store, rec, {{"pki.tmpl", "pki.out"}});
  ASSERT_TRUE(p);
  // Taken as a starting point because the SSH render above has already used an option file; the
  // checks below compare differences.
  int64_t reads = OptionFileReads();
  (*p)->Render();
  (*p)->Render();
  EXPECT_EQ(store->lastKey, "KEY");
  EXPECT_EQ(store->lastCsr, "CSR-1");
  // No ttl option was given, so the store receives 0, replacing the 60 of the SSH request.
  EXPECT_EQ(store->lastTTL, 0);
  EXPECT_EQ(OptionFileReads() - reads, 2);  // the key and the CSR, once each
  // CSR-1 and CSR-2 have the same length, so the size cannot reveal the change. The pause lets the
  // rewritten file get a later modification time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  f.Write("req.csr", "CSR-2");
  (*p)->Render();
  EXPECT_EQ(store->lastCsr, "CSR-2");
  // Two earlier reads plus one for the changed CSR; the unchanged key still comes from the cache.
  EXPECT_EQ(OptionFileReads() - reads, 3);
  EXPECT_TRUE(rec.errors.empty()) << rec.errors[0];

  struct Case {
    std::string words;
    std::string err;
  } cases[] = {
      {"\"--color\" \"red\"", "failed to extract SSH cert options: flag provided but not defined: -color"},
      {"\"--ttl=soon\"", "failed to extract SSH cert options: invalid value \"soon\" for flag -ttl: parse error"},
      {"\"--pub-key-file-path\" \"" + f.path + "/nope.pub\"",
       "failed to extract SSH cert options: failed to stat file " + f.path + "/nope.pub: stat " + f.path +
           "/nope.pub: no such file or directory"},
  };
  // Options are examined when the function is called, so building the renderer succeeds for these
  // templates and the error arrives through the reporter.
  for (const auto& c : cases) {
    recorded errs;
    f.Write("bad.tmpl", "{{ (sshCertificate \"/iss\" \"u\" " + c.words + ").Data }}");
    auto b = renderer(f, store, errs, {{"bad.tmpl", "bad.out"}});
    ASSERT_TRUE(b);
    (*b)->Render();
    ASSERT_EQ(errs.errors.size(), 1u) << c.words;
    EXPECT_NE(errs.errors[0].find(c.err), std::string::npos) << errs.errors[0];
  }
}

// A store that never answers (until its call's context ends): the render
// gives up on that file at the deadline and goes on.
class hungStore : public fixedStore {
 public:
  Result<std::string> GetSecretValue(const Context& ctx, const std::string&) override {
    return BoundedCall<std::string>(calls_, ctx, "hung", [](const Context& c) -> Result<std::string> {
      // SleepFor returns false once the context ends, so the work stops at the deadline and hands
      // back the context's error instead of sleeping five minutes.
      if (!c.SleepFor(Minutes(5))) return Fail(*c.Err());
      return std::string("late");
    });
  }

 private:
  // Belongs to the store, so the store's destruction also shuts the pool down and waits for its
  // calls.
  StoreCalls calls_;
};

TEST(AgentRenderer, AHungFetchFailsAtTheDeadline) {
  folder f;
  recorded rec;
  f.Write("h.tmpl", "{{ (secret \"/a\").Data }}");
  // Contains no function call, so it needs nothing from the hanging store.
  f.Write("ok.tmpl", "fine");
  auto r = renderer(f, std::make_shared<hungStore>(), rec, {{"h.tmpl", "h.out"}, {"ok.tmpl", "ok.out"}}, false,
                    Milliseconds(200));
  ASSERT_TRUE(r);
  (*r)->Render();
  EXPECT_EQ(f.Read("ok.out"), "fine");
  EXPECT_FALSE(std::filesystem::exists(f.path + "/h.out"));
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_NE(rec.errors[0].find("context deadline exceeded"), std::string::npos) << rec.errors[0];
}


// A fault in one job (here the store running out of memory) is counted and
// reported like any failure: the render ends and the other file is written.
class faultyStore : public fixedStore {
 public:
  // Throws instead of returning a failed Result, so the exception has to be caught somewhere above
  // the store.
  Result<AnyMap> GetDynamicSecretValue(const Context&, const std::string&) override { throw std::bad_alloc(); }
  Result<RotatedSecretValues> GetRotatedSecretValue(const Context&, const std::string&) override {
    throw std::runtime_error("boom");
  }
};

TEST(AgentRenderer, AFaultInOneJobIsReportedAndTheOthersAreWritten) {
  folder f;
  recorded rec;
  f.Write("oom.tmpl", "{{ (dynamicSecret \"/d\").Data.user }}");
  f.Write("boom.tmpl", "{{ (rotatedSecret \"/r\").Data.Username }}");
  // Served by the inherited, working GetSecretValue.
  f.Write("ok.tmpl", "{{ (secret \"/a\").Data.Value }}");
  auto r = renderer(f, std::make_shared<faultyStore>(), rec,
                    {{"oom.tmpl", "oom.out"}, {"boom.tmpl", "boom.out"}, {"ok.tmpl", "ok.out"}});
  ASSERT_TRUE(r);
  // The second round shows that a thrown exception does not stop later renders. Two faulty files
  // in two rounds give the four expected errors.
  for (int round = 0; round < 2; ++round) (*r)->Render();
  EXPECT_EQ(f.Read("ok.out"), "s");
  EXPECT_FALSE(std::filesystem::exists(f.path + "/oom.out"));
  // Concurrent jobs report in no fixed order, so the list is sorted before comparing; /boom.out
  // then comes before /oom.out.
  std::sort(rec.errors.begin(), rec.errors.end());
  EXPECT_EQ(rec.errors, (std::vector<std::string>{
                            "file template rendering failed: failed to render template file " + f.path +
                                "/boom.out: boom",
                            "file template rendering failed: failed to render template file " + f.path +
                                "/boom.out: boom",
                            "file template rendering failed: failed to render template file " + f.path +
                                "/oom.out: out of memory",
                            "file template rendering failed: failed to render template file " + f.path +
                                "/oom.out: out of memory",
                        }));
  EXPECT_FALSE(f.HasTemporaryFiles());
}

// The destination's kind decides: a FIFO with a reader and a link to a
// device are written in place and stay what they are; a FIFO nobody reads
// and a socket are refused; nothing is left beside them.
TEST(AgentRenderer, DevicesAndFifosAreWrittenInPlaceSocketsRefused) {
  folder f;
  recorded rec;
  ASSERT_EQ(::mkfifo((f.path + "/fifo").c_str(), 0640), 0);
  ASSERT_EQ(::mkfifo((f.path + "/lonely").c_str(), 0640), 0);
  std::filesystem::create_symlink("/dev/null", f.path + "/null");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = f.path + "/sock";
  // The socket's path has to fit into sun_path, terminator included, so the scratch folder's path
  // must stay short.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Opened before the render, because the FIFO counts as having a reader only while this
  // descriptor is open. O_NONBLOCK lets the open return although no writer exists yet.
  int reader = ::open((f.path + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  f.Write("t.tmpl", "{{ (secret \"/a\").Data.Value }}-secret");
  auto r = renderer(f, std::make_shared<fixedStore>(), rec,
                    {{"t.tmpl", "fifo"}, {"t.tmpl", "lonely"}, {"t.tmpl", "null"}, {"t.tmpl", "sock"}});
  ASSERT_TRUE(r);
  (*r)->Render();
  char buf[64] = {};
  // "s-secret" is 8 bytes: the value s, then "-secret" with 7. The buffer starts zeroed and one
  // byte is held back, so it stays terminated.
  EXPECT_EQ(::read(reader, buf, sizeof buf - 1), 8);
  EXPECT_EQ(std::string(buf), "s-secret");
  ::close(reader);
  ::close(sock);
  EXPECT_TRUE(std::filesystem::is_fifo(f.path + "/fifo"));
  EXPECT_EQ(f.Mode("fifo"), 0640);
  // Still a link, so the write went through it and did not put a regular file in its place.
  EXPECT_TRUE(std::filesystem::is_symlink(f.path + "/null"));
  EXPECT_TRUE(std::filesystem::is_socket(sockPath));
  std::sort(rec.errors.begin(), rec.errors.end());
  EXPECT_EQ(rec.errors, (std::vector<std::string>{
                            "file template rendering failed: failed to open destination file " + f.path +
                                "/lonely: open " + f.path + "/lonely: the FIFO has no reader",
                            "file template rendering failed: failed to open destination file " + sockPath +
                                ": open " + sockPath + ": refusing to write to a socket",
                        }));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(f.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Comparing the full listing catches a leftover under any name, not just the temporary prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "lonely", "null", "sock", "t.tmpl"}));
}

// Sources and option files are read up to their limits: an endless stream
// or a larger file is refused with the reader's message, and no certificate
// is asked for.
TEST(AgentRenderer, SourcesAndOptionFilesAreReadUpToTheirLimits) {
  folder f;
  recorded rec;
  // The limit is 16 << 20 = 16777216 bytes; one byte more is the smallest file that must be
  // refused.
  std::string bigSource = f.Write("big.tmpl", std::string((size_t{16} << 20) + 1, 'x'));
  // The device never reaches an end and has no useful size, so the limit must hold during the
  // reading itself.
  for (const std::string& src : {std::string("/dev/zero"), bigSource}) {
    // Configured by hand because the helper would put the folder in front of the absolute source
    // path.
    RendererConfig cfg;
    cfg.Files.push_back({src, f.path + "/out"});
    auto r = Renderer::New(cfg, std::make_shared<fixedStore>(), rec.Reporter());
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(r.error().Message(),
              "failed to read source file \"" + src + "\": read " + src + ": file is larger than 16777216 bytes");
  }
  std::filesystem::remove(bigSource);
  // Option files have a lower limit, 4 << 20 = 4194304 bytes, again exceeded by one.
  std::string bigKey = f.Write("big.pub", std::string((size_t{4} << 20) + 1, 'k'));
  for (const std::string& opt : {std::string("/dev/zero"), bigKey}) {
    // Both certificate functions are tried with each file, since each wraps the reader's error in
    // its own prefix.
    for (const char* fn : {"ssh", "pki"}) {
      recorded errs;
      auto store = std::make_shared<fixedStore>();
      f.Write("c.tmpl", std::string(fn) == "ssh"
                            ? "{{ (sshCertificate \"/iss\" \"u\" \"--pub-key-file-path=" + opt + "\").Data }}"
                            : "{{ (pkiCertificate \"/iss\" \"--csr-file-path\" \"" + opt + "\").Data }}");
      auto r = renderer(f, store, errs, {{"c.tmpl", "c.out"}});
      ASSERT_TRUE(r);
      (*r)->Render();
      ASSERT_EQ(errs.errors.size(), 1u) << opt;
      const std::string prefix = std::string(fn) == "ssh" ? "failed to extract SSH cert options: "
                                                            : "failed to parse PKI cert options: ";
      EXPECT_NE(errs.errors[0].find(prefix + "failed to read file " + opt + ": read " + opt +
                                    ": file is larger than 4194304 bytes"),
                std::string::npos)
          << errs.errors[0];
      // The store is new in each pass, so -1 still means untouched; a request without a ttl would
      // have set 0.
      EXPECT_EQ(store->lastTTL, -1) << "a certificate was asked for";
      EXPECT_FALSE(std::filesystem::exists(f.path + "/c.out"));
    }
  }
}

// A store call that waits for its context: the stop of the periodic render
// cancels it, and the stop returns without waiting for the deadline.
class waitingStore : public fixedStore {
 public:
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  Result<std::string> GetSecretValue(const Context& ctx, const std::string&) override {
    {
      // Held only for the flag: keeping it during the wait below would block the test, which needs
      // the same mutex to see the flag.
      std::lock_guard lk(mu);
      started = true;
    }
    cv.notify_all();
    // Sleeps in short steps until SleepFor reports that the context has ended; nothing else ends
    // this call.
    while (ctx.SleepFor(Milliseconds(5))) {
    }
    return Fail(*ctx.Err());
  }
};

TEST(AgentRenderer, StopCancelsTheStoreCallsInFlight) {
  folder f;
  recorded rec;
  f.Write("w.tmpl", "{{ (secret \"/a\").Data.Value }}");
  auto store = std::make_shared<waitingStore>();
  // Deadline and interval are both 600 seconds, so within the test's time limits only the stop can
  // end the call.
  auto r = renderer(f, store, rec, {{"w.tmpl", "w.out"}}, false, Seconds(600));
  ASSERT_TRUE(r);
  auto stop = (*r)->StartPeriodicRender(Seconds(600));
  ASSERT_TRUE(stop);
  {
    std::unique_lock lk(store->mu);
    // The stop must meet a call already in flight. The predicate also covers a notification sent
    // before this wait began. Ten seconds against an interval of 600 means the first render has to
    // start without waiting for the interval.
    ASSERT_TRUE(store->cv.wait_for(lk, std::chrono::seconds(10), [&] { return store->started; }));
  }
  auto t0 = std::chrono::steady_clock::now();
  (*stop)();
  // A generous bound for slow machines, yet far below the 600 seconds a wait for the deadline
  // would take.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  // Read right after the stop, so the cancelled render must have reported its error before the
  // stop returned.
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_NE(rec.errors[0].find("error calling secret: context canceled"), std::string::npos) << rec.errors[0];
  EXPECT_FALSE(std::filesystem::exists(f.path + "/w.out"));
}

}  // namespace
}  // namespace morvelin::agent
