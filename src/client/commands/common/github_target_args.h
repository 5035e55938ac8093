// The hidden GitHub App flags that a GitHub target and a GitHub producer
// carry when no existing target supplies the App: its id, its private key
// and the API base URL.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::commands {

inline constexpr const char* kGithubApiBaseUrl = "https://api.github.com/";

struct GithubTargetArgsHidden {
  int64_t AppId = 0;
  std::string AppPrivateKey;
  std::string BaseUrl = kGithubApiBaseUrl;
  void Reflect(reflect::Fields& f) {
    f("AppId", AppId, R"x(cli:"github-app-id" hidden:"true" usage:"Github application id" json:"github-app-id")x");
    f("AppPrivateKey", AppPrivateKey,
      R"x(cli:"github-app-private-key" hidden:"true" usage:"Github application private key (base64 encoded key)" json:"github-app-private-key")x");
    f("BaseUrl", BaseUrl,
      R"x(cli:"github-base-url" hidden:"true" dft:"https://api.github.com/" usage:"Base URL" json:"github-base-url")x");
  }
  // An id of 0 is refused; a key given as a flag sets showWarning; a
  // missing key is asked for without echo outside relay context, else
  // refused.
  Result<void> verify(bool& showWarning, bool curl);
};

}  // namespace morvelin::commands
