#include "remote/ldap/manager.h"

#include "infra/log/structured_log_ex.h"
#include "remote/ldap/dn.h"
#include "remote/ldap/errors.h"
#include "remote/ldap/queries.h"

namespace morvelin::remote::ldap {

Manager::Manager(std::shared_ptr<log::LoggerI> logger)
    : Logger(logger ? std::move(logger) : std::make_shared<log::NoOpLog>()) {}

Result<std::unique_ptr<Conn>> Manager::open(const Config& config, BindKind bind) {
  Client c = client();
  MORVELIN_TRY(conn, c.DialURL(config));
  if (bind == BindKind::Search) MORVELIN_TRY_VOID(c.bindDN(*conn, config));
  if (bind == BindKind::Service) MORVELIN_TRY_VOID(c.authenticateUser(*conn, config.BindDn, config.BindPass));
  return conn;
}

Result<void> Manager::CheckConnectivity(const Config& config) {
  MORVELIN_TRY(conn, open(config, BindKind::Search));
  return {};
}

Result<UserInfo> Manager::Authentication(const Config& config, const std::string& username,
                                         const std::string& password) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  Client c = client();
  MORVELIN_TRY(dn, c.getUserBindDN(*conn, config, username));
  MORVELIN_TRY_VOID(c.authenticateUser(*conn, dn, password));
  MORVELIN_TRY(mail, c.getUserMail(*conn, config, username));
  MORVELIN_TRY(groups, c.getUserGroups(*conn, username, dn, config));
  return UserInfo{std::move(groups), std::move(mail)};
}

Result<void> Manager::ValidateUser(const Config& config, const std::string& username, const std::string& password) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  return client().AuthenticateUser(*conn, config, username, password);
}

Result<void> Manager::ValidateUserAnonymously(const Config& config, const std::string& username) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  return client().AuthenticateUserAnonymously(*conn, config, username);
}

Result<UserInfo> Manager::GetUserByUsername(const Config& config, const std::string& username) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  Client c = client();
  MORVELIN_TRY(user, c.getUserByUsername(*conn, config.UserDn, username));
  MORVELIN_TRY(mail, c.getUserMail(*conn, config, username));
  MORVELIN_TRY(groups, c.getUserGroups(*conn, username, user.DN, config));
  return UserInfo{std::move(groups), std::move(mail)};
}

Result<User> Manager::GetUser(const Config& config, const std::string& userDn) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return client().getUser(*conn, userDn);
}

Result<std::vector<User>> Manager::ListUsers(const Config& config, const std::string& baseDn) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return client().listUsers(*conn, baseDn, "");
}

Result<std::vector<User>> Manager::ListUsersAD(const Config& config, const std::string& baseDn,
                                               const std::vector<std::string>& extra) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return client().listUsersAD(*conn, baseDn, "", extra);
}

Result<std::vector<User>> Manager::ListUsersGroupMembers(const Config& config, const std::string& baseDn,
                                                         const std::string& groupName,
                                                         const std::vector<std::string>& extra) {
  if (groupName.empty()) return Fail("can't list users fron group, groupDN param is empty");
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  std::string filter = fmt::format("(&(sAMAccountType={})(memberOf=CN={},{}))", kNormalAccount,
                                   EscapeFilter(groupName), EscapeFilter(baseDn));
  auto base = truncateBaseDnToDomainBaseDN(baseDn);
  if (!base) return Fail("failed to get group user members, Error: {}", base.error().Message());
  return client().listUsersAD(*conn, *base, filter, extra);
}

Result<std::vector<Computer>> Manager::ListComputers(const Config& config, const std::string& baseDn) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return client().listComputers(*conn, baseDn, "");
}

Result<std::map<std::string, AttributeSchema>> Manager::GetAttributesSchema(const Config& config,
                                                                            const std::vector<std::string>& names) {
  if (names.empty()) return std::map<std::string, AttributeSchema>{};
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return client().getAttributesSchema(*conn, names);
}

