#include "importers/vault/vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stop_token>

#include "core/json.h"
#include "core/scoped_env.h"
#include "fake/vault/kv_vault.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::vault {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

std::string versionsMeta(int from, int to, const std::string& extra = "") {
  std::string v;
  for (int i = from; i <= to; ++i) {
    if (!v.empty()) v += ",";
    v += "\"" + std::to_string(i) + R"(":{"created_time":"2024-01-0)" + std::to_string(i % 9 + 1) +
         R"(T00:00:00Z","deletion_time":"","destroyed":false})";
  }
  if (!extra.empty()) v += "," + extra;
  return "{" + v + "}";
}

// A server with namespaces team-a (child x) and team-b below the root:
//   root:   secret/ (KV v2): app (versions 1-7, a key only in version 6, a
//           version key "x"), flaky (version 2 destroyed, 3 unreadable)
//           kv1/ (KV without a version): a, dir/b
//           odd/ (KV version 3), sys/ (not KV)
//   team-a: kv/ (KV v1): s        team-a/x: mounts unreadable
//   team-b: its children and its mounts unreadable
class VaultImport : public ::testing::Test {
 protected:
  VaultImport() : ca_("VAULT_CACERT", v_.pki.caCertPath.c_str()) {
    if (!v_.server && std::getenv("CI")) ADD_FAILURE() << "the fake Vault did not start";
    if (!v_.server) return;
    v_.tokens = {{"root-tok-Xc5Hv8Tq2N", ""}, {"team-tok", "team-a/"}};
    v_.List("", "sys/namespaces", R"({"data":{"keys":["team-a/","team-b/"]}})");
    v_.List("team-a", "sys/namespaces", R"({"data":{"keys":["x/"]}})");
    v_.List("team-b", "sys/namespaces", R"({"errors":["permission denied"]})", 403);
    v_.Get("", "sys/internal/ui/mounts",
           R"({"data":{"secret":{"secret/":{"type":"kv","options":{"version":"2"}},"kv1/":{"type":"kv"},)"
           R"("odd/":{"type":"kv","options":{"version":"3"}},"sys/":{"type":"system"}}}})");
    v_.Get("team-a", "sys/internal/ui/mounts", R"({"data":{"secret":{"kv/":{"type":"kv","options":null}}}})");
    v_.Get("team-a/x", "sys/internal/ui/mounts", R"({"errors":["internal error"]})", 400);
    v_.List("", "kv1", R"({"data":{"keys":["a","dir/"]}})");
    v_.List("", "kv1/dir", R"({"data":{"keys":["b"]}})");
    v_.Get("", "kv1/a", R"({"data":{"user":"u","pw":"p<&>"}})");
    v_.Get("", "kv1/dir/b", R"({"data":{"k":"v"}})");
    v_.List("team-a", "kv", R"({"data":{"keys":["s"]}})");
    v_.Get("team-a", "kv/s", R"({"data":{"k":"team"}})");
    v_.List("", "secret/metadata", R"({"data":{"keys":["app","flaky"]}})");
    v_.Get("", "secret/metadata/app",
           R"({"data":{"updated_time":"2024-02-01T10:00:00.5Z","custom_metadata":{"owner":"ops"},"versions":)" +
               versionsMeta(1, 7, R"("x":{})") + "}}");
    for (int i = 1; i <= 7; ++i) {
      std::string data = R"({"k":"v)" + std::to_string(i) + "-Qz7Hn4Wc2K\"" + (i == 6 ? R"(,"only6":"o")" : "") + "}";
      v_.Get("", "secret/data/app?version=" + std::to_string(i), R"({"data":{"data":)" + data + "}}");
    }
    v_.Get("", "secret/metadata/flaky",
           R"({"data":{"updated_time":"2024-02-01T10:00:00Z","versions":{"1":{"created_time":"2024-01-01T00:00:00Z"},)"
           R"("2":{"destroyed":true},"3":{"deletion_time":"2999-01-01T00:00:00Z"},"4":{}}}})");
    v_.Get("", "secret/data/flaky?version=1", R"({"data":{"data":{"k":"f1"}}})");
    v_.Get("", "secret/data/flaky?version=3", R"({"errors":["boom"]})", 400);
    v_.Get("", "secret/data/flaky?version=4", R"({"data":{"data":{"k":"f4"}}})");
  }
  Drained run(const std::string& extra, const std::string& token = "root-tok-Xc5Hv8Tq2N", const std::string& path = "") {
    vaultFetcher f;
    auto ok = json::Unmarshal(R"({"url":")" + v_.Url() + path + R"(","token":")" + token + "\"" + extra + "}", f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    return RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  }
  static std::map<std::string, Secret> byName(const Drained& d) {
    std::map<std::string, Secret> out;
    for (const auto& s : d.secrets) EXPECT_TRUE(out.emplace(s.Name, s).second) << "twice: " << s.Name;
    return out;
  }
  static std::vector<std::string> names(const Drained& d) {
    std::vector<std::string> out;
    for (const auto& s : d.secrets) out.push_back(s.Name);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> versions(const Secret& s) {
    std::vector<std::string> out;
    for (const auto& v : s.Versions) out.push_back(v.Version);
    return out;
  }
  bool logged(const std::string& line) {
    auto lines = log_.Lines();
    return std::ranges::find(lines, line) != lines.end();
  }

  fake::KvVault v_;
  ::morvelin::testing::ScopedEnv ca_;
  RecordingLog log_;
};

