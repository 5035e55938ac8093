// The connection flags of a GitHub App and of a GitLab instance, shared by
// the target commands and by the dynamic-secret producers of the two kinds,
// which embed the hidden form (every flag hidden from help).
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::commands {

template <bool Hidden>
struct GithubTargetFields {
  int64_t AppId = 0;
  std::string AppPrivateKey;
  std::string BaseUrl = "https://api.github.com/";
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Hidden) {
      f("AppId", AppId, R"(cli:"github-app-id" hidden:"true" usage:"Github application id" json:"github-app-id")");
      f("AppPrivateKey", AppPrivateKey,
        R"x(cli:"github-app-private-key" hidden:"true" usage:"Github application private key (base64 encoded key)" json:"github-app-private-key")x");
      f("BaseUrl", BaseUrl,
        R"(cli:"github-base-url" hidden:"true" dft:"https://api.github.com/" usage:"Github base url" json:"github-base-url")");
    } else {
      f("AppId", AppId, R"(cli:"github-app-id" usage:"Github application id" json:"github-app-id")");
      f("AppPrivateKey", AppPrivateKey,
        R"x(cli:"github-app-private-key" usage:"Github application private key (base64 encoded key)" json:"github-app-private-key")x");
      f("BaseUrl", BaseUrl,
        R"(cli:"github-base-url" dft:"https://api.github.com/" usage:"Github base url" json:"github-base-url")");
    }
  }
};

template <bool Hidden>
struct GitlabTargetFields {
  std::string GitlabAccessToken;
  std::string GitlabCertificate;
  std::string GitlabUrl = "https://gitlab.com/";
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Hidden) {
      f("GitlabAccessToken", GitlabAccessToken,
        R"(cli:"gitlab-access-token" hidden:"true" usage:"Gitlab access token" json:"gitlab-access-token")");
      f("GitlabCertificate", GitlabCertificate,
        R"x(cli:"certificate" hidden:"true" usage:"Gitlab tls certificate (base64 encoded)" json:"gitlab-certificate")x");
      f("GitlabUrl", GitlabUrl,
        R"(cli:"gitlab-url" hidden:"true" dft:"https://gitlab.com/" usage:"Gitlab base url" json:"gitlab-url")");
    } else {
      f("GitlabAccessToken", GitlabAccessToken,
        R"(cli:"gitlab-access-token" usage:"Gitlab access token" json:"gitlab-access-token")");
      f("GitlabCertificate", GitlabCertificate,
        R"x(cli:"certificate" usage:"Gitlab tls certificate (base64 encoded)" json:"gitlab-certificate")x");
      f("GitlabUrl", GitlabUrl, R"(cli:"gitlab-url" dft:"https://gitlab.com/" usage:"Gitlab base url" json:"gitlab-url")");
    }
  }
};

// The app id must be set; a private key given on the command line sets
// `warn`, a missing one is asked without echo (refused in relay context).
Result<void> verifyGithubTargetParameters(int64_t appId, std::string& privateKey, bool& warn, bool curl);

struct GithubTargetArgsHidden : GithubTargetFields<true> {
  Result<void> verify(bool& warn, bool curl) { return verifyGithubTargetParameters(AppId, AppPrivateKey, warn, curl); }
};
struct GitlabTargetArgsHidden : GitlabTargetFields<true> {};

}  // namespace morvelin::commands
