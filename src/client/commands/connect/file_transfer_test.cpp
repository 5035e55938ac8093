// The file transfer's pieces as case tables, and the choice of transport
// with the steps replaced.
#include "client/commands/connect/file_transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/testing/local_server.h"
#include "core/testing/scratch_dir.h"
#include "remote/ssh/known_hosts.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::commands {
namespace {

// Walks parseTarget through accepted and refused spellings. A missing port becomes "22" and the
// first @ ends the user, so "a@b@c" gives user "a" and host "b@c". A second colon after the @ is
// refused outright, which is why the bracketed IPv6 form fails even with a valid port.
TEST(FileTransferTarget, ParsingTable) {
  struct Case {
    std::string target, user, host, port, err;
  } cases[] = {
      {"user@host", "user", "host", "22", ""},
      {"user@host:2222", "user", "host", "2222", ""},
      {"user@host:0", "", "", "", "invalid --target \"user@host:0\": port must be 1..65535"},
      {"user@host:65536", "", "", "", "invalid --target \"user@host:65536\": port must be 1..65535"},
      {"user@host:x", "", "", "", "invalid --target \"user@host:x\": port must be 1..65535"},
      {"@host", "", "", "", "invalid --target \"@host\": expected user@host[:port]"},
      {"user@", "", "", "", "invalid --target \"user@\": expected user@host[:port]"},
      {"user", "", "", "", "invalid --target \"user\": expected user@host[:port]"},
      {"user@[::1]:22", "", "", "",
       "invalid --target \"user@[::1]:22\": expected user@host[:port] (IPv6 and multi-colon forms not supported)"},
      {"user@a:b:c", "", "", "",
       "invalid --target \"user@a:b:c\": expected user@host[:port] (IPv6 and multi-colon forms not supported)"},
      {"user@:22", "", "", "", "invalid --target \"user@:22\": missing host"},
      {"a@b@c", "a", "b@c", "22", ""},
  };
  for (const auto& c : cases) {
    auto t = parseTarget(c.target);
    // A non-empty err marks a row that must fail, with the whole message compared. The user, host
    // and port columns of such rows are never read.
    if (!c.err.empty()) {
      ASSERT_FALSE(t) << c.target;
      EXPECT_EQ(t.error().Message(), c.err);
      continue;
    }
    // Has to be an ASSERT, since the lines below dereference t.
    ASSERT_TRUE(t) << c.target << ": " << t.error().Message();
    EXPECT_EQ(t->user, c.user);
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->port, c.port);
  }
}

TEST(FileTransferTunnel, LocalForwardTable) {
  struct Case {
    std::string tunnel;
    int port;
    std::string err;
  } cases[] = {
      {"-L 26879:host:22", 26879, ""},
      {"-L26879:host:22", 26879, ""},
      {"-L 127.0.0.1:26879:host:22", 26879, ""},
      {"-o X=y -L 1:h:2", 1, ""},
      {"-L host:22", 0, "invalid --tunnel \"-L host:22\": malformed -L spec \"host:22\": want 3 or 4 colon-separated "
                        "parts, got 2"},
      {"-R 1:h:2", 0, "invalid --tunnel \"-R 1:h:2\": no -L forward found"},
      {"-L", 0, "invalid --tunnel \"-L\": no -L forward found"},
      {"-L 0:h:22", 0, "invalid --tunnel \"-L 0:h:22\": local port 0 in -L spec must be 1..65535"},
      {"-L 70000:h:22", 0, "invalid --tunnel \"-L 70000:h:22\": local port 70000 in -L spec must be 1..65535"},
      {"-L x:h:22", 0, "invalid --tunnel \"-L x:h:22\": invalid local port in -L spec \"x:h:22\": "},
  };
  for (const auto& c : cases) {
    TransferFlags f;
    f.Tunnel = c.tunnel;
    auto r = resolveTunnel(f);
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.tunnel;
      // Compared by prefix because the "-L x:h:22" row ends in the number parser's own text, which
      // the table leaves open.
      EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r) << c.tunnel << ": " << r.error().Message();
    EXPECT_EQ(r->localPort, c.port);
    // The spec is handed back exactly as given, including options such as "-o X=y", and is not
    // rebuilt from the parsed port.
    EXPECT_EQ(r->spec, c.tunnel);
  }
  // Without --tunnel: a free local port to the target's host and port.
  TransferFlags f;
  f.Target = "user@db:2200";
  auto r = resolveTunnel(f);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_GT(r->localPort, 0);
  // Host and port come from the target and only the local port is picked: with 40000 picked,
  // "u@db:2200" style targets give "-L 40000:db:2200".
  EXPECT_EQ(r->spec, "-L " + std::to_string(r->localPort) + ":db:2200");
}