TEST_F(VaultImport, PerKeyFormReadsEveryNamespaceAndKvMount) {
  ASSERT_TRUE(v_.server);
  auto d = run("");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(names(d), (std::vector<std::string>{"kv1/a/pw", "kv1/a/user", "kv1/dir/b/k", "secret/app/k",
                                                "secret/app/only6", "secret/flaky/k", "team-a/kv/s/k"}))
      << log_.Joined();
  auto s = byName(d);
  EXPECT_EQ(s["kv1/a/pw"].Versions[0].Value, "p<&>");
  EXPECT_EQ(versions(s["kv1/a/pw"]), std::vector<std::string>{"1"});
  EXPECT_EQ(s["kv1/a/pw"].RemoteSecretName, "");
  EXPECT_EQ(s["team-a/kv/s/k"].RemoteNamespace, "team-a");
  EXPECT_EQ(versions(s["secret/app/k"]), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
  EXPECT_EQ(s["secret/app/k"].Versions[0].Value, "v3-Qz7Hn4Wc2K");
  EXPECT_EQ(versions(s["secret/app/only6"]), std::vector<std::string>{"6"});
  EXPECT_EQ(s["secret/app/k"].LastUpdated.FormatRFC3339Nano(), "2024-02-01T10:00:00.5Z");
  // "full" metadata keeps only the imported versions.
  auto meta = json::ParseAny(s["secret/app/k"].Metadata);
  ASSERT_TRUE(meta) << s["secret/app/k"].Metadata;
  const auto* versionsMap = (*meta->As<AnyMap>()).at("versions").As<AnyMap>();
  ASSERT_NE(versionsMap, nullptr);
  std::vector<std::string> kept;
  for (const auto& [k, _] : *versionsMap) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<std::string>{"3", "4", "5", "6", "7"}));
  // Per key, an unreadable version is skipped and the others kept.
  EXPECT_EQ(versions(s["secret/flaky/k"]), (std::vector<std::string>{"1", "4"}));

  EXPECT_TRUE(logged("INFO unsupported storage version: engine 'odd/', version '3'")) << log_.Joined();
  EXPECT_TRUE(logged("INFO failed to parse secret version x to Int, Error: strconv.ParseInt: parsing \"x\": invalid "
                     "syntax"))
      << log_.Joined();
  const std::string all = log_.Joined();
  EXPECT_NE(all.find("ERROR failed to list namespaces under 'team-b': can't list namespaces under 'team-b': "),
            std::string::npos) << all;
  EXPECT_NE(all.find("ERROR failed to list storage engines of namespaces 'team-a/x': "), std::string::npos) << all;
  EXPECT_NE(all.find("ERROR failed to list storage engines of namespaces 'team-b': "), std::string::npos) << all;
  EXPECT_EQ(all.find("root-tok-Xc5Hv8Tq2N"), std::string::npos);
  EXPECT_EQ(all.find("v3-Qz7Hn4Wc2K"), std::string::npos) << "a secret value in the log";
  for (const auto& r : v_.server->Requests()) EXPECT_EQ(r.Header("X-Vault-Token"), "root-tok-Xc5Hv8Tq2N") << r.target;
}

