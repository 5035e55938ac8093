// The user's CSR input: its checks, whether the named key is a QMX RSA key
// or a classic RSA/EC key, and the request record the client's CreateCsr
// takes.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/certificate_ops.h"

namespace morvelin::sdk {
class Client;
}

namespace morvelin::certificate::csr {

using duz::GenerateCSRRequestParams;

// The kind of every input error here: the message alone.
struct InputValidationError {};

// The first failed check, in order: common name, extended key usage, key
// usage, hash algorithm.
Result<void> ValidateInput(const GenerateCSRRequestParams& params);

// The request record; key usages, IP addresses and URIs parsed here.
Result<types::CreateCsrInfo> PrepareCreateCsrInfo(const std::string& keyName, bool isQmx,
                                                  const GenerateCSRRequestParams& params);

// True for a QMX RSA key, false for a classic RSA or EC key; any other item
// is refused.
Result<bool> IsQmxKeyForCSR(sdk::Client& describer, const std::string& keyName);

}  // namespace morvelin::certificate::csr
