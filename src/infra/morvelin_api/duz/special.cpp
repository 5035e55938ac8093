// The operations of ops.def that do more than one request recipe: the
// status probes, account creation, the item reads and writes with their
// transaction headers, the secret-read road, the dynamic-secret pull loop,
// the signed CRL, the reverse-RBAC matrix (304) and the storage documents.
#include <cctype>
#include <cstdlib>

#include "core/gofmt.h"
#include "infra/morvelin_api/duz/api_impl.h"
#include "infra/types/keys.h"

namespace morvelin::duz {
namespace {

// Input made up of whitespace gives an empty string: the first loop moves b up to e, and the
// second then stops at once. The result is a copy, so it may outlive the view passed in.
std::string TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// A blank token adds no header at all, so callers can pass the field on without checking it.
// Otherwise the trimmed value is sent, since a stray newline from a file would not belong in a
// header.
void ProxyJwt(Call& c, const std::string& gwJWT) {
  std::string t = TrimSpace(gwJWT);
  if (!t.empty()) c.Header("morvelinproxyjwt", t);
}

// Gateways under test reach the services through the test host.
void SetMorvelinDnsForDockerTest(DUZStatusReplyObj& s) {
  // With the variable unset or empty the reply is left exactly as the service sent it.
  const char* env = std::getenv("GW_DOCKER_HOST_IP_FOR_TEST");
  if (env == nullptr || *env == '\0') return;
  auto swap = [&](std::string& v) {
    auto at = v.find("127.0.0.1");
    if (at != std::string::npos) v.replace(at, 9, env);
  };
  swap(s.AuthDNS);
  swap(s.VoduvDNS);
  swap(s.BisDNS);
  swap(s.RidirDNS);
  swap(s.VqxDNS);
  // The loop binds by reference, so the map's values change in place; its keys stay as they are.
  for (auto& [k, v] : s.KFMDNSMap) swap(v);
}

}  // namespace

// ---- service state ----

Result<std::optional<DUZStatusReplyObj>> ApiImpl::StatusReply(std::string_view body) const {
  // Both status probes end here, so the decoding and the host swap are the same for either. The
  // decoded value may be empty, and the swap runs just when there is an object to change.
  MORVELIN_TRY(s, Call::DecodeBody<std::optional<DUZStatusReplyObj>>(
                      std::string(body), "Failed to unmarshal status reply object"));
  if (s) SetMorvelinDnsForDockerTest(*s);
  return s;
}

Result<std::optional<DUZStatusReplyObj>> ApiImpl::Status() {
  Call c(*this, "GET", "/status", "get status", {200});
  MORVELIN_TRY(body, c.Send());
  return StatusReply(body);
}

Result<std::optional<DUZStatusReplyObj>> ApiImpl::StatusWithClient(
    std::shared_ptr<http_ex::HttpClient> client) {
  // This probe builds its request by hand instead of through Call, so that it runs on the client
  // the caller passes in. Target, query and headers therefore have to be prepared here, and a
  // target that cannot be determined fails before anything is sent.
  MORVELIN_TRY(target, RequestProtocolAndHost());
  urlx::Values query;
  common::Headers headers;
  // Fills the query and headers, so it must come before the request below, which receives pointers
  // to both.
  ApplyRequestOptions(query, headers);
  common::ApiReply reply = common::RequestAndCheckStatusWithRetry(
      target.scheme, target.host, "GET", "/status", &query, "", &headers, "get status", std::move(client),
      cfg_.apiConfig, 1, Duration(), {200});
  // The transport reports failure inside the reply and not as a Result, so it has to be turned
  // into one before the body is used.
  if (reply.Err) return Fail(*reply.Err);
  return StatusReply(reply.Body);
}

// ---- accounts ----

Result<std::optional<AccountReplyObj>> ApiImpl::CreateAccount(
    const std::string& creds, const std::optional<CreateAccountRequestParams>& params) {
  Call c(*this, "POST", "/account", "create account", {201});
  // Without params the request is still sent, just with no body set.
  if (params) MORVELIN_TRY_VOID(c.BodyPlain(*params));
  c.Header("morvelin-createaccountcreds", creds);
  MORVELIN_TRY(body, c.Send());
  // The result is kept and examined instead of going through MORVELIN_TRY, which would return the
  // bare decode error and drop the body with it.
  auto reply = Call::DecodeBody<std::optional<AccountReplyObj>>(
      body, "Failed to unmarshal create account reply object");
  if (!reply) {
    // The account exists now; keep what the service issued with the error
    // so that the caller can still recover the new administrator's access.
    Error err = reply.error();
    // The text is copied out first because err is moved into the new error on the next line. The
    // caller sees the same message as before, now with the raw body attached as a
    // CreatedAccountReply.
    std::string msg = err.Message();
    return Fail(Error::WithPayload(std::move(msg), CreatedAccountReply{body}, std::move(err)));
  }
  return reply;
}

// ---- folders ----

Result<FolderQJNSyncOutput> ApiImpl::FolderQJNSync(std::string_view method, std::string_view description,
                                                   const std::string& creds,
                                                   const std::optional<FolderQJNSyncInput>& in) {
  // Missing input fails before a request is built. The upsert and delete methods below both rely
  // on this check and pass their argument on unchecked.
  if (!in) return Fail(Error("missing folder qjn sync params"));
  Call c(*this, method, "/folder-qjn-sync", std::string(description), {200});
  // The query says which folder is meant, while the body carries the sync settings. The body
  // record is filled by position, so its member order must match the list below.
  c.Add("folder_id", in->FolderID)
      .Add("folder_name", in->FolderName)
      .Add("item_accessibility", in->Accessibility);
  FolderQJNSyncBodyParams body{in->QJNItemName, in->DeleteRemote, in->Namespace, in->EngineName};
  MORVELIN_TRY_VOID(c.Body(body, "Failed to marshal folder qjn sync body params"));
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.Decode<FolderQJNSyncOutput>("Failed to unmarshal folder qjn sync reply object");
}

Result<FolderQJNSyncOutput> ApiImpl::UpsertFolderQJNSync(const std::string& creds,
                                                         const std::optional<FolderQJNSyncInput>& in) {
  // Upsert and delete use the same path, query and body, and differ just in the HTTP method and
  // the description.
  return FolderQJNSync("POST", "upsert folder qjn sync", creds, in);
}

Result<FolderQJNSyncOutput> ApiImpl::DeleteFolderQJNSync(const std::string& creds,
                                                         const std::optional<FolderQJNSyncInput>& in) {
  return FolderQJNSync("DELETE", "delete folder qjn sync", creds, in);
}

// ---- certificate discovery ----

Result<DomainDiscoveryResult> ApiImpl::DiscoverCertificateDomainsWithContext(
    const http_ex::CancelContext& ctx, const std::string& creds, const DomainDiscoveryRequest& req) {
  Call c(*this, "POST", "/certificate-discovery/domain-discovery", "Certificte domain discovery", {200});
  MORVELIN_TRY_VOID(c.BodyPlain(req));
  c.Header("vuvazevuvov-accesscreds", creds);
  // The caller's context goes with the request and has to be set before the reply is asked for in
  // the next statement.
  c.SetContext(ctx);
  return c.DecodePlain<DomainDiscoveryResult>();
}

// ---- targets, tags, forwarders ----

Result<int64_t> ApiImpl::CreateTarget(const std::string& creds, const SetTargetRequestParams& params) {
  Call c(*this, "POST", "/target", "create target", {201});
  // Name and type go into the query, while the whole params record is handed over as the body.
  c.Add("new_target_name", params.NewTargetName).Add("target_type", params.TargetType);
  MORVELIN_TRY_VOID(c.Body(params, "Failed to marshal create target body params"));
  c.Header("vuvazevuvov-accesscreds", creds);
  // A null reply carries no id: 0.
  MORVELIN_TRY(reply, c.Decode<CreateTargetReplyObj>("Failed to unmarshal create target reply object"));
  // Callers get the bare id, so 0 has to be read as "no id in the reply" and not as a target.
  return reply.TargetID;
}

Result<CreateTagsOutput> ApiImpl::CreateTags(const std::string& creds, const std::string& itemName,
                                             const std::vector<std::string>& tags,
                                             types::ItemAccessibility accessibility) {
  Call c(*this, "POST", "/tags", "create tags", {201});
  // The tags travel as one query parameter, joined into a single string, and not as a repeated
  // parameter.
  c.Add("item_name", itemName).Add("tags", Join(tags)).Add("item_accessibility", accessibility);
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.Empty<CreateTagsOutput>();
}

Result<DeleteTagsOutput> ApiImpl::DeleteTags(const std::string& creds, const std::string& itemName,
                                             const std::vector<std::string>& tags,
                                             types::ItemAccessibility accessibility) {
  // Deletion is answered 202 where creation is answered 201; the two methods are otherwise built
  // alike.
  Call c(*this, "DELETE", "/tags", "delete tags", {202});
  c.Add("item_name", itemName).Add("tags", Join(tags)).Add("item_accessibility", accessibility);
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.Empty<DeleteTagsOutput>();
}

Result<int64_t> ApiImpl::CreateNotiForwarder(const std::string& creds,
                                             const SetNotiForwarderRequestParams& params) {
  Call c(*this, "POST", "/noti-forwarder", "create NotiForwarder", {201});
  MORVELIN_TRY_VOID(c.Body(params, "Failed to marshal create noti-forwader body params"));
  c.Header("vuvazevuvov-accesscreds", creds);
  MORVELIN_TRY(reply,
               c.Decode<CreateNotiForwarderReplyObj>("Failed to unmarshal get noti-forwader reply object"));
  // As with CreateTarget, just the id is passed on to the caller.
  return reply.NotiForwarderID;
}

// ---- encrypted values ----

Result<std::optional<GetEncryptedSecretReplyObj>> ApiImpl::GetEncryptedSecretValue(const std::string& creds,
                                                                                   const std::string& name,
                                                                                   int32_t version,
                                                                                   std::string_view path,
                                                                                   std::string_view kind) {
  Call c(*this, "GET", path, fmt::format("get {} encrypted value", kind), {200});
  // The kind does three jobs: it appears in the description and in the decode error, and it picks
  // the query key. Just "target" and "noti-forwarder" have keys of their own, and any other kind
  // goes out as item_name. The literals in the list below must therefore match these two exactly.
  std::string_view key = kind == "target"           ? "target_name"
                         : kind == "noti-forwarder" ? "noti_forwarder_name"
                                                    : "item_name";
  c.Add(key, name).Add("item_version", version);
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.Decode<std::optional<GetEncryptedSecretReplyObj>>(
      fmt::format("Failed to unmarshal GetEncryptedSecretReplyObj ({})", kind));
}

// Each use defines one public method that passes its path and kind to GetEncryptedSecretValue. A
// new kind needs one more line in the list, and a branch above if its name is not an item name.
#define DUZ_ENCRYPTED_VALUE(Name, Path, Kind)                               \
  Result<std::optional<GetEncryptedSecretReplyObj>> ApiImpl::Name(          \
      const std::string& creds, const std::string& name, int32_t version) { \
    return GetEncryptedSecretValue(creds, name, version, Path, Kind);       \
  }
DUZ_ENCRYPTED_VALUE(GetStaticSecretEncryptedValue, "/encrypted-value/static-secret", "static secret")
DUZ_ENCRYPTED_VALUE(GetDynamicSecretEncryptedValue, "/encrypted-value/dynamic-secret", "dynamic secret")
DUZ_ENCRYPTED_VALUE(GetRotatedSecretEncryptedValue, "/encrypted-value/rotated-secret", "rotated secret")
DUZ_ENCRYPTED_VALUE(GetTargetEncryptedValue, "/encrypted-value/target", "target")
DUZ_ENCRYPTED_VALUE(GetNotiForwarderEncryptedValue, "/encrypted-value/noti-forwarder", "noti-forwarder")
DUZ_ENCRYPTED_VALUE(GetClassicKeyEncryptedValue, "/encrypted-value/classic-key", "classic key")
DUZ_ENCRYPTED_VALUE(GetCertificateEncryptedValue, "/encrypted-value/certificate", "certificate")
#undef DUZ_ENCRYPTED_VALUE

// ---- items ----

Result<types::CreateItemOutput> ApiImpl::CreateItem(
    const std::string& creds, const CreateItemRequestParams& params,
    const std::optional<types::SetItemRequestBodyParams>& body,
    const std::optional<CreateTargetItemAssocRequestParams>& assoc) {
  // A file item whose upload is over (or failed) is answered 200, all others 201.
  bool fileDone = body && (body->FileOp == "complete" || body->FileOp == "upload_failed");
  // Exactly one status is accepted per call. With FileOp "complete" that is 200 and a 201 would
  // not do; with any other FileOp, or with no body, it is the other way round.
  Call c(*this, "POST", "/item", "create item", {fileDone ? 200 : 201});
  // Sent just when the caller has set it, so that an explicit false can be told from "not given".
  if (params.ItemProtected) c.Add("delete_protection", *params.ItemProtected);
  c.Add("item_name", params.ItemName)
      .Add("item_type", params.ItemType)
      .Add("item_sub_type", params.ItemSubType)
      .Add("item_accessibility", params.ItemAccessibility)
      .Add("signer_key_name", params.SignerKeyName);
  // The three parts are written into one flat JSON object. The association and the body may be
  // absent.
  MORVELIN_TRY_VOID(
      c.Body(CreateItemBodyParams{params, assoc, body}, "Failed to marshal create item body params"));
  AccessCredsHeaderOptions opts;
  // Just the KMIP flag is taken over. The other options keep their defaults, so creating an item
  // does not announce a signing, encryption or tokenization transaction.
  opts.IsKmipOperation = params.IsKmipOperation;
  c.Headers(BuildAccessCredsHeaders(creds, opts));
  // An empty key means that the caller asked for no idempotency, so no header is sent. The key
  // appears in this header and not in the body.
  if (!params.IdempotencyKey.empty()) c.Header("Idempotency-Key", params.IdempotencyKey);
  return c.Decode<types::CreateItemOutput>("Failed to unmarshal create item reply object");
}

Result<types::Item> ApiImpl::GetItem(const std::string& creds, const types::DescribeItemInput& in) {
  Call c(*this, "GET", "/item", "get item", {200});
  c.Add("item_name", in.Name)
      .Add("item_version", in.ItemVersion)
      .Add("all_item_versions", in.AllVersions)
      .Add("item_accessibility", in.ItemAccessibility)
      .Add("with_gateway_details", in.WithGatewayDetails)
      .Add("with_download_url", in.WithDownloadUrl)
      .Add("with_services_details", in.WithServicesDetails)
      .Add("with_bastion_details", in.WithBastionDetails)
      .Add("with_extended_certificate_statuses", in.WithExtendedCertificateStatuses)
      .Add("with_qjn_sync_details", in.WithQJNSyncDetails)
      .Add("with_custom_fields_details", in.WithCustomFieldsDetails);
  // An item can be named by its name, number or display id. A number of 0 or less and an empty
  // display id mean "not given" and are left out.
  if (in.ID > 0) c.Add("item_id", in.ID);
  if (!in.DisplayId.empty()) c.Add("display_id", in.DisplayId);
  // Sign and KMIP may both be set. BuildAccessCredsHeaders then picks one transaction kind, with
  // KMIP ahead of sign.
  AccessCredsHeaderOptions opts;
  opts.IsSignOperation = in.IsSignOperation;
  opts.IsKmipOperation = in.IsKmipOperation;
  c.Headers(BuildAccessCredsHeaders(creds, opts));
  // A reported cache hit counts as a transaction; other internal reads do not.
  bool cacheHit = in.InternalUse == "cache_hit_report_describe_item" ||
                  in.InternalUse == "cache_hit_report_classic_key_details";
  // The flag is false for the two cache-hit reports alone: "cache_hit_report_describe_item" passes
  // false, while any other value, the empty one included, passes true.
  c.InternalUse(in.InternalUse, !cacheHit);
  ProxyJwt(c, in.GwJWT);
  return c.Decode<types::Item>("Failed to unmarshal get item reply object");
}

Result<std::optional<types::ListItemsOutput>> ApiImpl::ListItems(const std::string& creds,
                                                                 const types::ListItemsInput& in) {
  Call c(*this, "GET", "/items", "list items", {200});
  // Empty lists and an empty page token are left out of the query, so the service sees no filter
  // instead of an empty one.
  if (!in.ItemTypes.empty()) c.Add("item_types", Join(in.ItemTypes));
  if (!in.ItemSubTypes.empty()) c.Add("item_sub_types", Join(in.ItemSubTypes));
  if (!in.PaginationToken.empty()) c.Add("pagination_token", in.PaginationToken);
  c.Add("filter", in.Filter)
      .Add("tag", in.Tag)
      .Add("next_rotation_date", in.NextRotationDate)
      .Add("item_accessibility", in.ItemAccessibility)
      .Add("basic_data", in.BasicData);
  // These switches are sent as "true" or not at all; a false one is expressed by its absence.
  if (in.TvxOnly) c.Add("tvx_only", "true");
  if (in.KvtOnly) c.Add("kvt_only", "true");
  if (in.PmOnly) c.Add("pm_only", "true");
  if (in.ItemsPerPage > 0) c.Add("items", in.ItemsPerPage);
  if (!in.FilterByUrl.empty()) c.Add("url", in.FilterByUrl);
  if (!in.MultiFieldFilter.empty()) c.Add("multi_field_filter", in.MultiFieldFilter);
  if (in.WithCertificateOverview) c.Add("certificate_overview", "true");
  if (in.WithIssuerOverview) c.Add("issuer_overview", "true");
  if (in.WithItemMetadata) c.Add("with_item_metadata", "true");
  // Zero means "not set" for the date and the gateway id. Unlike the page size above, which must
  // be positive, a negative value here would still be sent.
  if (in.ModifiedAfterDate != 0) c.Add("modified_after_date", in.ModifiedAfterDate);
  if (in.GatewayID != 0) c.Add("gateway_id", in.GatewayID);
  c.Add("with_qjn_sync_details", in.WithQJNSyncDetails);
  AccessCredsHeaderOptions opts;
  opts.IsKmipOperation = in.IsKmipOperation;
  c.Headers(BuildAccessCredsHeaders(creds, opts));
  c.InternalUse(in.InternalUse, true);
  // The caller's ReplyBudget is handed to the decoding step, which the other reads in this group
  // do without.
  return c.DecodeWithin<std::optional<types::ListItemsOutput>>("Failed to unmarshal list items reply object",
                                                                   in.ReplyBudget);
}

Result<types::UpdateItemOutput> ApiImpl::UpdateItem(
    const std::string& creds, const UpdateItemRequestParams& params,
    const std::optional<types::SetItemRequestBodyParams>& body) {
  Call c(*this, "PUT", "/item", "update item", {202});
  if (params.ItemProtected) c.Add("delete_protection", *params.ItemProtected);
  // item_name carries the current name, which finds the item, and new_item_name the name it is to
  // get. Swapping the two would address a different item.
  c.Add("item_id", params.ItemID)
      .Add("item_name", params.CurrentItemName)
      .Add("new_item_name", params.NewItemName)
      .Add("item_accessibility", params.ItemAccessibility)
      .Add("signer_key_name", params.SignerKeyName)
      .Add("access_id", params.AccessId)
      .Add("unique_identifier", params.UniqueIdentifier);
  MORVELIN_TRY_VOID(c.Body(UpdateItemBodyParams{params, body}, "Failed to marshal update item body params"));
  c.Header("vuvazevuvov-accesscreds", creds);
  // The flag is a plain true, as in ListItems: an update has no cache-hit report that would need
  // the exception GetItem makes.
  c.InternalUse(params.InternalUse, true);
  return c.DecodeNonEmpty<types::UpdateItemOutput>("Failed to unmarshal update item reply object");
}

// ---- certificates ----

Result<GetCertificatesToRenewOutput> ApiImpl::GetCertificatesToRenew(int64_t gatewayClusterId,
                                                                     const std::string& creds) {
  Call c(*this, "GET", "/get-certificates-to-renew", "get certificates to renew", {200});
  // Cluster id 0 means that no gateway is named, and the parameter is left out.
  if (gatewayClusterId != 0) c.Add("gateway_id", gatewayClusterId);
  c.Header("vuvazevuvov-accesscreds", creds);
  MORVELIN_TRY(reply, c.Decode<GetCertificatesToRenewResponse>(
                          "Failed to unmarshal get certificates to renew reply object"));
  // A reply without a Body gives an empty id list and not an error, so callers cannot tell it from
  // a reply that lists no certificates.
  GetCertificatesToRenewOutput out;
  if (reply.Body) out.ItemIds = reply.Body->ItemIds;
  return out;
}

Result<std::string> ApiImpl::GetSignedCrl(const std::string& firstSegment, const std::string& secondSegment,
                                          bool noCrlBuild) {
  Call c(*this, "GET", "/crl/", "get signed CRL", {200});
  // Each argument stays one segment of the path.
  MORVELIN_TRY_VOID(c.Segment(firstSegment));
  // The path is built from left to right, so the order of these calls matters: "a" and "b" give
  // "/crl/a/b". The separator goes in through ObjectPath, because Segment would treat a slash as
  // part of an argument.
  MORVELIN_TRY_VOID(c.ObjectPath("/"));
  MORVELIN_TRY_VOID(c.Segment(secondSegment));
  if (noCrlBuild) c.Add("no_crl_build", "true");
  // The reply is returned as text, with no JSON decoding.
  return c.Text();
}

// ---- keys ----

Result<std::optional<types::RotateKeyOutput>> ApiImpl::RotateKey(const std::string& creds,
                                                                 const RotateKeyRequestParams& params) {
  // The test is whether AutoRotate is present, not whether it is true. Switching automatic
  // rotation off, with a present false, is therefore also described as an update of the rotation
  // settings, and just an absent value as a rotation.
  Call c(*this, "POST", "/rotate-key", params.AutoRotate ? "update item automatic rotation" : "rotate item",
         {202});
  c.Add("item_name", params.ItemName);
  if (params.AutoRotate) c.Add("auto_rotate", *params.AutoRotate);
  if (params.RotationInterval) c.Add("rotation_interval", *params.RotationInterval);
  types::RotateKeyBodyParams body;
  body.NextRotationEvents = params.NextRotationEvents;
  body.SetRotationEvents = params.SetRotationEvents;
  // BodyPlain takes no failure text of its own, so the error is wrapped here to say which body
  // could not be written.
  if (auto r = c.BodyPlain(body); !r)
    return Fail(Wrapf(r.error(), "failed to marshal rotate key body params: {}"));
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.Decode<std::optional<types::RotateKeyOutput>>("Failed to unmarshal rotate item reply object");
}

// ---- the secret-read road ----

namespace {
// Shared by the single and the list read below, so that both address the secret in the same way.
// An Id of 0 or less means "not given", and the name alone then finds the item.
void SecretAccessQuery(Call& c, const GetSecretAccessCredsReqParams& p) {
  c.Add("item_name", p.ItemName)
      .Add("item_version", p.ItemVersion)
      .Add("creds_expiry", p.ExpiryRequested)
      .Add("item_accessibility", p.ItemAccessibility);
  if (p.Id > 0) c.Add("item_id", p.Id);
}
}  // namespace

Result<std::optional<SecretAccessCredsReplyObj>> ApiImpl::GetSecretAccessCredentials(
    const std::string& creds, GetSecretAccessCredsReqParams& params) {
  Call c(*this, "GET", "/secret-access-creds", "get secret access creds", {200});
  SecretAccessQuery(c, params);
  if (params.UnwrapToken) c.Add("unwrap_token", "true");
  // params is not const because the default is written back: after the call, a caller that left
  // the method empty finds "GET" in its own record. It has to be filled in before SetMethod reads
  // it.
  if (params.RequestedHttpMethod.empty()) params.RequestedHttpMethod = "GET";
  c.SetMethod(params.RequestedHttpMethod);
  c.Header("vuvazevuvov-accesscreds", creds);
  // The last argument is the cache-hit report that belongs to this kind of read; the classic-key
  // read passes "cache_hit_report_classic_key" in its place.
  c.InternalUse(params.InternalUse, true, "cache_hit_report_get_secret_value");
  ProxyJwt(c, params.GwJWT);
  return c.Decode<std::optional<SecretAccessCredsReplyObj>>(
      "Failed to unmarshal get secret access creds reply object");
}

// Uses the same endpoint and query as the single read but decodes a list. It sends neither
// unwrap_token nor the proxy JWT, even if the caller has filled those fields.
Result<std::vector<SecretAccessCredsReplyObj>> ApiImpl::GetSecretsAccessCredentials(
    const std::string& creds, GetSecretAccessCredsReqParams& params) {
  Call c(*this, "GET", "/secret-access-creds", "get secret access creds", {200});
  SecretAccessQuery(c, params);
  if (params.RequestedHttpMethod.empty()) params.RequestedHttpMethod = "GET";
  c.SetMethod(params.RequestedHttpMethod);
  c.Header("vuvazevuvov-accesscreds", creds);
  c.InternalUse(params.InternalUse, true, "cache_hit_report_get_secret_value");
  return c.Decode<std::vector<SecretAccessCredsReplyObj>>(
      "Failed to unmarshal get secret access creds reply object");
}

Result<std::optional<SecretAccessCredsReplyObj>> ApiImpl::GetClassicKeyAccessCredentials(
    const std::string& creds, const GetSecretAccessCredsReqParams& params) {
  Call c(*this, "GET", "/classic-key-access-creds", "get classic key access creds", {200});
  c.Add("item_name", params.ItemName)
      .Add("item_version", params.ItemVersion)
      .Add("creds_expiry", params.ExpiryRequested)
      .Add("classic_public_key_only", params.PublicKeyOnly)
      .Add("item_accessibility", params.ItemAccessibility);
  if (params.Id > 0) c.Add("item_id", params.Id);
  // The options are filled by position and several are plain flags, so two swapped entries would
  // still compile and announce the wrong transaction. If several flags are set, one kind wins:
  // KMIP together with sign and encryption gives just the KMIP header.
  c.Headers(BuildAccessCredsHeaders(
      creds, AccessCredsHeaderOptions{params.ForCodeSigning, params.TdeInstanceID, params.IsSignOperation,
                                      params.IsEncryptionOperation, params.IsTokenizationOperation,
                                      params.IsKmipOperation}));
  c.InternalUse(params.InternalUse, true, "cache_hit_report_classic_key");
  ProxyJwt(c, params.GwJWT);
  return c.Decode<std::optional<SecretAccessCredsReplyObj>>(
      "Failed to unmarshal get secret access creds reply object");
}

// ---- dynamic secrets ----

Result<std::optional<PullDynamicSecretValueReplyObj>> ApiImpl::PullDynamicSecretValue(
    const std::string& creds, const PullDynamicSecretValueReqParams& params, int attempts) {
  // With attempts at 0 or below nothing is sent and the final error is returned at once. Otherwise
  // the waits add up: 3 attempts at a latency of 2 seconds take at least 6 seconds before the call
  // gives up. The wait uses the background context, so a caller has no way to cut it short.
  for (int i = 0; i < attempts; ++i) {
    // The producer needs time: wait before every attempt, the first included.
    http_ex::CancelContext::Background().SleepFor(cfg_.DynamicSecretPullLatency);
    // Each attempt gets a fresh Call, so query parameters and headers do not pile up from one
    // round to the next.
    Call c(*this, "GET", "/pull-dynamic-secret-value", "pull dynamic secret value", {200});
    c.Add("item_name", params.ItemName)
        .Add("dynamic_secret_value_id", params.ValueId)
        .Add("consumer_protection_key_derivation_creds", params.ConsumerProtectionKeyDerivationCreds);
    c.Header("vuvazevuvov-accesscreds", creds);
    // The result is kept instead of being returned through MORVELIN_TRY, because the error decides
    // below whether to try again.
    auto body = c.Send();
    if (body) {
      // Any accepted reply ends the loop. A body that cannot be decoded is returned as an error
      // and not retried.
      return Call::DecodeBody<std::optional<PullDynamicSecretValueReplyObj>>(
          *body, "Failed to unmarshal pull dynamic secret value reply object");
    }
    // The pointer is null if the error is not an ApiError, and such an error is retried just like
    // a 404. An ApiError with any other code ends the loop at once and reaches the caller
    // unchanged.
    const auto* api = As<common::ApiError>(body.error());
    // 404: the value is not there yet.
    if (api != nullptr && api->ErrorCode != common::ErrCodeNotFound) return Fail(body.error());
  }
  return Fail("Failed to fetch dynamic secret value after {} retries with latency {}. Name={}. ID={}",
              attempts, cfg_.DynamicSecretPullLatency.String(), params.ItemName, params.ValueId);
}

// ---- access analysis ----

Result<std::optional<ReverseRBACMatrixOutput>> ApiImpl::ReverseRBACMatrix(const std::string& creds,
                                                                          const std::string& path,
                                                                          const std::string& ruleType,
                                                                          const std::optional<Time>& timeBack,
                                                                          const std::string& internalUse) {
  Call c(*this, "GET", "/reverse-rbac-matrix", "get reverse rbac matrix data", {200, 304});
  c.Add("path", path).Add("rule_type", ruleType);
  // An absent time and a zero time are treated alike: no time_back is sent.
  if (timeBack && !timeBack->IsZero()) c.Add("time_back", timeBack->FormatRFC3339());
  c.Header("vuvazevuvov-accesscreds", creds);
  c.InternalUse(internalUse, true);
  // Sending and decoding are separate steps because a 304 has no body, and empty text is not valid
  // JSON. The caller then gets a success holding an empty optional and goes on using its copy.
  MORVELIN_TRY(body, c.Send());
  // Not modified since the caller's copy.
  if (body.empty()) return std::optional<ReverseRBACMatrixOutput>();
  return Call::DecodeBody<std::optional<ReverseRBACMatrixOutput>>(
      body, "Failed to unmarshal reverse rbac matrix reply object");
}

// ---- events ----

Result<void> ApiImpl::EventAction(std::string_view path, std::string_view descFormat,
                                  std::string_view marshalText, const std::string& creds, int64_t eventId,
                                  const std::string& action, int64_t ttlInMin) {
  // Valid ids start at 1, so an unset id of 0 is refused here before any request is made.
  if (eventId < 1) return Fail("invalid event id: {}", eventId);
  std::string desc(descFormat);
  // descFormat must contain "{}": without it, find returns npos and replace throws
  // std::out_of_range. With the action "approve", "{} request access event" becomes "approve
  // request access event".
  desc.replace(desc.find("{}"), 2, action);
  Call c(*this, "POST", path, desc, {202});
  MORVELIN_TRY_VOID(c.Body(EventActionReqParams{eventId, action, ttlInMin}, marshalText));
  // Id and action go out twice, in the body and in the query. The body carries ttlInMin as it was
  // given, while the query has it just when it is positive.
  c.Add("event_id", eventId).Add("action", action);
  if (ttlInMin > 0) c.Add("ttl_in_min", ttlInMin);
  c.Header("vuvazevuvov-accesscreds", creds);
  return c.NoReply();
}

Result<void> ApiImpl::RequestAccessEventAction(const std::string& creds, int64_t eventId,
                                               const std::string& action, int64_t ttlInMin) {
  // This and the next method differ just in path and texts; the id check and the handling of the
  // TTL are those of EventAction.
  return EventAction("/event/action", "{} request access event", "Failed to marshal event action body params",
                     creds, eventId, action, ttlInMin);
}

Result<void> ApiImpl::SessionMgmtAccessRequestAction(const std::string& creds, int64_t eventId,
                                                     const std::string& action, int64_t ttlInMin) {
  return EventAction("/session-management/access-request/action", "{} session-mgmt access request",
                     "Failed to marshal session-mgmt access request action body params", creds, eventId,
                     action, ttlInMin);
}

// ---- storage ----

namespace {
// A document that does not fit gives nullopt instead of an error, so that GetStorage can fall back
// to a generic object. On success the Any holds exactly a T, the type a reader has to ask for.
template <class T>
std::optional<Any> DecodeAs(const std::string& body) {
  T rec{};
  if (!json::Unmarshal(body, rec)) return std::nullopt;
  return Any::Of(std::move(rec));
}
}  // namespace

Result<Any> ApiImpl::GetStorage(const std::string& creds, const std::string& storageType,
                                const std::string& sessionId) {
  Call c(*this, "GET", "/storage", "get storage", {200});
  c.Add("type", storageType).Add("ai_insights_session_id", sessionId);
  c.Header("vuvazevuvov-accesscreds", creds);
  // The raw body is kept because it may be decoded twice, first as the typed record and then as a
  // generic object.
  MORVELIN_TRY(body, c.Send());
  // The types exclude one another, so at most one of these lines decodes anything. The value stays
  // empty for an unknown type, and also for a known one whose document does not fit. A "favorites"
  // document can therefore reach the caller as a StorageFavorites or as an AnyMap, and the caller
  // has to check which one it holds.
  std::optional<Any> typed;
  if (storageType == "tutorial_state") typed = DecodeAs<StorageTutorialState>(body);
  if (storageType == "password_policy") typed = DecodeAs<StoragePasswordPolicy>(body);
  if (storageType == "user_tags") typed = DecodeAs<StorageUserTags>(body);
  if (storageType == "ai_insights") typed = DecodeAs<StorageAIInsights>(body);
  if (storageType == "favorites") typed = DecodeAs<StorageFavorites>(body);
  if (typed) return *typed;
  // Any other type, or a document that does not fit its record: a generic object.
  AnyMap generic;
  // Just a failure of this last decoding is reported. The error of an earlier typed attempt is
  // dropped, so the caller sees why the body is no generic object and not why it did not fit its
  // record.
  if (auto r = json::Unmarshal(body, generic); !r) {
    return Fail(common::NewError(common::ErrCodeUnmarshal, "Failed to unmarshal get storage reply object",
                                 r.error()));
  }
  return Any::Of(std::move(generic));
}

}  // namespace morvelin::duz
