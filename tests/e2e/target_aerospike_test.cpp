// target create aerospike and target update aerospike, run through the
// program against the fake platform.
#include <fstream>
#include <string>
#include <vector>

#include "core/urlx.h"
#include "road.h"
#include "target_road.h"

namespace morvelin::e2e {
namespace {

// Creates and updates Aerospike targets by running the program, then checks both what the user
// sees and what the fake platform holds afterwards. Two base argument lists, one for a
// self-managed cluster and one for the cloud, leave out the target name and the secret, and each
// test appends what it needs to a copy. Stored details are read back for field checks, and the
// last creation request is searched for the kind of target that was sent.
class AerospikeTargets : public TargetCommands {
 protected:
  // Gives an empty map both when the stored details have no Aerospike part and when that part is
  // not a map, so the null from As is never dereferenced.
  AnyMap Record(const std::string& name) {
    auto details = StoredDetails(name);
    if (!details.contains("aerospike_target_details")) return {};
    const auto* m = details.at("aerospike_target_details").As<AnyMap>();
    return m ? *m : AnyMap{};
  }
  // The body is returned as sent, for text searches. The empty case is handled first because
  // back() on an empty vector is undefined.
  std::string LastCreateBody() {
    auto posts = Sent("POST", "/target");
    return posts.empty() ? "" : posts.back().body;
  }
  // Without --password, so a test can choose between being asked for it, passing it and being
  // refused.
  const std::vector<std::string> self{"target", "create", "aerospike", "--hostname", "db.example", "--namespace",
                                      "ns", "--admin-username", "admin"};
  // Lacks --aerospike-client-secret, the cloud counterpart of the password, and gives no port, so
  // the default can be seen.
  const std::vector<std::string> cloud{"target",       "create", "aerospike",   "--aerospike-cloud", "--hostname",
                                       "c.example",    "--namespace", "ns", "--aerospike-cluster-id", "cid",
                                       "--aerospike-client-id", "kid", "--ssl", "--ssl-certificate", "Q0E="};
  // Takes head by value: the shared lists stay as they are, and the extra arguments go at the end.
  static std::vector<std::string> with(std::vector<std::string> head, std::vector<std::string> extra) {
    head.insert(head.end(), extra.begin(), extra.end());
    return head;
  }
};

TEST_F(AerospikeTargets, CreateAsksForTheMissingSecretAndStoresThePortDefault) {
  // The braces pair a prompt to wait for with the reply typed to it. The newline ends the reply
  // and is not part of the password stored below.
  auto [screen, code] = RunOnTerminal(with(self, {"--name", "a1"}), Options(),
                                      {{"Password for the admin user:", "Typed-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(code, 0) << screen;
  // The typed password must not be echoed, and since it was not on the command line the warning
  // must not appear either.
  EXPECT_EQ(screen.find("Typed-S3cret-Hk7Rb3Yp9M"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Warning]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A new target named a1 was successfully created"), std::string::npos) << screen;
  EXPECT_EQ(Text(Record("a1"), "aerospike_port"), "3000");
  EXPECT_EQ(Text(Record("a1"), "aerospike_password"), "Typed-S3cret-Hk7Rb3Yp9M");
  // The quotes are part of the search, so only a whole JSON string matches, not a longer word
  // containing it.
  EXPECT_NE(LastCreateBody().find("\"aerospike-self\""), std::string::npos) << LastCreateBody();

  auto [cloudScreen, cloudCode] = RunOnTerminal(with(cloud, {"--name", "c1"}), Options(),
                                                {{"Aerospike Cloud client secret:", "Cl0ud-S3cret-Hk7Rb3Yp9M\n"}});
  ASSERT_EQ(cloudCode, 0) << cloudScreen;
  EXPECT_EQ(cloudScreen.find("Cl0ud-S3cret-Hk7Rb3Yp9M"), std::string::npos) << cloudScreen;
  // The default port depends on the kind: 4000 for the cloud, 3000 for self-managed.
  EXPECT_EQ(Text(Record("c1"), "aerospike_port"), "4000");
  EXPECT_NE(LastCreateBody().find("\"aerospike-cloud\""), std::string::npos) << LastCreateBody();

  // A secret on the command line is taken as given, with the warning.
  auto r = Run(with(self, {"--name", "a2", "--password", "S3cret-Hk7Rb3Yp9M", "--port", "4000"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWarning) + "A new target named a2 was successfully created\n");
  // Each kind is given the other's default port, 4000 here and 3000 for the cloud below, so a
  // default that overrode the flag would show.
  EXPECT_EQ(Text(Record("a2"), "aerospike_port"), "4000");
  auto c = Run(with(cloud, {"--name", "c2", "--aerospike-client-secret", "S3cret-Hk7Rb3Yp9M", "--port", "3000"}));
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(Text(Record("c2"), "aerospike_port"), "3000");
}

TEST_F(AerospikeTargets, FileFlagsAreReadIntoBase64) {
  TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads it.
  std::ofstream(dir.path() + "/ca.pem") << "CA-PEM";
  std::ofstream(dir.path() + "/client.pem") << "CLIENT-PEM";
  std::ofstream(dir.path() + "/client.key") << "CLIENT-KEY-Zs2Np6Jv8H";
  auto r = Run(with(self, {"--name", "f1", "--password", "p", "--ssl", "--enable-mtls", "--ssl-certificate", "T0xE",
                           "--ssl-certificate-file-path", dir.path() + "/ca.pem", "--client-certificate-file-path",
                           dir.path() + "/client.pem", "--client-private-key-file-path", dir.path() + "/client.key"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rec = Record("f1");
  // The command also passes T0xE as the certificate itself; the file's content wins.
  EXPECT_EQ(Text(rec, "aerospike_ssl_connection_certificate"), urlx::Base64StdEncode("CA-PEM"));
  EXPECT_EQ(Text(rec, "aerospike_client_certificate"), urlx::Base64StdEncode("CLIENT-PEM"));
  EXPECT_EQ(Text(rec, "aerospike_client_private_key"), urlx::Base64StdEncode("CLIENT-KEY-Zs2Np6Jv8H"));
}

TEST_F(AerospikeTargets, RefusalsComeBeforeAnyCall) {
  TempDir dir;
  std::ofstream(dir.path() + "/ca.pem") << "CA-PEM";
  platform_->Account().Server().ClearRequests();
  // Each case pairs a command with its complete standard error. A mix of kinds is answered with
  // the full list of the other kind's flags, not just those given: --aerospike-cluster-id alone
  // brings up all three cloud names. The cases without a secret expect an error naming it, where
  // the terminal run in the first test gets a prompt. Port 70000 is above 65535, the highest TCP
  // port.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // The mix is refused first, even with every cloud flag given.
      {with(cloud, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--aerospike-client-secret", "s"}),
       "aerospike cloud and self-managed parameters are mutually exclusive: admin-username, password\n"},
      {with(self, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--aerospike-cluster-id", "cid"}),
       "aerospike cloud and self-managed parameters are mutually exclusive: aerospike-cluster-id, "
       "aerospike-client-id, aerospike-client-secret\n"},
      {with(self, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--ssl-certificate-file-path", dir.path() + "/ca.pem",
                   "--no-creds-cleanup"}),
       "files are not available in curl context\n"},
      {with(self, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--client-private-key-file-path", dir.path() + "/none"}),
       "can't read provided client private key: can't read file from '" + dir.path() + "/none': open " +
           dir.path() + "/none: no such file or directory\n"},
      {with(self, {"--name", "x", "--no-creds-cleanup"}), "password is required for Aerospike target\n"},
      {with(cloud, {"--name", "x", "--no-creds-cleanup"}),
       "aerospike-client-secret is required for Aerospike Cloud target\n"},
      {with(self, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--enable-mtls"}),
       "validation error, cannot create Aerospike target as some required parameters are empty: ssl-certificate\n"},
      {with(self, {"--name", "x", "--password", "S3cret-Hk7Rb3Yp9M", "--port", "70000"}),
       "validation error, invalid Aerospike target port: \"70000\"\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    // Holds apart from the wording: if an expected text above came to quote the password, this
    // would still fail.
    EXPECT_EQ(r.err.find("S3cret-Hk7Rb3Yp9M"), std::string::npos) << r.err;
  }
  // Checked once after the loop, for all the cases together: no refused command may have sent a
  // creation request.
  EXPECT_TRUE(Sent("POST", "/target").empty());
}

TEST_F(AerospikeTargets, UpdateKeepsTheStoredDescriptionUnlessOneIsGiven) {
  ASSERT_EQ(Run(with(self, {"--name", "u1", "--password", "p", "--description", "first"})).exitCode, 0);
  // Repeats the connection flags in full because an update demands them again, as the last refusal
  // in this test shows.
  const std::vector<std::string> update{"target", "update", "aerospike", "--name", "u1", "--hostname", "h2",
                                        "--namespace", "ns", "--admin-username", "admin", "--password", "p"};
  // Reads the description through the program's own get command. The "<no target>" marker equals
  // none of the wanted texts, so output that is not a JSON object fails the comparison.
  auto comment = [&](const std::string& name) {
    auto got = Run({"target", "get", "--name", name, "--json"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    auto v = Parsed(got.out);
    const auto* m = v.As<AnyMap>();
    return m ? Text(*m, "comment") : "<no target>";
  };
  // The order matters, as each step works on what the one before stored. The first keeps the text
  // from creation, the third shows --description winning over --new-comment, and the last keeps
  // "second" from the third.
  struct Step {
    std::vector<std::string> extra;
    std::string want;
  } steps[] = {
      {{}, "first"},
      {{"--new-comment", "from the old flag"}, "from the old flag"},
      {{"--new-comment", "old", "--description", "second"}, "second"},
      {{}, "second"},
  };
  for (const auto& s : steps) {
    auto r = Run(with(update, s.extra));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kWarning) + "Target u1 was successfully updated\n");
    EXPECT_EQ(comment("u1"), s.want);
  }
  EXPECT_EQ(Text(Record("u1"), "aerospike_hostname"), "h2");

  // A rename sends the details under the new name; the line names the old one.
  platform_->Account().Server().ClearRequests();
  // The spaces around the new name are trimmed: the target is found as "u2" below.
  auto renamed = Run(with(update, {"--new-name", " u2 ", "--keep-prev-version", "true"}));
  ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
  EXPECT_EQ(renamed.out, std::string(kWarning) + "Target u1 was successfully updated\n");
  // The rename gives no description, so the stored one has to move along with the target.
  EXPECT_EQ(comment("u2"), "second");
  EXPECT_EQ(Text(Record("u2"), "aerospike_port"), "3000");

  auto bad = Run(with(update, {"--keep-prev-version", "yes"}));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "invalid keep-prev-version. Valid options [true, false]\n");
  // The stored hostname does not fill the gap: u2 already has h2, yet an update without --hostname
  // is refused.
  auto refused = Run({"target", "update", "aerospike", "--name", "u2", "--password", "p"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "validation error, cannot create Aerospike target as some required parameters are empty: hostname\n");
  // The refused update must leave the stored record as it was.
  EXPECT_EQ(Text(Record("u2"), "aerospike_hostname"), "h2");
}

}  // namespace
}  // namespace morvelin::e2e
