// The wire form of the operations whose query, body or headers have rules of
// their own: one case per rule, compared byte for byte with what the fake
// account service received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fake/duz/fake_duz.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::duz {
namespace {

// Drops the reply and keeps the error, which lets operations with different reply types share the
// one std::function signature of the tables below.
template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

// One call and the request it must produce. Method, path and raw query are compared as exact text,
// so escaping, key order and keys with empty values all count.
struct WireCase {
  std::string name;
  std::string op;  // its first accepted status and sample reply answer the call
  std::function<Result<void>(API&)> call;
  std::string method, path, query;
  // An empty text is not the same as nullopt: it is compared, and states that the request must
  // have no body. For a GET the body is skipped either way.
  std::optional<std::string> body;                                // nullopt: not compared
  // Lists just the headers worth checking; others in the request go unnoticed. The default lets a
  // case end after its body.
  std::vector<std::pair<std::string, std::string>> headers = {};  // value "-": absent
};

// Expected queries have their keys in alphabetical order, whatever order the operation adds them
// in. A key that repeats keeps its values in the order they were added.
std::vector<WireCase> Cases() {
  return {
      {"account creation without a record sends no body",
       "CreateAccount",
       [](API& a) { return Void(a.CreateAccount("cc", std::nullopt)); },
       "POST",
       "/account",
       "",
       "",
       {{"morvelin-createaccountcreds", "cc"}, {"vuvazevuvov-accesscreds", "-"}}},
      {"account creation always sends the full address", "CreateAccount",
       [](API& a) {
         CreateAccountRequestParams p;
         // Only the name is set, yet the address appears with its four members as empty texts,
         // while other unset members of the record are left out.
         p.CustomerName = "n";
         return Void(a.CreateAccount("cc", p));
       },
       "POST", "/account", "",
       R"({"name":"n","customer_full_address":{"country":"","city":"","postal_code":"","street":""}})"},
      {"admin password change",
       "ChangeAdminAccountPassword",
       [](API& a) {
         // Two credentials travel in two headers, and the record is wrapped under a "body" key.
         // Swapping the first two arguments would swap the header values and fail the case.
         return a.ChangeAdminAccountPassword(
             "c", "set", UpdateAccountPasswordRequestParams{ChangeAccountPassword{"old"}});
       },
       "PUT",
       "/change-admin-account-password",
       "",
       R"({"body":{"current_password":"old"}})",
       {{"vuvazevuvov-accesscreds", "c"}, {"morvelin-setauthmethodcreds", "set"}}},
      {"object version settings with unset flags send null", "UpdateAccountObjectVersionSettings",
       [](API& a) {
         // The inner record is left at its defaults. Its three members show up as null rather than
         // being dropped, so unset stays distinct from false on the wire.
         return a.UpdateAccountObjectVersionSettings(
             "c", UpdateAccountObjectVersionSettingsRequestParams{UpdateAccountObjectVersionSettings{}});
       },
       "PUT", "/account-object-version-settings", "",
       R"({"body":{"objects":null,"create_new_version_by_default":null,"force_new_versions":null}})"},
      {"verification token with only an e-mail",
       "RequestVerificationToken",
       [](API& a) {
         RequestVerificationTokenInput in;
         // The address goes into the query, where @ is escaped as %40. The two keys that were not
         // set are sent with empty values, and no credentials header is present.
         in.Email = "a@b.c";
         return a.RequestVerificationToken(in);
       },
       "POST",
       "/account-validation",
       "customer_additional_data=&customer_email=a%40b.c&email_pass=",
       "",
       {{"vuvazevuvov-accesscreds", "-"}}},
      {"is-admin sends neither body nor query", "IsAdmin",
       [](API& a) { return Void(a.IsAdmin("c", IsAdminRequestParams{IsAdminInput{}})); }, "GET", "/is-admin",
       "", ""},
      {"folder without tags", "CreateFolder",
       [](API& a) {
         CreateFolderInput in;
         // Accessibility 0 is sent in the query, and the missing tags still give a body whose tags
         // member is an empty text.
         in.FolderName = "f";
         return Void(a.CreateFolder("c", in));
       },
       "POST", "/folder", "folder_name=f&item_accessibility=0", R"({"tags":""})"},
      {"folder by name sends id 0", "GetFolder",
       [](API& a) {
         GetFolderInput in;
         // The lookup is by name, but the unset id is sent as folder_id=0 rather than left out.
         in.FolderName = "f";
         return Void(a.GetFolder("c", in));
       },
       "GET", "/folder", "folder_id=0&folder_name=f&item_accessibility=0", ""},
      {"csr credentials without critical", "GetCSRAccessCredentials",
       [](API& a) {
         GetCSRAccessCredsReqParams p;
         // Three fields are set and the other keys still appear, empty or, for creds_expiry, as 0.
         // The false critical flag has no key at all.
         p.ItemName = "k";
         p.IPAddresses = "1.2.3.4";
         p.URISANs = "u";
         return Void(a.GetCSRAccessCredentials("c", p));
       },
       "GET", "/csr-access-creds",
       "alt_names=&certificate_type=&city=&common_name=&country=&creds_expiry=0&dep=&email_addresses=&ext_"
       "key_usage="
       "&hash_algorithm=&ip_sans=1.2.3.4&item_name=k&key_usage=&org=&state=&uris_sans=u",
       ""},
      {"csr generation with a t-token",
       "GenerateCSR",
       [](API& a) {
         SystemAccessCredentialsReplyObj s;
         // With the token "t-abc" the access credentials header carries the token and not "duz",
         // and morvelinauthcreds must be absent. The "kfm" credentials still go out in their own
         // header.
         s.Token = "t-abc";
         s.DUZAccessCredentials = "duz";
         s.KFMsAccessCredentials = "kfm";
         GenerateCSRRequestParams p;
         p.Name = "n";
         return Void(a.GenerateCSR(s, p));
       },
       "POST",
       "/generate-csr",
       "",
       R"({"name":"n","common_name":""})",
       {{"vuvazevuvov-accesscreds", "t-abc"},
        {"morvelinkfm-accesscreds", "kfm"},
        {"morvelinauthcreds", "-"}}},
      {"custom field by id", "GetAccountCustomField",
       [](API& a) { return Void(a.GetAccountCustomField("c", 42)); }, "GET", "/account/custom-field/42", "",
       ""},
      {"custom fields without filters", "ListAccountCustomFields",
       [](API& a) { return Void(a.ListAccountCustomFields("c", "", "")); }, "GET", "/account/custom-fields",
       "", ""},
      {"custom field without object type", "CreateAccountCustomField",
       [](API& a) {
         // The fields are positional: the empty second text is the object type, which disappears
         // from the body, while the false flag at the end stays as "required":false.
         return Void(a.CreateAccountCustomField("c", {"item", "", "n", false}));
       },
       "POST", "/account/custom-field", "", R"({"object":"item","name":"n","required":false})"},
      {"breach detection sends a JSON string", "DetectPasswordBreachInfo",
       [](API& a) { return Void(a.DetectPasswordBreachInfo("c", "a<b")); }, "POST",
       "/security-health/passwords/breach-detect", "", R"("a\u003cb")"},
      {"password security without a score", "UpdatePasswordSecurityInfo",
       [](API& a) {
         // The name is sent twice, in the query and in the body. The score was never set and has
         // no member in the body, whereas accessibility is written as 0.
         UpdatePasswordSecurityInfoInput in;
         in.ItemName = "i";
         in.PasswordHash = "h";
         return a.UpdatePasswordSecurityInfo("c", in);
       },
       "PUT", "/security-health/passwords", "item_name=i",
       R"({"item_name":"i","password_hash":"h","item_accessibility":0})"},
      {"acme account lookup with nothing given", "AcmeGetAccount",
       [](API& a) { return Void(a.AcmeGetAccount("c", "", {})); }, "GET", "/acme/account", "display_id=", ""},
      {"acme account deletion sends an empty id", "AcmeDeleteAccount",
       [](API& a) { return a.AcmeDeleteAccount("c", "d", ""); }, "DELETE", "/acme/account",
       "acme_account_id=&display_id=d", ""},
      {"acme certificate info without an item id", "AcmeGetCertificateInfo",
       [](API& a) {
         acme::GetCertificateInfoInput in;
         // A version without an item id is dropped: 3 is set here, and neither item_version nor
         // item_id reaches the query.
         in.CertificateItemVersion = 3;
         return Void(a.AcmeGetCertificateInfo("c", "d", in));
       },
       "GET", "/acme/certificate-info", "acme_account_id=&display_id=d", ""},
      {"acme certificate info with an item id", "AcmeGetCertificateInfo",
       [](API& a) {
         acme::GetCertificateInfoInput in;
         // Setting the item id brings both keys in, so the version that was not set is now sent as
         // item_version=0. Together with the case before, this pins the id as the switch for the
         // pair.
         in.CertificateItemId = 5;
         return Void(a.AcmeGetCertificateInfo("c", "d", in));
       },
       "GET", "/acme/certificate-info", "acme_account_id=&display_id=d&item_id=5&item_version=0", ""},
      {"acme order without identifiers", "AcmeCreateOrder",
       [](API& a) { return Void(a.AcmeCreateOrder("c", "d", {})); }, "POST", "/acme/order", "display_id=d",
       R"({"not_before":"0001-01-01T00:00:00Z","not_after":"0001-01-01T00:00:00Z"})"},
      {"acme account status change", "AcmeUpdateAccount",
       [](API& a) {
         acme::UpdateAccountInput in;
         // The id is set on the nested Selection, but the body has acme_account_id at the top
         // level beside the new status. The display id stays in the query.
         in.Selection.AcmeAccountId = "a";
         in.NewAccountStatus = "deactivated";
         return Void(a.AcmeUpdateAccount("c", "d", in));
       },
       "PUT", "/acme/account", "display_id=d",
       R"({"acme_account_id":"a","new_account_status":"deactivated"})"},
      {"group creation without SCIM values",
       "CreateGroup",
       [](API& a) {
         CreateGroupInput in;
         // Just the group name becomes a query key; the unset SCIM values add none, and the body
         // is empty. The second argument, "signed", lands in the set-group credentials header.
         in.Group.GroupName = "g";
         return Void(a.CreateGroup(in, "signed", "c"));
       },
       "POST",
       "/group",
       "new_group_name=g",
       "",
       {{"morvelin-setgroupcreds", "signed"}}},
      {"groups in path: members only with a provisioned access id", "ListGroupsInPath",
       [](API& a) {
         ListGroupsInPathInput in;
         // Members are given without a provisioned access id, and the query shows no trace of
         // them. The other three keys are sent even when empty or false.
         in.ScimMembers = {"m1", "m2"};
         return Void(a.ListGroupsInPath(in, "c"));
       },
       "GET", "/groups-in-path", "filter=&includes_folders=false&path=", ""},
      {"groups in path with members", "ListGroupsInPath",
       [](API& a) {
         ListGroupsInPathInput in;
         // With the access id "p" present, the same two members appear, as one scim_member key per
         // member instead of a joined value.
         in.ScimProvisionedAccessId = "p";
         in.ScimMembers = {"m1", "m2"};
         return Void(a.ListGroupsInPath(in, "c"));
       },
       "GET", "/groups-in-path",
       "filter=&includes_folders=false&path=&scim_member=m1&scim_member=m2&scim_provisioned_access_id=p", ""},
      {"identities: unique identifiers in order", "ListIdentities",
       [](API& a) {
         ListIdentitiesInput in;
         in.AuthMethodName = "am";
         // The single identifier comes first, then the list in its own order, all under one
         // repeated key: u0, u1, u2. Sorting the values or moving the single one to the end would
         // break this case.
         in.UniqueIdentifier = "u0";
         in.UniqueIdentifiers = {"u1", "u2"};
         // 1714572000 seconds is 14:00:00 UTC on 1 May 2024, and 500000000 nanoseconds is written
         // as the shortest fraction, .5. The colons are then escaped as %3A.
         in.UpdatedSince = Time::Unix(1714572000, 500000000);
         return Void(a.ListIdentities(in, "c"));
       },
       "GET", "/identities",
       "auth_method_name=am&unique_identifier=u0&unique_identifier=u1&unique_identifier=u2"
       "&updated_since=2024-05-01T14%3A00%3A00.5Z",
       ""},
      {"policies: paths escaped twice", "ListPolicies",
       [](API& a) {
         ListPoliciesRequestParams p;
         // The paths are joined to a/b,c and escaped to a%2Fb%2Cc; the query then escapes each %
         // again as %25, giving a%252Fb%252Cc. The types are escaped once, so their comma is a
         // plain %2C.
         p.Paths = {"a/b", "c"};
         p.Types = {"t1", "t2"};
         return Void(a.ListPolicies("c", p));
       },
       "GET", "/policies", "paths=a%252Fb%252Cc&types=t1%2Ct2", ""},
      {"policy update with one member", "UpdatePolicy",
       [](API& a) {
         UpdatePolicyRequestParams p;
         // The body holds just the member that was set. The policy id is part of the path, not of
         // the query or body.
         p.EnforceOnItems = true;
         return a.UpdatePolicy("p1", "c", p);
       },
       "PUT", "/policy/p1", "", R"({"enforce_on_items":true})"},
      {"auth method creation", "CreateAuthMethod",
       [](API& a) {
         // The second member, left as nullopt, produces no delete_protection key; the update case
         // below sets it to false and does get one. The default body still writes its empty
         // description and its two false flags.
         return Void(a.CreateAuthMethod("c", {"/am", std::nullopt}, SetAuthMethodRequestBody{}));
       },
       "POST", "/auth-method", "new_auth_method_name=%2Fam",
       R"({"description":"","set_events":false,"set_uid_expiration_events":false})"},
      {"auth method owner present and empty", "UpdateAuthMethod",
       [](API& a) {
         SetAuthMethodRequestBody b;
         // Assigning an empty text makes the owner present, so the body has "owner":"". In the
         // creation case above it was not assigned and the member is missing.
         b.Owner = "";
         // The old name is sent in the query beside the new one; the path ends in a bare slash.
         return a.UpdateAuthMethod("old", "c", {"new", false}, b);
       },
       "PUT", "/auth-method/", "auth_method_name=old&delete_protection=false&new_auth_method_name=new",
       R"({"description":"","owner":"","set_events":false,"set_uid_expiration_events":false})"},
      {"auth methods with two types", "ListAuthMethods",
       [](API& a) {
         ListAuthMethodsInput in;
         // Both types share one key, joined by a comma that is escaped as %2C. The unset filter is
         // sent empty.
         in.AuthMethodTypes = {"a", "b"};
         return Void(a.ListAuthMethods("c", in));
       },
       "GET", "/auth-methods", "auth_method_types=a%2Cb&filter=", ""},
      {"auth methods by id with nothing set", "ListAuthMethodsInPathById",
       [](API& a) { return Void(a.ListAuthMethodsInPathById("c", {})); }, "GET",
       "/auth-methods-in-path-by-id", "", ""},
      {"uid operation sends its three keys always", "UniversalIdentityOp",
       [](API& a) { return Void(a.UniversalIdentityOp({}, "c")); }, "POST", "/universal-identity-operation",
       "access_id=&auth_method_name=&universal_identity_operation=", "{}"},
      {"mfa deletion sends its password in a DELETE body", "DeleteMFA",
       [](API& a) { return a.DeleteMFA("c", {"123456"}); }, "DELETE", "/mfa", "", R"({"otp":"123456"})"},
      {"role creation with protection false", "CreateRole",
       [](API& a) {
         SetRoleRequestParams p;
         // An explicit false must reach the service, so it has to be told apart from unset. The
         // body of this case is left uncompared.
         p.DeleteProtection = false;
         return a.CreateRole("c", p);
       },
       "POST", "/role", "delete_protection=false&role_name=", std::nullopt},
      {"roles in path by id with id 0", "ListRolesInPathById",
       [](API& a) { return Void(a.ListRolesInPathById("c", {})); }, "GET", "/roles-in-path-by-id",
       "filter=&includes_folders=false&role_id=0", ""},
      {"composed role without associations or rules", "CreateRoleCompose",
       [](API& a) { return a.CreateRoleCompose("c", {"r"}, CreateRoleComposeBodyParams{}); }, "POST",
       "/role/compose", "role_name=r", "{}"},
      {"target by name only", "GetTarget", [](API& a) { return Void(a.GetTarget("t", "c", 0, false, 0)); },
       "GET", "/target/", "all_item_versions=false&target_id=0&target_name=t&target_version=0", ""},
      {"targets with an empty type list", "ListTargets",
       [](API& a) { return Void(a.ListTargets("c", "", "", "", std::vector<std::string>{})); }, "GET",
       "/targets", "filter=&target_types=", ""},
      {"targets without a type list", "ListTargets",
       [](API& a) { return Void(a.ListTargets("c", "", "", "", std::nullopt)); }, "GET", "/targets",
       "filter=", ""},
      {"target item association names travel in the query", "CreateTargetItemAssoc",
       [](API& a) {
         CreateTargetItemAssocRequestParams p;
         // The target and item names move to the query, and the body repeats their keys with empty
         // values. Only the attributes carry content in the body.
         p.TargetName = "t";
         p.ItemAssociatedName = "i";
         p.Attributes = {{"k", "v"}};
         return Void(a.CreateTargetItemAssoc("c", p));
       },
       "POST", "/target-item-assoc", "associated_name=i&target_name=t",
       R"({"target_name":"","associated_name":"","attributes":{"k":"v"}})"},
      {"targets in path without a record", "DeleteTargetsInPath",
       [](API& a) { return Void(a.DeleteTargetsInPath("c", false, std::nullopt)); }, "DELETE",
       "/targets-in-path", "delete_immediately=false", ""},
      {"allowed accesses: names joined", "DeleteGwAllowedAccesses",
       [](API& a) {
         // Both names go into one key, a%2Cb, and no body accompanies the DELETE.
         return a.DeleteGwAllowedAccesses("c", "gw", {"a", "b"});
       },
       "DELETE", "/allowed-accesses", "cluster_identity=gw&names=a%2Cb", ""},
      {"allowed accesses with an empty filter", "ListGwAllowedAccesses",
       [](API& a) { return Void(a.ListGwAllowedAccesses("c", "gw", AllowedAccessFilter{})); }, "GET",
       "/allowed-accesses", "cluster_identity=gw", ""},
      {"rotation status without event", "UpdateRotatedSecretsStatus",
       [](API& a) {
         UpdateRotatedSecretsStatusRequestParams p;
         // Name and type appear in the query and again in the body, where the other unset members
         // are written with their zero values instead of being left out.
         p.ItemName = "i";
         return Void(a.UpdateRotatedSecretsStatus("c", p));
       },
       "PUT", "/rotated-secrets/status", "item_name=i&item_type=",
       R"({"item_name":"i","item_type":"","item_id":0,"status":"","error_message":"","item_accessibility":0,"is_manual_rotate":false})"},
      {"tags joined", "CreateTags",
       [](API& a) {
         // The two tags become one joined value, a%2Cb, and accessibility 0 is still sent.
         return Void(a.CreateTags("c", "i", {"a", "b"}, 0));
       },
       "POST", "/tags", "item_accessibility=0&item_name=i&tags=a%2Cb", ""},
      {"bastions: one key per gateway id", "ListBastions",
       [](API& a) {
         ListBastionsInput in;
         // Ids repeat the key ghi, one per id, where most lists in this table are joined with
         // commas. The two false flags are sent as well.
         in.GatewaysIds = {"1", "2"};
         return Void(a.ListBastions("c", in));
       },
       "GET", "/list-bastions", "allowed-urls-only=false&exclude_bastions_attached_to_gw=false&ghi=1&ghi=2",
       ""},
      {"session count sends only filters", "CountSessions",
       [](API& a) {
         ListTvxSessionsInput in;
         // The token and the page size are set so that the case can show they are dropped: a count
         // covers the filters, not a page. What remains is the own-only flag and the two statuses
         // joined in one key.
         in.PaginationToken = "p";
         in.ItemsPerPage = 50;
         in.OwnOnly = true;
         in.StatusTypes = {"a", "b"};
         return Void(a.CountSessions("c", in));
       },
       "GET", "/count-tvx-sessions", "own_only=true&status_types=a%2Cb", ""},
      {"encrypted target value by target name", "GetTargetEncryptedValue",
       [](API& a) { return Void(a.GetTargetEncryptedValue("c", "t", 0)); }, "GET", "/encrypted-value/target",
       "item_version=0&target_name=t", ""},
      {"encrypted forwarder value by forwarder name", "GetNotiForwarderEncryptedValue",
       [](API& a) { return Void(a.GetNotiForwarderEncryptedValue("c", "f", 2)); }, "GET",
       "/encrypted-value/noti-forwarder", "item_version=2&noti_forwarder_name=f", ""},
      {"items by ids", "GetItemsByIds",
       [](API& a) {
         // The numbers are joined as decimal text in the order given, 1,22,333, and the zero and
         // false arguments are sent too.
         return Void(a.GetItemsByIds("c", {1, 22, 333}, 0, false));
       },
       "GET", "/items-by-ids", "basic_data=false&item_accessibility=0&item_ids=1%2C22%2C333", ""},
      {"item list sends basic data false", "ListItems", [](API& a) { return Void(a.ListItems("c", {})); },
       "GET", "/items",
       "basic_data=false&filter=&item_accessibility=0&next_rotation_date=0&tag=&with_qjn_sync_details=false",
       ""},
      {"items in path leave basic data out", "ListItemsInPath",
       [](API& a) {
         types::ListItemsInPathInput in;
         // A negative date counts as set, since ListItemsFlags leaves out only 0. The query has no
         // basic_data key here, unlike the item list case above.
         in.ModifiedAfterDate = -5;
         return Void(a.ListItemsInPath("c", in));
       },
       "GET", "/items-in-path",
       "filter=&includes_folders=false&item_accessibility=0&modified_after_date=-5&path=&tag=", ""},
      {"provisioning trigger is a GET with a body", "TriggerCertificateProvisioning",
       [](API& a) { return a.TriggerCertificateProvisioning("c", "cert", ""); }, "GET",
       "/trigger-certificate-provisioning", "item_name=cert",
       R"({"CertificateItemName":"cert","AssociationID":""})"},
      {"provisioning schedule is a POST", "ScheduleCertificateProvisioning",
       [](API& a) { return a.ScheduleCertificateProvisioning("c", "cert", "as"); }, "POST",
       "/trigger-certificate-provisioning", "assoc_id=as&item_name=cert",
       R"({"CertificateItemName":"cert","AssociationID":"as"})"},
      {"renewal with nothing set", "TriggerCertificateRenewal",
       [](API& a) { return a.TriggerCertificateRenewal("c", 0, "", false, ""); }, "POST",
       "/renew-certificate-via-gw", "", "{}"},
      {"revocation keeps revoked_in_ca", "RevokeCertificate",
       [](API& a) { return a.RevokeCertificate("c", {}); }, "POST", "/revoke-certificate", "",
       R"({"revoked_in_ca":false})"},
      {"ocsp response without a record", "SaveOcspResponse",
       [](API& a) { return a.SaveOcspResponse("c", std::nullopt); }, "POST", "/save-ocsp-response", "", ""},
      {"ocsp response without an issuer id", "SaveOcspResponse",
       [](API& a) {
         return a.SaveOcspResponse("c", SaveOcspResponseRequest{"", "k", "d"});
       },
       "POST", "/save-ocsp-response", "", R"({"issuer_id":"","req_key":"k","response_der_base64":"d"})"},
      {"certificates to renew without a gateway", "GetCertificatesToRenew",
       [](API& a) { return Void(a.GetCertificatesToRenew(0, "c")); }, "GET", "/get-certificates-to-renew", "",
       ""},
      {"gcp project usage carries only the gateway token",
       "ReportQjnGcpProjectUsage",
       [](API& a) {
         // The gateway token replaces the usual credentials header, which must be absent. The
         // false third member of the record is left out of the body.
         return a.ReportQjnGcpProjectUsage(http_ex::CancelContext::Background(), "jwt", {"q", {"p1"}, false});
       },
       "POST",
       "/qjn-gcp-project-usage",
       "",
       R"({"qjn_item_name":"q","project_ids":["p1"]})",
       {{"morvelinproxyjwt", "jwt"}, {"vuvazevuvov-accesscreds", "-"}}},
      {"folder listing without a page size", "ListFolders",
       [](API& a) { return Void(a.ListFolders("c", 1, 0)); }, "GET", "/folders", "item_accessibility=1", ""},
      {"role folders never send the accessibility", "ListRolesFolders",
       [](API& a) { return Void(a.ListRolesFolders("c", 1, 0)); }, "GET", "/roles-folders", "", ""},
      {"rotation settings change", "RotateKey",
       [](API& a) {
         RotateKeyRequestParams p;
         p.ItemName = "k";
         // AutoRotate is sent as false because it was set explicitly. The remaining unset settings
         // add no keys, and the body is an empty object.
         p.AutoRotate = false;
         return Void(a.RotateKey("c", p));
       },
       "POST", "/rotate-key", "auto_rotate=false&item_name=k", "{}"},
      {"lock without duration or actions", "LockItem",
       [](API& a) {
         // Zero passes the check against negative durations and, like the empty action list,
         // leaves its key out. A zero therefore reads as "not given" on the wire.
         return a.LockItem("c", {"i", 0, ""});
       },
       "POST", "/lock-item", "item_name=i", ""},
      {"lock with duration and actions", "LockTarget",
       [](API& a) {
         // Both optional keys are present now. The actions are a single text that already holds
         // its comma, which the query escapes as %2C.
         return a.LockTarget("c", {"t", 30, "read,update"});
       },
       "POST", "/lock-target", "actions=read%2Cupdate&lock_ttl=30&target_name=t", ""},
      {"role association, case-insensitive", "CreateRoleAuthMethodAssoc",
       [](API& a) {
         // The false flag for case-sensitive sub claims is sent explicitly, as is the empty claims
         // text; neither is dropped for being unset.
         return Void(a.CreateRoleAuthMethodAssoc("c", {"r", "am", "", false}));
       },
       "POST", "/role-auth-method-assoc",
       "associated_name=am&role_name=r&sub_claims_base64=&sub_claims_case_sensitive=false", ""},
      {"access request action without a duration", "RequestAccessEventAction",
       [](API& a) { return a.RequestAccessEventAction("c", 5, "approve", 0); }, "POST", "/event/action",
       "action=approve&event_id=5", R"({"event_id":5,"action":"approve"})"},
      {"session access request action with a duration", "SessionMgmtAccessRequestAction",
       [](API& a) { return a.SessionMgmtAccessRequestAction("c", 5, "deny", 30); }, "POST",
       "/session-management/access-request/action", "action=deny&event_id=5&ttl_in_min=30",
       R"({"event_id":5,"action":"deny","ttl_in_min":30})"},
      {"events without filters", "ListEvents",
       [](API& a) { return Void(a.ListEvents("c", 0, "", "", "", "", "", "")); }, "GET", "/events", "", ""},
      {"session requests drop the other filters", "ListSessionMgmtAccessRequests",
       [](API& a) {
         // The type filter "type" and the level filter "lvl" are accepted as arguments but must
         // not reach the query; the page size 10 and the status "open" are what
         // SessionMgmtListQuery has room for.
         return Void(a.ListSessionMgmtAccessRequests("c", 10, "", "type", "open", "", "lvl", ""));
       },
       "GET", "/session-management/access-requests", "items=10&status_filter=open", ""},
      {"client event without a certificate", "CreateClientEvent",
       [](API& a) { return a.CreateClientEvent("c", "x", std::nullopt); }, "POST", "/client-event", "",
       R"({"event_type":"x"})"},
      {"e-mail approval uses the auth-method header",
       "ApproveEmail",
       [](API& a) { return a.ApproveEmail("c"); },
       "PUT",
       "/approve-email",
       "",
       "",
       {{"morvelin-setauthmethodcreds", "c"}, {"vuvazevuvov-accesscreds", "-"}}},
      {"forwarder read appends the name", "GetNotiForwarder",
       [](API& a) { return Void(a.GetNotiForwarder("alerts", "c", 0, false, 0)); }, "GET",
       "/noti-forwarder/alerts", "all_item_versions=false&noti_forwarder_id=0&noti_forwarder_version=0", ""},
      {"forwarder in a folder keeps its folder", "GetNotiForwarder",
       [](API& a) { return Void(a.GetNotiForwarder("/team/alerts", "c", 0, false, 0)); }, "GET",
       "/noti-forwarder/team/alerts", "all_item_versions=false&noti_forwarder_id=0&noti_forwarder_version=0",
       ""},
      {"forwarder update names it in the query", "UpdateNotiForwarder",
       [](API& a) { return a.UpdateNotiForwarder("alerts", "c", {}); }, "PUT", "/noti-forwarder/",
       "noti_forwarder_name=alerts", std::nullopt},
      {"forwarders in path without types", "ListNotiForwardersInPath",
       [](API& a) { return Void(a.ListNotiForwardersInPath("c", "/p", "", false, "", {})); }, "GET",
       "/noti-forwarders-in-path", "filter=&includes_folders=false&noti_forwarder_types=&path=%2Fp", ""},
      {"gateway key set address",
       "GetJwksURLForGw",
       [](API& a) {
         // The record carries both the token and the access id: the first goes into the gateway
         // header, the second into the query. No ordinary credentials header is sent.
         return Void(a.GetJwksURLForGw({"jwt", "acc"}));
       },
       "GET",
       "/gw-jwks-url",
       "access_id=acc",
       "",
       {{"morvelinproxyjwt", "jwt"}, {"vuvazevuvov-accesscreds", "-"}}},
      {"gateway key set update", "UpdateJwksFromGw",
       [](API& a) {
         // The key set is passed on as one JSON string, braces included; it is not parsed or
         // embedded as an object.
         return a.UpdateJwksFromGw({"jwt", "acc", "{keys}"});
       },
       "POST", "/gw-update-jwks", "access_id=acc", R"({"jwks":"{keys}"})"},
      {"last user event with an empty source", "GetLastUserEventStatus",
       [](API& a) {
         // The fourth member, the event source, is empty and is still sent as event_source=, so
         // leaving it out of the query would fail here.
         return Void(a.GetLastUserEventStatus("c", {"i", "t", "e", "", "1h"}));
       },
       "GET", "/user-event-last-status", "event_source=&event_type=e&item_name=i&item_type=t&time_back=1h",
       ""},
      {"sharing carries the share credentials",
       "CreateShareItemLink",
       [](API& a) { return Void(a.CreateShareItemLink("c", "share", {})); },
       "POST",
       "/share-items",
       "",
       R"({"items":null})",
       {{"morvelin-setauthmethodcreds", "share"}}},
      {"stop sharing is a DELETE with a body", "StopShareItems",
       [](API& a) { return Void(a.StopShareItems("c", {})); }, "DELETE", "/share-items", "",
       R"({"items":null})"},
      {"storage upload", "UploadStorage",
       [](API& a) { return a.UploadStorage("c", "user_tags", Any::Of(std::string("x")), ""); }, "PUT",
       "/storage", "ai_insights_session_id=&type=user_tags", R"("x")"},
      {"reverse rbac without basic data",
       "ReverseRBAC",
       [](API& a) { return Void(a.ReverseRBAC("c", "/p", "item", 0, false, "")); },
       "GET",
       "/reverse-rbac",
       "item_accessibility=0&path=%2Fp&rule_type=item",
       "",
       {{"Morvelin-Transaction-Level", "1"}}},
      {"reverse rbac matrix since a time",
       "ReverseRBACMatrix",
       [](API& a) { return Void(a.ReverseRBACMatrix("c", "/p", "item", Time::Unix(1709294400), "ui")); },
       "GET",
       "/reverse-rbac-matrix",
       "path=%2Fp&rule_type=item&time_back=2024-03-01T12%3A00%3A00Z",
       "",
       {{"morvelin_internal_header", "ui"},
        {"morvelin-internal-header", "ui"},
        {"Morvelin-Transaction-Level", "0"}}},
      {"access summary sends no query", "AccessSummary",
       [](API& a) { return Void(a.AccessSummary("c", {600})); }, "GET", "/access-summary", "", ""},
      {"describe permissions", "DescribePermissions",
       [](API& a) { return Void(a.DescribePermissions("c", "/p", "item", 0, "")); }, "GET",
       "/describe-permissions", "id=&item_accessibility=0&path=%2Fp&rule_type=item", ""},
  };
}

// Gives each test its own fake account service and a client pointed at it, so queued replies and
// recorded requests do not carry over between tests.
class DuzWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = fake::FakeDuz::Start();
    ASSERT_NE(duz_, nullptr);
    // One attempt means that a failed call is not repeated. A retry would record a second request
    // and could take a reply queued for a later call, upsetting the request counts and the order
    // of replies the tests depend on.
    api_ = NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithDynamicSecretConfig(Duration(0))});
  }
  std::unique_ptr<fake::FakeDuz> duz_;
  // Declared after the server, so it is released first and the fixture's hold on the client ends
  // while the service still exists.
  std::shared_ptr<API> api_;
};

