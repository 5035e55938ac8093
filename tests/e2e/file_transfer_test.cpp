// file upload and file download as a user runs them: the real binary against
// the bastion of bastion_road.h. The bastion's sshd serves SFTP (the relay)
// and keeps a session without a command open (the tunnel's background ssh);
// a second sshd trusting the same CA is the tunnel's target. known_hosts
// files are written from the servers' real host keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "bastion_road.h"
#include "core/testing/local_server.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

// A folder the bastion's account may write, outside the test's private one.
struct SharedDir {
  std::string path;
  SharedDir() {
    char tmpl[] = "/tmp/morvelin-transfer-XXXXXX";
    path = ::mkdtemp(tmpl);
    ::chmod(path.c_str(), 0777);
  }
  ~SharedDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// Whether a process other than this one names `part` on its command line.
bool ProcessWith(const std::string& part) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    std::string cmd = ReadAll(e.path().string() + "/cmdline");
    for (auto& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(part) != std::string::npos) return true;
  }
  return false;
}

class FileTransferE2E : public BastionRoad {
 protected:
  remote::ssh::testing::SshdOptions BastionSshdOptions() const override {
    // SFTP for the relay (refused while the marker file exists), a session
    // without a command kept open for the tunnel, for up to a minute, and
    // no longer than the server's process of its connection, which started
    // the shell that runs this (the session's account is removed once the
    // suite ends: nothing of it may outlive its test).
    return {.forceCommand = "#!/bin/sh\ncase \"$SSH_ORIGINAL_COMMAND\" in\n"
                            "  sftp|internal-sftp) [ -e " + RefuseMarker() + " ] && exit 1\n"
                            "    exec /usr/lib/openssh/sftp-server ;;\n"
                            "  '') read -r _ _ _ server _ </proc/$PPID/stat\n"
                            "    for i in $(seq 600); do [ -d /proc/$server ] || exit 0; sleep 0.1; done\n"
                            "    exit 0 ;;\nesac\nexit 1\n",
            .rsaHostKey = true};
  }

  void SetUp() override {
    BastionRoad::SetUp();
    if (HasFatalFailure() || !sshdError_.empty()) return;
    // The profile's control API is the fake's plain-HTTP port; a one-time key.
    std::ofstream(home_.path() + "/.morvelin-connect.rc")
        << "TVX_API_PROTO=http\nTVX_API_PORT=" << bastion_->HttpPort() << "\nGENERATE_KEY=true\n"
        << "SSH_EXTERNAL_CLIENT=" << wrapper_ << "\n";
    fs::create_directories(home_.path() + "/.ssh");
    WriteKnownHosts("[127.0.0.1]:" + sshd_->port() + " " + sshd_->hostKeyLine());
    source_ = dir_ + "/a.bin";
    content_ = RandomBytes(3 * 1024 * 1024 + 17);
    std::ofstream(source_, std::ios::binary) << content_;
  }

  // While it exists the bastion ends SFTP sessions at once. It is made in a
  // folder of its own under /tmp, where the bastion's account can look: the
  // test's work folder (under TMPDIR) may be closed to that account.
  std::string RefuseMarker() const { return refuseDir_.path + "/refuse_sftp"; }
  void TearDown() override {
    std::error_code ec;
    fs::remove(RefuseMarker(), ec);
    BastionRoad::TearDown();
  }

  void WriteKnownHosts(const std::string& text) {
    std::ofstream(home_.path() + "/.ssh/known_hosts", std::ios::trunc) << text;
  }
  std::string KnownHosts() const { return home_.path() + "/.ssh/known_hosts"; }

  // The control API confirms the direction (padded with blanks) or not.
  void Confirm(const std::string& verb) {
    std::string list = R"("session_t1")";
    if (!verb.empty()) list += R"(," transfer_)" + verb + R"( ")";
    bastion_->SetReply(200, R"({"status":"success","response":[)" + list + "]}");
  }

