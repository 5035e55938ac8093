// Query builders that several rows of ops.def share.
#include "infra/morvelin_api/duz/ops_build.h"

namespace morvelin::duz {

// Adds its keys without looking at the values, so an unset text still travels as an empty value
// and an unset expiry as creds_expiry=0. The exception is critical, which has no false form here:
// it is "true" or absent. A new field added with a plain Add therefore changes the query of
// callers that never set it.
void AppendGetCSRAccessCredsReqParams(Call& c, const GetCSRAccessCredsReqParams& p) {
  c.Add("item_name", p.ItemName);
  c.Add("common_name", p.CommonName);
  c.Add("certificate_type", p.CertificateType);
  c.Add("key_usage", p.KeyUsage);
  c.Add("ext_key_usage", p.ExtKeyUsage);
  if (p.Critical) c.Add("critical", "true");
  c.Add("org", p.Organization);
  c.Add("dep", p.Department);
  c.Add("city", p.City);
  c.Add("state", p.State);
  c.Add("country", p.Country);
  c.Add("alt_names", p.DNSNames);
  c.Add("email_addresses", p.EmailAddresses);
  c.Add("ip_sans", p.IPAddresses);
  c.Add("uris_sans", p.URISANs);
  c.Add("hash_algorithm", p.HashAlgorithm);
  c.Add("creds_expiry", p.ExpiryRequested);
}

// Mixes two rules: plain Adds send their key even when empty, while the guarded ones leave it out.
// It returns a Result because marshalling the extensions can fail; keys added before that point
// stay on the call, so the caller must give up the request on an error.
Result<void> PkiCertIssuerAccessCredsQuery(Call& c, const GetPKICertIssuerAccessCredsReqParams& p) {
  c.Add("item_name", p.ItemName);
  c.Add("client_pub_key", p.ClientPubKey);
  c.Add("common_name", p.CommonName);
  c.Add("subject_alt_names", p.SubjectAlternativeNames);
  c.Add("uris_sans", p.URISANs);
  c.Add("ip_sans", p.IPSANs);
  if (p.TTL > 0) c.Add("ttl", p.TTL);
  // Tests presence, not value: a length of 0 that was set is sent as mpl=0, unlike ttl above,
  // where 0 means the key is left out.
  if (p.MaxPathLen) c.Add("mpl", *p.MaxPathLen);
  c.Add("ext_key_usage", p.ExtKeyUsage);
  c.Add("creds_expiry", p.ExpiryRequested);
  if (!p.ExtraExtensions.empty()) {
    // The extensions become JSON text first and then standard Base64, so the record fits in a
    // single query value.
    MORVELIN_TRY(text, json::Marshal(p.ExtraExtensions));
    c.Add("extra_extensions", urlx::Base64StdEncode(text));
  }
  if (p.ExtraExtensionsFromCsr) c.Add("extra_extensions_from_csr", "true");
  if (!p.CertificateFormat.empty()) c.Add("certificate_format", p.CertificateFormat);
  if (p.SubordinateCA) c.Add("subordinate_ca", "true");
  // The two names go out only together with the flag, and then even when they are empty.
  if (p.ScepSubordinate) {
    c.Add("scep_subordinate", "true");
    c.Add("scep_signer_key_name", p.ScepSignerKeyName);
    c.Add("scep_issuer_name", p.ScepIssuerName);
  }
  return {};
}

// Each list becomes one joined value, so {"a", "b"} gives status_types=a,b before escaping. The
// paging fields of the input are not read here; a row that pages has to add them itself.
void TvxSessionFilters(Call& c, const ListTvxSessionsInput& in) {
  if (!in.GatewayNames.empty()) c.Add("gateway_names", Join(in.GatewayNames));
  if (!in.ClientTypes.empty()) c.Add("client_types", Join(in.ClientTypes));
  if (!in.ConnectionTypes.empty()) c.Add("connection_types", Join(in.ConnectionTypes));
  if (!in.StatusTypes.empty()) c.Add("status_types", Join(in.StatusTypes));
  if (in.OwnOnly) c.Add("own_only", "true");
}

void KvtSessionFilters(Call& c, const ListKVTSessionsInput& in) {
  if (!in.TargetTypes.empty()) c.Add("target_types", Join(in.TargetTypes));
  if (!in.StatusTypes.empty()) c.Add("status_types", Join(in.StatusTypes));
  if (!in.Search.empty()) c.Add("search", in.Search);
}

// Anything empty, and a page size of 0 or less, leaves its key out, so a call without filters has
// no query at all. Since ascending is text, "false" is sent while an empty text is not.
void EventListQuery(Call& c, int64_t itemsPerPage, const std::string& paginationToken,
                    const std::string& typeFilter, const std::string& statusFilter,
                    const std::string& deliveryStatusFilter, const std::string& levelFilter,
                    const std::string& ascending) {
  if (!paginationToken.empty()) c.Add("pagination_token", paginationToken);
  if (itemsPerPage > 0) c.Add("items", itemsPerPage);
  if (!typeFilter.empty()) c.Add("type_filter", typeFilter);
  if (!statusFilter.empty()) c.Add("status_filter", statusFilter);
  if (!deliveryStatusFilter.empty()) c.Add("delivery_status_filter", deliveryStatusFilter);
  if (!levelFilter.empty()) c.Add("level_filter", levelFilter);
  if (!ascending.empty()) c.Add("ascending", ascending);
}

void SessionMgmtListQuery(Call& c, int64_t itemsPerPage, const std::string& paginationToken,
                          const std::string& statusFilter, const std::string& ascending) {
  if (!paginationToken.empty()) c.Add("pagination_token", paginationToken);
  if (itemsPerPage > 0) c.Add("items", itemsPerPage);
  if (!statusFilter.empty()) c.Add("status_filter", statusFilter);
  if (!ascending.empty()) c.Add("ascending", ascending);
}

}  // namespace morvelin::duz
