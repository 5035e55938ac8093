// A credentials provider that always hands out one fixed set of AWS
// credentials, for AWS configurations that are to use exactly those.
#pragma once

#include "infra/http_ex/context.h"
#include "platform/aws.h"

namespace morvelin::platform::aws {

struct EchoProvider {
  Credentials Creds;
  // A copy of Creds; never fails.
  Result<Credentials> Retrieve(const http_ex::CancelContext&) const { return Creds; }
};

}  // namespace morvelin::platform::aws