TEST(FileTransferTunnel, ClosedPortIsReportedWithTheTimeOut) {
  // A port the system never hands out by itself, locked against the other
  // test processes: a port merely found free was taken by another test's
  // server during the two seconds.
  const int port = local_server::FreePort();
  // Nothing listens on the port, so the wait has to run its full two seconds and then put that
  // same limit in its message as "2s".
  auto r = waitForTunnel(port, Seconds(2), http_ex::CancelContext::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "port " + std::to_string(port) + " not accepting connections after 2s");
}

// Follows one helper through its life: the first command is left running as a child, the next is
// waited for, and cleanup ends the child. The order matters, as the pid checked at the end is the
// one taken while the child was alive.
TEST(FileTransferTunnel, HelperStartsTheFirstCommandInTheBackgroundOnly) {
  asyncTunnelHelper h(true);
  // Sleeps far longer than the five seconds allowed below, so a helper that waited for it would
  // miss the limit instead of passing by luck.
  ExternalCmd sleep{"sleep", {"30"}, std::nullopt, false};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(h.RunCmd(sleep));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(h.Started());
  const pid_t pid = h.Pid();
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  // A later command runs in the foreground, its status is the result.
  auto second = h.RunCmd(ExternalCmd{"sh", {"-c", "exit 3"}, std::nullopt, false});
  ASSERT_FALSE(second);
  // The exit code 3 can be reported only by waiting for the shell to end, which shows that the
  // command was not sent to the background as well.
  EXPECT_EQ(second.error().Message(), "exit status 3");
  h.cleanup();
  EXPECT_EQ(h.Pid(), 0);
  // A child that was killed but not waited for stays as a zombie, and signal 0 still succeeds on
  // it. The failure here therefore proves the reaping too, not just the kill.
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped";
  // A second cleanup finds the pid already at 0 and must do nothing. Passing 0 on to kill would
  // signal the test's own process group.
  h.cleanup();
}

// A remote path counts as clean only in its shortest absolute form, so a trailing slash, a doubled
// slash, "." and ".." parts and the empty string are refused. The root "/" passes although it ends
// in a slash.
TEST(FileTransferChecks, RemotePathsAndFlags) {
  for (const std::string p : {"/home/u/f", "/", "/a"}) EXPECT_TRUE(isAbsoluteCleanPath(p)) << p;
  for (const std::string p : {"file.txt", "/home/u/./f", "/home/u/f/", "/home//u", "/a/../b", ""})
    EXPECT_FALSE(isAbsoluteCleanPath(p)) << p;

  TransferFlags f;
  f.Target = "u@h";
  f.Name = "/ssh";
  // The tunnel is well formed on its own, so the refusal can come only from combining it with the
  // name.
  f.Tunnel = "-L 1:h:2";
  auto r = validateTransferFlags(f, downloadOp{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "--name uses the bastion relay, --tunnel cannot be combined with it");
}

// Runs the two error steps in the order they depend on: simplifyBastionError cuts the reply down
// to the bracketed text after "ERR!", then explainRefusal compares that text with the operation. A
// bracket without "ERR!" leaves the whole message as it was.
TEST(FileTransferErrors, BastionTextsTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Failed to configure remote server: Failure response: [ERR! user may not download files], body: {\"a\":1}",
       "user may not download files (ask for the Download Files rule on the item, or use --tunnel)"},
      {"Failure response: [nothing to see], body: {}", "Failure response: [nothing to see], body: {}"},
      {"ERR!  spaced  ", "spaced"},
      {"x: Failure response: [ERR! user may not upload files]", "user may not upload files"},
  };
  for (const auto& c : cases) {
    // Each row is judged as a download, so the last one, a refusal of uploads, comes out without
    // advice.
    Error e = explainRefusal(simplifyBastionError(Error(c.in)), downloadOp{});
    EXPECT_EQ(e.Message(), c.out) << c.in;
  }
  // The same upload text gets its advice once the operation is an upload, and the rule named in
  // the advice changes with it.
  Error up = explainRefusal(Error("user may not upload files"), uploadOp{});
  EXPECT_EQ(up.Message(), "user may not upload files (ask for the Upload Files rule on the item, or use --tunnel)");
}

