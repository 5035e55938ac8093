// The V2 operations of the REST client: each a POST of one body record to
// one path below the base URL, with its reply decoded. One generic Execute
// serves them all; operations.def gives one row each, from which the
// methods (CreateSecretExecute, ...) and the fake gateway's routes come.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/client.h"

namespace morvelin::api_client {

using StringList = std::vector<std::string>;
using AnyObject = AnyMap;

// The request record of one operation: the context (may be absent) and the
// body (absent: the operation fails without sending anything).
template <class B>
struct OperationRequest {
  std::optional<Context> ctx;
  V2ApiService* service = nullptr;
  const B* body = nullptr;
};

// What an operation gives: the reply (a copy), the HTTP reply (absent when
// none came) and the error (absent on success).
template <class R>
struct Outcome {
  R value{};
  std::shared_ptr<http_ex::HttpResponse> response;
  std::optional<Error> err;
};

// One row of operations.def as data.
struct OperationRow {
  std::string_view name;
  std::string_view key;   // "V2ApiService.<name>"
  std::string_view path;
};
const std::vector<OperationRow>& Operations();

class V2ApiService {
 public:
  explicit V2ApiService(APIClient* client) : client_(client) {}

  template <class B, class R>
  Outcome<R> Execute(const OperationRequest<B>& r, std::string_view key, std::string_view path) const;

#define MV_V2_OP(N, PATH, BODY, REPLY) Outcome<REPLY> N##Execute(const OperationRequest<BODY>& r) const;
#include "api_client/operations.def"
#undef MV_V2_OP

 private:
  APIClient* client_;
};

#define MV_V2_OP(N, PATH, BODY, REPLY) using N##Request = OperationRequest<BODY>;
#include "api_client/operations.def"
#undef MV_V2_OP

}  // namespace morvelin::api_client
