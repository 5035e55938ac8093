#include "client/commands/common/secure_access.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

std::mutex associatorMu;
TargetItemAssociator& associatorSlot() {
  static TargetItemAssociator f;
  return f;
}

TargetItemAssociator currentAssociator() {
  std::lock_guard<std::mutex> lock(associatorMu);
  return associatorSlot();
}

std::string withoutLeadingSlash(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

}  // namespace

Result<types::HostProviderType> TvxTargetProviderParams::resolveAndStoreHostProvider() {
  MORVELIN_TRY(t, types::ConvertHostProviderStringToType(HostProvider.HostProviderType));
  HostProvider.ProviderType = t;
  return t;
}

Result<void> TvxTargetProviderParams::validateWithHosts(const std::vector<std::string>& hosts) {
  MORVELIN_TRY(provider, resolveAndStoreHostProvider());
  const auto& targets = Targets();
  if (targets.empty() && hosts.empty()) return {};
  if (!targets.empty() && !hosts.empty())
    return Fail(
        "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided");
  if (!targets.empty() && provider.IsExplicit())
    return Fail("cannot create with host provider that is explicit with empty host names");
  return {};
}

void SetTargetItemAssociator(TargetItemAssociator f) {
  std::lock_guard<std::mutex> lock(associatorMu);
  associatorSlot() = std::move(f);
}

bool CanAssociateTargets() { return true; }

Result<void> verifyRotatorSSHTvxParams(const std::vector<std::string>& hosts, const types::HostProviderType& provider,
                                       const std::string&) {
  if (provider.IsTarget() || !hosts.empty()) return {};
  return Fail("missing required parameter - secure-access-host");
}

namespace {

bool isTvxAssoc(const types::ItemTargetAssociation& a) {
  auto it = a.Attributes.find("tvx");
  return it != a.Attributes.end() && it->second == "true";
}

std::vector<std::string> comparisonForms(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(withoutLeadingSlash(n));
  return out;
}

Result<void> associate(sdk::Client* client, const types::CreateTargetItemAssocInput& in) {
  if (auto custom = currentAssociator()) return custom(client, in);
  MORVELIN_TRY_VOID(client->CreateTargetItemAssoc(in));
  return {};
}

}  // namespace

bool isStaleTvxTargetAssoc(const types::ItemTargetAssociation* assoc, const std::vector<std::string>& names) {
  if (assoc == nullptr || !isTvxAssoc(*assoc)) return false;
  return std::find(names.begin(), names.end(), withoutLeadingSlash(assoc->TargetName)) == names.end();
}

Result<std::vector<types::ItemTargetAssociation>> removeStaleTvxTargetAssociations(
    sdk::Client* client, const std::vector<std::string>& targets,
    const std::vector<types::ItemTargetAssociation>& assocs) {
  const auto names = comparisonForms(targets);
  std::vector<types::ItemTargetAssociation> kept;
  for (const auto& a : assocs) {
    if (!isStaleTvxTargetAssoc(&a, names)) {
      kept.push_back(a);
      continue;
    }
    if (auto r = client->DeleteTargetItemAssoc(types::DeleteTargetItemAssocInput{a.AssociationID}); !r) {
      return Fail(Wrapf(r.error(), "failed to delete stale tvx target association {}: {}", a.TargetName));
    }
  }
  return kept;
}

Result<void> createMissingTvxTargetAssociations(
    sdk::Client* client, const std::string& itemName, const std::vector<std::string>& targets,
    const std::optional<std::vector<types::ItemTargetAssociation>>& existing) {
  std::vector<types::ItemTargetAssociation> kept;
  if (existing) {
    MORVELIN_TRY(k, removeStaleTvxTargetAssociations(client, targets, *existing));
    kept = std::move(k);
  }
  std::set<std::string> done;
  for (const auto& target : targets) {
    const std::string form = withoutLeadingSlash(target);
    if (done.contains(form)) continue;
    const bool present = std::any_of(kept.begin(), kept.end(), [&](const types::ItemTargetAssociation& a) {
      return isTvxAssoc(a) && withoutLeadingSlash(a.TargetName) == form;
    });
    if (present) continue;
    types::CreateTargetItemAssocInput in;
    in.TargetName = target;
    in.ItemName = itemName;
    in.Attributes = {{"tvx", "true"}};
    MORVELIN_TRY_VOID(associate(client, in));
    done.insert(form);
  }
  return {};
}

}  // namespace morvelin::commands

