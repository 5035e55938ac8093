// connect as a user runs it: the real binary against the bastion of
// bastion_road.h. The sshd's forced command runs the session's own command
// when there is one and otherwise prints the variables the client forwarded.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "bastion_road.h"
#include "core/testing/local_server.h"
#include "core/testing/no_file_plants.h"

namespace morvelin::e2e {
namespace {

// Runs as the sshd's forced command. A session that brings its own command is handed over by exec,
// so none of the echo lines follow it. Otherwise the three lines are printed, and a MORVELIN_PARAM
// such as "exit 7" loses its "exit " prefix and becomes the session's status, 7. Tests compare
// these lines byte for byte, so a changed echo here breaks them.
constexpr const char* kForceCommand = R"sh(#!/bin/sh
if [ -n "$SSH_ORIGINAL_COMMAND" ]; then exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"; fi
echo "user=$(id -un)"
echo "MORVELIN_PARAM=$MORVELIN_PARAM"
echo "MORVELIN_MYSQL_NO_REHASH=$MORVELIN_MYSQL_NO_REHASH"
case "$MORVELIN_PARAM" in "exit "*) exit "${MORVELIN_PARAM#exit }";; esac
)sh";

// Makes a session report on itself: what connect forwarded comes back as text in r.out. The tests
// then hold that text against the other traces of a run, which are the requests bastion_ recorded,
// the certificates signer_ counted and the files left in the home.
class ConnectE2E : public BastionRoad {
 protected:
  remote::ssh::testing::SshdOptions BastionSshdOptions() const override {
    // sshd drops any client variable that AcceptEnv does not name. Without these two names the
    // forced command would still print its lines, but with nothing after the equals signs.
    return {.acceptEnv = {"MORVELIN_PARAM", "MORVELIN_MYSQL_NO_REHASH"}, .forceCommand = kForceCommand};
  }
};

TEST_F(ConnectE2E, BastionSessionOnAOneTimeKey) {
  // A false return ends the test before connect is run. The check stands in the test body because
  // a return inside a helper could not leave the test.
  if (!Ready(true)) return;
  auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "--generate-key", "-C", "echo hi"}));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // The forced command's lines, and nothing after the session.
  EXPECT_EQ(r.out, "\nuser=session_t1\nMORVELIN_PARAM=echo hi\nMORVELIN_MYSQL_NO_REHASH=\n");
  // The certificate is asked for two names, the session name the bastion answered with and then
  // the user in front of the @ of the target. The order is part of the check.
  EXPECT_EQ(signer_->LastUsers(), "session_t1,alice");
  EXPECT_EQ(signer_->Signed(), 1);
  EXPECT_TRUE(SshFolder().empty()) << "the one-time key, its .pub and its -cert.pub are gone";

  auto sent = bastion_->Requests();
  // Asserted rather than expected, because the lines below index element 0, which is undefined on
  // an empty list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_TRUE(sent[0].body.empty());
  EXPECT_EQ(sent[0].query["cmd"], std::vector<std::string>{"configure"});
  EXPECT_EQ(sent[0].query["access-id"], std::vector<std::string>{"alice"});
  EXPECT_EQ(sent[0].query["remote-server"], std::vector<std::string>{"127.0.0.1:22"});
  EXPECT_EQ(sent[0].query["item-name"], std::vector<std::string>{"issuer"});
  ASSERT_EQ(sent[0].query["morvelin-jwt"].size(), 1u);
  // The credentials travel to the bastion as a query parameter, so the recorded request yields
  // their exact text, and the two searches below can look for it in both output streams.
  const std::string jwt = sent[0].query["morvelin-jwt"][0];
  EXPECT_NE(jwt.find("auth_creds"), std::string::npos) << "the caller's credentials record";
  EXPECT_EQ(r.out.find(jwt), std::string::npos);
  EXPECT_EQ(r.err.find(jwt), std::string::npos);
}

