// The request bindings of every table operation of ops.def. Those with steps
// of their own are in special.cpp.
#include "infra/morvelin_api/voduv/api_impl.h"

#define EX(creds, id) c.Ex(creds, id);
#define EXB(creds, id, rec) MORVELIN_TRY_VOID(c.ExBody(creds, id, rec));
#define REQ(creds, id) c.Req(creds, id);
#define HDRS(creds) c.Headers(creds);
#define BODY(rec) MORVELIN_TRY_VOID(c.Body(rec));
#define QIF(cond, k, v) \
  if (cond) c.Add(k, v);
#define H(n, v) c.Header(n, v);
#define K8SCONFIGREPORT(m)                            \
  REQ(creds, id)                                      \
  Q("status_code", std::to_string(params.StatusCode)) \
  Q("k8s_auth_name", params.K8sAuthName) Q("reporter_path", "/k8s-auth-config") Q("reporter_method", m)
#define BODYT(rec) MORVELIN_TRY_VOID(c.Body(rec, "Failed to marshal data of type voduv.{}"));
#define HJSON(n, v) MORVELIN_TRY_VOID(c.HeaderPlainJSON(n, v));
#define BODYP(rec) MORVELIN_TRY_VOID(c.BodyPlain(rec));
#define QR(k, list) \
  for (const auto& v : list) c.Add(k, v);
#define UAM(rec) MORVELIN_TRY_VOID(c.HeaderJSON("VoduvUAMGWs", rec));
#define Q(k, v) c.Add(k, v);
#define QJ(k, list) c.Add(k, JoinComma(list));
#define QB(k, b) c.Add(k, (b) ? "true" : "false");
#define HIF(cond, n, v) \
  if (cond) c.Header(n, v);
#define WATCH(k, v) c.Watch(k, v);
#define METHOD(m) c.SetMethod(m);
#define CTX(x) c.SetContext(x);
#define DEC(text) c.Decode<RetT>(text, false)
#define WDEC(text) c.Decode<RetT>(text, true)
#define WDECNE(text) c.DecodeNonEmpty<RetT>(text, true)
#define DECP c.DecodePlain<RetT>()
#define TEXT c.Send()
#define NOREP c.NoReply(false)
#define WNOREP c.NoReply(true)

namespace morvelin::voduv {

#define VODUV_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, Road, Build, Send) \
  Result<Ret> ApiImpl::Name Params {                                                       \
    using RetT [[maybe_unused]] = Ret;                                                     \
    Call c(*this, Method, Path, Desc, {VODUV_UNPAREN(Accepted)});                          \
    Build return Send;                                                                     \
  }
#define VODUV_HAND(...)
#define VODUV_INNER(...)
#include "infra/morvelin_api/voduv/ops.def"
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER

}  // namespace morvelin::voduv
