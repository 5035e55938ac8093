#include "gateway/kvt/remote_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "core/urlx.h"
#include "fake/winrm/fake_winrm.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/testing/remote_sshd.h"
#include "gateway/kvt/testing/remote_winrm.h"

namespace morvelin::kvt {
namespace {

using testing::Int;
using testing::Text;

RemoteCall Upload(const std::string& path, const std::string& data) {
  RemoteCall c;
  c.Tool = "upload";
  c.RemotePath = path;
  c.data = data;
  return c;
}
RemoteCall Download(const std::string& path) {
  RemoteCall c;
  c.Tool = "download";
  c.RemotePath = path;
  return c;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder other than the ones given.
std::vector<std::string> Leftovers(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix) && name != prefix) out.push_back(name);
  }
  return out;
}

class SftpTransferTest : public testing::RemoteSshdTest {
 protected:
  void TearDown() override { SetUploadHookForTesting(nullptr); }
  Result<ResultRow> Exec(const RemoteCall& call, const http_ex::CancelContext& ctx = http_ex::CancelContext::Background()) {
    RemoteHost h = keyHost();
    auto rows = ExecuteRemoteCommand(ctx, &h, call);
    if (!rows) return Fail(rows.error());
    return rows->front();
  }
  std::string addr() { return "127.0.0.1:" + sshd().port(); }
};