// The ssh that connect starts gets the environment as the user gave it:
// nothing the program set for its own libraries (libldap's LDAPNOINIT, the
// MongoDB driver's MONGOC_DISABLE_SHM, the TLS library's OPENSSL_CONF handed
// over as a descriptor), and each of them as the user set it where the user
// did.
TEST_F(ConnectE2E, TheSshGetsTheEnvironmentAsTheUserGaveIt) {
  if (!Ready(true)) return;
  const std::string dump = dir_ + "/ssh-env";
  // Replaces the ssh wrapper with one that writes its environment to the dump before it becomes
  // the real ssh. The temporary stream closes at the end of the statement, so the script is
  // complete before it is run. No mode is set here: writing to an existing file keeps the mode it
  // has.
  std::ofstream(wrapper_) << "#!/bin/sh\nenv > " << dump << "\nexec /usr/bin/ssh -F " << dir_
                          << "/ssh_config \"$@\"\n";
  // OPENSSL_CONF has to name something a TLS library can load. A file with only a comment exists
  // and changes no setting.
  const std::string conf = dir_ + "/openssl.cnf";
  std::ofstream(conf) << "# nothing set\n";
  // Used twice: to clear the names from the environment connect starts with, and to look them up
  // in what ssh received. A variable added here is therefore covered by both halves of the test.
  const std::vector<std::string> own = {"LDAPNOINIT", "MONGOC_DISABLE_SHM", "OPENSSL_CONF"};
  const struct {
    std::string what;
    std::map<std::string, std::string> users;
  } cases[] = {
      {"none set by the user", {}},
      {"each set by the user",
       {{"LDAPNOINIT", "set-by-the-user-7f3c1e"},
        {"MONGOC_DISABLE_SHM", "0-by-the-user-7f3c1e"},
        {"OPENSSL_CONF", conf}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(dump.c_str());
    auto o = Options();
    // All three names are unset even in the case that sets them, so that values from the machine
    // running the tests cannot leak in. That case relies on the env entries winning over the unset
    // list.
    for (const std::string& name : own) o.unsetEnv.push_back(name);
    for (const auto& [k, v] : c.users) o.env[k] = v;
    auto r = RunMorvelin(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "--generate-key",
                                     "-C", "echo hi"}),
                         o);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "\nuser=session_t1\nMORVELIN_PARAM=echo hi\nMORVELIN_MYSQL_NO_REHASH=\n");
    std::map<std::string, std::string> seen;
    std::istringstream lines(ReadAll(dump));
    // Splits at the first equals sign only, so a line A=b=c gives the value b=c. Lines without
    // one, such as the rest of a value that spans lines, are passed over.
    for (std::string line; std::getline(lines, line);)
      if (const auto eq = line.find('='); eq != std::string::npos)
        seen[line.substr(0, eq)] = line.substr(eq + 1);
    // An empty dump would satisfy the "not contained" checks of the first case without ssh ever
    // having run, so it is ruled out first.
    ASSERT_FALSE(seen.empty()) << "the ssh wrapper ran";
    for (const std::string& name : own) {
      const auto given = c.users.find(name);
      if (given == c.users.end()) {
        EXPECT_FALSE(seen.contains(name)) << name << "=" << seen[name];
      } else {
        // operator[] adds an empty entry for a missing name, so a variable that was lost on the
        // way shows up as "" against the user's value and fails the comparison.
        EXPECT_EQ(seen[name], given->second) << name;
      }
    }
  }
}

// Follows a two-part command through the session. The "pre: -A" half arrives as
// MORVELIN_MYSQL_NO_REHASH=1 and the "post: exit 7" half as MORVELIN_PARAM=exit 7. The forced
// command then exits with 7, which connect does not pass on as its own status: it exits with 1 and
// names the 7 on standard error.
TEST_F(ConnectE2E, PreConnectionFlagsTravelAndTheChildStatusIsTheError) {
  if (!Ready(true)) return;
  const std::string key = UserKey();
  auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", key, "-C",
                           "pre: -A; post: exit 7"}));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "\nuser=session_t1\nMORVELIN_PARAM=exit 7\nMORVELIN_MYSQL_NO_REHASH=1\n");
  EXPECT_NE(r.err.find("exit status 7"), std::string::npos) << r.err;
  // A key the user brought stays, with the certificate beside it.
  EXPECT_TRUE(std::filesystem::exists(key));
  EXPECT_TRUE(std::filesystem::exists(key + "-cert.pub"));
  EXPECT_EQ(Mode(key + "-cert.pub"), 0600);
}

