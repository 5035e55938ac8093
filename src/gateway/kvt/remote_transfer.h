// The "upload" and "download" sub-tools: one file of at most 512 KiB moved
// over SFTP (SSH hosts) or through PowerShell scripts (WinRM hosts, whatever
// their shell). An SFTP upload writes a temporary file beside the target and
// renames it over the target, so the target is either untouched or wholly
// replaced.
//
//   MORVELIN_TRY(row, executeFileAction(ctx, host, call));
//   // upload: "action", "remote_path", "bytes"
//   // download: the same and "content" (UTF-8 text) or "content_base64"
//   if (hasOutputRules) MORVELIN_TRY_VOID(RejectUncheckedDownload(rows));
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/remote_call.h"
#include "gateway/kvt/remote_host.h"
#include "infra/http_ex/context.h"
#include "remote/ssh/ssh_client.h"

namespace morvelin::kvt {

// The largest file moved either way: 524288 bytes.
inline constexpr size_t kRemoteMaxTransfer = 524288;

// "file is larger than 524288 bytes".
const Error& errFileTooLarge();

Result<ResultRow> executeFileAction(const http_ex::CancelContext& ctx, const RemoteHost& host, const RemoteCall& call);
ResultRow downloadRow(const std::string& path, const std::string& data);

// Dials its own connection (never the pool's), which the end of the context
// closes at once, and runs the step on an SFTP session of it.
using SftpStep = std::function<Result<void>(remote::ssh::SSHClient&, remote::ssh::SftpClient&)>;
Result<void> withSFTP(const http_ex::CancelContext& ctx, const RemoteHost& host, const SftpStep& step);
Result<void> sftpUpload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path,
                        const std::string& data);
Result<std::string> sftpDownload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path);
// At most kRemoteMaxTransfer bytes of the file; errFileTooLarge beyond.
Result<std::string> readTransfer(remote::ssh::SftpFile& file);
Error classifyFileError(const Error& err, const RemoteHost& host);

Result<void> winrmUpload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path,
                         const std::string& data);
Result<std::string> winrmDownload(const http_ex::CancelContext& ctx, const RemoteHost& host, const std::string& path);
Result<std::string> runWinRMFileScript(const http_ex::CancelContext& ctx, const RemoteHost& host,
                                       const std::string& script, const std::optional<std::string>& input,
                                       const std::string& action);

// "binary downloads cannot be checked by this item's output rules" (client
// input) for the first row that holds "content_base64".
Result<void> RejectUncheckedDownload(const std::vector<ResultRow>& rows);

// Tests: runs between the write of an SFTP upload's temporary file and its
// rename (the client of the upload's connection).
void SetUploadHookForTesting(std::function<void(remote::ssh::SSHClient&)> hook);

}  // namespace morvelin::kvt
