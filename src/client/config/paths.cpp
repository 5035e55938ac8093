/*
 * Builds the paths of the program's own files and the SHA-256 digests that name some of them. The
 * path functions put a name behind DirOrEmpty, which is an empty string when no home is found;
 * KeptRecordPath instead hands that error to its caller. Both Sha256Hex overloads run through
 * Sha256Stream, whose calls have one order: construct, Update for each piece, then Hex once.
 */
#include "client/config/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "client/config/fsutil.h"

namespace morvelin::config {

Result<std::string> MorvelinDir() {
  MORVELIN_TRY(home, HomeOfOwnFiles());
  return home + "/.morvelin/";
}

namespace {

std::string DirOrEmpty() { return MorvelinDir().value_or(""); }

// A folder of the per-user folder, named; nothing is made: a look-up or a
// read makes no folder, and the write of a file there makes the folders it
// needs (fsutil: never the home, and under sudo as the home's account).
std::string SubDir(std::string_view sub) { return DirOrEmpty() + std::string(sub); }

}  // namespace

std::string GetFilePath(std::string_view name) { return DirOrEmpty() + std::string(name); }

std::string GetPath(std::string_view name) { return DirOrEmpty() + std::string(name); }

std::string getMorvelinDirPath() { return DirOrEmpty(); }

Result<std::string> KeptRecordPath() {
  MORVELIN_TRY(dir, MorvelinDir());
  (void)MkdirAll(dir);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "";
  // A failed gmtime_r leaves the stamp empty, and the name is still built. The stamp is 16
  // characters, inside the 32 given; time 0 and pid 42 give kept-record-19700101T000000Z-42.json.
  if (::gmtime_r(&now, &utc) != nullptr) (void)std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return fmt::format("{}kept-record-{}-{}.json", dir, stamp, ::getpid());
}
std::string resolveSettingsPath() { return GetPath("settings"); }
std::string GetProfileFilesPath() { return SubDir("profiles/"); }
std::string GetTmpCredsFilePath() { return SubDir(".tmp_creds/"); }

std::string GetEmailPasswordSessionPath(std::string_view profileName) {
  // Hashing turns a profile name of any length, even one with slashes, into a single file name of
  // 64 hex digits.
  return SubDir(".email_password_sessions/") + Sha256Hex(profileName);
}

std::string emailPasswordSessionPath(std::string_view profileName) {
  return DirOrEmpty() + ".email_password_sessions/" + Sha256Hex(profileName);
}

std::string GetTmpKubeCtlExecCredsPath(std::string_view name) {
  return SubDir(".tmp_kubectl_exec_creds/") + std::string(name);
}

std::string GetAgentFilesPath() { return SubDir("agent/"); }
std::string GetLatestVersionPath() { return GetPath("cli-latest"); }
std::string GetChangelogPath() { return GetPath("cli-changelog"); }

std::string GetCustomerFrgsPath() {
  // An empty variable counts as unset.
  if (const char* d = std::getenv("MORVELIN_FRAGEMENT_DIR"); d != nullptr && *d != '\0') {
    return std::string(d) + "/customer_fragments.json";
  }
  return GetFilePath("customer_fragments.json");
}

// The braces pick the overload that takes a list; plain data here would call this same function
// without end.
std::string Sha256Hex(std::string_view data) { return Sha256Hex({data}); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
}

void Sha256Stream::Update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

std::string Sha256Stream::Hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Finalising ends the digest, so neither Update nor a second Hex may follow.
  EVP_DigestFinal_ex(ctx_.get(), digest, nullptr);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

// Part boundaries leave no mark: "ab", "c" hashes the same as "a", "bc".
std::string Sha256Hex(std::initializer_list<std::string_view> parts) {
  Sha256Stream h;
  for (std::string_view p : parts) h.Update(p);
  return h.Hex();
}

}  // namespace morvelin::config