TEST_F(ConnectE2E, DebugLinesShowNoCredentialsOrKey) {
  if (!Ready(true)) return;
  const std::string key = UserKey();
  auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", key, "--debug"}));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // The debug line with the full URL has to be there, since a run that printed no debug output at
  // all would pass the searches for leaked values further down.
  EXPECT_NE(r.out.find("Configuring Temporary Session. Full URL: http://127.0.0.1:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("morvelin-jwt:[********]"), std::string::npos) << r.out;
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  // The text of the credentials is taken from the request the bastion recorded, because the
  // program's own output is expected to show only the mask in its place.
  const std::string creds = sent[0].query["morvelin-jwt"].at(0);
  auto any = json::ParseAny(creds);
  ASSERT_TRUE(any) << "the credentials record";
  // Each credential is searched for by itself. Looking only for the whole record would miss a line
  // that printed one of its fields.
  for (const char* field : {"auth_creds", "duz_creds", "token"}) {
    const std::string v = JsonField(creds, field);
    // find reports an empty string at position 0, so an empty field would look like a leak below.
    // This stops the test with the field's name instead.
    ASSERT_FALSE(v.empty()) << field;
    EXPECT_EQ(r.out.find(v), std::string::npos) << field;
    EXPECT_EQ(r.err.find(v), std::string::npos) << field;
  }
  // No line of the private key.
  std::istringstream pem(ReadAll(key));
  std::string line;
  // The first read skips the header line of the key file, which is the same for other keys of its
  // kind. The second leaves the first line of the key's own data in the variable, and that is what
  // must not be printed.
  std::getline(pem, line);
  std::getline(pem, line);
  EXPECT_EQ(r.out.find(line), std::string::npos);
}

// With no bastion flags the target is logged into directly. The command then travels as ssh's own
// command, so the forced command runs it and prints only "hi", where a bastion session would have
// carried it in MORVELIN_PARAM.
TEST_F(ConnectE2E, DirectSessionLogsInWithACertificateForTheTargetUser) {
  if (!Ready(true)) return;
  const std::string key = UserKey();
  auto r = Run({"connect", "-t", std::string(kSessionUser) + "@127.0.0.1:" + sshd_->port(), "-c", "issuer", "-i", key,
                "--ssh-command", wrapper_, "-C", "echo hi"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "\nhi\n");
  // There is no bastion session to name, so the certificate carries the target user alone, not a
  // pair.
  EXPECT_EQ(signer_->LastUsers(), kSessionUser);
  EXPECT_TRUE(bastion_->Requests().empty());
  auto l = Tool({"ssh-keygen", "-L", "-f", key + "-cert.pub"});
  // ssh-keygen -L lists each principal indented on a line of its own. The leading spaces and the
  // newline make the match a whole name, not a piece of a longer one.
  EXPECT_NE(l.out.find("        " + std::string(kSessionUser) + "\n"), std::string::npos) << l.out;
}

// A run-command file that cannot be taken as the user's own (a FIFO, a
// link to an endless device, another account's file) is skipped with a
// warning naming it and why, and the session goes on without it. Nothing
// of it is used: the identity file another account's file names (one that
// is not there) is not taken, the default key is.
TEST_F(ConnectE2E, ARefusedRunCommandFileIsSkippedAndTheSessionGoesOn) {
  if (!Ready(true)) return;
  const std::string ssh = home_.path() + "/.ssh";
  ASSERT_EQ(::mkdir(ssh.c_str(), 0700), 0);
  const std::string key = UserKey();
  // The runs below pass no -i, so they succeed only if connect picks up ~/.ssh/id_rsa. That makes
  // success itself the proof that the identity named in a refused file was not used.
  std::filesystem::copy_file(key, ssh + "/id_rsa");
  std::filesystem::copy_file(key + ".pub", ssh + "/id_rsa.pub");
  const std::string rc = home_.path() + "/.morvelin-connect.rc";
  const std::string notThere = dir_ + "/sEcr3t-not-this-key-Vb6Jn1Qx";
  // The path appears twice because the warning names the file and then quotes the error of opening
  // it, which names it again. Each plant adds its own reason after this prefix.
  const std::string skipped = "warning: skipping the run-command file " + rc + ": open " + rc + ": ";
  // One thing to put in the run-command file's place. make creates it just before the run, and why
  // is the reason expected at the end of the warning, including the suggested repair where there
  // is one.
  struct Plant {
    const char* what;
    std::function<void()> make;
    std::string why;
  };
  std::vector<Plant> plants = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(rc.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", rc); }, "not a regular file"},
  };
  // Giving a file to another account takes root, and the account has to exist. When either is
  // lacking this stays null, and the third plant is not added.
  const passwd* other = ::geteuid() == 0 ? ::getpwnam("morvelin-inv-alice") : nullptr;
  if (other != nullptr) {
    const std::string you = ::getpwuid(::geteuid())->pw_name;
    plants.push_back({"another account's file",
                      [&] {
                        std::ofstream(rc) << "IDENTITY_FILE=" << notThere << "\n";
                        ASSERT_EQ(::chown(rc.c_str(), other->pw_uid, other->pw_gid), 0);
                      },
                      "refused, another account can change it: the file " + rc + " belongs to uid " +
                          std::to_string(other->pw_uid) + "; fix: chown " + you + " " + rc + " && chmod 600 " + rc});
  }
  for (const auto& plant : plants) {
    plant.make();
    auto r = Run({"connect", "-t", std::string(kSessionUser) + "@127.0.0.1:" + sshd_->port(), "-c", "issuer",
                  "--ssh-command", wrapper_, "-C", "echo hi"});
    EXPECT_EQ(r.exitCode, 0) << plant.what << ": " << r.err << r.out;
    EXPECT_EQ(r.out, "\nhi\n") << plant.what;
    // starts_with pins the warning to the very beginning of standard error, ahead of whatever the
    // session itself writes there.
    EXPECT_TRUE(r.err.starts_with(skipped + plant.why + "\n")) << plant.what << ": " << r.err;
    EXPECT_EQ(r.err.find(notThere), std::string::npos) << plant.what << ": " << r.err;
    EXPECT_EQ(r.out.find("is deprecated"), std::string::npos) << plant.what;
    // mkfifo and create_symlink both fail on a path that exists, so the place must be cleared for
    // the next plant. For the link, remove takes away the link and not the device behind it.
    std::filesystem::remove(rc);
  }
  // Comes last so that the FIFO and the link are checked on every machine that gets this far, and
  // only the third plant is reported as skipped.
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("another account's file takes root and morvelin-inv-alice");
}

TEST_F(ConnectE2E, BastionFromTheConfigurationGateway) {
  if (!Ready(true)) return;
  auto gw = fake::FakeGateway::Start();
  ASSERT_TRUE(gw);
  const std::string key = UserKey();
  // Holds no -v, so the bastion's address can come only from the gateway given with -g. The same
  // arguments serve all three runs, and only the gateway's answer changes between them.
  const std::vector<std::string> base{"connect",          "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", key,
                                      "--tvx-ctrl-proto", "http", "--tvx-ctrl-port", std::to_string(bastion_->HttpPort()),
                                      "--ssh-command",    wrapper_, "-g", gw->BaseUrl()};
  // The gateway also carries the control API.
  gw->Server().Route("POST", "/tvx/ssh-config", [this](const fake::RecordedRequest& r) { return bastion_->Answer(r); });
  // A gateway without the hosts path is asked its older configuration path.
  gw->SetTvxHosts(404, "127.0.0.1:" + sshd_->port());
  // The 404 on the hosts path sends connect on to /config/tvx, which is why the checks below
  // expect one request on each path.
  auto r = Run(base);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "\nuser=session_t1\nMORVELIN_PARAM=\nMORVELIN_MYSQL_NO_REHASH=\n");
  auto configured = gw->Requests("POST", "/tvx/ssh-config");
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].query["access-id"], std::vector<std::string>{"alice"});
  // The route above calls bastion_'s Answer directly. The session name is therefore the bastion's,
  // while its own server has recorded nothing: the request went to the gateway.
  EXPECT_TRUE(bastion_->Requests().empty());
  auto hosts = gw->Requests("GET", "/config/tvx/hosts");
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].query["cert_issuer_name"], std::vector<std::string>{"issuer"});
  EXPECT_EQ(gw->Requests("GET", "/config/tvx").size(), 1u);

  // A 403 is final, unlike the 404: the run ends with a message naming the issuer.
  gw->SetTvxHosts(403, "");
  r = Run(base);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("no permission to connect with issuer: ")) << r.err;

  // The reply is well formed, but 70000 is above 65535, the highest TCP port. The address is
  // refused with the text the gateway sent and a hint to pass -v.
  gw->SetTvxHosts(200, "127.0.0.1:70000");
  r = Run(base);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no usable SSH bastion from the gateway, pass it with -v: invalid SSH bastion host from the "
                       "gateway: \"127.0.0.1:70000\""),
            std::string::npos)
      << r.err;
}