// Runs the table through one client. Each round clears the recorded requests, queues one reply,
// makes the call and compares the single request recorded for it.
TEST_F(DuzWireTest, OperationsSendTheirWireForm) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The entry supplies the status and the sample reply. A misspelled operation name gives null
    // here, and the ASSERT then ends the whole test, so later cases are not run.
    const OpInfo* op = FindOperation(c.op);
    ASSERT_NE(op, nullptr);
    // Without this, the count and the index 0 below would include requests of earlier cases.
    duz_->Server().ClearRequests();
    int status = op->accepted.front();
    // A 204 reply has no content by definition, so it is queued with an empty body; other statuses
    // get the sample, which the operation must be able to decode.
    duz_->Server().Enqueue(fake::Reply::Json(status, status == 204 ? "" : op->sampleReply()));
    auto r = c.call(*api_);
    // An EXPECT, so a reply that fails to decode is reported and the request is still compared,
    // showing whether the wire form is wrong as well.
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    auto reqs = duz_->Server().Requests();
    // Guards the reads of reqs[0] that follow, and also catches an operation that sends nothing or
    // sends more than one request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].rawQuery, c.query);
    // The fake server does not read the body of a GET.
    if (c.body && c.method != "GET") {
      EXPECT_EQ(reqs[0].body, *c.body);
    }
    for (const auto& [name, value] : c.headers) {
      // The marker stands for absence, so the table cannot state that a header has the literal
      // value "-".
      if (value == "-") {
        EXPECT_FALSE(reqs[0].HasHeader(name)) << name;
      } else {
        EXPECT_EQ(reqs[0].Header(name), value) << name;
      }
    }
  }
}

