// The directory client's entry point: every operation is one short
// connection cycle (dial, bind, work, close on every way out).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/log/log.h"
#include "remote/ldap/client.h"

namespace morvelin::remote::ldap {

struct UserInfo {
  std::vector<std::string> UserGroups;
  std::vector<std::string> UserMail;
};

class LdapManager {
 public:
  virtual ~LdapManager() = default;
  virtual Result<void> CheckConnectivity(const Config& config) = 0;
  virtual Result<std::map<std::string, AttributeSchema>> GetAttributesSchema(const Config& config,
                                                                             const std::vector<std::string>& names) = 0;
  virtual Result<User> GetUser(const Config& config, const std::string& userDn) = 0;
  virtual Result<std::vector<Computer>> ListComputers(const Config& config, const std::string& baseDn) = 0;
  virtual Result<std::vector<User>> ListUsersAD(const Config& config, const std::string& baseDn,
                                                const std::vector<std::string>& extra) = 0;
  virtual Result<std::vector<User>> ListUsersGroupMembers(const Config& config, const std::string& baseDn,
                                                          const std::string& groupName,
                                                          const std::vector<std::string>& extra) = 0;
};

class Manager : public LdapManager {
 public:
  // Without a logger, nothing is logged.
  explicit Manager(std::shared_ptr<log::LoggerI> logger = nullptr);
  std::shared_ptr<log::LoggerI> Logger;

  Result<void> CheckConnectivity(const Config& config) override;
  Result<UserInfo> Authentication(const Config& config, const std::string& username, const std::string& password);
  Result<void> ValidateUser(const Config& config, const std::string& username, const std::string& password);
  Result<void> ValidateUserAnonymously(const Config& config, const std::string& username);
  Result<UserInfo> GetUserByUsername(const Config& config, const std::string& username);
  Result<User> GetUser(const Config& config, const std::string& userDn) override;
  Result<std::vector<User>> ListUsers(const Config& config, const std::string& baseDn);
  Result<std::vector<User>> ListUsersAD(const Config& config, const std::string& baseDn,
                                        const std::vector<std::string>& extra) override;
  Result<std::vector<User>> ListUsersGroupMembers(const Config& config, const std::string& baseDn,
                                                  const std::string& groupName,
                                                  const std::vector<std::string>& extra) override;
  Result<std::vector<Computer>> ListComputers(const Config& config, const std::string& baseDn) override;
  Result<std::map<std::string, AttributeSchema>> GetAttributesSchema(const Config& config,
                                                                     const std::vector<std::string>& names) override;
  Result<void> AddUser(const Config& config, const std::string& username, const std::string& password,
                       const std::map<std::string, std::string>& extra);
  Result<void> AddUserAD(const Config& config, const std::string& username, const std::string& password,
                         const std::map<std::string, std::string>& extra);
  Result<void> AddUserToGroup(const std::string& username, const std::string& groupDn, const Config& config);
  Result<void> RemoveUserFromGroup(const Config& config, const std::string& username, const std::string& groupDn);
  // The password in effect afterwards (the server's generated one when it made one).
  Result<std::string> ChangeUserPassword(const Config& config, const std::string& username,
                                         const std::string& newPassword);
  Result<std::string> ChangeUserPasswordAD(const Config& config, const std::string& username,
                                           const std::string& newPassword);
  Result<void> DeleteUser(const Config& config, const std::string& username);
  Result<void> DeleteUserByDn(const Config& config, const std::string& dn);
  // The LDAP login token (token.cpp); `userInfo` may be null.
  Result<std::string> CreateLdapToken(const Config& config, Time t, const std::string& username,
                                      const UserInfo* userInfo);

 private:
  enum class BindKind { None, Search, Service };
  Result<std::unique_ptr<Conn>> open(const Config& config, BindKind bind);
  Client client() const { return Client(Logger); }
  Result<void> groupStep(Conn& conn, const Config& config, const std::string& username, const std::string& dn);
};

// The domain before "\" in the user's "msDS-PrincipalName" ("" when none).
std::string NetBIOSDomainOf(const User* user);
// The "sAMAccountName" and NetBIOS domain of the user at `userDn`.
Result<std::pair<std::string, std::string>> LogonNamesForDN(LdapManager& manager, const Config& config,
                                                            const std::string& userDn);
// The password in double quotes, as UTF-16LE bytes without a byte-order mark.
std::string encodePassword(std::string_view password);

}  // namespace morvelin::remote::ldap
