// The gateway configuration commands through the real binary against the
// fake gateway: the command tree, the configuration parts read, merged and
// written back, the customer-fragments file, the AI models, the LDAP
// configuration, the certificate store and the TLS certificate.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>

#include "core/testing/local_server.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "fake/gateway/fake_gateway.h"
#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// ---- the tree ----------------------------------------------------------------

TEST_F(GatewayConfig, GroupCommandsPrintNothingAndHelpListsTheVerbGroups) {
  // Both are verb groups without an action of their own: run bare they succeed and leave stdout
  // empty. The first element spells out its vector type because the type of the braced list is
  // deduced from it; the second can then be plain braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"gateway"}, {"gateway", "update"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  auto h = Run({"gateway", "-h"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  for (const char* verb : {"create", "get", "list", "update", "delete", "sync", "status"}) {
    // The two spaces in front tie the match to an indented list entry, so the same word inside a
    // help sentence after a single space does not count.
    EXPECT_NE(h.out.find(std::string("  ") + verb), std::string::npos) << verb << "\n" << h.out;
  }
  // The flat alias is a registry name, not a command-line word.
  EXPECT_NE(Run({"gateway-get-cache"}).exitCode, 0);
}

// ---- defaults ----------------------------------------------------------------

TEST_F(GatewayConfig, GetDefaultsNamesTheDefaultKeyForKeyIdZero) {
  // The answer is put together from two parts: the access id comes from /config/default, the
  // status switch and the route version from /config/general. The stored default part has no key
  // id here, and the output still has to show one, as "Default". The cluster URL is read along
  // with the rest but not printed.
  gw_->SetPart("/config/default", R"({"saml_access_id":"p-saml"})");
  gw_->SetPart("/config/general", R"({"gw_cluster_url":"u","notify_on_status_change":true,"zud_route_version":2})");
  auto r = Gw({"gateway", "get", "defaults"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so member order, the two-space indent and the closing newline
  // are part of what is kept stable for scripts that read it.
  EXPECT_EQ(r.out,
            "{\n  \"saml_access_id\": \"p-saml\",\n  \"default_protection_key_id\": \"Default\",\n"
            "  \"notify_on_status_change\": true,\n  \"zud_route_version\": 2\n}\n");
}

// The update reads the stored parts, replaces the values given as flags and writes the result
// back. A member lost on the way would be lost at the gateway, so the test looks at what is stored
// afterwards and not just at the printed answer.
TEST_F(GatewayConfig, UpdateDefaultsChangesOnlyWhatWasGiven) {
  const std::string general =
      R"({"gw_cluster_url":"https://gw","display_name":"edge","notify_on_status_change":true,"zud_route_version":2})";
  // The key id is 42 and not zero, so that an update which resets the default key would show up as
  // a changed value.
  gw_->SetPart("/config/default",
               R"({"saml_access_id":"p-old","oidc_access_id":"p-oidc","default_protection_key_id":42})");
  gw_->SetPart("/config/general", general);
  auto r = Gw({"gateway", "update", "defaults", "--saml-access-id", "p-abc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"updated\": true\n}\n");
  // The key id stays: an update without --key does not move the default key.
  EXPECT_EQ(Canon(gw_->Part("/config/default")),
            Canon(R"({"saml_access_id":"p-abc","oidc_access_id":"p-oidc","default_protection_key_id":42})"));
  // No flag touched the general part, so its members must come through with their values. Str
  // gives the text form of a value, which is why the number 2 is compared with "2" and the boolean
  // with "true".
  auto kept = Obj(gw_->Part("/config/general"));
  EXPECT_EQ(Str(kept, "display_name"), "edge");
  EXPECT_EQ(Str(kept, "zud_route_version"), "2");
  EXPECT_EQ(Str(kept, "notify_on_status_change"), "true");
}

// Flag values are checked on the command's side: each bad value ends the run with exit code 1 and
// an error that repeats the value as it was typed.
TEST_F(GatewayConfig, UpdateDefaultsRefusesBadValuesBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  // The values 3 and -1 lie on either side of the accepted route versions. The negative one is
  // joined with "=", so that its leading dash is not taken for the start of another flag. The word
  // "yes" is not a boolean for these commands.
  for (const Case& c : {Case{{"--zud-route-version", "3"}, "invalid zud-route-version 3"},
                        Case{{"--zud-route-version=-1"}, "invalid zud-route-version -1"},
                        Case{{"--event-on-status-change", "yes"}, "invalid event-on-status-change yes"}}) {
    std::vector<std::string> args{"gateway", "update", "defaults"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The count is taken after the loop and covers the three runs together, so a request from one of
  // them is enough to fail here.
  EXPECT_EQ(Sent(), 0u);
}

// ---- customer fragments --------------------------------------------------------

TEST_F(GatewayConfig, DownloadWritesTheFragmentsOwnerOnlyAndAsksBeforeReplacing) {
  gw_->SetPart("/config/cf", R"({"customer_fragments":[{"id":"cf-1","value":"s3cr<et"}]})");
  const std::string dir = home_.path() + "/cf";
  std::filesystem::create_directories(dir);
  auto r = Gw({"gateway-download-customer-fragments", "-f", dir});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Customer fragments downloaded to: " + dir + "\n");
  const std::string file = dir + "/customer_fragments.json";
  // Fragments hold secret values, so the file may be read and written by its owner and by nobody
  // else.
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(ReadAll(file),
            "{\n  \"customer_fragments\": [\n    {\n      \"id\": \"cf-1\",\n      \"value\": \"s3cr<et\"\n"
            "    }\n  ]\n}\n");
  // The listing of the folder must hold this one name. A temporary file left behind by the write
  // would appear here as a second entry.
  EXPECT_EQ(NamesWith(dir, ""), std::vector<std::string>{"customer_fragments.json"});

  // An existing file answered with an empty line: nothing sent, file kept.
  const size_t before = Sent();
  auto again = GwIn({"gateway-download-customer-fragments", "-f", dir}, "\n");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("aborted: customer fragments file was not downloaded"), std::string::npos) << again.err;
  EXPECT_EQ(Sent(), before);
  EXPECT_NE(ReadAll(file).find("cf-1"), std::string::npos);
}

// The question before replacing the file: "y" from a pipe replaces it; an
// empty line, a closed input and non-interactive mode (whatever the input
// holds) keep the file and send nothing.
TEST_F(GatewayConfig, DownloadAsksBeforeReplacingOnlyWhereSomeoneCanAnswer) {
  gw_->SetPart("/config/cf", R"({"customer_fragments":[{"id":"cf-2","value":"v"}]})");
  const std::string dir = home_.path() + "/cf";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/customer_fragments.json";
  // The runs below differ in their process options, so the arguments are fixed once, with the
  // gateway's address included, and passed to RunMorvelin directly.
  const std::vector<std::string> args = {"gateway-download-customer-fragments", "-f", dir, "--gateway-url",
                                         gw_->BaseUrl()};
  // A question this long is printed on its own line, and the prompt reads
  // "Please type your answer:".
  const std::string question =
      "Customer fragments file is already exists in this path, would you like to override it? (Y/n)\n";
  // The two texts go to different streams: the question to stdout, the prompt to stderr. The
  // expected out and err of each case are built on that split.
  const std::string prompt = "Please type your answer: \n";
  const std::string aborted = "aborted: customer fragments file was not downloaded\n";
  // One way of not getting a yes per case. A case with script set runs with the plain Options(),
  // the others with Piped(), where the question is asked.
  struct Case {
    const char* name;
    bool script;  // non-interactive
    std::string input, out, err;
  };
  const std::vector<Case> cases = {
      {"an empty answer", false, "\n", question, prompt + aborted},
      {"a closed input", false, "", question, prompt + aborted},
      {"non-interactive", true, "y\n", "", aborted},
  };
  for (const auto& c : cases) {
    // The file is put back to "kept" for each round, so that a case starts with an existing file
    // whatever the round before did. The stream is a temporary that closes at the end of this
    // statement, so the text is on disk before the command runs.
    std::ofstream(file, std::ios::trunc) << "kept";
    const size_t before = Sent();
    ProcessOptions o = c.script ? Options() : Piped(c.input);
    // The input is set for the non-interactive case too. Its "y" is there to be ignored: the run
    // must refuse without printing the question, even though a yes is waiting on stdin.
    o.stdinText = c.input;
    auto r = RunMorvelin(args, o);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(Sent(), before) << c.name;
    EXPECT_EQ(ReadAll(file), "kept") << c.name;
  }
  // The same arguments with a real yes: the prompt is the whole of stderr, with no abort message
  // after it, and the downloaded fragment takes the place of "kept".
  auto yes = RunMorvelin(args, Piped("y\n"));
  ASSERT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(yes.err, prompt);
  EXPECT_NE(ReadAll(file).find("cf-2"), std::string::npos);
}

// The folder is not checked up front and not created: the fragments are fetched first, and the
// missing folder is noticed when the file is written. Hence one GET is expected although the
// command fails.
TEST_F(GatewayConfig, DownloadIntoAMissingFolderFailsAfterTheRequest) {
  gw_->SetPart("/config/cf", R"({"customer_fragments":[{"id":"cf-3","value":"v"}]})");
  auto r = Gw({"gateway-download-customer-fragments", "-f", home_.path() + "/nowhere"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to write customer fragments file: "), std::string::npos) << r.err;
  EXPECT_EQ(gw_->Requests("GET", "/config/cf").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/nowhere"));
}

// ---- cache -------------------------------------------------------------------

TEST_F(GatewayConfig, CacheFlagsThatDependOnASwitchAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  // The switches nest: the timeout and the proactive cache need the cache switched on, and the two
  // intervals need the proactive cache switched on as well. The last two rows show that a value is
  // parsed before its dependency is checked: "--stale-timeout 30" alone is refused for the missing
  // switch, "--stale-timeout abc" alone for its value.
  for (const Case& c : {
           Case{{"--stale-timeout", "30"}, "stale-timeout should used only when cache is enabled"},
           Case{{"--enable-cache", "false", "--enable-proactive", "true"},
                "proactive cache should be enabled only when cache is enabled"},
           Case{{"--enable-cache", "true", "--minimum-fetch-interval", "9"},
                "minimum-fetch-interval should used only when proactive cache is enabled"},
           Case{{"--enable-cache", "true", "--backup-interval", "5"},
                "backup-interval should used only when proactive cache is enabled"},
           Case{{"--stale-timeout", "abc"}, "invalid stale-timeout abc"},
           Case{{"--enable-proactive", "yes"}, "invalid enable-proactive yes"},
       }) {
    std::vector<std::string> args{"gateway", "update", "cache"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // With no request made, the checks can only rest on the flags themselves. A cache already
  // enabled at the gateway does not make "--stale-timeout" acceptable without "--enable-cache
  // true".
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(GatewayConfig, CacheUpdateKeepsStoredIntervalsAndSwitchingCacheOffStopsProactive) {
  // The cache and the proactive cache both start enabled, with times of 90, 7 and 3 stored as
  // strings, so that a switch, a default or a changed type would each be visible.
  gw_->SetPart("/config/cache",
               R"({"cache_enable":true,"cache_ttl":"90","proactive_cache_enable":true,)"
               R"("proactive_cache_minimum_fetching_time":"7","proactive_cache_dump_interval":"3"})");
  auto r = Gw({"gateway", "update", "cache", "--enable-cache", "false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Switching the cache off takes the proactive cache off with it, since that one depends on the
  // cache. The times stay as stored, ready for when the cache is enabled again.
  EXPECT_EQ(Canon(gw_->Part("/config/cache")),
            Canon(R"({"cache_enable":false,"cache_ttl":"90","proactive_cache_enable":false,)"
                  R"("proactive_cache_minimum_fetching_time":"7","proactive_cache_dump_interval":"3"})"));
  // Continues from the state left by the first update: the timeout goes from "90" to "15", while
  // the dump interval, for which no flag was given, is still "3". The new timeout is stored as a
  // string like the old one.
  auto on = Gw({"gateway", "update", "cache", "--enable-cache", "true", "--stale-timeout", "15"});
  ASSERT_EQ(on.exitCode, 0) << on.err;
  auto kept = Obj(gw_->Part("/config/cache"));
  EXPECT_EQ(Str(kept, "cache_ttl"), "15");
  EXPECT_EQ(Str(kept, "proactive_cache_dump_interval"), "3");
  auto get = Gw({"gateway", "get", "cache"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_NE(get.out.find("\"cache_ttl\": \"15\""), std::string::npos) << get.out;
}

// ---- AI models and the AI insight switch ---------------------------------------

TEST_F(GatewayConfig, AiModelChecksComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The target, the role, the presence of something to change and the boolean are each refused
  // from the arguments alone. Role names are matched with their case: "default" passes in the
  // first row, which fails for its missing target, and "Default" is refused in the second.
  for (const Case& c : {
           Case{{"gateway", "create", "ai-model", "-m", "gpt-4o", "-r", "default"},
                "--target-name or --target-id is required"},
           Case{{"gateway", "create", "ai-model", "-m", "gpt-4o", "-t", "ai", "-r", "Default"},
                R"(invalid --role "Default": must be "default" or "quorum")"},
           Case{{"gateway", "update", "ai-model", "-m", "gpt-4o", "-t", "ai"},
                "nothing to update: supply --role, --new-target-name, --new-target-id or --new-model-name"},
           Case{{"gateway", "update", "ai-insight", "--enabled", "yes"},
                "error: enabled is invalid. Should be true or false"},
       }) {
    auto r = Gw(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

// A create is not repeated after a failure, because a repeat could add the model a second time if
// the first request had taken effect. This differs from a read, which is sent again after a bad
// answer, as APathPrefixIsKeptAndABadGatewayIsRetried shows.
TEST_F(GatewayConfig, AiModelCreateIsSentOnceEvenWhenRefused) {
  // The queued answer is used for the next request and then gone, so the first create meets the
  // 503 and the same command further down succeeds.
  gw_->Server().Enqueue(fake::Reply::Json(503, R"({"error":"busy"})"));
  auto r = Gw({"gateway", "create", "ai-model", "-m", "gpt-4o", "-t", "ai", "-r", "quorum"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to create ai model: "), std::string::npos) << r.err;
  auto sent = gw_->Requests("POST", "/config/ai_insights/model");
  ASSERT_EQ(sent.size(), 1u);
  // With the target given by name, the body carries no target id member at all, not an empty or
  // zero one.
  EXPECT_EQ(sent[0].body, R"({"target_name":"ai","model":"gpt-4o","role":"quorum"})");
  auto ok = Gw({"gateway", "create", "ai-model", "-m", "gpt-4o", "-t", "ai", "-r", "quorum"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\n  \"updated\": true\n}\n");
}

// Flipping the switch is a read followed by a write, so the default model and its target have to
// be carried over from what was read. If the read cannot be understood there is nothing to carry
// over, and writing anyway would wipe them.
TEST_F(GatewayConfig, AiInsightKeepsTheDefaultModelAndStopsWhenThePartCannotBeRead) {
  gw_->SetPart("/config/ai_insights",
               R"({"enable":false,"target_id":7,"target_name":"ai","model":"gpt-4o","models":[]})");
  auto r = Gw({"gateway", "update", "ai-insight", "--enabled", "true"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto puts = gw_->Requests("PUT", "/config/ai_insights");
  ASSERT_EQ(puts.size(), 1u);
  // The settings go back wrapped in ai_insights_configuration, with enable changed from false to
  // true. The list of models is read but is not part of what is written.
  EXPECT_EQ(puts[0].body,
            R"({"ai_insights_configuration":{"enable":true,"target_id":7,"target_name":"ai","model":"gpt-4o"}})");

  // A stored part that is no JSON at all makes the second update stop at the read.
  gw_->SetPart("/config/ai_insights", "not json");
  auto bad = Gw({"gateway", "update", "ai-insight", "--enabled", "false"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to unmarshal gateway ai insight config: "), std::string::npos) << bad.err;
  // Still the one PUT of the successful update: the failed one wrote nothing.
  EXPECT_EQ(gw_->Requests("PUT", "/config/ai_insights").size(), 1u);
}

// ---- LDAP ----------------------------------------------------------------------

constexpr const char* kLdap =
    R"({"ldap_enable":true,"ldap_url":"ldap://dc:389","ldap_access_id":"p-ldap","ldap_bind_dn":"cn=svc",)"
    R"("ldap_bind_password":"bind-pass-Hd4Nv9Qx2T","ldap_user_dn":"dc=example","ldap_private_key":"KEY-MATERIAL",)"
    R"("ldap_cert":"CA-PEM-Zm6Wc3Rk8J","ldap_token_expiration":"3600"})";

// The secrets must be masked before any output format is applied. The jq case is the strictest:
// the expression selects the bind password itself, so masking that was done on the printed text
// alone could miss it.
TEST_F(GatewayConfig, LdapGetMasksTheSecretsInEveryOutput) {
  gw_->SetPart("/config/ldap", kLdap);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--json"}, {"--jq-expression", ".ldap_bind_password"}}) {
    std::vector<std::string> args{"gateway-get-ldap-auth-config"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = Gw(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The certificate is treated as a secret here along with the password and the private key. The
    // Kubernetes configuration differs: there the client certificate is shown.
    for (const char* secret : {"bind-pass-Hd4Nv9Qx2T", "KEY-MATERIAL", "CA-PEM-Zm6Wc3Rk8J"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    }
    // The marker must be there as well, so an output that simply drops the secret members does not
    // pass.
    EXPECT_NE(r.out.find("*** MASKED ***"), std::string::npos) << r.out;
  }
  auto plain = Gw({"gateway-get-ldap-auth-config"});
  // Without an output flag the configuration is printed with tabs, in record order, starting with
  // the enable switch.
  EXPECT_NE(plain.out.find("{\n\t\"ldap_enable\": true,\n\t\"ldap_url\""), std::string::npos) << plain.out;
}

// The update sends the whole configuration, so it has to work on the real values. Had it started
// from what the get command prints, "*** MASKED ***" would be stored in place of the password, the
// key and the certificate.
TEST_F(GatewayConfig, LdapUpdateResendsEveryFetchedValueAndAppliesAnonymousSearch) {
  gw_->SetPart("/config/ldap", kLdap);
  auto r = Gw({"gateway-update-ldap-auth-config", "--ldap-enable", "false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Ldap Auth config was successfully updated.\n");
  // The expected text is the original configuration with one member changed. It is compared
  // without Canon, so the order of the members and the form of the values count too.
  auto stored = Obj(kLdap);
  stored["ldap_enable"] = Any::Of(false);
  EXPECT_EQ(gw_->Part("/config/ldap"), json::Marshal(Any::Of(stored)).value_or(""));

  // The switch is given without a value and is stored as true. The expiration that was there
  // before both updates is still "3600", so two rounds of reading and writing have not worn it
  // away.
  auto anon = Gw({"gateway-update-ldap-auth-config", "--anonymous-search"});
  ASSERT_EQ(anon.exitCode, 0) << anon.err;
  EXPECT_EQ(Str(Obj(gw_->Part("/config/ldap")), "ldap_anonymous_search"), "true");
  EXPECT_EQ(Str(Obj(gw_->Part("/config/ldap")), "ldap_token_expiration"), "3600");
}

// These checks may need the stored configuration, so a read is allowed before them. The last line
// therefore counts the PUT requests and not Sent().
TEST_F(GatewayConfig, LdapUpdateChecksComeBeforeThePut) {
  // No LDAP part has been set yet, so there is no stored access id to fall back on and the flag
  // becomes required. In the runs after SetPart the id comes from the stored configuration, and
  // the bad value itself is what gets refused.
  auto empty = Gw({"gateway-update-ldap-auth-config", "--ldap-url", "ldap://x"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.err.find("missing required param: access-id"), std::string::npos) << empty.err;
  gw_->SetPart("/config/ldap", kLdap);
  auto yes = Gw({"gateway-update-ldap-auth-config", "--ldap-enable", "yes"});
  EXPECT_EQ(yes.exitCode, 1);
  EXPECT_NE(yes.err.find("failed to parse boolean param ldap-enable: "), std::string::npos) << yes.err;
  auto notBase64 = Gw({"gateway-update-ldap-auth-config", "--ldap-ca-cert", "%%%"});
  EXPECT_NE(notBase64.err.find("certificate value must be in Base64 format"), std::string::npos);
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);
}

// ---- certificate store and TLS certificate ---------------------------------------

std::string PemToDer(const std::string& pem) {
  // Takes the first certificate of a PEM text and returns its binary form; the text must hold a
  // valid certificate. The BIO only points into pem and is released once the certificate has been
  // parsed.
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  unsigned char* der = nullptr;
  // With der null on entry, OpenSSL allocates the buffer and hands it over, so it is copied into
  // the string before OPENSSL_free. A length that is not positive gives an empty string.
  const int n = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), n > 0 ? n : 0);
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

// The command accepts a binary certificate file and turns it into PEM before sending. The test
// takes the opposite way, from PEM to DER for the file, so the original PEM is there to compare
// the result with.
TEST_F(GatewayConfig, CertificateStoreSendsDerAsOnePemBlockInBase64) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  const std::string der = home_.path() + "/ca.der";
  std::ofstream(der, std::ios::binary) << PemToDer(pki->caCertPem);
  // The same event is given twice on purpose: the two must be sent as one.
  auto r = Gw({"gateway", "update", "certificate-store", "-n", "ca", "-p", der, "-e", "5", "-e", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto sent = gw_->Requests("POST", "/config/certificate_store");
  ASSERT_EQ(sent.size(), 1u);
  auto body = Obj(sent[0].body);
  auto pem = urlx::Base64StdDecode(Str(body, "certificate_pem"));
  ASSERT_TRUE(pem);
  // Equal to the last byte: the line length, the header and footer and the final newline must
  // match those of the original PEM.
  EXPECT_EQ(*pem, pki->caCertPem);
  // The flag counts days and the gateway takes seconds: 5 days times 86400 seconds are 432000. The
  // list has one entry although "-e 5" was given twice.
  EXPECT_EQ(Str(body, "expiration_events"), R"([{"seconds_before":432000}])");

  // Four different days are refused, and the count below stays at the one POST of the first run.
  auto four = Gw({"gateway", "update", "certificate-store", "-n", "ca", "-p", der, "-e", "1", "-e", "2", "-e", "3",
                  "-e", "4"});
  EXPECT_EQ(four.exitCode, 1);
  EXPECT_NE(four.err.find("failed to validate expiration events: "), std::string::npos) << four.err;
  EXPECT_EQ(gw_->Requests("POST", "/config/certificate_store").size(), 1u);
}

// A certificate and a key that do not belong together would leave the gateway unable to serve TLS,
// so the pair is checked locally before the general part is read or written.
TEST_F(GatewayConfig, TlsCertificateReplacesOnlyTheCertificateAndAMismatchIsRefused) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  gw_->SetPart("/config/general",
               R"({"gw_cluster_url":"https://gw","enable_tls":true,"notify_on_status_change":false,)"
               R"("tls_cert_expiration_events":[{"seconds_before":86400}]})");
  const std::string cert = urlx::Base64StdEncode(pki->serverCertPem);
  // Each half is valid by itself, but the key is the client's and the certificate is the server's.
  auto bad = Gw({"gateway-update-tls-cert", "--cert-data", cert, "--key-data",
                 urlx::Base64StdEncode(pki->clientKeyPem)});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("tls: private key does not match public key"), std::string::npos) << bad.err;
  EXPECT_EQ(Sent(), 0u);
  // The refusal must not quote the key it was given: an error message may end up in a log.
  EXPECT_EQ(bad.err.find("PRIVATE KEY"), std::string::npos);

  auto ok = Gw({"gateway-update-tls-cert", "--cert-data", cert, "--key-data", urlx::Base64StdEncode(pki->serverKeyPem)});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "Gateway TLS was successfully updated.\n");
  // The flags carry Base64, while the certificate is stored as the decoded PEM. The TLS switch and
  // the expiration events were not given as flags and must come back as they were stored.
  auto kept = Obj(gw_->Part("/config/general"));
  EXPECT_EQ(Str(kept, "tls_cert"), pki->serverCertPem);
  EXPECT_EQ(Str(kept, "enable_tls"), "true");
  EXPECT_EQ(Str(kept, "tls_cert_expiration_events"), R"([{"seconds_before":86400}])");
}

// ---- remote access ---------------------------------------------------------------

constexpr const char* kTvx =
    R"({"cluster_id":"cl-1","voduv_cluster_id":7,"global":{"legacy_signing_alg":false,)"
    R"("rdp_username_sub_claim":"email","ssh_username_sub_claim":"upn","allowed_bastion_urls":["https://old"],)"
    R"("allowed_ssh_url":"ssh.old:22","default_session_ttl_minutes":45},)"
    R"("ssh_bastion":{"session_termination":{"enabled":true,"api_url":"https://term"},"log_forwarding":{},)"
    R"("hide_session_recording":false,"kexalgs":"curve25519-sha256"},)"
    R"("web_bastion":{"rdp_record":{"storage_type":"local","recording_quality":"high","azure":{},"aws":{},"netapp":{}},)"
    R"("guacamole":{"keyboard_layout":"en-us-qwerty"}},)"
    R"("desktop_app":{"secure_web_access_url":"https://web.old"}})";

// A section of the last PUT of the remote-access settings.
AnyMap Section(const std::vector<fake::RecordedRequest>& puts, const std::string& key) {
  // Gives a copy that the caller may change. With no PUT recorded, with the key missing, or with a
  // value that is not an object, the result is an empty map, so a test fails on its comparison and
  // does not crash.
  if (puts.empty()) return {};
  auto body = Obj(puts.back().body);
  return body.contains(key) && body.at(key).As<AnyMap>() ? *body.at(key).As<AnyMap>() : AnyMap{};
}

// An update without flags still reads and sends one PUT. This shows what the round trip alone does
// to the settings: a member the command does not carry along would be dropped here.
TEST_F(GatewayConfig, RemoteAccessUpdateWithoutFlagsWritesBackWhatWasReadWithoutTheDesktopApp) {
  gw_->SetPart("/config/tvx", kTvx);
  auto r = Gw({"gateway", "update", "remote-access"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto puts = gw_->Requests("PUT", "/config/tvx");
  ASSERT_EQ(puts.size(), 1u);
  auto body = Obj(puts[0].body);
  // The member is sent as an explicit null, which Str shows as "null"; a member that is not there
  // at all reads "<absent>". The read that follows shows that the gateway does not take the null
  // as a request to delete.
  EXPECT_EQ(Str(body, "desktop_app"), "null");
  auto read = Obj(kTvx);
  for (const char* section : {"global", "ssh_bastion", "web_bastion"}) {
    AnyMap sent = Section(puts, section), stored = *read.at(section).As<AnyMap>();
    // The log forwarding settings come back with every destination spelt out.
    sent.erase("log_forwarding");
    // Removed from both copies, because an empty object goes out as a fuller one and the sections
    // would differ for that reason alone.
    stored.erase("log_forwarding");
    EXPECT_EQ(json::Marshal(Any::Of(sent)).value_or(""), json::Marshal(Any::Of(stored)).value_or("")) << section;
  }
  // The desktop application stays as the gateway keeps it.
  auto get = Gw({"gateway", "get", "remote-access"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_NE(get.out.find("\"secure_web_access_url\": \"https://web.old\""), std::string::npos) << get.out;
  // The silence on success holds for --json as well, here with a flag that does change something.
  auto json = Gw({"gateway", "update", "remote-access", "--kexalgs", "ecdh-sha2-nistp256", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "");
}

TEST_F(GatewayConfig, RemoteAccessUpdateChangesOnlyTheValuesAskedFor) {
  struct Case {
    std::vector<std::string> flags;
    std::string section, key, stored;  // the value stored after the update
  };
  // Empty values do not mean the same for each flag: an empty URL list is stored as a list with
  // one empty string, an empty SSH URL keeps the stored one, and an empty RDP claim clears it. The
  // list is split at commas without trimming, so "a, b" gives "a" and " b". The word
  // "use-existing" keeps the stored 45, and "T" counts as true.
  for (const Case& c : {
           Case{{"--allowed-urls", "a,b"}, "global", "allowed_bastion_urls", R"(["a","b"])"},
           Case{{"--allowed-urls", "a, b"}, "global", "allowed_bastion_urls", R"(["a"," b"])"},
           Case{{"--allowed-urls", ""}, "global", "allowed_bastion_urls", R"([""])"},
           Case{{"--allowed-ssh-url", ""}, "global", "allowed_ssh_url", "ssh.old:22"},
           Case{{"--allowed-ssh-url", "ssh.new:22"}, "global", "allowed_ssh_url", "ssh.new:22"},
           Case{{"--rdp-target-configuration", ""}, "global", "rdp_username_sub_claim", ""},
           Case{{"--ssh-target-configuration", "sub"}, "global", "ssh_username_sub_claim", "sub"},
           Case{{"--default-session-ttl-minutes", "use-existing"}, "global", "default_session_ttl_minutes", "45"},
           Case{{"--default-session-ttl-minutes", "90"}, "global", "default_session_ttl_minutes", "90"},
           Case{{"--legacy-ssh-algorithm", "T"}, "global", "legacy_signing_alg", "true"},
           Case{{"--hide-session-recording", "true"}, "ssh_bastion", "hide_session_recording", "true"},
           Case{{"--kexalgs", "ecdh-sha2-nistp256"}, "ssh_bastion", "kexalgs", "ecdh-sha2-nistp256"},
           Case{{"--keyboard-layout", "de-de-qwertz"}, "web_bastion", "guacamole",
                R"({"keyboard_layout":"de-de-qwertz"})"},
       }) {
    // The stored settings are reset for each case, so an expected value never depends on the case
    // before it.
    gw_->SetPart("/config/tvx", kTvx);
    std::vector<std::string> args{"gateway", "update", "remote-access"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    ASSERT_EQ(r.exitCode, 0) << c.flags[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    auto kept = Obj(gw_->Part("/config/tvx"));
    auto section = kept.contains(c.section) && kept.at(c.section).As<AnyMap>() ? *kept.at(c.section).As<AnyMap>()
                                                                               : AnyMap{};
    EXPECT_EQ(Str(section, c.key), c.stored) << c.flags[0] << " " << (c.flags.size() > 1 ? c.flags[1] : "");
  }
  // Everything else of the SSH bastion travels back as read.
  EXPECT_EQ(Canon(Str(Section(gw_->Requests("PUT", "/config/tvx"), "ssh_bastion"), "session_termination")),
            Canon(R"({"enabled":true,"api_url":"https://term"})"));
}

TEST_F(GatewayConfig, RemoteAccessFlagsAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The recording rows follow the order of the checks: the switch must be there, then be a
  // boolean, then be true if a storage is named. With recording on, a storage is required and must
  // be spelt in lower case, so "AWS" is refused while "aws" is accepted in the test of the request
  // bodies.
  for (const Case& c : {
           Case{{"gateway", "update", "remote-access", "--legacy-ssh-algorithm", "maybe"},
                "invalid parameter value - legacy-ssh-algorithm should be true or false"},
           Case{{"gateway", "update", "remote-access", "--default-session-ttl-minutes", "abc"},
                "invalid parameter value - default-session-ttl-minutes should be a number"},
           Case{{"gateway", "update", "remote-access", "--hide-session-recording", "shown"},
                "invalid parameter value - hide-session-recording should be true or false"},
           Case{{"gateway", "update", "remote-access-desktop-app", "--desktop-app-secure-web-access-url", "web"},
                "invalid url format. "},
           Case{{"gateway", "update", "remote-access-desktop-app", "--desktop-app-secure-web-proxy", "proxy:x"},
                "invalid url format. "},
           Case{{"gateway", "update", "remote-access-rdp-recording"}, "missing rdp-session-recording flag"},
           Case{{"gateway", "update", "remote-access-rdp-recording", "--rdp-session-recording", "on"},
                "invalid rdp-session-recording, should be true or false"},
           Case{{"gateway", "update", "remote-access-rdp-recording", "--rdp-session-recording", "false",
                 "--rdp-session-storage", "local"},
                "in order to config storage, rdp-session-recording flag must be true"},
           Case{{"gateway", "update", "remote-access-rdp-recording", "--rdp-session-recording", "true"},
                "missing rdp-session-storage. should be one of [local,aws,azure]"},
           Case{{"gateway", "update", "remote-access-rdp-recording", "--rdp-session-recording", "true",
                 "--rdp-session-storage", "AWS"},
                "invalid rdp-session-storage, should be one of [local,aws,azure]"},
       }) {
    auto r = Gw(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Sent(), 0u);
}

// The record is built from the flags alone and compared as text. The three provider objects are
// present in each body, and the one of the chosen storage is filled. The quality is "medium"
// unless given and is left out when recording is off; compress appears just in the case that asks
// for it.
TEST_F(GatewayConfig, RdpRecordingSendsTheRecordOfTheChosenStorage) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const std::string none = R"("azure":{},"aws":{},"netapp":{})";
  for (const Case& c : {
           Case{{"--rdp-session-recording", "false"}, R"({"storage_type":"none",)" + none + "}"},
           Case{{"--rdp-session-recording", "true", "--rdp-session-storage", "local"},
                R"({"storage_type":"local","recording_quality":"medium",)" + none + "}"},
           Case{{"--rdp-session-recording", "true", "--rdp-session-storage", "aws", "--aws-storage-region",
                 "eu-west-1", "--aws-storage-bucket-name", "rec", "--aws-storage-bucket-prefix", "rdp/",
                 "--aws-storage-endpoint-url", "https://s3.local", "--aws-storage-access-key-id", "AKID",
                 "--aws-storage-secret-access-key", "SAK", "--rdp-session-recording-quality", "low",
                 "--rdp-session-recording-compress"},
                R"({"storage_type":"aws","recording_quality":"low","compress":true,"azure":{},)"
                R"("aws":{"region":"eu-west-1","bucket":"rec","prefix":"rdp/","endpoint_url":"https://s3.local",)"
                R"("access_key_id":"AKID","access_key_secret":"SAK"},"netapp":{}})"},
           Case{{"--rdp-session-recording", "true", "--rdp-session-storage", "azure", "--azure-storage-account-name",
                 "acct", "--azure-storage-container-name", "rec", "--azure-storage-tenant-id", "tn",
                 "--azure-storage-client-id", "ci", "--azure-storage-client-secret", "cs"},
                R"({"storage_type":"azure","recording_quality":"medium","azure":{"storage_account":"acct",)"
                R"("storage_container_name":"rec","tenant_id":"tn","client_id":"ci","client_secret":"cs"},)"
                R"("aws":{},"netapp":{}})"},
       }) {
    std::vector<std::string> args{"gateway", "update", "remote-access-rdp-recording"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto puts = gw_->Requests("PUT", "/config/tvx/rdp_recordings");
    // The recorded requests add up over the cases, so the one of this round is the last. The
    // assertion comes first because back() on an empty list is undefined.
    ASSERT_FALSE(puts.empty());
    EXPECT_EQ(puts.back().body, c.body);
  }
  // The gateway keeps it: a read shows the last record.
  auto get = Gw({"gateway", "get", "remote-access"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_NE(get.out.find("\"storage_account\": \"acct\""), std::string::npos) << get.out;
}

// The same arguments run twice, and the creation of the key in between is what turns the failure
// into success. A recording setup that names an unknown key must not reach the gateway.
TEST_F(GatewayConfig, RdpRecordingEncryptionKeyMustExist) {
  const std::vector<std::string> flags{"gateway", "update", "remote-access-rdp-recording", "--rdp-session-recording",
                                       "true", "--rdp-session-storage", "local",
                                       "--rdp-session-recording-encryption-key", "/rec-key"};
  auto missing = Gw(flags);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("could not retrieve encryption key '/rec-key': "), std::string::npos) << missing.err;
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);

  auto key = Run({"create-key", "-n", "/rec-key", "-a", "AES256GCM"});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  auto ok = Gw(flags);
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  auto puts = gw_->Requests("PUT", "/config/tvx/rdp_recordings");
  ASSERT_EQ(puts.size(), 1u);
  // The key goes into the record by its name, as typed, and not by an id.
  EXPECT_EQ(Str(Obj(puts[0].body), "encryption_key"), "/rec-key");
}

// Unlike the general remote access update, this command does not read first: it sends just the
// members that were given and leaves the rest to the gateway. Hence no GET, and a body with a
// single member although the stored settings hold more.
TEST_F(GatewayConfig, DesktopAppSendsOnlyWhatWasGiven) {
  gw_->SetPart("/config/tvx", kTvx);
  auto r = Gw({"gateway", "update", "remote-access-desktop-app", "--desktop-app-secure-web-access-url",
               "https://web.new/portal"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(gw_->Requests("GET").size(), 0u);
  auto puts = gw_->Requests("PUT", "/config/tvx/desktop_app");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"secure_web_access_url":"https://web.new/portal"})");

  auto key = Run({"create-key", "-n", "/issuer", "-a", "AES256GCM"});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  auto issuer = Gw({"gateway", "update", "remote-access-desktop-app", "--desktop-app-ssh-cert-issuer", "/issuer",
                    "--desktop-app-secure-web-proxy", "/proxy"});
  ASSERT_EQ(issuer.exitCode, 0) << issuer.err;
  auto body = Obj(gw_->Requests("PUT", "/config/tvx/desktop_app").back().body);
  // The issuer is given by name but sent as an id. The number is assigned when the key is created
  // and is not known here, so the test asks for a member that is there and is not zero.
  EXPECT_NE(Str(body, "default_cert_issuer_id"), "<absent>");
  EXPECT_NE(Str(body, "default_cert_issuer_id"), "0");
  EXPECT_EQ(Str(body, "secure_web_proxy_url"), "/proxy");
  // The URL of the first run is not repeated in the second, which was not given one.
  EXPECT_EQ(Str(body, "secure_web_access_url"), "<absent>");

  // A name that resolves to no key stops the command before it writes, so the two PUT requests
  // counted below are those of the successful runs.
  auto unknown = Gw({"gateway", "update", "remote-access-desktop-app", "--desktop-app-ssh-cert-issuer", "/none"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("failed to get cert issuer id: "), std::string::npos) << unknown.err;
  EXPECT_EQ(gw_->Requests("PUT", "/config/tvx/desktop_app").size(), 2u);
}

TEST_F(GatewayConfig, RemoteAccessReadFailuresStopTheUpdate) {
  // The text is valid JSON but a list where an object is needed, so the failure comes from reading
  // it into the settings and not from parsing.
  gw_->SetPart("/config/tvx", "[1]");
  auto bad = Gw({"gateway", "update", "remote-access", "--kexalgs", "x"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("failed to unmarshal gateway remote access config: "), std::string::npos) << bad.err;
  // An error status gets its own message, "failed to get", so that a gateway that cannot answer is
  // told apart from one whose answer has the wrong shape.
  gw_->Server().Route("GET", "/config/tvx", fake::Reply::Json(500, R"({"error":"down"})"));
  auto down = Gw({"gateway", "get", "remote-access"});
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_NE(down.err.find("failed to get gateway remote access config: "), std::string::npos) << down.err;
  EXPECT_EQ(gw_->Requests("PUT").size(), 0u);
}

// ---- Kubernetes auth configurations --------------------------------------------

TEST_F(GatewayConfig, K8sAuthCreateChecksComeInOrderBeforeAnyRequest) {
  // The base gives the name and the access id, so a case fails for what its own flags lack or get
  // wrong.
  const std::vector<std::string> base{"gateway-create-k8s-auth-config", "-n", "k", "--access-id", "p-k8s"};
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  // Several rows break more than one rule and so fix the order of the checks. The rows with a
  // signing key build on each other: alone it leads to the missing reviewer token, with the token
  // to the missing CA certificate, and with both to the missing host. Moving a check would change
  // the message a user sees first.
  for (const Case& c : {
           Case{{"--k8s-auth-type", "oidc", "--signing-key", "S"}, "invalid k8s auth type: oidc"},
           Case{{"--k8s-auth-type", "certificate", "--signing-key", "S"}, "K8s client certificate is required"},
           Case{{"--k8s-auth-type", "certificate", "--k8s-client-certificate", "Q0VSVA=="},
                "K8s client key is required"},
           Case{{"--token-reviewer-jwt", "J"}, "Missing required parameter - signing-key"},
           Case{{"--signing-key", "S", "--disable-issuer-validation", "maybe"},
                "disable-issuer-validation: invalid format. please select one of the following: true/false"},
           Case{{"--signing-key", "S", "--cluster-api-type", "rancher", "-i"},
                "in order to enable use-gw-service-account, please use cluster-api-type native_k8s"},
           Case{{"--signing-key", "S", "--cluster-api-type", "rancher", "--rancher-cluster-id", "c"},
                "Missing required parameter - rancher-api-key"},
           Case{{"--signing-key", "S"}, "Missing required parameter - token-reviewer-jwt"},
           Case{{"--signing-key", "S", "--token-reviewer-jwt", "J"}, "Missing required parameter - k8s-ca-cert"},
           Case{{"--signing-key", "S", "--token-reviewer-jwt", "J", "--k8s-ca-cert", "CA"},
                "Missing required parameter - k8s-host"},
           Case{{"--signing-key", "S", "--cluster-api-type", "openshift"},
                "Invalid cluster-api-type. supported types [native_k8s, rancher]"},
       }) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Gw(args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Sent(), 0u);
}

// Besides the request body this follows the secrets: the signing key and the client key go to the
// gateway in full, and the get command must not show them again.
TEST_F(GatewayConfig, K8sAuthCreateSendsTheFileCertificateAndGetShowsItWithSecretsMasked) {
  const std::string certFile = home_.path() + "/client.pem";
  std::ofstream(certFile) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  // Several flags are sent in another form: the type "certificate" becomes client_cert, "-i"
  // becomes use_local_ca_jwt, and an expiration of 0 goes out as 300. No issuer is given, so the
  // body carries the default one.
  auto r = Gw({"gateway-create-k8s-auth-config", "-n", "/k8s/a", "--access-id", "p-k8s", "--signing-key",
               "SIGNING-KEY-Wd6Rk2Hs9P", "--k8s-auth-type", "certificate", "--k8s-client-certificate-file", certFile,
               "--k8s-client-key", "Q0xJRU5ULUtFWQ==", "-i", "--token-exp", "0", "--disable-issuer-validation",
               "false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "K8S Auth config /k8s/a successfully created. [k8s-1]\n");
  auto posts = gw_->Requests("POST", "/config/k8s-auths");
  ASSERT_EQ(posts.size(), 1u);
  // The file is encoded as a whole, armour lines included, while the client key given on the
  // command line is passed on unchanged.
  const std::string cert = urlx::Base64StdEncode(ReadAll(certFile));
  EXPECT_EQ(posts[0].body,
            R"({"k8s_auths_configuration":{"k8s_auths":[{"name":"/k8s/a","auth_method_access_id":"p-k8s",)"
            R"("auth_method_prv_key_pem":"SIGNING-KEY-Wd6Rk2Hs9P","am_token_expiration":300,"k8s_auth_type":"client_cert",)"
            R"("k8s_client_cert_data":")" + cert + R"(","k8s_client_key_data":"Q0xJRU5ULUtFWQ==",)"
            R"("k8s_issuer":"kubernetes/serviceaccount","disable_iss_validation":false,"use_local_ca_jwt":true,)"
            R"("cluster_api_type":"native_k8s"}]}})");

  // The get command finds the configuration with or without the leading "/", and prints the stored
  // name in both cases. The update commands are stricter and take the two as different names.
  for (const char* name : {"/k8s/a", "k8s/a"}) {
    auto get = Gw({"gateway-get-k8s-auth-config", "-n", name});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_NE(get.out.find("{\n\t\"name\": \"/k8s/a\",\n\t\"id\": \"k8s-1\",\n\t\"protection_key\": \"\""),
              std::string::npos)
        << get.out;
    EXPECT_EQ(get.out.find("SIGNING-KEY-Wd6Rk2Hs9P"), std::string::npos) << get.out;
    EXPECT_EQ(get.out.find("Q0xJRU5ULUtFWQ=="), std::string::npos) << get.out;
    // The certificate is public, so it is printed in full next to the masked keys.
    EXPECT_NE(get.out.find("\"k8s_client_cert_data\": \"" + cert + "\""), std::string::npos) << get.out;
  }
  auto json = Gw({"gateway-get-k8s-auth-config", "-n", "k8s/a", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // With --json the indent is two spaces in place of the tab of the plain output, and the masking
  // applies here too.
  EXPECT_NE(json.out.find("  \"auth_method_prv_key_pem\": \"*** MASKED ***\""), std::string::npos) << json.out;
  auto none = Gw({"gateway-get-k8s-auth-config", "-n", "k8s/b"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("k8s auth config 'k8s/b' not found"), std::string::npos) << none.err;
}

constexpr const char* kK8sAuths =
    R"({"k8s_auths":[{"name":"/k8s/a","id":"k8s-7","auth_method_access_id":"p-k8s","auth_method_prv_key_pem":"KEY",)"
    R"("am_token_expiration":600,"k8s_auth_type":"client_cert","k8s_client_cert_data":"CERT",)"
    R"("k8s_client_key_data":"CKEY","disable_iss_validation":true,"use_local_ca_jwt":true,"cluster_api_type":"native_k8s"}]})";

// The one read serves to find the configuration and its id. The body then holds the name, the id
// and the host, so the gateway has to merge it with what it stores.
TEST_F(GatewayConfig, K8sAuthPartialUpdateSendsOnlyWhatWasGivenAndKeepsTheAuthType) {
  gw_->SetPart("/config/k8s-auths", kK8sAuths);
  auto r = Gw({"gateway-partial-update-k8s-auth-config", "-n", "/k8s/a", "--k8s-host", "https://k8s:6443"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "K8S Auth config /k8s/a successfully updated. [k8s-7]\n");
  auto gets = gw_->Requests("GET", "/config/k8s-auths");
  ASSERT_EQ(gets.size(), 1u);
  // The name travels in the query with its "/" percent-encoded as %2F. The parameters stand in
  // alphabetical order, so the text can be compared as a whole.
  EXPECT_EQ(gets[0].rawQuery, "keep_encrypted=true&name=%2Fk8s%2Fa");
  auto puts = gw_->Requests("PUT", "/config/k8s-auths");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"k8s_auths_configuration":{"k8s_auths":[{"name":"/k8s/a","id":"k8s-7",)"
                          R"("k8s_host":"https://k8s:6443"}]},"is_partial_update":true})");
  // The type was not sent, and the stored one has to be still there: a partial update that filled
  // in a default type would turn a certificate configuration into another kind.
  auto kept = Obj(gw_->Part("/config/k8s-auths"));
  EXPECT_NE(Str(kept, "k8s_auths").find(R"("k8s_auth_type":"client_cert")"), std::string::npos);

  // A name that differs only by its leading "/" is another name: nothing is written.
  auto other = Gw({"gateway-update-k8s-auth-config", "-n", "k8s/a", "--new-name", "b", "--access-id", "p-k8s",
                   "--signing-key", "S", "-i"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("k8s auth config 'k8s/a' not found"), std::string::npos) << other.err;
  // The flag works alone, as in the create test, or with a value, and a value that is neither true
  // nor false is refused.
  auto flag = Gw({"gateway-partial-update-k8s-auth-config", "-n", "/k8s/a", "-i", "sometimes"});
  EXPECT_EQ(flag.exitCode, 1);
  EXPECT_NE(flag.err.find("use-gw-service-account: invalid format. please select one of the following: true/false"),
            std::string::npos)
      << flag.err;
  // Counts over the whole test: neither the unknown name nor the bad boolean added a PUT to the
  // first one.
  EXPECT_EQ(gw_->Requests("PUT").size(), 1u);
}

TEST_F(GatewayConfig, K8sAuthFullUpdateRenamesAndDeleteRemoves) {
  gw_->SetPart("/config/k8s-auths", kK8sAuths);
  // The blanks around the new name are cut off: " /k8s/b " is stored as "/k8s/b". The message
  // printed below still uses the name the command was called with.
  auto r = Gw({"gateway-update-k8s-auth-config", "-n", "/k8s/a", "--new-name", " /k8s/b ", "--access-id", "p-k8s",
               "--signing-key", "S", "-i"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "K8S Auth config /k8s/a successfully updated. [k8s-7]\n");
  // The full update is marked as not partial, which tells the gateway to replace the
  // configuration. It keeps the id, so the rename does not create a second entry.
  auto body = Obj(gw_->Requests("PUT", "/config/k8s-auths").back().body);
  EXPECT_EQ(Str(body, "is_partial_update"), "false");
  for (const char* member : {R"("name":"/k8s/b")", R"("id":"k8s-7")"}) {
    EXPECT_NE(Str(body, "k8s_auths_configuration").find(member), std::string::npos)
        << Str(body, "k8s_auths_configuration");
  }

  auto del = Gw({"gateway-delete-k8s-auth-config", "-n", "/k8s/b"});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  EXPECT_EQ(del.out, "K8S Auths configs /k8s/b successfully deleted\n");
  auto dels = gw_->Requests("DELETE", "/config/k8s-auths");
  ASSERT_EQ(dels.size(), 1u);
  // The configuration is removed by name; the list of ids is there as null because none was given.
  EXPECT_EQ(dels[0].body, R"({"k8s_auths_ids":null,"k8s_auths_names":["/k8s/b"]})");
  EXPECT_EQ(gw_->Part("/config/k8s-auths"), R"({"k8s_auths":[]})");
  // Deleting what is no longer there is a failure and not a silent success.
  auto again = Gw({"gateway-delete-k8s-auth-config", "-n", "/k8s/b"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("failed to delete k8s auth config: "), std::string::npos) << again.err;
}

// An empty new name keeps the current one, on the full and on the partial
// update; a new name of blanks names nothing and nothing is sent.
TEST_F(GatewayConfig, K8sAuthUpdateWithAnEmptyNewNameKeepsTheName) {
  // Both argument lists have the value of --new-name at index 4. The inner loop replaces
  // refused[4], so a change in the order of the arguments must keep that position.
  const std::vector<std::string> full{"gateway-update-k8s-auth-config", "-n", "/k8s/a", "--new-name", "",
                                      "--access-id", "p-k8s", "--signing-key", "S", "-i"};
  const std::vector<std::string> partial{"gateway-partial-update-k8s-auth-config", "-n", "/k8s/a", "--new-name", "",
                                         "--k8s-host", "https://k8s:6443"};
  for (const auto& args : {full, partial}) {
    SCOPED_TRACE(args[0]);
    gw_->SetPart("/config/k8s-auths", kK8sAuths);
    // Requests from the earlier round stay recorded, so the update is checked as one PUT more than
    // before and not as a fixed number.
    const size_t puts = gw_->Requests("PUT", "/config/k8s-auths").size();
    auto r = Gw(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "K8S Auth config /k8s/a successfully updated. [k8s-7]\n");
    const auto sent = gw_->Requests("PUT", "/config/k8s-auths");
    ASSERT_EQ(sent.size(), puts + 1);
    EXPECT_NE(Str(Obj(sent.back().body), "k8s_auths_configuration").find(R"("name":"/k8s/a")"), std::string::npos)
        << sent.back().body;

    // Blank covers more than the plain space: multi-byte characters that show nothing and a
    // control character are refused as well. A name made of them could be stored but hardly be
    // seen or typed again.
    for (const char* blank : {" ", "\xC2\xA0", "\xE2\x80\x8B", "\xE2\xA0\x80", "\x1B"}) {
      SCOPED_TRACE(blank);
      auto refused = args;
      refused[4] = blank;
      // Counts requests of each kind, so the refusal has to come even before the read that looks
      // up the configuration.
      const size_t before = gw_->Requests().size();
      auto b = Gw(refused);
      EXPECT_EQ(b.exitCode, 1);
      EXPECT_EQ(b.out, "");
      EXPECT_NE(b.err.find("--new-name is empty or blank: it names nothing; nothing was done"), std::string::npos)
          << b.err;
      EXPECT_EQ(gw_->Requests().size(), before);
    }
  }
}

// ---- allowed access --------------------------------------------------------------

TEST_F(GatewayConfig, AllowedAccessArgumentsAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  // Create and update share the same argument checks, so each case runs against both commands.
  for (const std::string cmd : {"gateway-create-allowed-access", "gateway-update-allowed-access"}) {
    // The form is "p-" followed by 12 letters or digits: the first id is too short, the second has
    // 13, and the third has the right length but a dash inside. The last row uses a well-formed id
    // and the fourth "*", so these get past the id check and fail for their permission. An empty
    // item between two commas is refused, and so is "Admin" with a capital.
    for (const Case& c : {
             Case{{"--access-id", "p-abc"}, "access id format is invalid"},
             Case{{"--access-id", "p-abcdefghijklm"}, "access id format is invalid"},
             Case{{"--access-id", "p-abc-efghijkl"}, "access id format is invalid"},
             Case{{"--access-id", "*", "-p", "admin,,general"}, R"(invalid permission value: "")"},
             Case{{"--access-id", "p-abcdefghijkl", "-p", "Admin"}, R"(invalid permission value: "Admin")"},
         }) {
      std::vector<std::string> args{cmd, "-n", "ops"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = Gw(args);
      EXPECT_EQ(r.exitCode, 1) << cmd << " " << c.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(Sent(), 0u);
}

// Follows one entry through its life, with each step relying on what the one before left at the
// gateway.
TEST_F(GatewayConfig, AllowedAccessIsCreatedUpdatedReadAndDeleted) {
  // The permissions are trimmed, so "admin, general,any" gives three clean names, unlike the URL
  // list of remote access. The claim "group=admins,developers" becomes a list under its key, and
  // the boolean is accepted in capitals.
  auto r = Gw({"gateway-create-allowed-access", "-n", "ops", "--access-id", "*", "-p", "admin, general,any", "-s",
               "group=admins,developers", "-c", "FALSE"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto posts = gw_->Requests("POST", "/config/allowed_access");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Canon(posts[0].body),
            Canon(R"({"name":"ops","new_name":"","access_id":"*","access_type":"","description":"","is_valid":true,)"
                  R"("editable":true,"error":"","sub_claims":{"group":["admins","developers"]},)"
                  R"("permissions":["admin","general","any"],"sub_claims_case_insensitive":false})"));
  EXPECT_NE(r.out.find("\"name\": \"ops\""), std::string::npos) << r.out;

  auto noClaims = Gw({"gateway-create-allowed-access", "-n", "dev", "--access-id", "p-abcdefghijkl", "-c", "false"});
  ASSERT_EQ(noClaims.exitCode, 0) << noClaims.err;
  auto body = Obj(gw_->Requests("POST", "/config/allowed_access").back().body);
  // Claims and permissions that were not given are sent as null and not as an empty object or
  // list.
  EXPECT_EQ(Str(body, "sub_claims"), "null");
  EXPECT_EQ(Str(body, "permissions"), "null");
  EXPECT_EQ(Str(body, "sub_claims_case_insensitive"), "false");
  // The member has to be in the body for this id too; its value is left open here.
  EXPECT_NE(Str(body, "access_type"), "<absent>");

  auto upd = Gw({"gateway-update-allowed-access", "-n", "ops", "--access-id", "*", "--description", "admins"});
  ASSERT_EQ(upd.exitCode, 0) << upd.err;
  // Without a new name the member is sent empty, and the entry is still found under "ops" by the
  // get that follows.
  EXPECT_EQ(Str(Obj(gw_->Requests("PUT", "/config/allowed_access").back().body), "new_name"), "");
  auto get = Gw({"gateway-get-allowed-access", "-n", "ops"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_NE(get.out.find("\"description\": \"admins\""), std::string::npos) << get.out;

  auto del = Gw({"gateway-delete-allowed-access", "-n", "ops"});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  EXPECT_EQ(del.out, "Allowed access ops was successfully deleted\n");
  // The delete uses the plural path and passes the name in the query, while create and update use
  // the singular path with a body.
  auto dels = gw_->Requests("DELETE", "/config/allowed_accesses");
  ASSERT_EQ(dels.size(), 1u);
  EXPECT_EQ(dels[0].rawQuery, "names=ops");
  auto gone = Gw({"gateway-get-allowed-access", "-n", "ops"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.err.find("failed to get gateway allowed access: "), std::string::npos) << gone.err;
}

// The type is not a flag: the command looks up the auth method that owns the id and fills it in.
// The id is created by the account, so it is read from the output of the first run.
TEST_F(GatewayConfig, AllowedAccessTakesTheTypeOfTheAuthMethodWithThatId) {
  auto am = Run({"auth-method", "create", "api-key", "-n", "/am", "--json"});
  ASSERT_EQ(am.exitCode, 0) << am.err;
  const std::string accessId = Str(Obj(am.out), "access_id");
  auto r = Gw({"gateway-create-allowed-access", "-n", "ops", "--access-id", accessId});
  ASSERT_EQ(r.exitCode, 0) << accessId << ": " << r.err;
  EXPECT_EQ(Str(Obj(gw_->Requests("POST", "/config/allowed_access").back().body), "access_type"), "api_key");
}

// These two commands talk to the platform and not to the gateway, so the requests are looked for
// at the account's server. Other calls are made there too, hence the filter by path.
TEST_F(GatewayConfig, OlderAccessIdCommandsChangeTheClusterListAtThePlatform) {
  auto add = Run({"add-gw-access-id", "-c", "acc-1/p-1/defaultCluster", "-a", "p-x1", "-s", "group=a,b"});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  EXPECT_EQ(add.out, "Allowed access p-x1 was successfully added\n");
  auto del = Run({"delete-gw-access-id", "-c", "acc-1/p-1/defaultCluster", "-a", "p-x1"});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  EXPECT_EQ(del.out, "Allowed access p-x1 was successfully deleted\n");
  std::vector<std::string> bodies;
  for (const auto& req : platform_->Account().Server().Requests()) {
    if (req.path == "/update-gw-allowed-access-ids") {
      EXPECT_EQ(req.query.at("cluster_identity")[0], "acc-1/p-1/defaultCluster");
      bodies.push_back(req.body);
    }
  }
  // The bodies are compared in the order they were sent, the addition first. Both commands use the
  // same request, each filling its own list and leaving the other null. The removal needs just the
  // id, without the claims.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        R"({"allowed_access_ids_to_add":[{"allowed_access_id":"p-x1","sub_claims":{"group":["a","b"]}}],)"
                        R"("allowed_access_ids_to_remove":null})",
                        R"({"allowed_access_ids_to_add":null,"allowed_access_ids_to_remove":[{"allowed_access_id":"p-x1"}]})"}));
}

// ---- listing and the whole document --------------------------------------------

TEST_F(GatewayConfig, GetConfigPrintsTheDocumentInItsRecordOrder) {
  // The stored document has the cache before the version and a member the command does not know.
  // The output follows the command's own record, so the order is turned round and the unknown
  // member is gone.
  gw_->SetPart("/config/full", R"({"unknown":1,"cache":{"cache_enable":true},"version":3})");
  auto r = Gw({"gateway-get-config"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("unknown"), std::string::npos);
  EXPECT_LT(r.out.find("\"version\": 3"), r.out.find("\"cache\""));
}

// Adds two clusters to the account a test starts with. The seed is set in the constructor because
// GoogleTest runs that before SetUp.
class GatewayClusters : public GatewayConfig {
 protected:
  GatewayClusters() {
    seed_ = R"([{"kind":"gw_cluster","name":"acc-1/p-1/defaultCluster","cluster_url":"https://gw.example:8000",)"
            R"("status":"Running"},{"kind":"gw_cluster","name":"acc-1/p-2/edge"}])";
  }
  size_t Deletes() {
    // Counts the delete requests since the test began, successful or not; each comparison adds 0
    // or 1.
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests()) n += r.path == "/delete-gw-cluster";
    return n;
  }
};

TEST_F(GatewayClusters, AreListedAndDeletedFromTheAccount) {
  auto list = Run({"list-gateways"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("\"cluster_name\": \"acc-1/p-1/defaultCluster\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"cluster_url\": \"https://gw.example:8000\""), std::string::npos) << list.out;

  // Without a cluster name the command fails on its arguments and the account gets no delete
  // request.
  auto missing = Run({"delete-gateway-cluster"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(Deletes(), 0u);
  // An unknown name is sent and refused by the account, whose reason is passed on behind the
  // command's own message.
  auto unknown = Run({"delete-gateway-cluster", "-c", "acc-1/p-9/none"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("failed to delete cluster 'acc-1/p-9/none': "), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("not found"), std::string::npos) << unknown.err;

  auto del = Run({"delete-gateway-cluster", "-c", "acc-1/p-1/defaultCluster"});
  ASSERT_EQ(del.exitCode, 0) << del.err;
  EXPECT_EQ(del.out, "Cluster acc-1/p-1/defaultCluster was successfully deleted\n");
  // With --json the sentence about the deletion is replaced by an empty object, so the output can
  // still be parsed.
  auto json = Run({"delete-gateway-cluster", "-c", "acc-1/p-2/edge", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "{}\n");
  // Both are gone: the account has no cluster left.
  auto none = Run({"list-gateways"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  // An empty account gives null for the list and not [], which a script reading this output has to
  // expect.
  EXPECT_EQ(none.out, "{\n  \"clusters\": null\n}\n");
  EXPECT_EQ(Run({"delete-gateway-cluster", "-c", "acc-1/p-2/edge"}).exitCode, 1);
}

// Hiding concerns the help text and nothing else: the command runs the same with or without the
// variable, which just brings it back into the list.
TEST_F(GatewayConfig, RotatedSecretsListIsHiddenButRuns) {
  auto help = Run({"-h"});
  EXPECT_EQ(help.out.find("gateway-list-rotated-secrets"), std::string::npos);
  auto o = Options();
  o.env["SHOW_HIDDEN_CLI_COMMANDS"] = "1";
  EXPECT_NE(RunMorvelin({"-h"}, o).out.find("gateway-list-rotated-secrets"), std::string::npos);
  gw_->SetPart("/config/rotated_secret", R"({"items":[],"next_page":""})");
  auto r = Gw({"gateway-list-rotated-secrets"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"next_page\""), std::string::npos) << r.out;
}

// ---- requests ------------------------------------------------------------------

TEST_F(GatewayConfig, APathPrefixIsKeptAndABadGatewayIsRetried) {
  // The gateway serves its paths under "/gw", and BaseUrl() does not include that prefix, so it is
  // added to the address given to the command.
  auto prefixed = fake::FakeGateway::Start({.prefix = "/gw"});
  ASSERT_NE(prefixed, nullptr);
  // The first answer is a 502, after which the read is sent again. Two requests under the prefixed
  // path show both the retry and that the prefix is kept on it.
  prefixed->Server().Enqueue(fake::Reply::Json(502, "{}"));
  auto r = Run({"gateway", "get", "cache", "-u", prefixed->BaseUrl() + "/gw"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto sent = prefixed->Requests("GET", "/gw/config/cache");
  EXPECT_EQ(sent.size(), 2u);
  prefixed->Server().Stop();
}

TEST_F(GatewayConfig, TheGatewayOverTlsIsReachedWithTheTestAuthority) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  // The gateway gets a pointer to pki, which therefore has to stay alive until the server is
  // stopped at the end of the test.
  auto tls = fake::FakeGateway::Start({.tls = true, .pki = &*pki});
  ASSERT_NE(tls, nullptr);
  auto o = Options();
  // The server certificate is signed by an authority made for this test, which no system store
  // knows. The variable names its certificate file, and the connection is accepted on that basis.
  o.env["MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE"] = pki->caCertPath;
  auto r = RunMorvelin({"gateway", "get", "cache", "-u", tls->BaseUrl()}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tls->Requests("GET", "/config/cache").size(), 1u);
  tls->Server().Stop();
}

// Without --gateway-url the command looks for the gateway on this host: the
// configuration port 8000 of localhost.
TEST_F(GatewayConfig, WithoutAGatewayUrlTheLocalGatewayIsFoundOrNamedAsMissing) {
  // The port's turn, shared with every other test process on the machine
  // that needs it: one that never comes names the lock's holder.
  ASSERT_EQ(local_server::TakeFixedPortTurn(8000), "");
  // The port is fixed because the command itself looks there; a gateway on a free port would not
  // be found. It is started once the turn for the port has been taken.
  auto local = fake::FakeGateway::Start({.port = 8000});
  ASSERT_NE(local, nullptr) << "127.0.0.1:8000 is in use by a process that takes no turn of the tests";
  local->SetPart("/config/cache", R"({"cache_enable":true})");
  auto found = Run({"gateway", "get", "cache"});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  EXPECT_NE(found.out.find("\"cache_enable\": true"), std::string::npos) << found.out;
  // The gateway is found by one request to /status, and the cache is then read from the same
  // address.
  EXPECT_EQ(local->Requests("GET", "/status").size(), 1u);
  EXPECT_EQ(local->Requests("GET", "/config/cache").size(), 1u);

  // The default address with a "/" after it is an address like any other:
  // used as given, without a probe.
  auto given = Run({"gateway", "get", "cache", "-u", "http://localhost:8000/"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  // The count of /status has not moved, so an address that was given is not probed, while the
  // second cache read did arrive.
  EXPECT_EQ(local->Requests("GET", "/status").size(), 1u);
  EXPECT_EQ(local->Requests("GET", "/config/cache").size(), 2u);

  // The local gateway must be gone before the last run, which needs port 8000 to refuse the
  // connection. Stderr is compared as a whole: the failure is named as a missing gateway, with no
  // other text around it.
  local->Server().Stop();
  local.reset();
  auto missing = Run({"gateway", "get", "cache"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "failed to validate Gateway URL, error: failed to establish connection to gateway.\n");
  EXPECT_EQ(missing.out, "");
}

// A command relayed to a public gateway: the gateway's own run of it is
// refused as if the command did not exist.
TEST_F(GatewayConfig, RelayedCommandsAreUnknownOnAPublicGateway) {
  auto o = Options();
  o.env["MORVELIN_PUBLIC"] = "";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"gateway-get-config"},
                                               {"gateway", "get", "remote-access"},
                                               {"gateway", "update", "cache", "--enable-cache", "true"}}) {
    std::vector<std::string> relayed = args;
    // The flag marks a run as relayed. The last run of this test uses the same environment without
    // it and goes through, so it is the combination that closes the command.
    relayed.insert(relayed.end(), {"--no-creds-cleanup", "-u", gw_->BaseUrl()});
    auto r = RunMorvelin(relayed, o);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    // The message is the whole of stderr and names no reason, so the caller does not learn that
    // the command exists.
    EXPECT_EQ(r.err, "unknown command\n");
  }
  EXPECT_EQ(Sent(), 0u);
  // Run on the host itself, the same command reaches the gateway.
  auto here = RunMorvelin({"gateway-get-config", "-u", gw_->BaseUrl()}, o);
  EXPECT_EQ(here.exitCode, 0) << here.err;
  EXPECT_EQ(gw_->Requests("GET", "/config/full").size(), 1u);
}

}  // namespace
}  // namespace morvelin::e2e