TEST_F(VaultImport, JsonFormAndMetadataModes) {
  ASSERT_TRUE(v_.server);
  struct Case {
    const char* mode;
    const char* metadata;  // of secret/app; "*" the full document
  } cases[] = {
      {"", "*"}, {"full", "*"}, {"minimal", R"({"custom_metadata":{"owner":"ops"}})"}, {"none", ""},
  };
  for (const auto& c : cases) {
    auto d = run(R"(,"import_as_json":true,"metadata_mode":")" + std::string(c.mode) + "\"");
    ASSERT_TRUE(d.result) << c.mode << ": " << d.result.error().Message();
    auto s = byName(d);
    ASSERT_TRUE(s.contains("secret/app")) << c.mode;
    const auto& app = s["secret/app"];
    if (std::string(c.metadata) == "*") {
      EXPECT_TRUE(app.Metadata.starts_with(R"({"custom_metadata":{"owner":"ops"},"updated_time":)")) << app.Metadata;
      EXPECT_EQ(app.Metadata.find(R"("2":)"), std::string::npos) << app.Metadata;
    } else {
      EXPECT_EQ(app.Metadata, c.metadata) << c.mode;
    }
  }
  auto d = run(R"(,"import_as_json":true)");
  auto s = byName(d);
  EXPECT_EQ(names(d), (std::vector<std::string>{"kv1/a", "kv1/dir/b", "secret/app", "secret/flaky", "team-a/kv/s"}));
  EXPECT_EQ(s["kv1/a"].Versions[0].Value, "{\n  \"pw\": \"p\\u003c\\u0026\\u003e\",\n  \"user\": \"u\"\n}");
  EXPECT_EQ(s["kv1/a"].RemoteSecretName, "kv1/a");
  const auto& app = s["secret/app"];
  EXPECT_EQ(versions(app), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
  EXPECT_EQ(app.Versions[3].Value, "{\n  \"k\": \"v6-Qz7Hn4Wc2K\",\n  \"only6\": \"o\"\n}");
  EXPECT_EQ(app.Versions[0].SourceVersion, 3);
  EXPECT_EQ(app.Versions[0].SourceCreatedTime.FormatRFC3339(), "2024-01-04T00:00:00Z");
  EXPECT_TRUE(app.TrackSourceVersion);
  EXPECT_FALSE(app.SourceIncomplete);
  EXPECT_EQ(app.RemoteSecretName, "secret/app");
  // Version 2 is destroyed and skipped; 3 is live and unreadable: the read
  // stops there and the rest is listed as not read.
  const auto& flaky = s["secret/flaky"];
  EXPECT_EQ(versions(flaky), std::vector<std::string>{"1"});
  EXPECT_TRUE(flaky.SourceIncomplete);
  EXPECT_EQ(flaky.SourceReadFailedVersions, (std::vector<int64_t>{3, 4}));
}

TEST_F(VaultImport, NamespacesAreImportedOnceFromWhereTheSettingsStart) {
  ASSERT_TRUE(v_.server);
  struct Case {
    const char* token;
    const char* namespaces;
    std::vector<std::string> names;
  } cases[] = {
      {"team-tok", "[]", {"team-a/kv/s/k"}},
      {"team-tok", R"(["/"])", {"team-a/kv/s/k"}},
      {"root-tok-Xc5Hv8Tq2N", R"(["team-a","team-a/x","team-a"])", {"team-a/kv/s/k"}},
  };
  for (const auto& c : cases) {
    auto d = run(R"(,"namespaces":)" + std::string(c.namespaces), c.token);
    ASSERT_TRUE(d.result) << c.namespaces << ": " << d.result.error().Message();
    EXPECT_EQ(names(d), c.names) << c.token << " " << c.namespaces;
  }
}