TEST_F(ConnectE2E, CertificateThroughAGatewayIsWrittenOrReported) {
  if (!Ready(true)) return;
  auto gw = StartSigningGateway();
  ASSERT_TRUE(gw);
  const std::string key = UserKey();
  const auto args = ViaBastion(
      {"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", key, "--gateway-rest-endpoint", gw->BaseUrl()});
  auto r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "\nuser=session_t1\nMORVELIN_PARAM=\nMORVELIN_MYSQL_NO_REHASH=\n");
  auto sent = gw->Requests("POST", "/v2/get-ssh-certificate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(JsonField(sent[0].body, "cert-username"), "session_t1,alice");
  EXPECT_EQ(JsonField(sent[0].body, "cert-issuer-name"), "issuer");
  // The public key is sent as the .pub file holds it, down to the last byte, so a trimmed newline
  // would fail here.
  EXPECT_EQ(JsonField(sent[0].body, "public-key-data"), ReadAll(key + ".pub"));
  EXPECT_EQ(Mode(key + "-cert.pub"), 0600);

  // A certificate that cannot be written stops the run before any login.
  std::filesystem::remove(key + "-cert.pub");
  // A directory with something in it cannot be opened for writing, nor replaced by renaming a file
  // onto it. Unlike a read-only mode, this also stops a run as root.
  std::filesystem::create_directories(key + "-cert.pub/in-the-way");
  r = Run(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to write the SSH certificate: ")) << r.err;
  // "user=" is printed by the forced command, so its absence shows that no session was opened
  // after the failed write.
  EXPECT_EQ(r.out.find("user="), std::string::npos) << r.out;
}

TEST_F(ConnectE2E, BadBastionRepliesFailAndLeaveNoKeyBehind) {
  if (!Ready(false)) return;
  // script sets what the bastion will answer, and want is how standard error must begin. The
  // replies go wrong in different places: an error status, a string where a list is due, a number
  // in the list, and a name starting with "-" that ssh would read as an option.
  struct Case {
    std::string desc;
    std::function<void()> script;
    std::string want;
  } cases[] = {
      {"a refusal", [&] { bastion_->SetFailure("ERR! denied"); },
       "Failed to configure remote server: Failure response: [ERR! denied], body: "},
      {"not a list", [&] { bastion_->SetReply(200, R"({"status":"success","response":"s1"})"); },
       "Failed to configure remote server: Wrong response s1"},
      {"not text", [&] { bastion_->SetReply(200, R"({"status":"success","response":[7]})"); },
       "Failed to configure remote server: Wrong response [7]"},
      {"an unusable name", [&] { bastion_->SetAnswer("-oProxyCommand=x"); },
       "bastion returned an unusable session name \"-oProxyCommand=x\""},
  };
  for (const auto& c : cases) {
    c.script();
    auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "--generate-key"}));
    EXPECT_EQ(r.exitCode, 1) << c.desc;
    EXPECT_TRUE(r.err.starts_with(c.want)) << c.desc << ": " << r.err;
    // No key folder may remain although --generate-key was given, and no certificate may have been
    // signed: a bad reply has to end the run before the signer is asked.
    EXPECT_TRUE(SshFolder().empty()) << c.desc;
    EXPECT_EQ(signer_->Signed(), 0) << c.desc;
  }

  // Nothing listens on the control port.
  local_server::ClosedPort closed;
  // The bastion flags are written out so that --tvx-ctrl-port can point at the closed port.
  auto r = Run({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "--generate-key", "-v", "127.0.0.1:22",
                "--tvx-ctrl-proto", "http", "--tvx-ctrl-port", std::to_string(closed.Port())});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("connection refused"), std::string::npos) << r.err;
  EXPECT_TRUE(SshFolder().empty());
}

