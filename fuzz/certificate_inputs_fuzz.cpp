// Fuzzes the readers of outside text in certificate provisioning and ACME:
// the first byte picks the AWS ARN splitter, the F5 SSL-profile spec parser,
// the provisioning-schedule parser or the ACME problem-document decoder;
// the rest is the text. Each gives a value or an error, never a crash, and
// what it accepts holds its invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "certificate/provisioning/provisioning.h"
#include "platform/acme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvelin;
  namespace prov = certificate::provisioning;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto a = prov::splitAwsArn(text);
      if (a && "arn:" + a->Partition + ":" + a->Service + ":" + a->Region + ":" + a->AccountID + ":" + a->Resource !=
                   text) {
        std::abort();
      }
      (void)prov::ValidateAcmCertificateArn(text);
      break;
    }
    case 1: {
      // Several spec texts, split at new lines.
      std::vector<std::string> specs;
      size_t start = 0;
      while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        specs.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
      }
      auto p = prov::ParseF5SSLProfileSpecs(specs);
      if (p) {
        if (p->size() > prov::kMaxF5SSLProfiles) std::abort();
        for (const auto& b : *p) {
          if (!prov::validateF5SSLProfile(b)) std::abort();
        }
        if (!prov::MarshalF5SSLProfiles(*p)) std::abort();
        (void)prov::ValidateF5SSLProfiles(*p, specs.front());
      }
      break;
    }
    case 2: {
      const size_t bar = text.find('|');
      std::map<std::string, std::string> attrs{
          {"provisioning_schedule_days", std::string(text.substr(0, bar))},
          {"provisioning_schedule_time", bar == std::string_view::npos ? "" : std::string(text.substr(bar + 1))}};
      auto s = prov::ParseProvisioningSchedule(attrs);
      if (!s) {
        if (!prov::IsUserError(s.error())) std::abort();
      } else if (*s) {
        const auto& v = **s;
        if (v.Days.empty() || v.Hour < 0 || v.Hour > 23 || v.Minute < 0 || v.Minute > 59) std::abort();
        for (size_t i = 0; i < v.Days.size(); ++i) {
          if (v.Days[i] < 0 || v.Days[i] > 6 || std::count(v.Days.begin(), v.Days.end(), v.Days[i]) != 1) std::abort();
        }
        if (!prov::HasProvisioningSchedule(attrs)) std::abort();
      }
      break;
    }
    default: {
      auto p = platform::acme::DecodeProblem(text);
      if (p && p->Type.empty() && p->Detail.empty()) std::abort();
      break;
    }
  }
  return 0;
}
