#include "gateway/kvt/remote_transfer.h"

#include <fcntl.h>
#include <openssl/rand.h>

#include <atomic>
#include <mutex>
#include <span>
#include <thread>

#include "core/strconv.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/remote_exec.h"
#include "infra/types/text_ops.h"

namespace morvelin::kvt {

namespace ssh = remote::ssh;

namespace {

Error clientErr(std::string text) { return TargetQueryClientErr(Error(std::move(text))); }

std::mutex hookMu;
std::function<void(ssh::SSHClient&)>& uploadHook() {
  static std::function<void(ssh::SSHClient&)> hook;
  return hook;
}

// A name beside the target that no other upload picks.
std::string tempNameFor(const std::string& path) {
  unsigned char r[8];
  if (RAND_bytes(r, sizeof r) != 1) std::abort();
  static const char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (unsigned char c : r) {
    suffix.push_back(kHex[c >> 4]);
    suffix.push_back(kHex[c & 15]);
  }
  return path + ".kvt-" + suffix + ".part";
}

// Removes a temporary file that a failed upload left, on a connection of
// its own when the upload's connection is gone (bounded, whatever the
// query's context).
void removeLeftover(const RemoteHost& host, ssh::SftpClient& sftp, const std::string& temp) {
  if (sftp.Remove(temp)) return;
  auto ctx = http_ex::CancelContext::Background().WithTimeout(Seconds(10));
  (void)withSFTP(ctx, host, [&](ssh::SSHClient&, ssh::SftpClient& fresh) -> Result<void> {
    (void)fresh.Remove(temp);
    return {};
  });
}

bool endsWith(const std::string& s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

}  // namespace

const Error& errFileTooLarge() {
  static const Error e(fmt::format("file is larger than {} bytes", kRemoteMaxTransfer));
  return e;
}

void SetUploadHookForTesting(std::function<void(ssh::SSHClient&)> hook) {
  std::lock_guard lock(hookMu);
  uploadHook() = std::move(hook);
}

Result<ResultRow> executeFileAction(const http_ex::CancelContext& ctx, const RemoteHost& host, const RemoteCall& call) {
  const bool isSSH = host.Protocol == kRemoteSSH, isWinRM = host.Protocol == kRemoteWinRM;
  if (call.Tool == "upload") {
    if (!isSSH && !isWinRM) return Fail(clientErr(fmt::format("remote protocol {} is not supported", host.Protocol)));
    MORVELIN_TRY_VOID(isSSH ? sftpUpload(ctx, host, call.RemotePath, call.data)
                            : winrmUpload(ctx, host, call.RemotePath, call.data));
    ResultRow row;
    row["action"] = Any::Of(std::string("upload"));
    row["remote_path"] = Any::Of(call.RemotePath);
    row["bytes"] = Any::Of(static_cast<int64_t>(call.data.size()));
    return row;
  }
  if (call.Tool == "download") {
    if (!isSSH && !isWinRM) return Fail(clientErr(fmt::format("remote protocol {} is not supported", host.Protocol)));
    MORVELIN_TRY(data, isSSH ? sftpDownload(ctx, host, call.RemotePath) : winrmDownload(ctx, host, call.RemotePath));
    return downloadRow(call.RemotePath, data);
  }
  return Fail(clientErr(fmt::format("sub-tool {} is not a file action", call.Tool)));
}

ResultRow downloadRow(const std::string& path, const std::string& data) {
  ResultRow row;
  row["action"] = Any::Of(std::string("download"));
  row["remote_path"] = Any::Of(path);
  row["bytes"] = Any::Of(static_cast<int64_t>(data.size()));
  if (strconv::ValidUTF8(data)) {
    row["content"] = Any::Of(data);
  } else {
    row["content_base64"] = Any::Of(urlx::Base64StdEncode(data));
  }
  return row;
}

Result<void> withSFTP(const http_ex::CancelContext& ctx, const RemoteHost& host, const SftpStep& step) {
  MORVELIN_TRY(client, dialSSH(ctx, host));
  // The watch: the end of the context shuts the connection down, which
  // makes a transfer in progress fail at once.
  std::atomic<bool> finished{false};
  auto watch = StartThread([&] {
    while (!finished) {
      if (ctx.Done()) {
        client->Abort();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Nothing would end the transfer with the context: it does not run.
  if (!watch) return Fail("sftp on {}:{}: {}", host.Host, host.Port, watch.error());
  auto stopWatch = [&] {
    finished = true;
    if (watch->joinable()) watch->join();
  };
  Result<void> out;
  {
    auto sftp = client->SFTP();
    if (!sftp) {
      out = Fail(Wrapf(sftp.error(), "sftp on {}:{}: {}", host.Host, host.Port));
    } else {
      auto r = step(*client, **sftp);
      if (!r) {
        if (auto done = ctx.Err()) {
          out = Fail(Wrapf(*done, "sftp on {}:{} did not complete: {}", host.Host, host.Port));
        } else {
          out = Fail(classifyFileError(r.error(), host));
        }
      }
    }
    // The SFTP client goes first, then the watch, then the connection.
  }
  stopWatch();
  (void)client->Close();
  return out;
}

Result<void> sftpUpload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path,
                        const std::string& data) {
  return withSFTP(ctx, host, [&](ssh::SSHClient& conn, ssh::SftpClient& sftp) -> Result<void> {
    // The replaced file's permissions carry over; a new file gets 0644
    // (less the server's umask).
    auto mode = sftp.Mode(path);
    if (!mode) return Fail(mode.error());
    const std::string temp = tempNameFor(path);
    auto f = sftp.Open(temp, O_WRONLY | O_CREAT | O_EXCL, mode->value_or(0644));
    if (!f) return Fail(f.error());
    auto w = (*f)->Write(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    {
      std::function<void(ssh::SSHClient&)> hook;
      {
        std::lock_guard lock(hookMu);
        hook = uploadHook();
      }
      if (hook) hook(conn);
    }
    auto closed = (*f)->Close();
    f->reset();
    if (w && closed && *mode) closed = sftp.Chmod(temp, **mode);
    if (!w || !closed) {
      removeLeftover(host, sftp, temp);
      return Fail(!w ? w.error() : closed.error());
    }
    if (auto moved = sftp.Rename(temp, path); !moved) {
      removeLeftover(host, sftp, temp);
      return Fail(moved.error());
    }
    return {};
  });
}

Result<std::string> readTransfer(ssh::SftpFile& file) {
  std::string out;
  std::vector<uint8_t> buf(32768);
  while (out.size() <= kRemoteMaxTransfer) {
    const size_t want = std::min(buf.size(), kRemoteMaxTransfer + 1 - out.size());
    MORVELIN_TRY(n, file.Read(std::span(buf.data(), want)));
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  return Fail(errFileTooLarge());
}

Result<std::string> sftpDownload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path) {
  std::string data;
  MORVELIN_TRY_VOID(withSFTP(ctx, host, [&](ssh::SSHClient&, ssh::SftpClient& sftp) -> Result<void> {
    auto f = sftp.Open(path, O_RDONLY);
    if (!f) return Fail(f.error());
    auto r = readTransfer(**f);
    (void)(*f)->Close();
    if (!r) return Fail(r.error());
    data = std::move(*r);
    return {};
  }));
  return data;
}

Error classifyFileError(const Error& err, const RemoteHost& host) {
  const std::string& m = err.Message();
  if (endsWith(m, ": file does not exist")) {
    return clientErr(fmt::format("remote_path does not exist on {}:{}", host.Host, host.Port));
  }
  if (endsWith(m, ": permission denied")) {
    return clientErr(fmt::format("permission denied for remote_path on {}:{}", host.Host, host.Port));
  }
  if (err.Is(errFileTooLarge())) return TargetQueryClientErr(err);
  return Wrapf(err, "file transfer on {}:{} failed: {}", host.Host, host.Port);
}

Result<void> winrmUpload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path,
                         const std::string& data) {
  const std::string script = fmt::format(
      "$ErrorActionPreference = 'Stop'; $p = [Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('{}')); "
      "$b64 = [Console]::In.ReadLine(); if ($null -eq $b64) {{ throw 'file content not received on stdin' }}; "
      "[IO.File]::WriteAllBytes($p, [Convert]::FromBase64String($b64.Trim()))",
      urlx::Base64StdEncode(path));
  MORVELIN_TRY(out, runWinRMFileScript(ctx, host, script, urlx::Base64StdEncode(data) + "\n", "upload"));
  (void)out;
  return {};
}

Result<std::string> winrmDownload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path) {
  const std::string script = fmt::format(
      "$ErrorActionPreference = 'Stop'; $p = [Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('{}')); "
      "if ((Get-Item -LiteralPath $p).Length -gt {}) {{ throw 'file is larger than {} bytes' }}; "
      "[Convert]::ToBase64String([IO.File]::ReadAllBytes($p))",
      urlx::Base64StdEncode(path), kRemoteMaxTransfer, kRemoteMaxTransfer);
  MORVELIN_TRY(out, runWinRMFileScript(ctx, host, script, std::nullopt, "download"));
  auto bytes = urlx::Base64StdDecode(types::textops::TrimSpace(out));
  if (!bytes) return Fail("download from {}:{} returned unreadable content", host.Host, host.Port);
  return *bytes;
}

Result<std::string> runWinRMFileScript(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                       const std::string& script, const std::optional<std::string>& input,
                                       const std::string& action) {
  MORVELIN_TRY(client, winrmClientFor(host));
  auto r = client.runner->RunContextWithInput(ctx, client.endpoint, host.Username, host.Password, "powershell",
                                              script, input);
  if (!r) return Fail(classifyWinRMError(ctx, r.error(), host));
  if (r->ExitCode != 0) {
    std::string detail(types::textops::TrimSpace(r->Stderr));
    if (detail.size() > 512) detail.resize(512);
    return Fail(clientErr(fmt::format("{} on {}:{} failed (exit code {}): {}", action, host.Host, host.Port,
                                      r->ExitCode, detail)));
  }
  return r->Stdout;
}

Result<void> RejectUncheckedDownload(const std::vector<ResultRow>& rows) {
  for (const auto& row : rows) {
    if (row.count("content_base64") != 0) {
      return Fail(clientErr("binary downloads cannot be checked by this item's output rules"));
    }
  }
  return {};
}

}  // namespace morvelin::kvt