// A target that could name a file elsewhere is refused before the
// one-time key is made: nothing is written above the home or anywhere else,
// no folder is made in ~/.ssh, and nothing reaches the bastion.
TEST_F(ConnectE2E, AGeneratedKeysTargetThatIsNoPlainNameIsRefused) {
  if (!Ready(false)) return;
  // The start shared by the three messages. What follows names the offending part, either the
  // slash in quotes or just "a control character", since that one would not print.
  const std::string lead = "Cannot generate a key for the session: the target cannot name a file: it holds ";
  // In the last target the escape \x01 ends at the g because g is not a hex digit. A letter from a
  // to f in that place would be drawn into the escape and change the character.
  const struct {
    std::string target, want;
  } cases[] = {
      {"root@h/../../../gQ7vKp3Rz", lead + "\"/\""},
      {"root@h/gQ7vKp3Rz", lead + "\"/\""},
      {"root@h\x01gQ7vKp3Rz", lead + "a control character"},
  };
  for (const auto& c : cases) {
    auto r = Run({"connect", "-t", c.target, "-c", "issuer", "--generate-key"});
    EXPECT_EQ(r.exitCode, 1) << c.target << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.target;
    EXPECT_TRUE(r.err.starts_with(c.want)) << c.target << ": " << r.err;
    EXPECT_TRUE(SshFolder().empty()) << c.target;
    EXPECT_TRUE(bastion_->Requests().empty()) << c.target;
  }
  // The first target leads above the home: nothing was made there either.
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(home_.path()).parent_path()))
    EXPECT_EQ(e.path().filename().string().find("gQ7vKp3Rz"), std::string::npos) << e.path();
}

TEST_F(ConnectE2E, HttpsIsTheDefaultControlProtocol) {
  if (!Ready(false)) return;
  // The plain-HTTP port spoken to in TLS: the request never arrives.
  auto r = Run({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "--generate-key", "-v", "127.0.0.1:22",
                "--tvx-ctrl-port", std::to_string(bastion_->HttpPort())});
  EXPECT_EQ(r.exitCode, 1);
  // Were http the default, the request would arrive in the clear and be recorded here, so the
  // empty list is what tells the two protocols apart.
  EXPECT_TRUE(bastion_->Requests().empty());
  EXPECT_TRUE(SshFolder().empty());
}

TEST_F(ConnectE2E, VersionSourceAndKeyPrompt) {
  if (!Ready(false)) return;
  // ssh prints its version on standard error, so the text is looked for there.
  auto v = Run({"connect", "-V", "--ssh-command", wrapper_});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  EXPECT_TRUE(v.err.starts_with("OpenSSH_")) << v.err;

  // /bin/false stands in for an ssh that starts and fails. Its status has to be reported, not
  // hidden behind a successful -V.
  auto failing = Run({"connect", "-V", "--ssh-command", "/bin/false"});
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.out, "");
  EXPECT_NE(failing.err.find("exit status 1"), std::string::npos) << failing.err;

  auto source = Run({"connect", "--source", "foo", "-t", "alice@127.0.0.1"});
  EXPECT_EQ(source.exitCode, 1);
  EXPECT_EQ(source.err, "invalid input\n");

  // No identity file. Non-interactive mode asks nothing; without a console
  // the question is on standard error and a line of the pipe answers it; an
  // input that ends first is no answer.
  const std::vector<std::string> missing{"connect", "-t", "alice@127.0.0.1", "-c", "issuer", "-i",
                                         dir_ + "/missing"};
  // The expected errors are built from these two parts, so a case shows at a glance whether the
  // question was asked and how the run ended.
  constexpr const char* kAsked = "Can't find SSH keypair, would you like to create one? (Y/n) \n";
  constexpr const char* kNoValue = "Cannot continue without SSH keypair: missing value for --identity-file flag\n";
  // The three outcomes: with non-interactive mode the waiting "y" is ignored and nothing is asked;
  // an input that ends at once is asked and then fails for the missing value; "n" is asked and
  // ends with the shorter message.
  struct Case {
    std::string input, err;
    bool nonInteractive;
  } cases[] = {
      {"y\n", kNoValue, true},
      {"", std::string(kAsked) + kNoValue, false},
      {"n\n", std::string(kAsked) + "Cannot continue without SSH keypair\n", false},
  };
  for (const auto& c : cases) {
    auto o = Piped(c.input);
    if (c.nonInteractive) o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    auto r = RunMorvelin(missing, o);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    // No key may appear at the path given with -i in any of the cases, not even where a "y" was
    // waiting in the pipe.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing")) << c.err;
  }
  EXPECT_TRUE(bastion_->Requests().empty());
}

