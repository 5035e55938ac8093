// The key-fragment service client. Every operation sends the same kind of
// request to every fragment host at once, one task per host, waits for all
// of them under one shared deadline (120 s by default) and returns one
// entry per host, keyed by the host's base URL as the caller wrote it. No
// operation fails as a whole: a host's failure (an ApiError, a bad URL, a
// reply that does not decode, or "KFM <host> request timed out: context
// deadline exceeded") stays in that host's entry.
//
//   auto kfm = kfm::NewAPI({kfm::WithTimeout(Seconds(10))});
//   auto res = kfm->DeriveFragments({{"https://kfm1", dd}, {"https://kfm2", dd}}, opCreds, accessCreds,
//   false); for (auto& [host, r] : res.DerivedFragmentsMap) if (r.Err) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::kfm {

struct KFMsDerivationParams {
  std::string DNS;
  std::string DerivationData;
};
struct KFMsUploadRSAFragmentParams {
  std::string DNS;
  std::string FragmentVal;
};
struct KFMsRefreshParams {
  std::string DNS;
  std::string Data;
};

struct DerivedFragmentReplyObj {
  std::string DerivedFragment;
  std::string DerivationData;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DerivedFragment", DerivedFragment, R"(json:"derived_fragment")");
    f("DerivationData", DerivationData, R"(json:"derivation_data")");
  }
};
struct RSAFragmentDecryptReplyObj {
  std::string DecryptRes;
  void Reflect(reflect::DeferredFields auto& f) { f("DecryptRes", DecryptRes, R"(json:"decrypt_res")"); }
};
// Keyed by the field names, matched without regard to letter case.
struct GetFragmentDetailsReplyObj {
  std::string FragmentId;
  std::string AccountId;
  std::string Type;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FragmentId", FragmentId);
    f("AccountId", AccountId);
    f("Type", Type);
  }
};
struct RefreshFragmentReplyObj {
  std::string PreRefershRes;
  std::string AfterRefresgRes;
  void Reflect(reflect::DeferredFields auto& f) {
    f("PreRefershRes", PreRefershRes, R"(json:"pre_refresh_res")");
    f("AfterRefresgRes", AfterRefresgRes, R"(json:"after_refresh_res")");
  }
};
struct UploadRSAFragmentReplyObj {
  std::string TestSignature;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TestSignature", TestSignature, R"(json:"test_signature")");
  }
};

// One host's outcome: the reply record, or the error. As JSON the record's
// members stand at the top (it is embedded; none when it is absent) beside
// "error", which holds the error's text or null.
template <class Reply>
struct HostResult {
  std::optional<Reply> Record;
  std::optional<Error> Err;
  Result<std::string> MarshalJSON() const;
  Result<void> UnmarshalJSON(std::string_view data);
};

using DerivedFragmentResult = HostResult<DerivedFragmentReplyObj>;
using UploadRSAFragmentResult = HostResult<UploadRSAFragmentReplyObj>;
using RSAFragmentDecryptResult = HostResult<RSAFragmentDecryptReplyObj>;
using FragmentDetailsResult = HostResult<GetFragmentDetailsReplyObj>;
using RefreshFragmentResult = HostResult<RefreshFragmentReplyObj>;

// Entries without a record: the error, or none.
using ErrorsByHost = std::map<std::string, std::optional<Error>>;

// {"<key>": {"<host>": "<error text>" or null, ...}}
Result<std::string> MarshalErrorsByHost(std::string_view key, const ErrorsByHost& m);
Result<void> UnmarshalErrorsByHost(std::string_view key, std::string_view data, ErrorsByHost& m);

#define MV_KFM_ERRORS_RESULTS(Name, key)                                                                 \
  struct Name {                                                                                          \
    ErrorsByHost Results;                                                                                \
    Result<std::string> MarshalJSON() const { return MarshalErrorsByHost(key, Results); }                \
    Result<void> UnmarshalJSON(std::string_view data) { return UnmarshalErrorsByHost(key, data, Results); } \
  };
MV_KFM_ERRORS_RESULTS(GenerateFragmentsResults, "generate_fragments_res")
MV_KFM_ERRORS_RESULTS(DeleteKeyFragmentsResponse, "delete_fragments_res")
MV_KFM_ERRORS_RESULTS(UpdateFragmentsResults, "update_fragments_res")
#undef MV_KFM_ERRORS_RESULTS