// ---- update-item -----------------------------------------------------------------

namespace morvelin::commands {

namespace {

bool given(const std::string& s) { return !s.empty(); }

std::string joinComma(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out;
}

// The SSH credential kind a record already has, "" when none.
std::string sshKindOf(const types::Trellant& t) {
  if (t.SSHPassword) return "password";
  if (t.SSHPrivateKey) return "private-key";
  return "";
}

// Go's request-URI form: an absolute path, or a scheme followed by ":".
bool isRequestURI(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  if (s.front() == '/') return true;
  size_t colon = s.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = s.substr(colon + 1);
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.find(' ') != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> unique(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& entry : list) {
    if (entry.empty()) continue;
    std::string trimmed = utils::TrimSpace(entry);
    if (seen.insert(trimmed).second) out.push_back(std::move(trimmed));
  }
  return out;
}

Result<void> validateRotateAfterDisconnect(std::string_view value) {
  if (value.empty() || strconv::ParseBool(value)) return {};
  auto n = strconv::ParseInt(value, 10, 64);
  if (!n)
    return Fail("{} is not a valid value for rotate-after-disconnect (use false, true, 0, or a positive number of minutes)",
                value);
  if (*n < 0) return Fail("rotate-after-disconnect delay must be non-negative, got {}", *n);
  return {};
}

void parseRotateAfterDisconnect(types::Trellant& t, std::string_view value) {
  if (value.empty()) return;
  if (auto b = strconv::ParseBool(value)) {
    t.RotateAfterDisconnect = *b;
    if (*b) t.RotateAfterDisconnectDelayMins = 0;
    return;
  }
  auto n = strconv::ParseInt(value, 10, 64);
  if (!n || *n < 0) return;
  t.RotateAfterDisconnect = true;
  t.RotateAfterDisconnectDelayMins = *n;
}

Result<void> validateLockDuringTvxSession(std::string_view value) {
  if (value.empty() || strconv::ParseBool(value)) return {};
  return Fail("{} is not a valid value for lock-during-tvx-session", value);
}

Result<void> UpdateItemTvxParams::validateHostProvider() {
  const auto& hosts = tvxHost.SecureAccessHost;
  const auto& targets = tvxTargetNames.TargetNames;
  if (tvxEnabled.SecureAccessEnabled == "true" || given(tvxHostProvider.HostProviderType) || !targets.empty()) {
    MORVELIN_TRY(provider, types::ConvertHostProviderStringToType(tvxHostProvider.HostProviderType));
    tvxHostProvider.ProviderType = provider;
    if (!targets.empty() || !hosts.empty()) {
      if (!targets.empty() && !hosts.empty())
        return Fail(
            "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided");
      if (provider.IsExplicit() && hosts.empty())
        return Fail("cannot create with host provider that is explicit with empty host names");
    }
  }
  if (tvxHostProvider.ProviderType.IsTarget() && (!hosts.empty() || !tvxAddHost.SecureAccessAddHost.empty()))
    return Fail("must remove tvx host when changing to host provider of type target");
  return {};
}

bool UpdateItemTvxParams::tvxInputProvided() const {
  const auto& b = tvxBoolParams;
  return given(tvxEnabled.SecureAccessEnabled) || given(tvxHostProvider.HostProviderType) ||
         !tvxTargetNames.TargetNames.empty() || !tvxHost.SecureAccessHost.empty() ||
         !tvxAddHost.SecureAccessAddHost.empty() || !tvxRemoveHost.SecureAccessRemoveHost.empty() ||
         given(tvxAllowExternalUser.SecureAccessAllowProvidingExternalUser) || given(tvxURL.SecureAccessURL) ||
         given(certificateIssuer()) || given(tvxBastionAPI.GetTvxAPIEndpoint()) ||
         given(tvxBastionSSH.GetTvxSSHAddress()) || given(tvxSSHTargetUser.SecureAccessSSHUser) ||
         given(tvxDomain.SecureAccessDomain) || given(tvxOverrideUser.SecureAccessOverrideUser) ||
         given(tvxRDGatewayServer.SecureAccessRDGatewayServer) || given(tvxSchema.SecureAccessSchema) ||
         given(tvxDBName.SecureAccessDBName) || given(tvxAwsAccountId.SecureAccessAccountId) ||
         given(tvxAwsRegion.SecureAccessAwsRegion) || given(tvxEndpoint.SecureAccessEndpoint) ||
         given(tvxDashboardURL.SecureAccessDashboardURL) || given(tvxSSHCategory.SecureAccessSSHCategory) ||
         given(tvxGwUrl.SecureAccessGwURL) || b.SecureAccessIsolated.value || b.SecureAccessWebProxy.value ||
         b.SecureAccessAwsNativeCli.value || b.SecureAccessK8SAllowPortForwarding.value ||
         b.SecureAccessK8SAllowPortForwading.value || b.SecureAccessUseInternalSSHAccess.value ||
         b.SecureAccessUseInternalBastion.value || b.EnforceHostsRestriction.value;
}

Result<void> UpdateItemTvxParams::applyLockDuringTvxSession(types::Trellant& t) const {
  const auto& value = tvxLockDuringTvxSession.LockDuringTvxSession;
  if (value.empty()) return {};
  MORVELIN_TRY_VOID(validateLockDuringTvxSession(value));
  t.LockDuringTvxSession = *strconv::ParseBool(value);
  return {};
}

Result<std::optional<types::Trellant>> UpdateItemTvxParams::tryPartialTvxUpdate(const types::Item& item) {
  const std::string rotateValue = tvxRotateAfterDisconnect.RotateAfterDisconnect.value;
  const bool rotate = given(rotateValue) && item.ItemType == "ROTATED_SECRET";
  const bool lock = given(tvxLockDuringTvxSession.LockDuringTvxSession);
  if (!rotate && !lock) return std::optional<types::Trellant>();
  const auto& current = item.ItemGeneralInfo->TrellantInfo;
  if (!current) return Fail("cannot set TVX session parameters: item does not have Trellant configured");
  if (rotate) MORVELIN_TRY_VOID(validateRotateAfterDisconnect(rotateValue));
  types::Trellant t = *current;
  if (lock) MORVELIN_TRY_VOID(applyLockDuringTvxSession(t));
  if (rotate) parseRotateAfterDisconnect(t, rotateValue);
  return std::optional<types::Trellant>(std::move(t));
}

Result<void> UpdateItemTvxParams::overlayTvxCliFields(sdk::Client* client, types::Trellant& t) {
  const auto& b = tvxBoolParams;
  if (given(tvxURL.SecureAccessURL)) t.URL = tvxURL.SecureAccessURL;
  if (b.SecureAccessIsolated.value) t.Isolated = *b.SecureAccessIsolated.value;
  if (b.SecureAccessWebProxy.value) t.WebProxy = *b.SecureAccessWebProxy.value;
  if (given(tvxAwsAccountId.SecureAccessAccountId)) t.AwsAccountId = tvxAwsAccountId.SecureAccessAccountId;
  if (given(tvxAwsRegion.SecureAccessAwsRegion)) t.AwsRegion = tvxAwsRegion.SecureAccessAwsRegion;
  if (b.SecureAccessAwsNativeCli.value) t.AwsNativeCli = *b.SecureAccessAwsNativeCli.value;
  if (given(tvxDBName.SecureAccessDBName)) t.DbName = tvxDBName.SecureAccessDBName;
  if (auto api = tvxBastionAPI.GetTvxAPIEndpoint(); given(api)) t.BastionAPI = api;
  if (auto ssh = tvxBastionSSH.GetTvxSSHAddress(); given(ssh)) t.BastionSSH = ssh;
  if (b.SecureAccessUseInternalSSHAccess.value)
    t.UseInternalBastion = *b.SecureAccessUseInternalSSHAccess.value;
  else if (b.SecureAccessUseInternalBastion.value)
    t.UseInternalBastion = *b.SecureAccessUseInternalBastion.value;
  if (auto issuer = certificateIssuer(); given(issuer)) {
    t.BastionIssuer = issuer;
    t.BastionIssuerID = 0;
  }
  if (given(tvxSSHTargetUser.SecureAccessSSHUser)) t.SSHUser = tvxSSHTargetUser.SecureAccessSSHUser;
  if (given(tvxDomain.SecureAccessDomain)) t.RDPDomain = tvxDomain.SecureAccessDomain;
  if (given(tvxOverrideUser.SecureAccessOverrideUser)) t.RDPUser = tvxOverrideUser.SecureAccessOverrideUser;
  if (given(tvxRDGatewayServer.SecureAccessRDGatewayServer))
    t.RDGatewayServer = tvxRDGatewayServer.SecureAccessRDGatewayServer;
  if (const auto& ext = tvxAllowExternalUser.SecureAccessAllowProvidingExternalUser; given(ext))
    t.AllowProvidingExternalUser = ext == "true";
  if (given(tvxSchema.SecureAccessSchema)) t.Schema = tvxSchema.SecureAccessSchema;
  if (given(tvxEndpoint.SecureAccessEndpoint)) t.K8SEndpoint = tvxEndpoint.SecureAccessEndpoint;
  if (given(tvxDashboardURL.SecureAccessDashboardURL)) t.K8SDashboardURL = tvxDashboardURL.SecureAccessDashboardURL;
  if (auto pf = b.GetAllowPortForwarding()) t.K8SAllowPortForwarding = *pf;
  if (b.EnforceHostsRestriction.value) t.EnforceHostsRestriction = *b.EnforceHostsRestriction.value;
  const auto& hosts = tvxHost.SecureAccessHost;
  if (!hosts.empty()) t.Host = hosts;
  if (given(tvxHostProvider.HostProviderType)) t.HostProviderType = tvxHostProvider.ProviderType;
  const auto& targets = tvxTargetNames.TargetNames;
  if (!targets.empty()) t.Targets = targets;
  if (hosts.empty() && (!targets.empty() || tvxHostProvider.ProviderType.IsTarget())) t.Host.clear();
  if (given(tvxGwUrl.SecureAccessGwURL)) {
    if (client == nullptr) return Fail("no platform client");
    MORVELIN_TRY(gw, getGatewayByURL(client, tvxGwUrl.SecureAccessGwURL));
    t.GWClusterID = gw.clusterId;
  }
  return {};
}

Result<void> UpdateItemTvxParams::validateTvx(const types::Item& item, types::Trellant& t) {
  if (t.WebProxy && t.Isolated) return Fail("Please select one of the following options: web-browsing or web-proxy");

  if (const auto& added = tvxAddHost.SecureAccessAddHost; !added.empty()) {
    std::vector<std::string> clash;
    for (const auto& h : t.Host) {
      if (std::find(added.begin(), added.end(), h) != added.end() &&
          std::find(clash.begin(), clash.end(), h) == clash.end())
        clash.push_back(h);
    }
    if (!clash.empty())
      return Fail("Invalid parameter - SecureAccessAddHost {}. The following host(s) already exist: {}",
                  joinComma(added), joinComma(clash));
    std::vector<std::string> all = t.Host;
    all.insert(all.end(), added.begin(), added.end());
    t.Host = unique(all);
  }

  if (const auto& removed = tvxRemoveHost.SecureAccessRemoveHost; !removed.empty()) {
    bool any = std::any_of(t.Host.begin(), t.Host.end(), [&](const std::string& h) {
      return std::find(removed.begin(), removed.end(), h) != removed.end();
    });
    if (!any)
      return Fail("Invalid parameter - SecureAccessRemoveHost {}. The following host(s) does not exist.",
                  joinComma(removed));
    std::set<std::string> drop;
    for (const auto& r : removed) drop.insert(utils::TrimSpace(r));
    std::vector<std::string> kept;
    for (const auto& h : t.Host)
      if (!drop.contains(utils::TrimSpace(h))) kept.push_back(h);
    t.Host = std::move(kept);
  }

  auto& sshKind = tvxSSHCategory.SecureAccessSSHCategory;
  if (sshKind.empty()) sshKind = sshKindOf(t);

  MORVELIN_TRY_VOID(validateLockDuringTvxSession(tvxLockDuringTvxSession.LockDuringTvxSession));

  const std::string type(item.ItemType);
  const bool explicitHosts = t.HostProviderType.IsExplicit();
  if (type == "DYNAMIC_SECRET") {
    const auto& kind = item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType;
    if (kind == "aws") {
      if (t.AwsAccountId.empty()) return Fail("missing required parameter - secure-access-aws-account-id");
      if (t.AwsRegion.empty()) return Fail("Missing required parameter - Trellant aws region");
    } else if (kind == "eks" || kind == "gke") {
      if (t.K8SEndpoint.empty()) return Fail("Missing required parameter - Trellant endpoint");
      if (t.BastionIssuer.empty()) return Fail("Missing required parameter - Trellant bastion_issuer");
    } else if (kind == "rdp") {
      if (t.Host.empty() && explicitHosts) return Fail("missing required parameter - secure-access-host");
    } else if (kind == "mssql" || kind == "mysql" || kind == "mongodb" || kind == "postgres") {
      if (t.Host.empty()) return Fail("missing required parameter - secure-access-host");
      if (t.BastionIssuer.empty() && t.DbName.empty()) return Fail("Missing required parameter - Trellant db name");
    }
    return {};
  }
  if (type == "ROTATED_SECRET" || type == "STATIC_SECRET") {
    if (type == "ROTATED_SECRET")
      MORVELIN_TRY_VOID(validateRotateAfterDisconnect(tvxRotateAfterDisconnect.RotateAfterDisconnect.value));
    if (t.AccessCategory == "rdp" || given(t.RDPUser) || given(t.RDPDomain)) {
      if (t.Host.empty() && explicitHosts) return Fail("missing required parameter - secure-access-host");
    } else if (given(sshKind)) {
      if (t.BastionIssuer.empty()) return Fail("Missing required parameter - Trellant bastion issuer");
      if (sshKind != "password" && sshKind != "private-key")
        return Fail("Invalid required parameter - Trellant ssh {}", sshKind);
    } else if (t.URL.empty()) {
      return Fail("Missing required parameter - Trellant url");
    }
    return {};
  }
  if (type == "SSH_CERT_ISSUER") {
    if (!t.UseInternalBastion && given(t.BastionAPI) && !isRequestURI(t.BastionAPI))
      return Fail("Invalid URL for bastion api {}", t.BastionAPI);
    return {};
  }
  return Fail("Trellant is not supported fot type: {}. ", type);
}

Result<std::optional<types::Trellant>> UpdateItemTvxParams::buildTvxParams(sdk::Client* client,
                                                                           const types::Item& item) {
  if (!tvxInputProvided()) return tryPartialTvxUpdate(item);
  const auto& current = item.ItemGeneralInfo->TrellantInfo;
  auto& enable = tvxEnabled.SecureAccessEnabled;
  if ((!tvxAddHost.SecureAccessAddHost.empty() || !tvxRemoveHost.SecureAccessRemoveHost.empty() ||
       given(tvxAllowExternalUser.SecureAccessAllowProvidingExternalUser)) &&
      enable.empty() && current) {
    enable = current->Enable ? "true" : "false";
  }
  types::Trellant t = current.value_or(types::Trellant{});
  MORVELIN_TRY_VOID(overlayTvxCliFields(client, t));

  if (enable == "false") {
    MORVELIN_TRY_VOID(validateTvx(item, t));
    t.Enable = false;
    return std::optional<types::Trellant>(std::move(t));
  }
  if (enable == "true" || !current) t.Enable = true;
  MORVELIN_TRY_VOID(validateTvx(item, t));

  const std::string type(item.ItemType);
  const bool issuer = given(certificateIssuer());
  if (type == "DYNAMIC_SECRET") {
    const auto& kind = item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType;
    if ((kind == "ldap" || kind == "windows") && issuer) t.AccessDesktopAppCategory = true;
    if (kind == "k8s" && issuer) t.AccessCliCategory = true;
  } else if (type == "STATIC_SECRET" || type == "ROTATED_SECRET") {
    auto& sshKind = tvxSSHCategory.SecureAccessSSHCategory;
    if (sshKind.empty()) sshKind = sshKindOf(t);
    if (given(tvxOverrideUser.SecureAccessOverrideUser)) {
      t.AccessCategory = types::TrellantCategory("rdp");
      if (issuer) t.AccessDesktopAppCategory = true;
    } else if (given(sshKind)) {
      t.AccessCategory = types::TrellantCategory("cli");
      t.AccessCliCategory = true;
      t.SSHPassword = sshKind == "password";
      t.SSHPrivateKey = sshKind == "private-key";
    } else if (t.AccessCategory.empty() && !t.AccessWebCategory && !t.AccessCliCategory && t.RDPUser.empty()) {
      t.AccessCategory = types::TrellantCategory("web");
      t.AccessWebCategory = true;
    }
    if (type == "ROTATED_SECRET" && given(tvxRotateAfterDisconnect.RotateAfterDisconnect.value))
      parseRotateAfterDisconnect(t, tvxRotateAfterDisconnect.RotateAfterDisconnect.value);
    MORVELIN_TRY_VOID(applyLockDuringTvxSession(t));
  } else if (type == "SSH_CERT_ISSUER") {
    t.AccessCliCategory = true;
  }
  return std::optional<types::Trellant>(std::move(t));
}

}  // namespace morvelin::commands