// The advice depends on the typed payload of the error and not on its wording. An empty Want means
// no key is known for the host, a filled one means that a different key is on record, and an error
// without the payload passes through unchanged.
TEST(FileTransferErrors, HostKeyAdvice) {
  Error unknown = Error::WithPayload("known_hosts: the host key is unknown", remote::ssh::KnownHostsKeyError{});
  // The payload has to survive the Wrapf around it, as the check sees the wrapped error. The
  // wrapped text is kept behind the advice.
  EXPECT_EQ(explainHostKeyError(Wrapf(unknown, "ssh dial b:2222: {}"), "b", "2222").Message(),
            "the bastion's host key is not in known_hosts: run `ssh -p 2222 b` once and confirm the fingerprint, or "
            "use --tunnel: ssh dial b:2222: known_hosts: the host key is unknown");
  remote::ssh::KnownHostsKeyError changed;
  changed.Want.push_back({"/h/.ssh/known_hosts", 7, {}});
  Error c = Error::WithPayload("known_hosts: the host key does not match", changed);
  EXPECT_EQ(explainHostKeyError(c, "b", "22").Message(),
            "the bastion's host key changed, known_hosts has another key at /h/.ssh/known_hosts:7: known_hosts: the "
            "host key does not match");
  EXPECT_EQ(explainHostKeyError(Error("connection refused"), "b", "22").Message(), "connection refused");

  // With no files to look in, no callback is made and the call fails, so a connection cannot go
  // ahead with the host key unchecked. The host is written in lower case in the suggested command:
  // "Bastion:2222" becomes "ssh -p 2222 bastion".
  auto none = knownHostsCallbackFor({}, "Bastion:2222");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "no known_hosts file to verify the bastion's host key: run `ssh -p 2222 bastion` once and confirm the "
            "fingerprint, or use --tunnel");
}

// Uses real keys made by ssh-keygen, which has to be on the PATH. The steps share one identity
// file and change what lies beside it, so their order matters: first a valid certificate, then a
// wrong file in its place, then none.
TEST(FileTransferSSH, ClientConfigFromIdentityFiles) {
  const std::string dir = test_env::NewScratchFolder("transfer-id");
  const std::string key = dir + "/id";
  // Makes a user key and a CA key without passphrases, then signs the first with the second.
  // Signing writes id-cert.pub next to the key, the name buildSSHClientConfig looks for.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -C '' -f " + key + " && ssh-keygen -q -t ed25519 -N '' -C '' -f " +
                         dir + "/ca && ssh-keygen -q -s " + dir + "/ca -I id -n u " + key + ".pub")
                            .c_str()),
            0);
  // The certificate beside the key: the key is presented through it.
  auto withCert = buildSSHClientConfig("u", key);
  ASSERT_TRUE(withCert) << withCert.error().Message();
  ASSERT_EQ(withCert->Auth.size(), 1u);
  EXPECT_TRUE(withCert->Auth[0].method.certificate.starts_with("ssh-ed25519-cert-v01@openssh.com "));
  EXPECT_EQ(withCert->User, "u");

  // A plain public key under the certificate's name is readable and well formed but no
  // certificate. It must be an error and not a silent return to the bare key.
  std::filesystem::copy_file(key + ".pub", key + "-cert.pub", std::filesystem::copy_options::overwrite_existing);
  auto plain = buildSSHClientConfig("u", key);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Message(), "file \"" + key + "-cert.pub\" is not an SSH certificate");

  std::filesystem::remove(key + "-cert.pub");
  auto noCert = buildSSHClientConfig("u", key);
  ASSERT_TRUE(noCert) << noCert.error().Message();
  // A missing certificate file is no error, the key is then offered alone.
  EXPECT_TRUE(noCert->Auth[0].method.certificate.empty());

  auto missing = buildSSHClientConfig("u", dir + "/none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("read identity \"" + dir + "/none\": ")) << missing.error().Message();
  // The public half exists and can be read, so the failure moves from the "read identity" step to
  // the "parse identity" step.
  auto garbage = buildSSHClientConfig("u", key + ".pub");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().Message().starts_with("parse identity \"" + key + ".pub\": "))
      << garbage.error().Message();

  // The key and its certificate are read within the 4 MiB of keys: an endless
  // device (as no regular file, unopened) and a larger file are refused,
  // whichever of the two they are.
  const std::string big = dir + "/big";
  // One byte over the limit: 4 << 20 is 4194304 and the file holds 4194305.
  std::ofstream(big, std::ios::binary) << std::string((4u << 20) + 1, 'k');
  const std::string zeroKey = dir + "/zero", bigKey = dir + "/bigkey";
  std::filesystem::create_symlink("/dev/zero", zeroKey);
  std::filesystem::create_symlink(big, bigKey);
  // Four pairs: a device and an oversized file, each first as the identity and then as the
  // certificate of the good key. An empty cert means that the identity itself is the bad file.
  for (const auto& [identity, cert] : {std::pair{zeroKey, std::string()}, std::pair{bigKey, std::string()},
                                       std::pair{key, std::string("/dev/zero")}, std::pair{key, big}}) {
    const std::string certPath = identity + "-cert.pub";
    // Clears the link left by the round before, as the last two rounds share one certificate path.
    // Removing a symlink leaves its target alone, and a path that does not exist is no error.
    std::filesystem::remove(certPath);
    if (!cert.empty()) std::filesystem::create_symlink(cert, certPath);
    // The path the message must name is that of the link, not of the file it points to.
    const std::string read = cert.empty() ? identity : certPath;
    // Picks the expected wording. For the pair of key and "/dev/zero" the second test holds and
    // "not a regular file" is expected, for key and big neither holds and the size text is.
    const bool device = (cert.empty() ? identity : cert) == zeroKey || cert == "/dev/zero";
    const std::string want = (cert.empty() ? "read identity \"" : "read cert \"") + read + "\": " +
                             (device ? "open " + read + ": not a regular file" :
                                       "read " + read + ": file is larger than 4194304 bytes");
    auto r = buildSSHClientConfig("u", identity);
    ASSERT_FALSE(r) << read;
    EXPECT_EQ(r.error().Message(), want);
    // When the identity is at fault, readIdentity called by itself must give the same message, so
    // the limit holds for both ways in.
    if (cert.empty()) {
      auto alone = readIdentity(identity);
      ASSERT_FALSE(alone);
      EXPECT_EQ(alone.error().Message(), want);
    }
  }
  std::filesystem::remove_all(dir);
}