  std::vector<std::string> Transfer(const std::string& verb, const std::string& src, const std::string& dst,
                                    std::vector<std::string> more = {}) {
    std::vector<std::string> a{"file", verb, "-t", "session_t1@127.0.0.1:22", "-v", "127.0.0.1:" + sshd_->port(),
                               "-c", "issuer", "--source-path", src, "--destination-path", dst};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // Files of the .ssh folder other than known_hosts.
  std::vector<std::string> KeyFiles() {
    std::vector<std::string> out;
    for (const auto& n : SshFolder())
      if (n != "known_hosts") out.push_back(n);
    return out;
  }

  std::string source_, content_;
  SharedDir refuseDir_;
};

TEST_F(FileTransferE2E, RelayUploadAndDownloadAreByteIdentical) {
  if (!Ready(true)) return;
  SharedDir dest;
  Confirm("upload");
  auto up = Run(Transfer("upload", source_, dest.path + "/a.bin"));
  ASSERT_EQ(up.exitCode, 0) << up.err << up.out;
  EXPECT_EQ(up.out, "");
  EXPECT_NE(up.err.find("Uploading complete: "), std::string::npos) << up.err;
  EXPECT_EQ(ReadAll(dest.path + "/a.bin"), content_);
  EXPECT_TRUE(KeyFiles().empty()) << "the one-time key files are gone";
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query["transfer"], std::vector<std::string>{"upload"});
  EXPECT_EQ(sent[0].query["transfer-path"], std::vector<std::string>{dest.path + "/a.bin"});
  EXPECT_EQ(signer_->LastUsers(), "session_t1,session_t1");

  Confirm("download");
  const std::string back = dir_ + "/back.bin";
  auto down = Run(Transfer("download", dest.path + "/a.bin", back));
  ASSERT_EQ(down.exitCode, 0) << down.err << down.out;
  EXPECT_EQ(down.out, "");
  EXPECT_NE(down.err.find("Downloading complete: "), std::string::npos) << down.err;
  EXPECT_EQ(ReadAll(back), content_);
  EXPECT_TRUE(KeyFiles().empty());
  EXPECT_EQ(bastion_->Requests().back().query["transfer"], std::vector<std::string>{"download"});
}

TEST_F(FileTransferE2E, FailedDownloadLeavesTheLocalFileAlone) {
  if (!Ready(true)) return;
  SharedDir remote;
  const std::string local = dir_ + "/keep.txt";
  std::ofstream(local) << "precious";
  Confirm("download");
  auto r = Run(Transfer("download", remote.path + "/missing.bin", local));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("file download failed: open remote \"" + remote.path + "/missing.bin\": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n\nfile download failed"), std::string::npos) << "an empty line ends an open progress line";
  EXPECT_EQ(ReadAll(local), "precious");
  EXPECT_TRUE(NamesWith(dir_, ".part").empty());
  EXPECT_TRUE(NamesWith(dir_, "keep.txt.").empty());
}

