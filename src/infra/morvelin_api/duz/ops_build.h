// The words of the Build and Send columns of ops.def, for ops.cpp only.
#pragma once

#include "infra/morvelin_api/duz/api_impl.h"

namespace morvelin::duz {

// Query values shared by several rows.
void AppendGetCSRAccessCredsReqParams(Call& c, const GetCSRAccessCredsReqParams& p);
Result<void> PkiCertIssuerAccessCredsQuery(Call& c, const GetPKICertIssuerAccessCredsReqParams& p);
// Templates over the builder, so that a test can read what a row adds.
template <class C, class P>
Result<void> ItemSelector(C& c, const P& p) {
  // The check runs before anything is added, so a record with no selector fails without touching
  // the builder. When several selectors are set, one wins in the order name, display id, numeric
  // id: name "a" with id 5 sends just item_name=a.
  if (p.ItemName.empty() && p.DisplayId.empty() && p.ItemId == 0) {
    return Fail(Error("either item_name or display_id or item_id are required"));
  }
  if (!p.ItemName.empty()) {
    c.Add("item_name", p.ItemName);
  } else if (!p.DisplayId.empty()) {
    c.Add("display_id", p.DisplayId);
  } else if (p.ItemId > 0) {
    c.Add("item_id", p.ItemId);
  }
  return {};
}
template <class C, class In>
void ListItemsFlags(C& c, const In& in) {
  // Flags are sent as "true" or not at all; a false flag leaves no trace in the query.
  if (in.TvxOnly) c.Add("tvx_only", "true");
  if (in.KvtOnly) c.Add("kvt_only", "true");
  if (in.PmOnly) c.Add("pm_only", "true");
  if (in.ItemsPerPage > 0) c.Add("items", in.ItemsPerPage);
  if (!in.FilterByUrl.empty()) c.Add("url", in.FilterByUrl);
  if (!in.MultiFieldFilter.empty()) c.Add("multi_field_filter", in.MultiFieldFilter);
  // Compared with 0 rather than tested for being positive, so a negative value is sent too: -5
  // gives modified_after_date=-5.
  if (in.ModifiedAfterDate != 0) c.Add("modified_after_date", in.ModifiedAfterDate);
  if (in.GatewayID != 0) c.Add("gateway_id", in.GatewayID);
  // Lets input records without an OrderBy member use this template: for them the block is
  // discarded at compile time instead of failing to build.
  if constexpr (requires { in.OrderBy; }) {
    if (!in.OrderBy.empty()) c.Add("order_by", in.OrderBy);
  }
}
void TvxSessionFilters(Call& c, const ListTvxSessionsInput& in);
void KvtSessionFilters(Call& c, const ListKVTSessionsInput& in);
void EventListQuery(Call& c, int64_t itemsPerPage, const std::string& paginationToken,
                    const std::string& typeFilter, const std::string& statusFilter,
                    const std::string& deliveryStatusFilter, const std::string& levelFilter,
                    const std::string& ascending);
void SessionMgmtListQuery(Call& c, int64_t itemsPerPage, const std::string& paginationToken,
                          const std::string& statusFilter, const std::string& ascending);

}  // namespace morvelin::duz

#define DUZ_UNPAREN_I(...) __VA_ARGS__
// Strips the parentheses that keep a list with commas together as one macro argument: (200, 201)
// becomes 200, 201.
#define DUZ_UNPAREN(x) DUZ_UNPAREN_I x

// The Build words carry their own semicolons or braces of control flow, so a row strings them
// together without separators. They refer to the builder as c, the local that DUZ_OP declares.
#define Q(k, v) c.Add(k, v);
#define QIF(cond, k, v) \
  if (cond) c.Add(k, v);
// Joins the list into one value, whereas QR below hands the list to AddEach under the one key.
#define QJ(k, list) c.Add(k, Join(list));
#define QR(k, list) c.AddEach(k, list);
// Presence decides, so an optional holding false or an empty text is still sent.
#define QOPT(k, opt) \
  if ((opt).has_value()) c.Add(k, *(opt));