// Calls operations with input they must refuse. No reply is queued, and the request count at the
// end shows that the refusal came before anything was sent.
TEST_F(DuzWireTest, InputChecksFailBeforeSending) {
  struct Check {
    std::string name;
    std::function<Result<void>(API&)> call;
    std::string message;
    // Signed so that -1 can mark an error that is not an ApiError; real codes are cast before they
    // are compared.
    int code;  // ApiError code, -1 for a plain error
  };
  std::vector<Check> checks = {
      {"folder qjn sync without params",
       [](API& a) { return Void(a.UpsertFolderQJNSync("c", std::nullopt)); },
       "missing folder qjn sync params", -1},
      {"negative lock duration",
       [](API& a) {
         // The middle value is the duration. -1 is the nearest value below the limit, since 0 is
         // allowed, and the error is the one in this table that carries an ApiError code.
         return a.LockItem("c", {"i", -1, ""});
       },
       "lock_ttl must be non-negative", 8},
      {"event id 0", [](API& a) { return Void(a.GetEvent("c", 0)); }, "invalid event id: 0", -1},
      {"action on event -3", [](API& a) { return a.RequestAccessEventAction("c", -3, "approve", 0); },
       "invalid event id: -3", -1},
      {"derivation without a selector", [](API& a) { return Void(a.GetDerivationCredentials("c", {})); },
       "either item_name or display_id or item_id are required", -1},
      {"crl segment with a slash", [](API& a) { return Void(a.GetSignedCrl("acc/../x", "i", false)); },
       "invalid path segment \"acc/../x\"", -1},
      {"crl segment that climbs", [](API& a) { return Void(a.GetSignedCrl("acc", "..", false)); },
       "invalid path segment \"..\"", -1},
      {"policy id with a slash", [](API& a) { return Void(a.GetPolicy("../account", "c")); },
       "invalid path segment \"../account\"", -1},
      {"forwarder name that climbs",
       [](API& a) { return Void(a.GetNotiForwarder("a/../../account", "c", 0, false, 0)); },
       "invalid path segment \"a/../../account\"", -1},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    auto r = c.call(*api_);
    // Must come before r.error() is read, because a call that succeeded has no error to look at.
    ASSERT_FALSE(r);
    // Gives null when the error is not an ApiError, so the same pointer serves both branches:
    // plain errors must give null, coded ones must not.
    const auto* api = As<common::ApiError>(r.error());
    if (c.code < 0) {
      EXPECT_EQ(api, nullptr);
      EXPECT_EQ(r.error().Message(), c.message);
    } else {
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->ErrorCode, static_cast<uint32_t>(c.code));
      EXPECT_EQ(r.error().Message(), c.message);
    }
  }
  // Checked once after the loop and covers every entry above: a single request sent by one of them
  // makes the count nonzero, though it does not say which.
  EXPECT_EQ(duz_->Server().RequestCount(), 0u);
}