TEST_F(FileTransferE2E, HostKeyChecks) {
  if (!Ready(true)) return;
  SharedDir dest;
  Confirm("upload");
  const std::string to = dest.path + "/a.bin";

  fs::remove(KnownHosts());
  auto none = Run(Transfer("upload", source_, to));
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("file upload failed: no known_hosts file to verify the bastion's host key: run `ssh -p " +
                          sshd_->port() + " 127.0.0.1` once and confirm the fingerprint, or use --tunnel"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(to));

  // A changed key: the recorded one is named by file and line.
  ASSERT_EQ(Tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/other"}).exitCode, 0);
  WriteKnownHosts("# comment\nother.example " + sshd_->rsaHostKeyLine() + "[127.0.0.1]:" + sshd_->port() + " " +
                  ReadAll(dir_ + "/other.pub"));
  auto changed = Run(Transfer("upload", source_, to));
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("the bastion's host key changed, known_hosts has another key at " + KnownHosts() + ":3: "),
            std::string::npos)
      << changed.err;
  EXPECT_FALSE(fs::exists(to));

  // Only the RSA key, under a wildcard: the second dial asks for RSA.
  WriteKnownHosts("[127.0.0.*]:" + sshd_->port() + " " + sshd_->rsaHostKeyLine());
  auto rsa = Run(Transfer("upload", source_, to));
  ASSERT_EQ(rsa.exitCode, 0) << rsa.err;
  EXPECT_EQ(ReadAll(to), content_);
  fs::remove(to);

  // Plain RSA entry: the first dial already offers the RSA algorithms.
  WriteKnownHosts("[127.0.0.1]:" + sshd_->port() + " " + sshd_->rsaHostKeyLine());
  auto plain = Run(Transfer("upload", source_, to, {"--debug"}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.err.find("[debug] dialing the bastion at 127.0.0.1:" + sshd_->port() + " as \"session_t1\"\n"),
            std::string::npos)
      << plain.err;
  fs::remove(to);

  // The bastion named in capitals is looked up and dialled in lower case.
  WriteKnownHosts("[localhost]:" + sshd_->port() + " " + sshd_->hostKeyLine());
  auto a = Transfer("upload", source_, to);
  a[5] = "LocalHost:" + sshd_->port();
  auto upper = Run(a);
  ASSERT_EQ(upper.exitCode, 0) << upper.err;
  EXPECT_EQ(ReadAll(to), content_);
}

TEST_F(FileTransferE2E, BastionRefusals) {
  if (!Ready(true)) return;
  SharedDir dest;
  bastion_->SetFailure("ERR! user may not download files");
  auto r = Run(Transfer("download", dest.path + "/x", dir_ + "/x"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      r.err.ends_with("\n\nuser may not download files (ask for the Download Files rule on the item, or use --tunnel)\n"))
      << r.err;
  EXPECT_TRUE(KeyFiles().empty());

  // The bastion ends the session before SFTP starts.
  std::ofstream(RefuseMarker()) << "";
  Confirm("upload");
  auto ended = Run(Transfer("upload", source_, dest.path + "/a.bin"));
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_NE(ended.err.find("file upload failed: sftp client: the bastion ended the transfer session before it started "
                           "(already used, expired, or it could not reach the target): "),
            std::string::npos)
      << ended.err;
}

TEST_F(FileTransferE2E, ChecksBeforeAnyRequest) {
  if (!Ready(false)) return;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Transfer("upload", source_, "/tmp/x", {"-n", "/ssh", "-T=-L 1:h:22"}),
       "--name uses the bastion relay, --tunnel cannot be combined with it"},
      {Transfer("upload", dir_ + "/missing", "/tmp/x"),
       "source file \"" + dir_ + "/missing\": stat " + dir_ + "/missing: no such file or directory"},
      {Transfer("download", "file.txt", dir_ + "/x", {"-n", "/ssh"}),
       "the remote path \"file.txt\" must be absolute and clean, for example /home/user/file.txt"},
      {Transfer("download", "/home/u/./f", dir_ + "/x", {"-n", "/ssh"}),
       "the remote path \"/home/u/./f\" must be absolute and clean, for example /home/user/file.txt"},
      {{"file", "upload", "-t", "@host", "--source-path", source_, "--destination-path", "/x"},
       "invalid --target \"@host\": expected user@host[:port]"},
      {{"file"}, "missing subcommand: use 'morvelin file upload' or 'morvelin file download' (run 'morvelin file -h' "
                 "for details)"},
      // No bastion at all: a direct SSH session would open no tunnel.
      {{"file", "upload", "-t", "u@127.0.0.1", "--source-path", source_, "--destination-path", "/tmp/x"},
       "file upload needs a bastion to relay the transfer or to carry its tunnel: name one with --via-tvx, a gateway "
       "that knows one with --gateway-url, or an item with --name"},
      {{"file", "download", "-t", "u@127.0.0.1", "--source-path", "rel/x", "--destination-path", dir_ + "/x",
        "-T=-L 1:h:22"},
       "file download needs a bastion to relay the transfer or to carry its tunnel: name one with --via-tvx, a "
       "gateway that knows one with --gateway-url, or an item with --name"},
  };
  platform_->Account().SetHandler("DescribePermissions", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, R"({"client_permissions":["tvx_download_files","tvx_upload_files"]})");
  });
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(bastion_->Requests().empty());
}

// The user's own key (~/.ssh/id_rsa, no one-time key): a missing one is
// offered to be made, and one that is no key file is refused before any
// request to the bastion.
TEST_F(FileTransferE2E, TheUsersKeyIsAskedForOrRefusedBeforeTheBastion) {
  if (!Ready(false)) return;
  std::ofstream(home_.path() + "/.morvelin-connect.rc", std::ios::trunc)
      << "TVX_API_PROTO=http\nTVX_API_PORT=" << bastion_->HttpPort() << "\n";
  platform_->Account().SetHandler("DescribePermissions", [](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, R"({"client_permissions":["tvx_upload_files"]})");
  });
  const std::string key = home_.path() + "/.ssh/id_rsa";
  const auto args = Transfer("upload", source_, "/tmp/a.bin");

  // (The connect settings file's deprecation warning stands before these.)
  constexpr const char* kAsked = "Can't find SSH keypair, would you like to create one? (Y/n) \n";
  constexpr const char* kNoValue = "\nCannot continue without SSH keypair: missing value for --identity-file flag\n";
  struct Case {
    std::string input;
    bool nonInteractive;
    std::string end;
  } asked[] = {
      {"y\n", true, kNoValue},
      {"", false, std::string(kAsked) + kNoValue},
      {"n\n", false, std::string(kAsked) + "\nCannot continue without SSH keypair\n"},
  };
  for (const auto& c : asked) {
    auto o = Piped(c.input);
    if (c.nonInteractive) o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    auto r = RunMorvelin(args, o);
    EXPECT_EQ(r.exitCode, 1) << c.end;
    EXPECT_TRUE(r.err.ends_with(c.end)) << r.err;
    EXPECT_EQ(r.err.find("Can't find") != std::string::npos, !c.nonInteractive) << r.err;
    EXPECT_FALSE(fs::exists(key)) << c.end;
  }

  // An endless device (refused unopened, as no regular file) and a file
  // above the 4 MiB of keys.
  const std::string tooLarge = "read identity \"" + key + "\": read " + key + ": file is larger than 4194304 bytes\n";
  fs::create_symlink("/dev/zero", key);
  auto zero = Run(args);
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_TRUE(zero.err.ends_with("\nread identity \"" + key + "\": open " + key + ": not a regular file\n"))
      << zero.err;
  fs::remove(key);
  std::ofstream(key, std::ios::binary) << std::string((4u << 20) + 1, 'k');
  auto big = Run(args);
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_TRUE(big.err.ends_with("\n" + tooLarge)) << big.err;
  EXPECT_TRUE(bastion_->Requests().empty());
}

