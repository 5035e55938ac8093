#include "client/agent/renderer.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvelin::agent {
namespace {

// A store answering from fixed values; the options of the last certificate
// request are kept.
class fixedStore : public Store {
 public:
  std::string secretJSON = R"({"Value":"s"})";
  AnyMap dynamic{{"user", Any::Of(std::string("tmp"))}};
  std::optional<Error> fail;
  std::string lastKey, lastCsr, lastPub;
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
    return "PKI(" + issuer + ")";
  }
  Result<RotatedSecretValues> GetRotatedSecretValue(const Context&, const std::string&) override {
    return RotatedSecretValues{"u", "p"};
  }
  Result<std::string> GetSSHCertificate(const Context&, const std::string& issuer, const std::string& user,
                                        const std::string& pub, int64_t ttl) override {
    lastPub = pub;
    lastTTL = ttl;
    return "SSH(" + issuer + "," + user + ")";
  }
  Result<std::string> GetSecretValue(const Context&, const std::string&) override {
    if (fail) return Fail(*fail);
    return secretJSON;
  }
};

struct folder {
  std::string path;
  folder() {
    char t[] = "/tmp/agent-render-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~folder() { std::filesystem::remove_all(path); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path + "/" + name) << text;
    return path + "/" + name;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int Mode(const std::string& name) const {
    struct stat st {};
    return ::stat((path + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  bool HasTemporaryFiles() const {
    for (const auto& e : std::filesystem::directory_iterator(path))
      if (e.path().filename().string().starts_with(".render-")) return true;
    return false;
  }
};

struct recorded {
  std::mutex mu;
  std::vector<std::string> errors;
  ErrorReporter Reporter() {
    return [this](const std::string& msg, const std::string&, const Error& e) {
      std::lock_guard lk(mu);
      errors.push_back(msg + ": " + e.Message());
    };
  }
};

Result<std::unique_ptr<Renderer>> renderer(const folder& f, std::shared_ptr<Store> store, recorded& rec,
                                           const std::vector<std::pair<std::string, std::string>>& files,
                                           bool allowMissing = false, Duration deadline = Seconds(60)) {
  RendererConfig cfg;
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
  EXPECT_FALSE(f.HasTemporaryFiles());
}

TEST(AgentRenderer, AFailedFileKeepsItsContentAndTheOthersAreWritten) {
  folder f;
  auto store = std::make_shared<fixedStore>();
  recorded rec;
  f.Write("ok.tmpl", "{{ (rotatedSecret \"/r\").Data.Username }}");
  f.Write("bad.tmpl", "{{ (secret \"/a\").Data.Value }}");
  f.Write("bad.out", "previous");
  auto r = renderer(f, store, rec, {{"ok.tmpl", "ok.out"}, {"bad.tmpl", "bad.out"}});
  ASSERT_TRUE(r);
  store->fail = Errorf("failed to get secret value: item not found");
  (*r)->Render();
  EXPECT_EQ(f.Read("ok.out"), "u");
  EXPECT_EQ(f.Read("bad.out"), "previous");
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_TRUE(rec.errors[0].starts_with("file template rendering failed: failed to render template file: template: "))
      << rec.errors[0];
  EXPECT_NE(rec.errors[0].find("error calling secret: failed to get secret value: item not found"), std::string::npos)
      << rec.errors[0];
  EXPECT_FALSE(f.HasTemporaryFiles());
}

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
    folder f;
    recorded rec;
    f.Write("t.tmpl", c.text);
    auto r = renderer(f, std::make_shared<fixedStore>(), rec, {{"t.tmpl", "t.out"}}, c.allowMissing);
    ASSERT_TRUE(r);
    (*r)->Render();
    if (c.out) {
      EXPECT_EQ(f.Read("t.out"), c.out) << c.text;
    } else {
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
  EXPECT_EQ(missing.error().Message(), "failed to read source file \"" + f.path + "/none.tmpl\": open " + f.path +
                                           "/none.tmpl: no such file or directory");
  f.Write("bad.tmpl", "{{ if }}");
  auto broken = renderer(f, std::make_shared<fixedStore>(), rec, {{"bad.tmpl", "x"}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("failed to parse template from source file \"" + f.path +
                                                   "/bad.tmpl\": template: "))
      << broken.error().Message();
  f.Write("unknown.tmpl", "{{ vaultSecret \"/a\" }}");
  auto unknown = renderer(f, std::make_shared<fixedStore>(), rec, {{"unknown.tmpl", "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().Message().find("function \"vaultSecret\" not defined"), std::string::npos);
}

TEST(AgentRenderer, CertificateOptionsAndTheirFileCache) {
  folder f;
  auto store = std::make_shared<fixedStore>();
  recorded rec;
  std::string pub = f.Write("id.pub", "ssh-rsa AAAA");
  std::string csr = f.Write("req.csr", "CSR-1");
  std::string key = f.Write("k.pem", "KEY");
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
  int64_t reads = OptionFileReads();
  (*p)->Render();
  (*p)->Render();
  EXPECT_EQ(store->lastKey, "KEY");
  EXPECT_EQ(store->lastCsr, "CSR-1");
  EXPECT_EQ(store->lastTTL, 0);
  EXPECT_EQ(OptionFileReads() - reads, 2);  // the key and the CSR, once each
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  f.Write("req.csr", "CSR-2");
  (*p)->Render();
  EXPECT_EQ(store->lastCsr, "CSR-2");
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

// A store that never answers: the render gives up on that file at the
// deadline and goes on.
class hungStore : public fixedStore {
 public:
  Result<std::string> GetSecretValue(const Context& ctx, const std::string&) override {
    return BoundedCall<std::string>(calls_, ctx, "hung", [](const Context& c) {
      (void)c.SleepFor(Seconds(3));
      return Result<std::string>(std::string("late"));
    });
  }

 private:
  StoreCalls calls_;
};

TEST(AgentRenderer, AHungFetchFailsAtTheDeadline) {
  folder f;
  recorded rec;
  f.Write("h.tmpl", "{{ (secret \"/a\").Data }}");
  f.Write("ok.tmpl", "fine");
  auto r = renderer(f, std::make_shared<hungStore>(), rec, {{"h.tmpl", "h.out"}, {"ok.tmpl", "ok.out"}}, false,
                    Milliseconds(200));
  ASSERT_TRUE(r);
  auto t0 = std::chrono::steady_clock::now();
  (*r)->Render();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  EXPECT_EQ(f.Read("ok.out"), "fine");
  EXPECT_FALSE(std::filesystem::exists(f.path + "/h.out"));
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_NE(rec.errors[0].find("context deadline exceeded"), std::string::npos) << rec.errors[0];
}

}  // namespace
}  // namespace morvelin::agent