TEST_F(DuzWireTest, SignedCrlIsReadWithoutCredentials) {
  duz_->ServeObject("GetSignedCrl", "acc%201/issuer");
  // The route is registered in its escaped form: the space in "acc 1" must arrive as %20 within
  // one path segment, otherwise the request misses this route.
  duz_->Server().Route("GET", "/crl/acc%201/issuer", fake::Reply::Json(200, "-----BEGIN X509 CRL-----"));
  auto crl = api_->GetSignedCrl("acc 1", "issuer", true);
  ASSERT_TRUE(crl) << crl.error().Message();
  // The reply is PEM text and not JSON, so it has to come back unchanged, without a decoding step.
  EXPECT_EQ(*crl, "-----BEGIN X509 CRL-----");
  auto req = duz_->Server().Requests().back();
  EXPECT_EQ(req.rawQuery, "no_crl_build=true");
  // The operation takes no credentials argument, and none may be added on the way out.
  EXPECT_FALSE(req.HasHeader("vuvazevuvov-accesscreds"));
}

// Each reply is queued right before the call that uses it, so the order of these pairs matters: an
// extra or missing call would hand a reply to the wrong operation.
TEST_F(DuzWireTest, RepliesDecodeByTheirNullRules) {
  // null: no record for optional replies, an empty record for the others.
  duz_->Server().Enqueue(fake::Reply::Json(200, "null"));
  auto role = api_->GetRole("r", "", "c");
  ASSERT_TRUE(role);
  // Two levels are checked: the call succeeded, and the optional inside it is empty. Testing the
  // Result alone would not tell null from a record.
  EXPECT_FALSE(role->has_value());
  duz_->Server().Enqueue(fake::Reply::Json(200, "null"));
  auto mfa = api_->GetMFA("c");
  ASSERT_TRUE(mfa);
  // This reply type is not optional, so null yields a default record, seen here through its false
  // flag.
  EXPECT_FALSE(mfa->IsActive);
  // An empty body is a decoding failure, except where an operation reads
  // an empty reply as an empty record.
  duz_->Server().Enqueue(fake::Reply::Json(200, ""));
  auto admin = api_->IsAdmin("c", {});
  ASSERT_FALSE(admin);
  // Matches just the start of the message, which leaves the decoder's own detail after it free to
  // vary.
  EXPECT_THAT(admin.error().Message(),
              ::testing::StartsWith("Desc: Failed to unmarshal is admin reply object"));
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  // Uses 202, one of the statuses an update accepts, with nothing to decode.
  EXPECT_TRUE(api_->UpdateItem("c", {}, std::nullopt));
  duz_->Server().Enqueue(fake::Reply::Json(200, ""));
  auto moved = api_->MoveObjects("c", {});
  ASSERT_TRUE(moved);
  // The generic JSON request: an empty body gives no record.
  duz_->Server().Enqueue(fake::Reply::Json(201, ""));
  auto field = api_->CreateAccountCustomField("c", {});
  ASSERT_TRUE(field);
  // Success with no record: the empty body is neither an error nor a default record, which differs
  // from both IsAdmin and MoveObjects above.
  EXPECT_FALSE(field->has_value());
  duz_->Server().Enqueue(fake::Reply::Json(200, R"({"id":7,"name":"n","required":true})"));
  auto got = api_->GetAccountCustomField("c", 7);
  // The && keeps has_value from being asked of a failed result, and the ASSERT protects the two
  // dereferences below.
  ASSERT_TRUE(got && got->has_value());
  // The reply is a flat object, yet its members are found in the nested AccountCustomField, so
  // decoding must fill the inner record from the top level.
  EXPECT_EQ((*got)->AccountCustomField.ID, 7);
  EXPECT_TRUE((*got)->AccountCustomField.Required);
}

TEST_F(DuzWireTest, UpdatesAcceptBothOfTheirStatuses) {
  // Both statuses come with an empty body; the status is streamed into the message so a failure
  // tells which of the two was refused.
  for (int status : {202, 204}) {
    duz_->Server().Enqueue(fake::Reply::Json(status, ""));
    EXPECT_TRUE(api_->UpdateRole("r", "c", {})) << status;
  }
  // A 2xx status is not enough by itself: 200 is outside the statuses this deletion accepts, so
  // the call fails even though the body is valid JSON, and the message names the status received.
  duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
  auto r = api_->DeleteOidcConfiguration("default", "c");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), ::testing::HasSubstr("Failed to delete oidc configuration. Status 200"));
}

}  // namespace
}  // namespace morvelin::duz
