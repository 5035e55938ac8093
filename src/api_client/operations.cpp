#include "api_client/operations.h"

#include "core/whole_tree.h"

namespace morvelin::api_client {

const std::vector<OperationRow>& Operations() {
  static const std::vector<OperationRow> rows = {
#define MV_V2_OP(N, PATH, BODY, REPLY) {#N, "V2ApiService." #N, PATH},
#include "api_client/operations.def"
#undef MV_V2_OP
  };
  return rows;
}

template <class B, class R>
Outcome<R> V2ApiService::Execute(const OperationRequest<B>& r, std::string_view key, std::string_view path) const {
  Outcome<R> out;
  const Context* ctx = r.ctx ? &*r.ctx : nullptr;
  auto base = client_->GetConfig().ServerURLWithContext(ctx, key);
  if (!base) {
    out.err = MakeGenericError("", base.error().Message(), std::nullopt);
    return out;
  }
  std::string url = *base + std::string(path);
  if (r.body == nullptr) {
    out.err = Errorf("body is required and must be specified");
    return out;
  }
  std::map<std::string, std::string> headers;
  headers["Content-Type"] = "application/json";
  if (std::string accept = selectHeaderAccept({"application/json"}); !accept.empty()) headers["Accept"] = accept;
  Body body = Body::Of(*r.body);
  auto req = client_->prepareRequest(ctx, url, "POST", &body, std::move(headers), {}, {}, "", "", "");
  if (!req) {
    out.err = req.error();
    return out;
  }
  auto [resp, err] = client_->callAPI(*req);
  out.response = resp;
  if (err || !resp) {
    out.err = err ? *err : Errorf("no reply");
    return out;
  }
  if (resp->bodyError) {
    out.err = *resp->bodyError;
    return out;
  }
  const std::string& data = resp->body;
  std::string contentType = resp->Get("Content-Type");
  if (resp->status >= 300) {
    JSONError model;
    if (auto d = client_->decode(model, data, contentType); !d) {
      out.err = MakeGenericError(data, d.error().Message(), std::nullopt);
    } else {
      out.err = MakeGenericError(data, resp->statusLine, model);
    }
    return out;
  }
  if (auto d = client_->decode(out.value, data, contentType); !d) {
    out.err = MakeGenericError(data, d.error().Message(), std::nullopt);
  }
  return out;
}

#define MV_V2_OP(N, PATH, BODY, REPLY)                                                  \
  Outcome<REPLY> V2ApiService::N##Execute(const OperationRequest<BODY>& r) const {      \
    return Execute<BODY, REPLY>(r, "V2ApiService." #N, PATH);                           \
  }
// An operation over everything under a path: a path that names everything
// of its kind is refused before the request is made; every caller (the
// MCP server's tools, any other) passes here.
#define MV_V2_PATH_OP(N, PATH, BODY, REPLY, ...)                                           \
  Outcome<REPLY> V2ApiService::N##Execute(const OperationRequest<BODY>& r) const {         \
    if (r.body != nullptr) {                                                               \
      const BODY& body = *r.body;                                                          \
      if (auto refused = whole_tree::RefuseWholeTree("V2ApiService." #N, {__VA_ARGS__}); !refused) { \
        Outcome<REPLY> out;                                                                \
        out.err = refused.error();                                                         \
        return out;                                                                        \
      }                                                                                    \
    }                                                                                      \
    return Execute<BODY, REPLY>(r, "V2ApiService." #N, PATH);                              \
  }
#include "api_client/operations.def"
#undef MV_V2_PATH_OP
#undef MV_V2_OP

}  // namespace morvelin::api_client
