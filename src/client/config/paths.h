// Where the program keeps its files: the per-user folder ".morvelin" in the
// user's home folder (the home of SUDO_USER when that is set) and the names
// inside it. Naming a path makes nothing: the write of an own file makes
// the folders of the per-user folder it needs (0700; never the home; under
// sudo each is the invoking user's), and a read makes none.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

struct evp_md_ctx_st;  // the crypto library's digest state

namespace morvelin::config {

// The per-user folder with a trailing "/": "<home>/.morvelin/".
Result<std::string> MorvelinDir();

// Per-user folder + name; creates nothing.
std::string GetFilePath(std::string_view name);
// Per-user folder + name.
std::string GetPath(std::string_view name);
// The per-user folder itself (with its trailing "/").
std::string getMorvelinDirPath();
// "settings" in the per-user folder.
std::string resolveSettingsPath();
// "profiles/".
std::string GetProfileFilesPath();
// ".tmp_creds/".
std::string GetTmpCredsFilePath();
// ".email_password_sessions/" + sha256hex(profile name).
std::string GetEmailPasswordSessionPath(std::string_view profileName);
// The same path without creating anything.
std::string emailPasswordSessionPath(std::string_view profileName);
// ".tmp_kubectl_exec_creds/" + name.
std::string GetTmpKubeCtlExecCredsPath(std::string_view name);
// "agent/".
std::string GetAgentFilesPath();
// "cli-latest" / "cli-changelog".
std::string GetLatestVersionPath();
std::string GetChangelogPath();
// $MORVELIN_FRAGEMENT_DIR/customer_fragments.json, else in the per-user folder.
std::string GetCustomerFrgsPath();
// Where a record a terminating signal could not show whole is kept:
// "kept-record-<UTC time, YYYYMMDDTHHMMSSZ>-<pid>.json" in the per-user
// folder (created); an error where there is no home.
Result<std::string> KeptRecordPath();

// SHA-256 over bytes given a piece at a time; Hex ends it with the
// lower-case hex digest.
class Sha256Stream {
 public:
  Sha256Stream();
  void Update(std::string_view bytes);
  std::string Hex();

 private:
  std::unique_ptr<::evp_md_ctx_st, void (*)(::evp_md_ctx_st*)> ctx_;
};

// Lower-case hex SHA-256 of bytes.
std::string Sha256Hex(std::string_view data);
// The same over the parts one after another, as if joined.
std::string Sha256Hex(std::initializer_list<std::string_view> parts);

}  // namespace morvelin::config
