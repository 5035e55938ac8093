#include "client/config/paths.h"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "client/config/fsutil.h"

namespace morvelin::config {

Result<std::string> MorvelinDir() {
  std::string home;
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
    // Under sudo the files belong to the invoking user. An unknown name falls
    // back to the current user rather than to paths relative to the working
    // folder.
    auto h = UserHomeByName(sudo);
    if (h) home = *h;
  }
  if (home.empty()) {
    MORVELIN_TRY(h, CurrentUserHome());
    home = h;
  }
  return home + "/.morvelin/";
}

namespace {

std::string DirOrEmpty() { return MorvelinDir().value_or(""); }

std::string SubDir(std::string_view sub) {
  std::string p = DirOrEmpty() + std::string(sub);
  (void)MkdirAll(p);
  return p;
}

}  // namespace

std::string GetFilePath(std::string_view name) { return DirOrEmpty() + std::string(name); }

std::string GetPath(std::string_view name) {
  std::string dir = DirOrEmpty();
  (void)MkdirAll(dir);
  return dir + std::string(name);
}

std::string getMorvelinDirPath() { return DirOrEmpty(); }
std::string resolveSettingsPath() { return GetPath("settings"); }
std::string GetProfileFilesPath() { return SubDir("profiles/"); }
std::string GetTmpCredsFilePath() { return SubDir(".tmp_creds/"); }

std::string GetEmailPasswordSessionPath(std::string_view profileName) {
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
  if (const char* d = std::getenv("MORVELIN_FRAGEMENT_DIR"); d != nullptr && *d != '\0') {
    return std::string(d) + "/customer_fragments.json";
  }
  return GetFilePath("customer_fragments.json");
}

std::string Sha256Hex(std::string_view data) { return Sha256Hex({data}); }

std::string Sha256Hex(std::initializer_list<std::string_view> parts) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  for (std::string_view p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
  EVP_DigestFinal_ex(ctx.get(), digest, nullptr);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace morvelin::config