std::string encodePassword(std::string_view password) {
  std::string quoted = "\"" + std::string(password) + "\"";
  std::string out;
  // UTF-8 to UTF-16LE; invalid bytes are taken as U+FFFD.
  for (size_t i = 0; i < quoted.size();) {
    unsigned char c = static_cast<unsigned char>(quoted[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < quoted.size()) {
      cp = ((c & 0x1F) << 6) | (quoted[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < quoted.size()) {
      cp = ((c & 0x0F) << 12) | ((quoted[i + 1] & 0x3F) << 6) | (quoted[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < quoted.size()) {
      cp = ((c & 0x07) << 18) | ((quoted[i + 1] & 0x3F) << 12) | ((quoted[i + 2] & 0x3F) << 6) |
           (quoted[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    auto put = [&out](uint16_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      put(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

Result<void> Manager::groupStep(Conn& conn, const Config& config, const std::string& username, const std::string& dn) {
  if (config.GroupDn.empty()) return {};
  auto r = conn.Modify(config.GroupDn, {{engine::kModAdd, "member", {dn}}});
  if (r) return {};
  std::string text = fmt::format("Failed to modify Group to add the tmp user, group_dn: {}, error: {}.", config.GroupDn,
                                 r.error().Message());
  if (auto del = DeleteUser(config, username); !del) {
    text += fmt::format("\nFailed to delete tmp user: {}, Error: {}.", username, del.error().Message());
  }
  return Fail(Error(text));
}

Result<void> Manager::AddUser(const Config& config, const std::string& username, const std::string& password,
                              const std::map<std::string, std::string>& extra) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  std::string dn = fmt::format("cn={},{}", EscapeRDNValue(username), config.UserDn);
  auto request = [&](const std::string& givenNameAttr) {
    std::vector<engine::Attribute> attrs = {{"objectClass", {"top", "inetOrgPerson"}}, {"userPassword", {password}}};
    if (!config.UserAttr.empty()) attrs.push_back({config.UserAttr, {username}});
    if (config.UserAttr != "cn") attrs.push_back({"cn", {username}});
    if (config.UserAttr != "sn") attrs.push_back({"sn", {username}});
    if (config.UserAttr != givenNameAttr) attrs.push_back({givenNameAttr, {username}});
    for (const auto& [k, v] : extra) attrs.push_back({k, {v}});
    return attrs;
  };
  auto added = conn->Add(dn, request("gn"));
  if (!added) {
    int code = ResultCodeOf(added.error());
    if (code != kResultUndefinedAttributeType && code != kResultObjectClassViolation) return added;
    MORVELIN_TRY_VOID(conn->Add(dn, request("givenName")));
  }
  return groupStep(*conn, config, username, dn);
}

Result<void> Manager::AddUserAD(const Config& config, const std::string& username, const std::string& password,
                                const std::map<std::string, std::string>& extra) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  std::string dn = fmt::format("CN={},{}", EscapeRDNValue(username), config.UserDn);
  std::string domain = ExtractDomainNameFromActiveDirectoryUserDN(config.BindDn);
  std::vector<engine::Attribute> attrs = {
      {"objectClass", {"top", "user"}},
      {"userAccountControl", {"66048"}},
      {"unicodePwd", {encodePassword(password)}},
      {"sAMAccountName", {username}},
      {"userPrincipalName", {fmt::format("{}@{}", username, domain)}},
  };
  if (!config.UserAttr.empty()) attrs.push_back({config.UserAttr, {username}});
  if (config.UserAttr != "cn") attrs.push_back({"cn", {username}});
  if (config.UserAttr != "givenName") attrs.push_back({"givenName", {username}});
  for (const auto& [k, v] : extra) attrs.push_back({k, {v}});
  MORVELIN_TRY_VOID(conn->Add(dn, attrs));
  return groupStep(*conn, config, username, dn);
}

namespace {
Result<void> CheckMembershipArgs(const std::string& username, const std::string& groupDn) {
  if (groupDn.empty()) return Fail("group_dn should not be empty");
  if (username.empty()) return Fail("username should not be empty");
  return {};
}
}  // namespace

Result<void> Manager::AddUserToGroup(const std::string& username, const std::string& groupDn, const Config& config) {
  MORVELIN_TRY_VOID(CheckMembershipArgs(username, groupDn));
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return conn->Modify(groupDn,
                      {{engine::kModAdd, "member", {fmt::format("CN={},{}", EscapeRDNValue(username), config.UserDn)}}});
}

Result<void> Manager::RemoveUserFromGroup(const Config& config, const std::string& username,
                                          const std::string& groupDn) {
  MORVELIN_TRY_VOID(CheckMembershipArgs(username, groupDn));
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return conn->Modify(
      groupDn, {{engine::kModDelete, "member", {fmt::format("CN={},{}", EscapeRDNValue(username), config.UserDn)}}});
}

Result<std::string> Manager::ChangeUserPassword(const Config& config, const std::string& username,
                                                const std::string& newPassword) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  auto dn = client().getUserBindDN(*conn, config, username);
  std::string identity = dn ? *dn : username;
  auto generated = conn->PasswordModify(identity, "", newPassword);
  if (generated) return generated->empty() ? newPassword : *generated;
  auto replaced = conn->Modify(identity, {{engine::kModReplace, "userPassword", {newPassword}}});
  if (!replaced) return Fail(Wrapf(replaced.error(), "failed to change password for user {}: {}", identity));
  return newPassword;
}

Result<std::string> Manager::ChangeUserPasswordAD(const Config& config, const std::string& username,
                                                  const std::string& newPassword) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  auto found = client().getUserBindDN(*conn, config, username);
  std::string dn = found ? *found : username;
  auto r = conn->Modify(dn, {{engine::kModReplace, "unicodePwd", {encodePassword(newPassword)}}});
  if (r) return newPassword;
  Error last = r.error();
  if (ResultCodeOf(last) == kResultInsufficientAccessRights && !config.BindPass.empty()) {
    // Without reset rights an account changes its own password by naming
    // the current one.
    auto own = conn->Modify(dn, {{engine::kModDelete, "unicodePwd", {encodePassword(config.BindPass)}},
                                 {engine::kModAdd, "unicodePwd", {encodePassword(newPassword)}}});
    if (own) return newPassword;
    last = own.error();
    if (ResultCodeOf(last) == kResultConstraintViolation) {
      return Fail(Wrapf(last,
                        "failed to change password. Please check: 1. Minimum Password Age policy (must be 0 for "
                        "immediate rotation). 2. Password History policy. 3. 'User cannot change password' setting "
                        "on the account. Original error: {}"));
    }
  }
  return Fail("\n Not able to Change Password for user {}, reason: {}", dn, last.Message());
}

Result<void> Manager::DeleteUser(const Config& config, const std::string& username) {
  MORVELIN_TRY(conn, open(config, BindKind::None));
  MORVELIN_TRY(dn, client().getUserBindDN(*conn, config, username));
  return conn->Delete(dn);
}

Result<void> Manager::DeleteUserByDn(const Config& config, const std::string& dn) {
  MORVELIN_TRY(conn, open(config, BindKind::Service));
  return conn->Delete(dn);
}

std::string NetBIOSDomainOf(const User* user) {
  if (user == nullptr) return "";
  auto it = user->Attributes.find("msDS-PrincipalName");
  if (it == user->Attributes.end()) return "";
  auto slash = it->second.find('\\');
  return slash == std::string::npos ? "" : it->second.substr(0, slash);
}

Result<std::pair<std::string, std::string>> LogonNamesForDN(LdapManager& manager, const Config& config,
                                                            const std::string& userDn) {
  auto user = manager.GetUser(config, userDn);
  if (!user) return Fail("failed to get user details, user_dn: {}, Error: {}", userDn, user.error().Message());
  if (user->Attributes.empty()) return Fail("failed to get user details, missing user attributes, user_dn: {}", userDn);
  auto it = user->Attributes.find("sAMAccountName");
  if (it == user->Attributes.end()) {
    return Fail("failed to get username, missing user attribute 'sAMAccountName' user_dn: {}", userDn);
  }
  return std::pair{it->second, NetBIOSDomainOf(&*user)};
}

}  // namespace morvelin::remote::ldap