struct DerivedFragmentsResults {
  std::map<std::string, DerivedFragmentResult> DerivedFragmentsMap;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DerivedFragmentsMap", DerivedFragmentsMap, R"(json:"derived_fragments")");
  }
};
struct UploadRSAFragmentsResults {
  std::map<std::string, UploadRSAFragmentResult> UploadRSAFragmentsResultsMap;
  void Reflect(reflect::DeferredFields auto& f) {
    f("UploadRSAFragmentsResultsMap", UploadRSAFragmentsResultsMap, R"(json:"upload_rsa_frg_res")");
  }
};
struct RSAFragmentsDecryptResults {
  std::map<std::string, RSAFragmentDecryptResult> RSAFragmentsDecryptResultsMap;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RSAFragmentsDecryptResultsMap", RSAFragmentsDecryptResultsMap, R"(json:"rsa_fragments_decrypt_res")");
  }
};
struct FragmentsDetailsResults {
  std::map<std::string, FragmentDetailsResult> FragmentsDetailsMap;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FragmentsDetailsMap", FragmentsDetailsMap, R"(json:"fragments_details_res")");
  }
};
struct RefreshFragmentsResults {
  std::map<std::string, RefreshFragmentResult> RefreshFragmentsResultsMap;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RefreshFragmentsResultsMap", RefreshFragmentsResultsMap, R"(json:"refresh_fragments_res")");
  }
};

// Which fragments to delete on which key-fragment instance.
struct FragmentToDelete {
  std::string FragmentId;
  void Reflect(reflect::DeferredFields auto& f) { f("FragmentId", FragmentId, R"(json:"fragment_id")"); }
};
struct FragmentsInKFMsToDelete {
  std::string AccountId;
  std::map<std::string, std::vector<FragmentToDelete>> KFMInstances;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("KFMInstances", KFMInstances, R"(json:"kfm_instances")");
  }
};

class API {
 public:
  virtual ~API() = default;
  virtual DeleteKeyFragmentsResponse DeleteKeyFragments(const std::vector<std::string>& hosts,
                                                        const std::string& opCreds) = 0;
  virtual DerivedFragmentsResults DeriveFragments(const std::vector<KFMsDerivationParams>& params,
                                                  const std::string& opCreds, const std::string& accessCreds,
                                                  bool doubleDerivation) = 0;
  virtual GenerateFragmentsResults GenerateAESKeyFragments(const std::vector<std::string>& hosts,
                                                           int fragmentSize, const std::string& opCreds) = 0;
  virtual FragmentsDetailsResults GetFragmentsDetails(const std::vector<std::string>& hosts,
                                                      const std::string& opCreds) = 0;
  // The first failing host's body and error, in host order; else the last
  // host's body.
  virtual Result<std::string> Health(const std::vector<std::string>& hosts) = 0;
  virtual RSAFragmentsDecryptResults RSAFragmentsDecrypt(const std::vector<std::string>& hosts,
                                                         const std::string& opCreds,
                                                         const std::string& accessCreds,
                                                         const std::string& cipher) = 0;
  virtual RefreshFragmentsResults RefreshFragments(const std::vector<KFMsRefreshParams>& params,
                                                   const std::string& opCreds) = 0;
  virtual UpdateFragmentsResults UpdateFragments(const std::vector<std::string>& hosts,
                                                 const std::string& opCreds) = 0;
  virtual UploadRSAFragmentsResults UploadRSAKeyFragments(
      const std::vector<KFMsUploadRSAFragmentParams>& params, const std::string& testMessage,
      const std::string& opCreds, const std::string& accessCreds) = 0;
};

struct Config {
  common::APIConfig apiConfig;
  Duration Timeout = Seconds(120);
  std::string ClientId;
};
using Option = std::function<void(Config&)>;

std::shared_ptr<API> NewAPI(const std::vector<Option>& opts = {});

Option WithTimeout(Duration timeout);
Option WithClientId(std::string clientId);
Option WithOptimiseDnsDisable(bool disable);
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> hook);
Option WithHTTPClient(std::shared_ptr<http_ex::HttpClient> client);
Option WithMaxAttempts(int attempts);
Option WithOrigin404Fallback(bool enable);

}  // namespace morvelin::kfm

// The type descriptions of these records are compiled once, in kfm.cpp;
// every other unit calls them.
#define MORVELIN_KFM_RECORDS(X)                \
  X(morvelin::kfm::DerivedFragmentReplyObj)    \
  X(morvelin::kfm::RSAFragmentDecryptReplyObj) \
  X(morvelin::kfm::GetFragmentDetailsReplyObj) \
  X(morvelin::kfm::RefreshFragmentReplyObj)    \
  X(morvelin::kfm::UploadRSAFragmentReplyObj)  \
  X(morvelin::kfm::DerivedFragmentsResults)    \
  X(morvelin::kfm::UploadRSAFragmentsResults)  \
  X(morvelin::kfm::RSAFragmentsDecryptResults) \
  X(morvelin::kfm::FragmentsDetailsResults)    \
  X(morvelin::kfm::RefreshFragmentsResults)    \
  X(morvelin::kfm::FragmentToDelete)           \
  X(morvelin::kfm::FragmentsInKFMsToDelete)
MORVELIN_KFM_RECORDS(MORVELIN_REFLECT_EXTERN)
