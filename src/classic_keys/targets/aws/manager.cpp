#include "classic_keys/targets/aws/manager.h"

#include <cctype>
#include <regex>

#include "core/gofmt.h"
#include "platform/common.h"

namespace morvelin::kms::aws {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

class awsTargetKeyMng : public BaseTargetKeyMng {
 public:
  bool DisablePreviousKeyVersion = false;

  Result<void> ChangeKeyState(const std::string&, const std::string&, bool) override { return pending(); }
  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item&, ByteView) override { return pending(); }
  Result<void> DeleteKey(const std::string&, const std::string&, bool) override { return pending(); }
  Result<void> RollbackRotation(const types::Item&, ByteView, const std::optional<ExternalKMSKeyId>&,
                                const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item&, ByteView,
                                                    const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<void> UpdateKey(const std::string&, const std::string&, const UpdateKeyInput&) override { return pending(); }

 private:
  static std::unexpected<Error> pending() { return Fail("AWS KMS is not reachable from this build"); }
};

}  // namespace

Result<void> ValidateAWSAliasName(const std::string& aliasName) {
  static const std::regex kAlias("^(alias/)[a-zA-Z0-9:/_-]+$");
  if (aliasName.size() > 256) return Fail("invalid alias name '{}': should not be greater 256 characters", aliasName);
  if (aliasName.starts_with("alias/aws/")) return Fail("invalid alias name '{}': cannot begin with 'alias/aws/'", aliasName);
  if (!std::regex_match(aliasName, kAlias)) {
    return Fail("invalid alias name '{}': only alphanumeric, forward slashes, underscores, and dashes are allowed",
                aliasName);
  }
  return {};
}

std::optional<std::pair<std::string, std::string>> parseTagString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    std::string k = platform::TrimSpace(text);
    if (k.empty()) return std::nullopt;
    return std::pair{k, k};
  }
  std::string k = platform::TrimSpace(text.substr(0, colon));
  std::string v = platform::TrimSpace(text.substr(colon + 1));
  if (k.empty()) k = v;
  if (k.empty()) return std::nullopt;
  if (v.empty()) v = k;
  return std::pair{k, v};
}

Result<std::unique_ptr<TargetKMSI>> NewAWSTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper,
                                                    const AssocAttributes& assocAttributes) {
  auto m = std::make_unique<awsTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->MultiRegion = AttrBool(assocAttributes, "multi_region");
  m->Regions = splitComma(AttrText(assocAttributes, "regions"));
  m->DisablePreviousKeyVersion = AttrBool(assocAttributes, "auto_disable_prev_key_ver");
  m->CustomKeyName = AttrText(assocAttributes, "external_key_name");
  if (m->MultiRegion) {
    const auto& v = target.Value;
    const std::string primary =
        v && v->AWSTargetDetails ? lower(platform::TrimSpace(v->AWSTargetDetails->AWSRegion)) : std::string();
    for (const auto& region : m->Regions) {
      if (region == primary) {
        return Fail("cannot replicate key to region {} as it is the primary target region", region);
      }
    }
  }
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::aws
