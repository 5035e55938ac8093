// The client's customer fragments and the requests relayed to a gateway that
// holds a fragment this client does not.
#include <type_traits>

#include "core/json.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

// The account service's record in its typed form (the service client may
// still keep it as raw JSON).
template <class T, class X>
Result<T> typed(const X& x) {
  T out;
  // The branch is chosen at compile time, so a raw JSON type needs no conversion to T and a typed
  // one needs no text member.
  if constexpr (std::is_base_of_v<duz::RawJSON, X>) {
    // An empty record gives a default T, not a parse error.
    if (x.IsZero()) return out;
    MORVELIN_TRY_VOID(json::Unmarshal(x.text, out));
  } else {
    out = x;
  }
  return out;
}

}  // namespace

std::shared_ptr<crypto_ex::CustomerFragment> ClientImpl::GetCustomerFragment(const std::string& id) {
  return customerFrgs_.Get(id);
}

Result<void> ClientImpl::SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments) {
  return initCustomerFragments(std::move(fragments));
}

// Starts from the process-wide stored set and loads the document only if its hash differs, so
// clients given the same document share fragment objects. With no document, or one without
// fragments, the client takes the stored set as it is.
Result<void> ClientImpl::initCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments) {
  auto stored = customer_fragment::GetStoredCustomerFragments();
  auto map = std::move(stored.Fragments);
  if (fragments && !fragments->Fragments.empty()) {
    auto hash = customer_fragment::CalcCFHash(fragments->Fragments);
    if (hash != stored.Hash) {
      MORVELIN_TRY(loaded, customer_fragment::InitCustomerFragments(fragments->Fragments,
                                                                    customer_fragment::GetHsmInstance()));
      map = std::move(loaded);
    }
  }
  // Both members change only after the last step that can fail, so a document that does not load
  // leaves the earlier fragments and document in place.
  customerFrgs_ = customer_fragment::CFMap(std::move(map));
  customerFrgsJson_ = std::move(fragments);
  return {};
}

Result<void> ClientImpl::verifyCustomerFragmentAvailable(const std::string& id) const {
  // An empty id means that the operation needs no customer fragment, which counts as available.
  if (id.empty() || customerFrgs_.Get(id)) return {};
  return Fail("customer fragment {} is required for this operation but not available", id);
}

Result<Bytes> ClientImpl::extractCFEphemeralVal(const std::string& id, const std::string& keyType) const {
  if (id.empty()) return Bytes();
  auto cf = customerFrgs_.Get(id);
  if (!cf) return Fail("customer fragment {} is required for this operation but not available", id);
  // The length asked for follows from the key type, for example 32 bytes for AES256GCM.
  return cf->GetEphemeralVal(customer_fragment::KeySizeOfType(keyType));
}

Result<types::GatewayBasicInfoReplyObj> ClientImpl::getGatewayBasicInfo(
    const duz::GetGatewayBasicInfoReqParams& params) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->GetGatewayBasicInfo(creds, params));
  // A missing reply becomes an empty record, which DoRequestWithCfViaGateway then reports as no
  // gateway found.
  if (!reply) return types::GatewayBasicInfoReplyObj{};
  auto out = typed<types::GatewayBasicInfoReplyObj>(*reply);
  if (!out)
    return Fail(
        common::NewError(1, "Failed to unmarshal GatewayBasicInfoReplyObj reply object", out.error()));
  return out;
}

// Looks up the gateways that hold the fragment and tries them in the order listed until one
// succeeds. With three gateways, if the first fails and the second answers, the third is not
// contacted. Any error moves on to the next, so req can run several times in one call.
Result<Any> ClientImpl::DoRequestWithCfViaGateway(const std::string& cfId,
                                                  const RequestWithCfViaGatewayFunc& req) {
  duz::GetGatewayBasicInfoReqParams params;
  params.CustomerFragmentId = cfId;
  auto info = getGatewayBasicInfo(params);
  if (!info) return Fail(Wrapf(info.error(), "failed to get gateway's info: {}"));
  // Leaving here on an empty list means the loop runs at least once, so last is set wherever it is
  // dereferenced below.
  if (info->Gateways.empty()) return Fail("failed to find gateway of customer fragment '{}'", cfId);
  // One set of headers is made up front and reused for every gateway tried.
  MORVELIN_TRY(headers, createAuthHeader());
  std::optional<Error> last;
  for (const auto& gw : info->Gateways) {
    auto r = req(gw.ClusterUrl, headers);
    if (r) return r;
    last = r.error();
  }
  return Fail(Wrapf(*last, "failed to run command via gateway: {}"));
}

}  // namespace morvelin::sdk::internal
