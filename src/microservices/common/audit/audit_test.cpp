/*
 * Pins the audit tables and the pod id of this process. The expected request actions are kept as
 * text, one request and its action per line, and parsed into a map that is compared with the whole
 * of RequestToAction; the smaller tables are compared with maps and sets built in place. Since
 * these comparisons cover whole containers, an added entry fails a test just as a missing or
 * changed one does. The pod id tests pass computePodID their own byte source, which makes both the
 * normal and the failing path repeatable.
 */
#include "microservices/common/audit/audit.h"

#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "core/gotime.h"

namespace morvelin::audit {
namespace {

// Every request the audit log names, with its action.
constexpr std::string_view kActions = R"(
GET/csr-access-creds generate_csr
POST/generate-csr generate_csr
GET/items list_items
GET/items-in-path list_items
GET/items-by-ids get_items
DELETE/items-in-path delete_items
PUT/set-item-state set_item_state
POST/share-items share_item
GET/share-items get_sharing_item_info
DELETE/share-items stop_sharing_item
GET/list-shared-items list_shared_items
POST/tags add_tags
DELETE/tags remove_tags
GET/tags get_tags
POST/rollback-secret rollback_secret
PUT/refresh-key refresh_key
POST/item create_item
GET/item get_item
PUT/item update_item
DELETE/item delete_item
POST/rotate-key rotate_item
POST/lock-item lock_item
POST/unlock-item unlock_item
POST/lock-target lock_target
POST/unlock-target unlock_target
POST/item-qjn-sync add_item_qjn_sync
DELETE/item-qjn-sync remove_item_qjn_sync
POST/folder-qjn-sync add_folder_qjn_sync
DELETE/folder-qjn-sync remove_folder_qjn_sync
DELETE/delete-personal-folder-by-admin delete_personal_folder_by_admin
POST/folder create_folder
PUT/folder update_folder
GET/folder get_folder
PUT/rotated-secrets/status rotation
POST/role create_role
POST/role/compose create_role
GET/role get_role
PUT/role update_role
DELETE/role delete_role
GET/roles list_roles
GET/roles-in-path list_roles
DELETE/roles-in-path delete_roles
POST/policy create_policy
GET/policies list_policies
GET/policy get_policy
PUT/policy update_policy
DELETE/policy delete_policy
POST/auth-method create_auth_method
PUT/auth-method update_auth_method
GET/auth-method get_auth_method
GET/auth-methods-in-path get_auth_method
DELETE/auth-methods-in-path delete_auth_methods
DELETE/auth-method delete_auth_method
GET/auth-methods list_auth_methods
PUT/approve-email approve_email
POST/auth-method-lock lock_auth_method
POST/group create_group
PUT/group update_group
GET/group get_group
DELETE/group delete_group
GET/groups list_groups
GET/groups-in-path get_group
POST/identity create_identity
PUT/identity update_identity
DELETE/identity delete_identity
POST/mfa add_mfa
GET/mfa get_mfa_info
DELETE/mfa delete_mfa
PUT/mfa-verify verify_mfa
POST/mfa-email-otp email_otp
POST/role-auth-method-assoc create_assoc_role_auth_method
PUT/role-auth-method-assoc update_assoc_role_auth_method
GET/role-auth-method-assoc get_assoc_role_auth_method
DELETE/role-auth-method-assoc delete_assoc_role_auth_method
GET/secret-access-creds get_secret_value
POST/secret-access-creds get_secret_value
GET/rotated-secret-access-creds get_rotated_secret_value
POST/rotated-secret-access-creds get_rotated_secret_value
GET/dynamic-secret-details-access-creds get_dynamic_secret_details
GET/derivation-creds get_item_derivation_creds
GET/ssh-cert-issuer-access-creds gen_ssh_certificate
GET/pki-cert-issuer-access-creds gen_pki_certificate
GET/prepare-dynamic-secret-value access_to_dynamic_secret_producer
GET/pull-dynamic-secret-value get_dynamic_secret_value
GET/tokenizer-access-creds use_tokenizer
GET/certificate-access-creds get_certificate_value
GET/noti-forwarder-secret-access-creds get_notification_forwarder_details
GET/rsa-decrypt-creds decrypt_pkcs1
GET/get-certificate get_certificate_details
GET/classic-key-access-creds get_classic_key_details
POST/push-dynamic-secret-value new_dynamic_secret_value_pushed_by_producer
POST/revoke-certificate revoke_certificate
POST/validate-certificate-challenge acme_validate_certificate_challenge
POST/gen-universal-identity generate_universal_identity_token
POST/universal-identity-operation universal_identity_operation
GET/reverse-rbac get_reverse_rbac
GET/reverse-rbac-matrix proactivcache_rbac_sync
GET/describe-permissions describe_permissions
POST/logout revoke_creds
POST/target create_target
GET/target get_target
PUT/target update_target
DELETE/target delete_target
GET/targets list_targets
GET/targets-in-path list_targets
DELETE/targets-in-path delete_targets
POST/target-item-assoc create_assoc_target_item
DELETE/target-item-assoc delete_assoc_target_item
POST/target-object-assoc create_assoc_target_object
DELETE/target-object-assoc delete_assoc_target_object
POST/noti-forwarder create_notification_forwarder
PUT/noti-forwarder updates_notification_forwarder
GET/noti-forwarder get_notification_forwarder
DELETE/noti-forwarder delete_notification_forwarder
GET/noti-forwarders list_notification_forwarders
GET/noti-forwarders-in-path list_notification_forwarders
PUT/move-objects move_objects
GET/kmip-servers-list list_kmip_servers
PUT/account update_account_settings
GET/account get_account_settings
POST/account-logo create_account_logo
PUT/account-logo update_account_logo
GET/account-logo get_account_logo
DELETE/account-logo delete_account_logo
PUT/account-system-access-creds-settings update_authentication_settings_for_account
PUT/account-object-version-settings update_object_version_settings_for_account
PUT/account-general-settings update_general_settings_for_account
PUT/change-admin-account-password update_admin_account_password
PUT/change-password change_password
PUT/reset-admin-account-access-key user_password_update
PUT/bastion-update-display-name update_display_name_of_bastion
GET/bastion-info get_bastion_information
GET/list-bastions list_bastions
GET/list-tvx-sessions list_tvx_sessions
POST/revoke-tvx-session tvx_session_revoke_requested
DELETE/delete-gw-cluster delete_gateway_cluster
PUT/update-gw-cluster-url update_gateway_cluster_url
PUT/update-gw-display-name update_gateway_display_name
PUT/update-gw-allowed-access-ids update_gateway_allowed_access_ids
POST/allowed-access create_gateway_allowed_access
PUT/allowed-access update_gateway_allowed_access
GET/allowed-accesses get_gateway_allowed_accesses
DELETE/allowed-accesses delete_gateway_allowed_accesses
GET/get-gw-basic-info get_gateway_basic_info
GET/gw-creds issue_gateway_jwt
GET/gw-info retrieve_gateway_information
GET/gw-list list_gateways
POST/user-event user_event
GET/event get_event
POST/events/status update_event_status
POST/event/action user_event_action
GET/acme/account acme_get_account
POST/acme/account acme_create_account
PUT/acme/account acme_update_account
DELETE/acme/account delete_acme_account
GET/acme/order acme_get_order
POST/acme/order acme_create_order
PUT/acme/order acme_update_order
GET/acme/orders acme_list_orders
GET/acme/authz acme_get_authz
POST/acme/authz acme_create_authz
PUT/acme/authz acme_update_authz
POST/acme/external-account-binding acme_create_external_account_binding
GET/acme/certificate-info acme_get_certificate_info)";

TEST(AuditActions, EveryRequestHasItsAction) {
  // A request listed twice in kActions would keep its last action without notice, so each needs to
  // appear once.
  std::map<std::string, std::string, std::less<>> want;
  // The stream needs a std::string, so the view is copied. Extraction with >> skips white space,
  // which takes care of the line break at the start of kActions and gives two words per line; an
  // action with a space in it would shift the pairs after it.
  std::istringstream in{std::string(kActions)};
  std::string key, action;
  while (in >> key >> action) want[key] = action;
  // Several requests may share an action: GET/items and GET/items-in-path both give list_items. A
  // request added to the table needs a line in kActions too.
  EXPECT_EQ(RequestToAction(), want);
}

TEST(AuditActions, AcmeActionsAndUnknownRequests) {
  // at throws on a missing key, so a lost entry fails the test here instead of being compared as
  // an empty text.
  EXPECT_EQ(RequestToAction().at("POST/validate-certificate-challenge"), "acme_validate_certificate_challenge");
  EXPECT_EQ(RequestToAction().at("GET/acme/certificate-info"), "acme_get_certificate_info");
  EXPECT_EQ(RequestToAction().at("POST/share-items"), "share_item");
  // Keys match as exact text: a trailing slash, a lower-case method or a missing method finds
  // nothing.
  EXPECT_FALSE(RequestToAction().contains("GET/item/"));
  EXPECT_FALSE(RequestToAction().contains("get/items"));
  EXPECT_FALSE(RequestToAction().contains("/items"));
}

TEST(AuditTables, SetsAndNameMaps) {
  EXPECT_EQ(ListRequests(), (std::set<std::string, std::less<>>{"GET/items", "GET/roles", "GET/auth-methods"}));
  EXPECT_EQ(EventCategories(),
            (std::map<std::string, std::string, std::less<>>{{"Authentication_uilogin", "Authentication"}}));
  EXPECT_EQ(ServiceNames(), (std::set<std::string, std::less<>>{"morvelin-duz", "morvelin-kfm", "morvelin-voduv"}));
  // Plain text pairs for the three tables below, whose keys are turned into their own types while
  // the expected maps are filled.
  struct Row {
    const char* from;
    const char* to;
  };
  const Row tvx[] = {{"connecting", "tvx_session_started"},
                     {"failed", "tvx_session_failed"},
                     {"completed", "tvx_session_completed"},
                     {"terminated", "tvx_session_terminated"},
                     {"revoked", "tvx_session_revoked"}};
  std::map<types::TvxSessionStatus, std::string> wantTvx;
  for (const auto& r : tvx) wantTvx[types::TvxSessionStatus(r.from)] = r.to;
  EXPECT_EQ(TvxSessionEvents(), wantTvx);
  // The status "connected" has no event, unlike "connecting", which gives the started event.
  EXPECT_FALSE(TvxSessionEvents().contains(types::TvxSessionStatus("connected")));
  // Display names do not follow from the client type by one rule: CLI stays as it is, while
  // DesktopApp becomes two words.
  const Row clients[] = {
      {"PortalWeb", "Portal-Web"}, {"PortalCli", "Portal-CLI"}, {"CLI", "CLI"}, {"DesktopApp", "Desktop Application"}};
  std::map<types::TvxClientType, std::string> wantClients;
  for (const auto& r : clients) wantClients[types::TvxClientType(r.from)] = r.to;
  EXPECT_EQ(TvxClientNames(), wantClients);
  // The events carry the prefix kvn_session_, which is compared letter for letter.
  const Row kvt[] = {{"approved", "kvn_session_approved"},
                     {"blocked", "kvn_session_blocked"},
                     {"failed", "kvn_session_failed"},
                     {"overruled", "kvn_session_overruled"}};
  std::map<types::KVTSessionStatus, std::string> wantKvt;
  for (const auto& r : kvt) wantKvt[types::KVTSessionStatus(r.from)] = r.to;
  EXPECT_EQ(KvtSessionEvents(), wantKvt);
}

// True for an empty text too, so the caller has to make sure of the length.
bool IsLowerHex(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

TEST(PodId, HostNameAndEightRandomHexDigits) {
  // The constructor with a count keeps the zero byte that would end a plain C string. The literal
  // holds four bytes before its terminator, so this source serves a request for 4 bytes and must
  // not be asked for more.
  auto fixed = [](size_t n) -> Result<std::string> { return std::string("\x0a\xbc\x00\xff", n); };
  // Each byte gives two digits with leading zeros kept: 0a, bc, 00, ff.
  EXPECT_EQ(computePodID("H", fixed), "H-0abc00ff");
  // Every ":" in the host name is replaced, not just the first.
  EXPECT_EQ(computePodID("node:7:x", fixed), "node-7-x-0abc00ff");
  const std::string& mine = PodID();
  // A host name of at least one character, the "-" and 8 digits make 10 or more. The ASSERT also
  // keeps the unsigned size() - 9 below from wrapping round.
  ASSERT_GT(mine.size(), 9u);
  // This expects the real random source to work: the fallback id ends in a time of 19 digits, so
  // the ninth character from the end would be a digit.
  EXPECT_EQ(mine[mine.size() - 9], '-');
  EXPECT_TRUE(IsLowerHex(mine.substr(mine.size() - 8))) << mine;
  EXPECT_EQ(mine.find(':'), std::string::npos);
  // The addresses are compared, since equal text alone would not show that the same object comes
  // back.
  EXPECT_EQ(&PodID(), &mine) << "made once";
}

TEST(PodId, FailingRandomSourceGivesProcessIdAndTime) {
  // Clock readings on both sides bracket the time inside the id, which cannot be predicted
  // exactly.
  const int64_t before = Time::Now().UnixNano();
  const std::string id = computePodID("H", [](size_t) -> Result<std::string> { return Fail("no entropy"); });
  const int64_t after = Time::Now().UnixNano();
  const std::string prefix = "H-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(id.starts_with(prefix)) << id;
  // The ASSERT above makes sure that the prefix is there to cut. What is left is a count of
  // nanoseconds of 19 digits, which needs a 64-bit integer and so stoll.
  const int64_t ns = std::stoll(id.substr(prefix.size()));
  // Both bounds include equality because the clock may not advance between two readings.
  EXPECT_GE(ns, before);
  EXPECT_LE(ns, after);
}

}  // namespace
}  // namespace morvelin::audit
