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

// An error that repeats a long input whole is a fault; an input that is
// only a piece of a fixed message (the input "al rawAccessToken: invalid
// character 'a' looking for beginning of", inside the proof reader's own
// text) is not. So the input must appear in the error, and the error must
// be longer than the same call's error for an unrelated input of the same
// length (control bytes, which no fixed text holds): an echo adds the
// input's length, a fixed text does not.
template <class Call>
void NoEcho(const Call& call, std::string_view input) {
  if (input.size() <= 64) return;
  const auto r = call(input);
  if (r) return;
  const std::string said = r.error().Message();
  if (said.find(input) == std::string::npos) return;
  const std::string unrelated(input.size(), '\x01');
  const auto other = call(unrelated);
  const size_t baseline = other ? 0 : other.error().Message().size();
  if (said.size() > baseline) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  using namespace morvelin::authentication;
  Isolate();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  NoEcho([](std::string_view t) { return aws_iam_auth::parseToken(t, ""); }, text);
  NoEcho([](std::string_view t) { return aws_iam_auth::parseToken(t, "https://sts.us-east-1.amazonaws.com"); }, text);
  NoEcho([](std::string_view t) { return alicloud_auth::parseToken(t, ""); }, text);
  NoEcho([](std::string_view t) { return alicloud_auth::parseToken(t, "https://sts.aliyuncs.com"); }, text);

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