// Answers the permission question with a list, or fails.
class permissionsStub : public sdk::testing::ClientStub {
 public:
  std::optional<std::vector<std::string>> have;
  std::vector<std::pair<std::string, std::string>> asked;
  Result<types::DescribePermissionsOutput> DescribePermissions(const std::string& path, const std::string& ruleType,
                                                               types::ItemAccessibility, const std::string&) override {
    asked.emplace_back(path, ruleType);
    if (!have) return Fail("denied");
    types::DescribePermissionsOutput out;
    out.ClientPermissions = *have;
    return out;
  }
};

// Separates the outcomes of the pre-flight: without an issuer name nothing is asked, an empty
// answer only warns, and a non-empty list without the needed capability is refused, as is a failed
// call. The operation here is an upload, so "tvx_download_files" alone does not do.
TEST(FileTransferChecks, PermissionPreFlightTable) {
  struct Case {
    std::string desc, name;
    std::optional<std::vector<std::string>> have;
    bool debug;
    std::string err, note;
  } cases[] = {
      {"no name", "", std::nullopt, true, "",
       "[debug] --cert-issuer-name not set; skipping permission pre-flight (CLI profile + cert issuance will gate "
       "access)\n"},
      {"no name, quiet", "", std::nullopt, false, "", ""},
      {"an empty list", "issuer", std::vector<std::string>{}, true, "",
       "[warn] no TVX rule matched cert issuer \"issuer\"; skipping pre-flight (cert issuance will gate access)\n"},
      {"the capability", "issuer", std::vector<std::string>{"tvx_upload_files"}, false, "", ""},
      {"another capability", "issuer", std::vector<std::string>{"a", "tvx_download_files"}, false,
       "missing TVX permission \"tvx_upload_files\" on cert issuer \"issuer\" (have: [a tvx_download_files])", ""},
      {"a failure", "issuer", std::nullopt, false, "TVX permission check failed: denied", ""},
  };
  for (const auto& c : cases) {
    permissionsStub client;
    client.have = c.have;
    std::ostringstream note;
    auto r = checkTvxPermission(&client, c.name, uploadOp{}, c.debug, note);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.desc;
    EXPECT_EQ(note.str(), c.note) << c.desc;
    if (c.name.empty()) {
      // Without a name the client must not be asked at all. Otherwise one question is expected,
      // for that name and the rule type "tvx-rule".
      EXPECT_TRUE(client.asked.empty()) << c.desc;
    } else {
      ASSERT_EQ(client.asked.size(), 1u) << c.desc;
      EXPECT_EQ(client.asked[0], std::make_pair(c.name, std::string("tvx-rule"))) << c.desc;
    }
  }
}

