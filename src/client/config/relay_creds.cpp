/*
 * Decides whether a relayed command reuses saved credentials or needs a new login.
 * GetTokenfromCURL passes tokens through and sends profile names to GetCredsfromCURLWithTmpCache,
 * which picks the file by the kind of profile, checks its age and calls the login only for
 * profiles that are no session.
 */
#include "client/config/relay_creds.h"

#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "core/strconv.h"

namespace morvelin::config {

const Error& ErrSessionExpired() {
  static const Error e("session expired, please run 'morvelin configure' again");
  return e;
}

// With an expiry of 1000, 699 is still fresh and 700 is not.
bool IsCredsFresh(int64_t now, int64_t expiry) { return now < expiry - 5 * 60; }

bool IsSessionProfile(const ClientProfile& p) { return p.AccessType == kPassword && p.AccessPass.empty(); }

std::string RelayCredsFilePath(const ClientProfile& p) {
  const std::string& id = p.AccessType == kPassword ? p.AccessEmail : p.AccessId;
  // Joined without a separator, so GetTmpCredsFilePath has to end in one.
  return GetTmpCredsFilePath() + p.ProfileName + "-" + id;
}

Result<TokenAndCreds> GetCredsfromCURLWithTmpCache(const std::string& gatewayURL,
                                                   const std::string& profileName, bool debug,
                                                   const RelayLogin& login) {
  MORVELIN_TRY(profile, GetClientProfile(profileName, "", false));
  bool session = IsSessionProfile(profile);
  // Worked out before the login, which may change the profile, so the result is saved to the same
  // file that was looked up.
  std::string path = session ? GetEmailPasswordSessionPath(profile.ProfileName) : RelayCredsFilePath(profile);
  auto saved = LoadStaticCredsFromFile(path);
  if (saved && IsCredsFresh(NowUnix(), saved->Expiry)) return TokenAndCreds{saved->Token, *saved};
  // A missing session file ends here too, with the same error and nothing to remove. No login is
  // tried, as the profile holds no password.
  if (session) {
    if (saved) (void)RemoveStaticCreds(path);
    return Fail(Wrapf(ErrSessionExpired(), "{}: {}", profile.ProfileName));
  }
  auto fresh = login(gatewayURL, profile, debug);
  if (!fresh) {
    // The message text is the only sign of this case, so rewording it at its source would end the
    // fallback. The age of the saved credentials is not limited here.
    if (saved && fresh.error().Message().find("lost connectivity") != std::string::npos) {
      return TokenAndCreds{saved->Token, *saved};
    }
    return Fail(fresh.error());
  }
  // One filled field is enough: an answer with only RequiredMFA is saved and returned with an
  // empty token.
  if (fresh->Token.empty() && fresh->DUZAccessCredentials.empty() && fresh->AuthAccessCredentials.empty() &&
      fresh->RequiredMFA.empty()) {
    // Nothing to keep or to take a token from.
    return Fail("the login of profile {} returned no credentials", strconv::Quote(profile.ProfileName));
  }
  (void)SaveStaticCredsToFile(path, *fresh);
  // The result of the save is ignored, so a login still counts when its file could not be written.
  return TokenAndCreds{fresh->Token, *fresh};
}

Result<std::string> GetTokenfromCURL(const std::string& gatewayURL, const std::string& profileName,
                                     const RelayLogin& login) {
  if (profileName.starts_with("t-") || profileName.starts_with("u-")) return profileName;
  MORVELIN_TRY(tc, GetCredsfromCURLWithTmpCache(gatewayURL, profileName, true, login));
  return tc.token;
}

Result<void> SaveEmailPasswordSession(const ClientProfile& profile, const Credentials* creds) {
  // Checked first, so a failed login leaves an existing session file untouched.
  if (creds == nullptr) return Fail("failed to log in with profile {}", strconv::Quote(profile.ProfileName));
  return SaveEmailPasswordSessionToDisk(GetEmailPasswordSessionPath(profile.ProfileName), creds);
}

}  // namespace morvelin::config