TEST_F(ConnectE2E, KubernetesTunnelUsesTheDynamicPort) {
  if (!Ready(true)) return;
  // The answer is a session name and a port joined by a comma. The name is used for the login, and
  // 31001 has to come back in the proxy command below.
  bastion_->SetAnswer("session_t1,31001");
  const std::string local = std::to_string(redis_testing::FreePort());
  // -C ls and the -T tunnel are given on purpose. The parameter that travels must be the proxy
  // command with port 31001 and not "ls".
  auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", UserKey(), "--k8s-tunnel",
                           local, "-C", "ls", "-T=-L 1:0.0.0.0:2"}));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // The forced command prints what travelled; the command and tunnel flags gave way.
  EXPECT_NE(r.out.find("MORVELIN_PARAM=proxy -p 31001 --reject-paths '^/api/.*/pods/.*/attach'\n"), std::string::npos)
      << r.out;
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  // The expected list holds one empty string: the parameter must be present and have no value. A
  // request without the parameter would not match.
  EXPECT_EQ(sent[0].query["k8s-tunnel"], std::vector<std::string>{""});
}

TEST_F(ConnectE2E, LiveCachedSessionIsReusedAndADeadOneReplaced) {
  if (!Ready(true)) return;
  // Session keeping is switched on through the run-command file in the home. None of the arguments
  // below ask for it.
  std::ofstream(home_.path() + "/.morvelin-connect.rc") << "SESSION_CACHING=yes\n";
  const std::vector<std::string> args =
      ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", UserKey(), "-C", "echo hi"});
  // The kept session's name is built from the target, its user and then host:port, so all three
  // runs with the same arguments meet the same file.
  const std::string cache = home_.path() + "/.morvelin/.tmp_ssh_creds/default_alice_127.0.0.1:22";

  auto first = Run(args);
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  ASSERT_TRUE(std::filesystem::exists(cache)) << first.out;
  EXPECT_EQ(Mode(cache), 0600);
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/.tmp_ssh_creds"), 0700);
  EXPECT_EQ(JsonField(ReadAll(cache), "username"), "session_t1");
  // jb_port records the port of the sshd the session goes through. It is the field the third run
  // depends on.
  EXPECT_EQ(JsonField(ReadAll(cache), "jb_port"), sshd_->port());

  // The probe logs in with the kept certificate: no new session, no new certificate.
  auto second = Run(args);
  ASSERT_EQ(second.exitCode, 0) << second.err << second.out;
  EXPECT_NE(second.out.find("MORVELIN_PARAM=echo hi"), std::string::npos) << second.out;
  EXPECT_EQ(bastion_->Requests().size(), 1u);
  EXPECT_EQ(signer_->Signed(), 1);

  // A session whose bastion is gone: the probe fails, a new one is made and kept.
  std::string text = ReadAll(cache);
  // The text is matched without a space after the colon, as the file is written. The assertion
  // below matters because replace throws when handed npos.
  const std::string from = "\"jb_port\":\"" + sshd_->port() + "\"";
  ASSERT_NE(text.find(from), std::string::npos) << text;
  // Swaps in a port on which no sshd is expected, so the kept session still reads as valid but its
  // probe cannot log in.
  text.replace(text.find(from), from.size(), "\"jb_port\":\"" + std::to_string(redis_testing::FreePort()) + "\"");
  std::ofstream(cache, std::ios::trunc) << text;
  auto third = Run(args);
  ASSERT_EQ(third.exitCode, 0) << third.err << third.out;
  // Both counts are totals for the whole test. The step from 1 to 2 is the third run's new session
  // and certificate, the second run having added none.
  EXPECT_EQ(bastion_->Requests().size(), 2u);
  EXPECT_EQ(signer_->Signed(), 2);
  EXPECT_EQ(JsonField(ReadAll(cache), "jb_port"), sshd_->port());
}