TEST_F(FileTransferE2E, PermissionPreFlight) {
  if (!Ready(true)) return;
  SharedDir dest;
  std::string reply = R"({"client_permissions":["tvx_download_files"]})";
  platform_->Account().SetHandler("DescribePermissions", [&reply](const fake::RecordedRequest&) {
    return fake::Reply::Json(200, reply);
  });
  auto missing = Run(Transfer("upload", source_, dest.path + "/a.bin"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err,
            "\nmissing TVX permission \"tvx_upload_files\" on cert issuer \"issuer\" (have: [tvx_download_files])\n");
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(bastion_->Requests().empty());
  bool asked = false;
  for (const auto& q : platform_->Account().Server().Requests()) {
    if (q.path != "/describe-permissions") continue;
    asked = true;
    EXPECT_NE(q.rawQuery.find("tvx-rule"), std::string::npos) << q.rawQuery;
  }
  EXPECT_TRUE(asked);

  reply = R"({"client_permissions":[]})";
  Confirm("upload");
  auto empty = Run(Transfer("upload", source_, dest.path + "/a.bin", {"--debug"}));
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_NE(empty.err.find("[warn] no TVX rule matched cert issuer \"issuer\"; skipping pre-flight (cert issuance "
                           "will gate access)\n"),
            std::string::npos)
      << empty.err;
}

// The tunnel: the bastion forwards a local port to the target's sshd.
class FileTunnelE2E : public FileTransferE2E {
 protected:
  void SetUp() override {
    FileTransferE2E::SetUp();
    if (HasFatalFailure() || !sshdError_.empty()) return;
    target_ = std::make_unique<remote::ssh::testing::Sshd>(
        remote::ssh::testing::SshdOptions{.trustedUserCAKey = signer_->caPublicLine()});
    if (!target_->error.empty()) sshdError_ = target_->error;
    if (!sshdError_.empty()) return;
    WriteKnownHosts("[127.0.0.1]:" + sshd_->port() + " " + sshd_->hostKeyLine() + "[127.0.0.1]:" + target_->port() +
                    " " + target_->hostKeyLine());
  }

  std::vector<std::string> ToTarget(const std::string& verb, const std::string& src, const std::string& dst,
                                    std::vector<std::string> more = {}) {
    auto a = Transfer(verb, src, dst, std::move(more));
    a[3] = "session_t1@127.0.0.1:" + target_->port();
    return a;
  }

  // No background ssh of this home is left, nor its agent socket file.
  void ExpectNothingLeft() {
    EXPECT_FALSE(ProcessWith(home_.path() + "/.ssh/morvelin-ssh-agent"));
    EXPECT_FALSE(fs::exists(home_.path() + "/.ssh/morvelin-ssh-agent"));
  }

  std::unique_ptr<remote::ssh::testing::Sshd> target_;
};

TEST_F(FileTunnelE2E, BastionWithoutRelayFallsBackToTheTunnel) {
  if (!Ready(true)) return;
  SharedDir dest;
  Confirm("");
  auto r = Run(ToTarget("upload", source_, dest.path + "/a.bin"));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const std::string info = "[info] the bastion does not relay file transfers, using the tunnel\n";
  ASSERT_NE(r.err.find(info), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(info, r.err.find(info) + 1), std::string::npos) << "once";
  EXPECT_EQ(ReadAll(dest.path + "/a.bin"), content_);
  auto sent = bastion_->Requests();
  ASSERT_EQ(sent.size(), 2u) << "the relay's session, then the tunnel's";
  EXPECT_EQ(sent[1].query.count("transfer"), 0u);
  ExpectNothingLeft();

  // A relative remote path goes through the tunnel at once (the login's
  // folder is "/"; the download brings the file back).
  Confirm("");
  const std::string back = dir_ + "/back.bin";
  const std::string relative = dest.path.substr(1) + "/a.bin";
  auto down = Run(ToTarget("download", relative, back));
  ASSERT_EQ(down.exitCode, 0) << down.err << down.out;
  EXPECT_EQ(down.err.find("[info]"), std::string::npos);
  EXPECT_EQ(ReadAll(back), content_);
  EXPECT_EQ(bastion_->Requests().size(), 3u);
  ExpectNothingLeft();
}

TEST_F(FileTunnelE2E, TargetKeyIsChecked) {
  if (!Ready(true)) return;
  SharedDir dest;
  Confirm("");
  // Only the bastion is known: the target is refused before any file byte.
  WriteKnownHosts("[127.0.0.1]:" + sshd_->port() + " " + sshd_->hostKeyLine());
  auto r = Run(ToTarget("upload", source_, dest.path + "/a.bin", {"--tunnel=-L " + std::to_string(redis_testing::FreePort()) + ":127.0.0.1:" + target_->port()}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the bastion's host key is not in known_hosts: run `ssh -p " + target_->port() +
                       " 127.0.0.1` once and confirm the fingerprint, or use --tunnel: "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dest.path + "/a.bin"));
  ExpectNothingLeft();

  // A decoy holds the forwarded port first: its key is not the target's, and
  // it receives nothing (it would accept the login).
  WriteKnownHosts("[127.0.0.1]:" + sshd_->port() + " " + sshd_->hostKeyLine() + "[127.0.0.1]:" + target_->port() +
                  " " + target_->hostKeyLine());
  remote::ssh::testing::Sshd decoy({.trustedUserCAKey = signer_->caPublicLine()});
  ASSERT_TRUE(decoy.error.empty()) << decoy.error;
  auto d = Run(ToTarget("upload", source_, dest.path + "/a.bin",
                        {"--tunnel=-L " + decoy.port() + ":127.0.0.1:" + target_->port()}));
  EXPECT_EQ(d.exitCode, 1);
  EXPECT_NE(d.err.find("the bastion's host key changed, known_hosts has another key at " + KnownHosts() + ":2: "),
            std::string::npos)
      << d.err;
  EXPECT_FALSE(fs::exists(dest.path + "/a.bin"));
  ExpectNothingLeft();
}

TEST_F(FileTunnelE2E, AForwardThatNeverOpensOrAnInterruptLeavesNothing) {
  if (!Ready(true)) return;
  // ssh listens on another loopback address: 127.0.0.1 never answers there,
  // since the port is held bound on 127.0.0.1 (no other test can take it).
  local_server::ClosedPort closed;
  const std::string port = std::to_string(closed.Port());
  const auto args =
      ToTarget("upload", source_, "/tmp/x", {"--tunnel=-L 127.0.0.2:" + port + ":127.0.0.1:" + target_->port()});
  // The user's own key: no key generation slows the start of the tunnel.
  std::ofstream(home_.path() + "/.morvelin-connect.rc", std::ios::trunc)
      << "TVX_API_PROTO=http\nTVX_API_PORT=" << bastion_->HttpPort() << "\nSSH_EXTERNAL_CLIENT=" << wrapper_ << "\n";
  ASSERT_EQ(Tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", home_.path() + "/.ssh/id_rsa"}).exitCode, 0);
  Confirm("");
  auto stopped = RunMorvelinAndSignal(args, Options(), SIGINT,
                                      [&] { return ProcessWith(home_.path() + "/.ssh/morvelin-ssh-agent"); });
  EXPECT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.err;
  ExpectNothingLeft();

  Confirm("");
  const auto start = std::chrono::steady_clock::now();
  auto r = Run(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(24));
  EXPECT_NE(r.err.find("\n\ntunnel did not become ready: port " + port + " not accepting connections after 25s\n"),
            std::string::npos)
      << r.err;
  ExpectNothingLeft();
}

TEST_F(FileTunnelE2E, FailedConnectFlowLeavesNothing) {
  if (!Ready(false)) return;
  bastion_->SetFailure("ERR! denied");
  auto r = Run(ToTarget("upload", source_, "/tmp/x", {"--tunnel=-L 1:127.0.0.1:22"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("\n\ndenied\n")) << r.err;
  ExpectNothingLeft();
  EXPECT_TRUE(KeyFiles().empty());
}

}  // namespace
}  // namespace morvelin::e2e