#define QEMPTY c.MarkEmptyQuery();
#define CR(x) c.Header("vuvazevuvov-accesscreds", x);
#define H(n, v) c.Header(n, v);
#define CTX(x) c.SetContext(x);
#define METHOD(m) c.SetMethod((m).empty() ? std::string("GET") : std::string(m));
// This and the other words built on MORVELIN_TRY_VOID leave the operation on an error, before the
// row's Send expression is reached.
#define BODY(rec, text) MORVELIN_TRY_VOID(c.Body(rec, text));
#define BODYP(rec) MORVELIN_TRY_VOID(c.BodyPlain(rec));
#define BODYOPT(rec, text) MORVELIN_TRY_VOID(c.BodyOpt(rec, text));
#define SEG(t) MORVELIN_TRY_VOID(c.Segment(t));
#define OBJPATH(t) MORVELIN_TRY_VOID(c.ObjectPath(t));
// The closing CR(creds) needs the row's signature to have a parameter spelled creds.
#define JSONREQ(rec)                                                                          \
  MORVELIN_TRY_VOID(c.Body(rec, fmt::format("Failed to marshal {} input", c.Description()))); \
  CR(creds)
#define JSONNONE CR(creds)
#define CSRQUERY(p) AppendGetCSRAccessCredsReqParams(c, p);
#define PKIQUERY(p) MORVELIN_TRY_VOID(PkiCertIssuerAccessCredsQuery(c, p));
#define SYSCREDS(r) c.Headers(GetSystemAccessCredsHeaderMap(r));
#define ACCESSHDR(creds, opts) c.Headers(BuildAccessCredsHeaders(creds, opts));
#define SELECTOR(p) MORVELIN_TRY_VOID(ItemSelector(c, p));
// Expands to several statements, so it cannot stand as the body of an unbraced if.
#define UPLOADQ(p, withAccessibility)                  \
  c.Add("secret_name", (p).SecretName);                \
  c.Add("protection_key_name", (p).ProtectionKeyName); \
  c.Add("creds_expiry", (p).ExpiryRequested);          \
  if (withAccessibility) c.Add("item_accessibility", (p).ItemAccessibility);
#define TVXFILTERS(in) TvxSessionFilters(c, in);
#define KVTFILTERS(in) KvtSessionFilters(c, in);
#define LISTFLAGS(in) ListItemsFlags(c, in);
#define INTERNAL(v, setLevel) c.InternalUse(v, setLevel);
#define ONBEHALF(o)                                                                      \
  if (!(o).OnBehalfAccessID.empty()) c.Add("on_behalf_access_id", (o).OnBehalfAccessID); \
  if (!(o).OnBehalfUniqueID.empty()) c.Add("on_behalf_unique_id", (o).OnBehalfUniqueID);
// Returns from the operation itself, so ids of 0 and below fail before a request is made.
#define EVENTID(id) \
  if ((id) < 1) return Fail(Errorf("invalid event id: {}", id));
// Takes its arguments by name from the row's signature, which must spell these parameters exactly
// so.
#define EVENTLIST                                                                                  \
  EventListQuery(c, itemsPerPage, paginationToken, typeFilter, statusFilter, deliveryStatusFilter, \
                 levelFilter, ascending);
#define SESSIONLIST SessionMgmtListQuery(c, itemsPerPage, paginationToken, statusFilter, ascending);
// 0 passes and QIF-style words can then drop it; -1 fails as a bad request.
#define LOCKTTL(ttl) \
  if ((ttl) < 0) return Fail(common::NewError(common::ErrCodeBadRequest, "lock_ttl must be non-negative"));

// The Send words have no semicolon because DUZ_OP writes "return Send;". RetT is the alias that
// DUZ_OP sets to the row's reply type, so a row need not repeat it.
#define DEC(text) c.Decode<RetT>(text)
#define DECW(text, budget) c.DecodeWithin<RetT>(text, budget)
#define DECP c.DecodePlain<RetT>()
#define DECF(format) c.DecodeFormat<RetT>(format)
#define DECNE(text) c.DecodeNonEmpty<RetT>(text)
#define JDEC c.DecodeJSON<RetT>()
#define NOREP c.NoReply()
#define EMPTY c.Empty<RetT>()
#define TEXT c.Text()
