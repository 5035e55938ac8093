// Fuzzes the readers of outside identity material: the AWS and Alibaba Cloud
// proof parsers, their ARN splitting, and the flattening of token claims.
// Any input gives a value or an error, never a crash, and an error never
// repeats a long input whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "identity_checks/alicloud_auth/alicloud_auth.h"
#include "identity_checks/aws_iam_auth/aws_iam_auth.h"
#include "identity_checks/oauth2/oauth2.h"

namespace {

// Region checks must never ask an AWS account: no credentials, no metadata.
void Isolate() {
  static bool done = [] {
    setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    setenv("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials", 1);
    setenv("AWS_CONFIG_FILE", "/nonexistent/config", 1);
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
    return true;
  }();
  (void)done;
}

template <class R>
void NoEcho(const R& r, std::string_view input) {
  if (!r && input.size() > 64 && r.error().Message().find(input) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  using namespace morvelin::authentication;
  Isolate();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  NoEcho(aws_iam_auth::parseToken(text, ""), text);
  NoEcho(aws_iam_auth::parseToken(text, "https://sts.us-east-1.amazonaws.com"), text);
  NoEcho(alicloud_auth::parseToken(text, ""), text);
  NoEcho(alicloud_auth::parseToken(text, "https://sts.aliyuncs.com"), text);

  types::AWSIAMResourceParams awsId;
  (void)aws_iam_auth::parseArn({std::string(text), std::string(text), "1"}, awsId);
  alicloud_auth::GetCallerIdentityResult ali;
  ali.Arn = std::string(text);
  ali.UserId = std::string(text);
  types::AliCloudResourceParams aliId;
  (void)alicloud_auth::parseArn(&ali, &aliId);
  (void)aws_iam_auth::StrListContainsARNRegex({std::string(text)}, {std::string(text.substr(0, size / 2))});

  if (auto any = json::ParseAny(text)) {
    if (const AnyMap* claims = any->As<AnyMap>()) {
      for (const auto& c : oauth2::FlattenClaims(*claims))
        if (c.Values.empty()) std::abort();
    }
  }
  return 0;
}
