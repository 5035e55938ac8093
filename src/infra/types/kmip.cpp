#include "infra/types/kmip.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/strconv.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {

namespace {

const Time& ReferenceTime(const KMIPCA& ca) {
  if (!ca.CreatedAt.IsZero()) return ca.CreatedAt;
  if (!ca.NotBefore.IsZero()) return ca.NotBefore;
  return ca.CertificateIssueDate;
}

// The version of an id "ca-v<N>".
std::optional<int64_t> CAVersion(std::string_view id) {
  if (!id.starts_with("ca-v")) return std::nullopt;
  std::string_view digits = id.substr(4);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto n = strconv::ParseInt(digits, 10, 64);
  if (!n) return std::nullopt;
  return *n;
}

// Whether a is newer than b.
bool Newer(const KMIPCA& a, const KMIPCA& b) {
  const Time& ta = ReferenceTime(a);
  const Time& tb = ReferenceTime(b);
  if (!ta.Equal(tb)) return ta.After(tb);
  auto va = CAVersion(a.ID);
  auto vb = CAVersion(b.ID);
  if (va && vb) return *va > *vb;
  return a.ID > b.ID;
}

// A stable merge sort. The order of ids is not transitive when numeric and
// other ids meet at one time point (ids come from stored data), and the
// standard sort may read out of range under such an order; merging stays in
// range for any comparison.
void StableSortNewestFirst(std::vector<KMIPCA>& v) {
  if (v.size() < 2) return;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::vector<KMIPCA> left(std::make_move_iterator(v.begin()), std::make_move_iterator(mid));
  std::vector<KMIPCA> right(std::make_move_iterator(mid), std::make_move_iterator(v.end()));
  StableSortNewestFirst(left);
  StableSortNewestFirst(right);
  std::merge(std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()),
             std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()), v.begin(), Newer);
}

}  // namespace

std::vector<KMIPCA> CAEntries(const KMIPServer* s) {
  std::vector<KMIPCA> out;
  if (s == nullptr) return out;
  if (!s->CAs.empty()) {
    for (const auto& ca : s->CAs) {
      if (ca) out.push_back(*ca);  // a copy with its own byte lists
    }
    StableSortNewestFirst(out);
    return out;
  }
  if (s->CA.empty()) return out;
  KMIPCA legacy;
  legacy.ID = "ca-v1";
  legacy.State = "active";
  legacy.CreatedAt = legacy.NotBefore = legacy.CertificateIssueDate = s->CertificateIssueDate;
  legacy.CertificateTTLInSeconds = s->CertificateTTLInSeconds;
  legacy.Key = s->Key;
  legacy.Certificate = s->CA;
  if (!s->CertificateIssueDate.IsZero() && s->CertificateTTLInSeconds > 0 &&
      s->CertificateTTLInSeconds <= std::numeric_limits<int64_t>::max() - s->CertificateIssueDate.sec) {
    // Whole seconds added to the clock reading, so that no lifetime overflows.
    legacy.NotAfter = s->CertificateIssueDate;
    legacy.NotAfter.sec += s->CertificateTTLInSeconds;
  }
  out.push_back(std::move(legacy));
  return out;
}

std::optional<KMIPCA> ActiveCA(const KMIPServer* s) {
  std::vector<KMIPCA> entries = CAEntries(s);
  if (entries.empty()) return std::nullopt;
  for (const KMIPCA& ca : entries) {
    if (ca.State == "active") return ca;
  }
  return entries.front();
}

Bytes TrustedCABundlePEM(const KMIPServer* s) {
  std::string bundle;
  for (const KMIPCA& ca : CAEntries(s)) {
    std::string_view pem = textops::TrimSpace(
        std::string_view(reinterpret_cast<const char*>(ca.Certificate.data()), ca.Certificate.size()));
    if (pem.empty()) continue;
    if (!bundle.empty()) bundle += '\n';
    bundle += pem;
  }
  if (bundle.empty()) return {};
  bundle += '\n';
  return Bytes(bundle.begin(), bundle.end());
}

}  // namespace morvelin::types

MORVELIN_TYPES_KMIP_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
