// Steps that every QMX key operation of the client shares.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// The request list that sends one derivation data (standard base64) to every
// key-fragment server, in ascending numeric id order; a non-numeric id fails
// with "invalid KFM id".
Result<std::vector<kfm::KFMsDerivationParams>> sameDerivationDataForAll(
    const std::map<std::string, std::string>& hosts, const std::string& derivationData);

// The customer fragment a key requires: null when it requires none, an error
// when this client does not hold it.
Result<std::shared_ptr<crypto_ex::CustomerFragment>> requiredCustomerFragment(ClientImpl& c,
                                                                              const std::string& id);

}  // namespace morvelin::sdk::internal