// Without -i, the public key beside the default identity ~/.ssh/id_rsa is a
// file connect found: a FIFO or a device there is refused at once, with the
// reason, and nothing is signed.
TEST_F(ConnectE2E, ADefaultPublicKeyThatIsNoFileIsRefusedAtOnce) {
  if (!Ready(true)) return;
  const std::string ssh = home_.path() + "/.ssh";
  ASSERT_TRUE(std::filesystem::create_directory(ssh));
  std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
  // Only the private key is copied. The place of id_rsa.pub stays free, because the plants go
  // there.
  std::filesystem::copy_file(UserKey(), ssh + "/id_rsa");
  const std::string pub = ssh + "/id_rsa.pub";
  for (const auto& plant : test_env::kNoFilePlants) {
    plant.make(pub);
    ProcessOptions o = Options();
    // Opening a FIFO for reading waits for a writer that never comes. A run that did so would be
    // held until this limit of 20 seconds and then miss the 15-second check below.
    o.timeoutSeconds = 20;
    const auto start = std::chrono::steady_clock::now();
    auto r =
        RunMorvelin(ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-C", "echo hi"}), o);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << plant.what;
    EXPECT_EQ(r.exitCode, 1) << plant.what << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("failed to read ssh public key: can't read file from '" + pub +
                                "': open " + pub + ": not a regular file\n"))
        << plant.what << ": " << r.err;
    EXPECT_EQ(r.out.find("MORVELIN_PARAM"), std::string::npos) << plant.what << ": " << r.out;
    EXPECT_EQ(signer_->Signed(), 0) << plant.what;
    std::filesystem::remove(pub);
  }
}

// A FIFO or a link to /dev/zero where a session is kept: the kept session is
// not read (nor waited on), a new one is made and the command runs; what
// stands there is left as it was, never written into.
TEST_F(ConnectE2E, ASessionCacheThatIsNoFileIsPassedOverAtOnce) {
  if (!Ready(true)) return;
  std::ofstream(home_.path() + "/.morvelin-connect.rc") << "SESSION_CACHING=yes\n";
  const std::vector<std::string> args =
      ViaBastion({"connect", "-t", "alice@127.0.0.1:22", "-c", "issuer", "-i", UserKey(), "-C", "echo hi"});
  const std::string folder = home_.path() + "/.morvelin/.tmp_ssh_creds";
  const std::string cache = folder + "/default_alice_127.0.0.1:22";
  std::filesystem::create_directories(folder);
  // The folders are made ahead of the first run because the plant has to stand there already.
  // Their modes are set by hand, as create_directories leaves them to the umask.
  std::filesystem::permissions(home_.path() + "/.morvelin", std::filesystem::perms::owner_all);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  int made = 0;
  for (const auto& plant : test_env::kNoFilePlants) {
    plant.make(cache);
    ProcessOptions o = Options();
    o.timeoutSeconds = 30;
    auto r = RunMorvelin(args, o);
    ASSERT_EQ(r.exitCode, 0) << plant.what << ": " << r.err << r.out;
    EXPECT_NE(r.out.find("MORVELIN_PARAM=echo hi"), std::string::npos) << plant.what << ": " << r.out;
    // The bastion's record grows over the loop, so the expected size is 1 after the first plant
    // and 2 after the second: each run had to make a session of its own.
    EXPECT_EQ(bastion_->Requests().size(), static_cast<size_t>(++made)) << plant.what;
    struct stat st {};
    // lstat looks at the entry itself. stat would follow the link to /dev/zero and report a
    // device, which the check below would take for a replaced file.
    ASSERT_EQ(::lstat(cache.c_str(), &st), 0) << plant.what;
    EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISLNK(st.st_mode)) << plant.what << ": replaced";
    std::filesystem::remove(cache);
  }
}

// The kept session's file is named after the target: one whose name would
// lead out of the sessions' folder is refused before any request, and
// nothing is written.
TEST_F(ConnectE2E, ATargetThatIsNoFileNameKeepsNoSession) {
  if (!Ready(true)) return;
  std::ofstream(home_.path() + "/.morvelin-connect.rc") << "SESSION_CACHING=yes\n";
  auto r = Run(ViaBastion({"connect", "-t", "alice@127.0.0.1/../../../../sEcr3t-Wq4Nc8Lp", "-c", "issuer", "-i",
                           UserKey(), "-C", "echo hi"}));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The name of the kept session would hold the slashes of the target, and the first thing
  // reported is the "/" itself. The path is not echoed.
  EXPECT_TRUE(r.err.ends_with("the kept session's name cannot name a file: it holds \"/\"\n")) << r.err;
  EXPECT_TRUE(bastion_->Requests().empty());
  // Even the folder for kept sessions is absent, so the refusal comes before anything is prepared
  // on disk.
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/.morvelin/.tmp_ssh_creds"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_.path()))
    EXPECT_EQ(e.path().string().find("sEcr3t-Wq4Nc8Lp"), std::string::npos) << e.path();
}