TEST_F(SftpTransferTest, UploadCreatesAndReplacesWhole) {
  const std::string path = dir() + "/x";
  std::filesystem::remove(path);
  auto row = Exec(Upload(path, "abc"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "action"), "upload");
  EXPECT_EQ(Text(*row, "remote_path"), path);
  EXPECT_EQ(Int(*row, "bytes"), 3);
  EXPECT_EQ(ReadAll(path), "abc");

  std::ofstream(path) << "a much longer old content";
  ::chmod(path.c_str(), 0750);
  row = Exec(Upload(path, "new"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(ReadAll(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // the replaced file's permissions stay
  EXPECT_TRUE(Leftovers(dir(), "x").empty());
}

TEST_F(SftpTransferTest, AnUploadCutOffLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir() + "/kept.txt";
  std::ofstream(path) << "old content";
  SetUploadHookForTesting([](remote::ssh::SSHClient& conn) { conn.Abort(); });
  auto row = Exec(Upload(path, std::string(200000, 'n')));
  ASSERT_FALSE(row.has_value());
  EXPECT_TRUE(row.error().Message().starts_with("file transfer on " + addr() + " failed: ")) << row.error().Message();
  EXPECT_EQ(ReadAll(path), "old content");
  EXPECT_TRUE(Leftovers(dir(), "kept.txt").empty()) << ::testing::PrintToString(Leftovers(dir(), "kept.txt"));
}

TEST_F(SftpTransferTest, AContextEndedMidTransfer) {
  const std::string path = dir() + "/cancelled.txt";
  std::ofstream(path) << "old";
  std::stop_source stop;
  SetUploadHookForTesting([&stop](remote::ssh::SSHClient&) {
    stop.request_stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watch closes the connection
  });
  auto row = Exec(Upload(path, "new"), http_ex::CancelContext::Background().WithStop(stop.get_token()));
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().Message(), "sftp on " + addr() + " did not complete: context canceled");
  EXPECT_TRUE(row.error().Is(http_ex::ErrCanceled()));
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_TRUE(Leftovers(dir(), "cancelled.txt").empty());
}

TEST_F(SftpTransferTest, DownloadsAsTextOrBase64) {
  struct Case {
    std::string name, data, key;
  } cases[] = {
      {"utf8.txt", "h\xc3\xa9llo\n", "content"},
      {"empty.txt", "", "content"},
      {"binary.bin", std::string("a\xff" "b", 3), "content_base64"},
  };
  for (const auto& c : cases) {
    const std::string path = dir() + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.data;
    auto row = Exec(Download(path));
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    EXPECT_EQ(Text(*row, "action"), "download");
    EXPECT_EQ(Text(*row, "remote_path"), path);
    EXPECT_EQ(Int(*row, "bytes"), static_cast<int64_t>(c.data.size()));
    ASSERT_EQ(row->count(c.key), 1u) << c.name;
    EXPECT_EQ(Text(*row, c.key), c.key == "content" ? c.data : urlx::Base64StdEncode(c.data));
    auto rejected = RejectUncheckedDownload({*row});
    EXPECT_EQ(rejected.has_value(), c.key == "content") << c.name;
    if (!rejected) {
      EXPECT_EQ(rejected.error().Message(),
                "target query client input: binary downloads cannot be checked by this item's output rules");
    }
  }
}

TEST_F(SftpTransferTest, DownloadLimitAndMissingFile) {
  const std::string exact = dir() + "/exact.bin", over = dir() + "/over.bin";
  std::ofstream(exact, std::ios::binary) << std::string(524288, 'e');
  std::ofstream(over, std::ios::binary) << std::string(524289, 'o');
  auto ok = Exec(Download(exact));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(Int(*ok, "bytes"), 524288);
  struct Case {
    std::string path, want;
  } cases[] = {
      {over, "target query client input: file is larger than 524288 bytes"},
      {dir() + "/missing", "target query client input: remote_path does not exist on " + addr()},
  };
  for (const auto& c : cases) {
    auto r = Exec(Download(c.path));
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(r.error().Is(ErrTargetQueryClientInput()));
  }
}

// Root reads every file: the unreadable file needs the unprivileged account
// that CI creates.
TEST_F(SftpTransferTest, UnreadableFileIsPermissionDenied) {
  const char* user = getenv("MORVELIN_TEST_SSH_USER");
  const char* password = getenv("MORVELIN_TEST_SSH_PASSWORD");
  if (user == nullptr || password == nullptr) {
    MORVELIN_SKIP_UNLESS_CI("MORVELIN_TEST_SSH_USER and MORVELIN_TEST_SSH_PASSWORD name no local account with a password");
  }
  const std::string path = dir() + "/secret.txt";
  std::ofstream(path) << "root only";
  ::chmod(path.c_str(), 0600);
  ::chmod(dir().c_str(), 0755);
  RemoteHost h = keyHost();
  h.Username = user;
  h.Password = password;
  h.PrivateKey.clear();
  auto rows = ExecuteRemoteCommand(http_ex::CancelContext::Background(), &h, Download(path));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().Message(), "target query client input: permission denied for remote_path on " + addr());
}

TEST(RemoteFileActions, RefusalsBeforeAnyConnection) {
  RemoteHost telnet;
  telnet.Protocol = "telnet";
  RemoteCall run;
  run.Tool = "run";
  EXPECT_EQ(executeFileAction(http_ex::CancelContext::Background(), telnet, Upload("/x", "a")).error().Message(),
            "target query client input: remote protocol telnet is not supported");
  EXPECT_EQ(executeFileAction(http_ex::CancelContext::Background(), telnet, Download("/x")).error().Message(),
            "target query client input: remote protocol telnet is not supported");
  EXPECT_EQ(executeFileAction(http_ex::CancelContext::Background(), telnet, run).error().Message(),
            "target query client input: sub-tool run is not a file action");
}

// ---- over WinRM ----

using WinRMTransferTest = testing::RemoteWinRMTest;

TEST_F(WinRMTransferTest, UploadSendsTheContentOnStdinEvenFromACmdHost) {
  for (const std::string& shell : {std::string("powershell"), std::string("cmd")}) {
    calls.clear();
    RemoteHost h = winrmHost(shell);
    auto row = executeFileAction(http_ex::CancelContext::Background(), h, Upload("C:\\data\\a.txt", "abc"));
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    EXPECT_EQ(Text(*row, "action"), "upload");
    EXPECT_EQ(Int(*row, "bytes"), 3);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(fake::FakeWinrm::DecodePowerShell(calls[0].commandLine),
              "$ProgressPreference = 'SilentlyContinue';$ErrorActionPreference = 'Stop'; $p = "
              "[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" +
                  urlx::Base64StdEncode("C:\\data\\a.txt") +
                  "')); $b64 = [Console]::In.ReadLine(); if ($null -eq $b64) { throw 'file content not received on "
                  "stdin' }; [IO.File]::WriteAllBytes($p, [Convert]::FromBase64String($b64.Trim()))")
        << shell;
    EXPECT_EQ(calls[0].stdinData, "YWJj\n");
  }
}

TEST_F(WinRMTransferTest, DownloadDecodesTheScriptsOutput) {
  reply = [](const std::string&) { return fake::WinrmReply{.stdoutData = urlx::Base64StdEncode("hello") + "\r\n"}; };
  auto row = executeFileAction(http_ex::CancelContext::Background(), winrmHost("cmd"), Download("C:\\a.txt"));
  ASSERT_TRUE(row.has_value()) << row.error().Message();
  EXPECT_EQ(Text(*row, "content"), "hello");
  EXPECT_EQ(Int(*row, "bytes"), 5);
  ASSERT_EQ(calls.size(), 1u);
  const std::string script = fake::FakeWinrm::DecodePowerShell(calls[0].commandLine);
  EXPECT_NE(script.find("if ((Get-Item -LiteralPath $p).Length -gt 524288) { throw 'file is larger than 524288 bytes' }"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find(urlx::Base64StdEncode("C:\\a.txt")), std::string::npos);
}

TEST_F(WinRMTransferTest, ScriptFailures) {
  struct Case {
    fake::WinrmReply reply;
    std::string want;
  } cases[] = {
      {{.stderrData = "  file is larger than 524288 bytes\r\n", .exitCode = 1},
       "target query client input: download on " + addr() + " failed (exit code 1): file is larger than 524288 bytes"},
      {{.stdoutData = "not base64 at all!"}, "download from " + addr() + " returned unreadable content"},
      {{.stderrData = std::string(600, 'e'), .exitCode = 5},
       "target query client input: download on " + addr() + " failed (exit code 5): " + std::string(512, 'e')},
  };
  for (const auto& c : cases) {
    reply = [&c](const std::string&) { return c.reply; };
    auto row = executeFileAction(http_ex::CancelContext::Background(), winrmHost(), Download("C:\\big.bin"));
    ASSERT_FALSE(row.has_value()) << c.want;
    EXPECT_EQ(row.error().Message(), c.want);
  }
  RemoteHost wrong = winrmHost();
  wrong.Password = "nope";
  auto r = executeFileAction(http_ex::CancelContext::Background(), wrong, Upload("C:\\a", "x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrRemoteCredentialsRejected())) << r.error().Message();
}

}  // namespace
}  // namespace morvelin::kvt