TEST_F(VaultImport, TheAddressPathFiltersTheMounts) {
  ASSERT_TRUE(v_.server);
  struct Case {
    const char* path;
    std::vector<std::string> names;
  } cases[] = {
      {"/v1/secret/", {"secret/app/k", "secret/app/only6", "secret/flaky/k"}},
      {"/v1/kv1/dir", {"kv1/dir/b/k"}},
      // "data" second: the filter is "secret/data", a mount of that name.
      {"/v1/secret/data/app", {}},
  };
  for (const auto& c : cases) {
    auto d = run(R"(,"namespaces":["/"])", "root-tok-Xc5Hv8Tq2N", c.path);
    ASSERT_TRUE(d.result) << c.path << ": " << d.result.error().Message();
    EXPECT_EQ(names(d), c.names) << c.path;
  }
}

TEST_F(VaultImport, LargeMetadataIsTruncatedWithALogLine) {
  ASSERT_TRUE(v_.server);
  v_.List("", "secret/metadata", R"({"data":{"keys":["big"]}})");
  v_.Get("", "secret/metadata/big",
         R"({"data":{"updated_time":"2024-02-01T10:00:00Z","custom_metadata":{"note":")" + std::string(900, 'n') +
             R"("},"versions":)" + versionsMeta(1, 2) + "}}");
  v_.Get("", "secret/data/big?version=1", R"({"data":{"data":{"k":"1"}}})");
  v_.Get("", "secret/data/big?version=2", R"({"data":{"data":{"k":"2"}}})");
  auto d = run(R"(,"namespaces":["/"],"import_as_json":true)", "root-tok-Xc5Hv8Tq2N", "/v1/secret/");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  auto s = byName(d);
  ASSERT_TRUE(s.contains("secret/big"));
  EXPECT_EQ(s["secret/big"].Metadata, R"({"custom_metadata":{"note":")" + std::string(900, 'n') +
                                           R"("},"updated_time":"2024-02-01T10:00:00Z"})");
  EXPECT_TRUE(logged("INFO [migration] warning: Vault KV v2 metadata for secret '/big' (mode=full) exceeded 1024 "
                     "bytes after keeping the newest 5 versions; truncating metadata"))
      << log_.Joined();
}

TEST_F(VaultImport, FailuresThatEndTheImport) {
  ASSERT_TRUE(v_.server);
  struct Case {
    const char* token;
    const char* extra;
    const char* prefix;
  } cases[] = {
      {"wrong", "", "authentication error: GET "},
      {"root-tok-Xc5Hv8Tq2N", R"(,"metadata_mode":"most")",
       "invalid hashi metadata mode \"most\", supported values: full, minimal, none"},
      // Nothing readable anywhere is a failure, not an empty success.
      {"root-tok-Xc5Hv8Tq2N", R"(,"namespaces":["team-b"])", "can't list the storage engines of any namespace under 'team-b'"},
  };
  for (const auto& c : cases) {
    auto d = run(c.extra, c.token);
    ASSERT_FALSE(d.result) << c.token << c.extra;
    EXPECT_TRUE(d.result.error().Message().starts_with(c.prefix)) << d.result.error().Message();
    EXPECT_TRUE(d.secrets.empty());
  }
  vaultFetcher f;
  f.Address = "https://127.0.0.1:1/\x01";
  auto r = f.Fetch(NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "parse \"https://127.0.0.1:1/\\x01\": net/url: invalid control character in URL");
}

TEST(VaultRegistry, RegisterImportersAddsIt) {
  RegisterImporters();
  auto f = NewFetcher("vault");
  ASSERT_TRUE(f);
  EXPECT_NE(dynamic_cast<vaultFetcher*>(f->get()), nullptr);
  EXPECT_EQ((*f)->GetFetcherType(), "Hashicorp Vault");
}

}  // namespace
}  // namespace morvelin::importer::vault

namespace morvelin::importer::vault {
namespace {

TEST_F(VaultImport, ACancelledRunSendsNothing) {
  ASSERT_TRUE(v_.server);
  std::stop_source stop;
  stop.request_stop();
  vaultFetcher f;
  f.Address = v_.Url();
  f.Token = "root-tok-Xc5Hv8Tq2N";
  auto d = RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background().WithStop(stop.get_token()), &log_,
                                          nullptr, 1));
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "context canceled");
  EXPECT_TRUE(d.secrets.empty());
}

}  // namespace
}  // namespace morvelin::importer::vault