// The choice of transport with both transports replaced.
class TransportChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before anything is replaced, since the steps are shared by the whole process and
    // TearDown puts this copy back.
    saved_ = fileTransferSteps();
    fileTransferSteps().relayTransfer = [this](const transferSteps::runArgs&) -> Result<void> {
      calls_.push_back("relay");
      if (relayError_) return Fail(*relayError_);
      return {};
    };
    fileTransferSteps().tunnelTransfer = [this](const transferSteps::runArgs&) -> Result<void> {
      calls_.push_back("tunnel");
      return {};
    };
    err_ = std::cerr.rdbuf(captured_.rdbuf());
  }
  void TearDown() override {
    // Must happen before captured_ is destroyed with the fixture, or std::cerr would go on writing
    // into a dead buffer.
    std::cerr.rdbuf(err_);
    // The replaced steps hold a pointer to this fixture, so leaving them in place would let a
    // later test call into an object that is gone.
    fileTransferSteps() = saved_;
  }
  Result<void> Run(const TransferFlags& f) {
    client::RunContext ctx;
    client::Profile profile;
    permissionsStub client;
    // An empty list rather than an unset one: a permission question would be answered instead of
    // failing with "denied".
    client.have = std::vector<std::string>{};
    return runFileTransfer({ctx, http_ex::CancelContext::Background(), &client, f, profile, "/id", downloadOp{}});
  }
  TransferFlags Flags(const std::string& remote) {
    TransferFlags f;
    f.Target = "u@h";
    f.ViaTvx = "bastion:22";
    f.SourcePath = remote;
    f.DestinationPath = "/tmp/local";
    return f;
  }
  transferSteps saved_;
  std::vector<std::string> calls_;
  std::optional<Error> relayError_;
  std::stringstream captured_;
  std::streambuf* err_ = nullptr;
};

// The relay comes first when the remote path is absolute and no tunnel is given. Two of its errors
// lead on to the tunnel, any other ends the transfer. With a name set the tunnel is never tried,
// so the same relay error that falls back elsewhere is final there.
TEST_F(TransportChoice, Table) {
  struct Case {
    std::string desc, remote, tunnel, name;
    std::optional<Error> relayError;
    std::vector<std::string> calls;
    std::string stderrText;
    bool ok;
  } cases[] = {
      {"relay", "/r/f", "", "", std::nullopt, {"relay"}, "", true},
      {"a relative path", "r/f", "", "", std::nullopt, {"tunnel"}, "", true},
      {"--tunnel", "/r/f", "-L 1:h:2", "", std::nullopt, {"tunnel"}, "", true},
      {"no bastion session", "/r/f", "", "", Wrapf(errNoBastionSession(), "x: {}"), {"relay", "tunnel"}, "", true},
      {"no relay on the bastion", "/r/f", "", "", errBastionNoTransfer(), {"relay", "tunnel"},
       "[info] the bastion does not relay file transfers, using the tunnel\n", true},
      {"another relay error", "/r/f", "", "", Error("boom"), {"relay"}, "", false},
      {"--name: the relay only", "/r/f", "", "/ssh", errBastionNoTransfer(), {"relay"}, "", false},
      {"--name and a relative path", "r/f", "", "/ssh", std::nullopt, {}, "", false},
  };
  for (const auto& c : cases) {
    // The rows share one fixture, so the recorded calls and the captured text are emptied before
    // each run.
    calls_.clear();
    captured_.str("");
    relayError_ = c.relayError;
    auto f = Flags(c.remote);
    f.Tunnel = c.tunnel;
    f.Name = c.name;
    auto r = Run(f);
    EXPECT_EQ(r.has_value(), c.ok) << c.desc;
    EXPECT_EQ(calls_, c.calls) << c.desc;
    EXPECT_EQ(captured_.str(), c.stderrText) << c.desc;
  }
}

// Without a bastion (none named, no gateway, no item) neither transport can
// work: the refusal comes before either is tried.
TEST_F(TransportChoice, NoBastionAtAllIsRefusedFirst) {
  for (const std::string tunnel : {"", "-L 1:h:2"}) {
    for (const std::string remote : {"/r/f", "r/f"}) {
      calls_.clear();
      auto f = Flags(remote);
      f.ViaTvx.clear();
      f.Tunnel = tunnel;
      auto r = Run(f);
      ASSERT_FALSE(r) << tunnel << remote;
      EXPECT_EQ(r.error().Message(),
                "file download needs a bastion to relay the transfer or to carry its tunnel: name one with --via-tvx, "
                "a gateway that knows one with --gateway-url, or an item with --name");
      EXPECT_TRUE(calls_.empty());
    }
  }
  auto viaGateway = Flags("/r/f");
  viaGateway.ViaTvx.clear();
  viaGateway.GatewayURLBC = "https://gw";
  // A gateway address alone is enough to get past the refusal. The profile holds nothing else that
  // names a bastion, and the replaced relay then reports success.
  EXPECT_TRUE(Run(viaGateway));
}

}  // namespace
}  // namespace morvelin::commands