TEST_F(ConnectE2E, PostureGateOfTheNamedItem) {
  if (!Ready(true)) return;
  // The handler below captures this string by reference. Assigning to it later changes the item's
  // permissions for the next run without a new handler.
  std::string caps = R"(["tvx_request_for_access"])";
  platform_->Account().SetHandler("GetItem", [&caps](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, R"({"item_name":"/db","item_type":"STATIC_SECRET","client_permissions":)" + caps +
                                      R"(,"item_general_info":{"trellant_details":{"enable":true,)"
                                      R"("bastion_issuer":"issuer"}}})");
  });
  // Counts access requests over the whole test, by path or by body. The expected number therefore
  // never goes back down: 0 after the bad duration, then 1.
  auto events = [&] {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.path.find("notification") != std::string::npos || r.body.find("request-access") != std::string::npos) n++;
    return n;
  };
  const auto args = ViaBastion({"connect", "-t", "127.0.0.1:22", "-n", "/db", "-i", UserKey()});

  // The lambda extends a copy, so args stays as it is for the runs that follow. A duration of 0 is
  // turned down locally, before any request for access is sent.
  auto bad = Run([&] { auto a = args; a.insert(a.end(), {"--requested-ttl", "0"}); return a; }());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "requested duration must be a positive number of minutes, got 0\n");
  EXPECT_EQ(events(), 0u);

  auto asked = Run(args);
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_EQ(asked.err,
            "access to \"/db\" requires approval. A request for 60 minutes has been sent. No session was started. "
            "Run this command again once it is approved\n");
  ASSERT_EQ(events(), 1u);
  // The 60 minutes in the message are connect's default, since args gives no duration. This
  // confirms that the same number was sent.
  bool sixty = false;
  for (const auto& r : platform_->Account().Server().Requests())
    if (r.body.find("request-access") != std::string::npos)
      sixty = r.body.find(R"("request_access_ttl_min":60)") != std::string::npos;
  EXPECT_TRUE(sixty);

  auto o = Options();
  // A rule with summer time: CET in winter and CEST from late March to late October. The message
  // must show local time with the zone's name, and the pattern takes either name, so the test
  // passes in any season.
  o.env["TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3";
  // Depends on the run before it, whose request is the one now pending. The order of the two
  // cannot be changed.
  auto pending = RunMorvelin(args, o);
  EXPECT_EQ(pending.exitCode, 1);
  EXPECT_TRUE(std::regex_search(pending.err, std::regex("^an access request for \"/db\" is already pending, raised "
                                                          "on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} CES?T\\. ")))
      << pending.err;
  EXPECT_EQ(events(), 1u) << "no second request while one is pending";
  EXPECT_TRUE(bastion_->Requests().empty());

  // From here the item no longer needs approval but demands a reason. A run without -J must stop
  // before the bastion is contacted, and the one with -J makes the test's first and only bastion
  // request.
  caps = R"(["tvx_require_justification","tvx_transparently_connect"])";
  auto unjustified = Run(args);
  EXPECT_EQ(unjustified.exitCode, 1);
  EXPECT_EQ(unjustified.err, "\"/db\" requires a justification to connect. Supply one with -J/--justification\n");

  auto justified = Run([&] { auto a = args; a.insert(a.end(), {"-J", "fixing db"}); return a; }());
  ASSERT_EQ(justified.exitCode, 0) << justified.err;
  EXPECT_NE(justified.out.find("user=session_t1\n"), std::string::npos) << justified.out;
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query["justification"], std::vector<std::string>{"fixing db"});
  EXPECT_EQ(sent[0].query["item-name"], std::vector<std::string>{"/db"});
  // With --name the whole target is the user, and the certificate names the session only.
  EXPECT_EQ(signer_->LastUsers(), "session_t1");
}

// No session is opened, so there is no call to Ready. The fake answers in compact JSON, while the
// checks look for a space after each colon: the reply is parsed and printed anew.
TEST_F(ConnectE2E, ListTvxBastionsPassesTheSwitchAndPrintsTheReply) {
  const std::string reply =
      R"({"clusters":[{"cluster_name":"b1","display_name":"bastion one","allowed_urls":["https://b1:8443"],)"
      R"("bastion_ssh_port":2222}]})";
  platform_->Account().SetHandler("ListBastions", [reply](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, reply);
  });
  auto r = Run({"list-tvx-bastions", "--allowed-urls-only"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"cluster_name\": \"b1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"bastion_ssh_port\": 2222"), std::string::npos) << r.out;
  auto sent = platform_->Account().Server().Requests();
  // Without this flag a run that never asked for the list would pass, because the loop would skip
  // every request.
  bool found = false;
  for (const auto& q : sent) {
    if (q.path != "/list-bastions") continue;
    found = true;
    EXPECT_EQ(q.query.at("allowed-urls-only"), std::vector<std::string>{"true"}) << q.rawQuery;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace morvelin::e2e
