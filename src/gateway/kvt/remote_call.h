// A remote call: what an agent asks of an item tied to a remote host (an SSH,
// Windows or Active Directory target, or an SSH certificate issuer): run a
// command, upload a file or download one.
//
//   MORVELIN_TRY(call, ParseRemoteCall(payload));       // client-input errors
//   MORVELIN_TRY(texts, RemoteValidationPayload(hasInputRules, call));
//   log(ok ? texts.summary : RedactRemotePayload(payload));
//
// A payload is either {"tool":"run|upload|download","arguments":{...}} or
// any other text, which is run as a command whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::kvt {

inline constexpr size_t kRemoteMaxValue = 256;      // Host, RemoteUser, HostKeyFingerprint
inline constexpr size_t kRemoteMaxPath = 1024;      // Cwd, RemotePath
inline constexpr size_t kRemoteMaxUpload = 524288;  // decoded Content (512 KiB)

struct RemoteCall {
  std::string Tool;                // "run", "upload" or "download"
  std::string Command;             // "command"
  std::string Host;                // "host": host or host:port among the item's hosts
  std::string RemoteUser;          // "remote_user": login asked of a certificate issuer
  std::string Shell;               // "shell": "powershell" or "cmd" (WinRM only)
  std::string HostKeyFingerprint;  // "host_key_fingerprint": "SHA256:<base64>"
  std::string RemotePath;          // "remote_path": absolute path on the host
  std::string Content;             // "content": standard base64 (upload)
  std::string Cwd;                 // "cwd": absolute working directory (run)
  std::string data;                // the decoded upload, filled in by validate

  // Checks every field in a fixed order; the first broken rule is the error
  // (a client-input error). validateFile fills `data`.
  Result<void> validate();
  Result<void> validateRun() const;
  Result<void> validateFile();
};

// Parses and checks a payload. On error the call is not returned.
Result<RemoteCall> ParseRemoteCall(std::string_view payload);

struct RemoteValidationTexts {
  std::string ruleText;  // what the item's input rules judge
  std::string summary;   // what the session log records
};
// The texts of a checked call. hasInputRules: the item has at least one
// input rule (an upload must then be UTF-8 text).
Result<RemoteValidationTexts> RemoteValidationPayload(bool hasInputRules, const RemoteCall& call);

// The payload without any "content" argument (any letter case), as compact
// JSON with sorted member names; text that is not a JSON object comes back
// unchanged.
std::string RedactRemotePayload(std::string_view payload);

// Whether the path is absolute: "/..." or a drive path "C:\..." / "C:/...".
bool isAbsoluteRemotePath(std::string_view path);
// "/" and "\", the separators of remote paths.
bool isRemotePathSeparator(char c);
// Whether a piece of the path, split at "/" and "\", is exactly "..".
bool hasParentSegment(std::string_view path);
// "SHA256:" and the unpadded standard base64 of 32 bytes (trailing "="
// allowed).
bool validHostKeyFingerprint(std::string_view fp);

}  // namespace morvelin::kvt
