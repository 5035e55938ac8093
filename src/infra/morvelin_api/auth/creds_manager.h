// Credentials managers: they hand out the current credentials of an
// identity, refuse (static) or renew (renewing) credentials about to expire,
// merge concurrent renewals into one login, and in mode "EAGER" keep renewing
// in the background.
//
//   auto m = auth::NewSystemAccessCredsRenewal(login, {auth::CredsRenewalWithMode("LAZY")});
//   MORVELIN_TRY(creds, m->GetDUZCreds());   // logs in on first use, renews when < 5 min are left
//
// System-access credentials carry three texts (authentication, account and
// key-fragment services); service credentials carry one.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::auth {

class CredsManagerI {
 public:
  virtual ~CredsManagerI() = default;
  virtual Result<std::string> GetAuthCreds() = 0;
  virtual Result<std::string> GetKFMCreds() = 0;
  virtual Result<std::string> GetDUZCreds() = 0;
  // The stored account-service credentials without any check or renewal.
  virtual Result<std::string> GetDUZCredsWithoutValidation() = 0;
};

// Managers that hold a whole system-access record.
class SystemAccessCredsGetter {
 public:
  virtual ~SystemAccessCredsGetter() = default;
  virtual Result<SystemAccessCredentialsReplyObj> GetCreds() = 0;
};

// Which record a login yields.
inline constexpr std::string_view kServiceCreds = "service_creds";
inline constexpr std::string_view kSysAccessCreds = "sys_access_creds";
inline constexpr std::string_view kKfmDeriveAccessForDUZ = "kfm_derive_access_for_duz";

inline constexpr std::string_view kModeEager = "EAGER";
inline constexpr std::string_view kModeLazy = "LAZY";

// ---- static managers ----

struct StaticCredsSettings {
  Duration credsThreshold = Seconds(60);
};
using StaticCredsOption = std::function<void(StaticCredsSettings&)>;

class ServiceStaticCreds final : public CredsManagerI {
 public:
  ServiceStaticCreds(std::optional<CredentialsReplyObj> creds, const std::vector<StaticCredsOption>& opts);
  Result<CredentialsReplyObj> GetCreds();
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;

 private:
  StaticCredsSettings settings_;
  std::optional<CredentialsReplyObj> creds_;
};

class SystemAccessStaticCreds final : public CredsManagerI, public SystemAccessCredsGetter {
 public:
  SystemAccessStaticCreds(std::optional<SystemAccessCredentialsReplyObj> creds,
                          const std::vector<StaticCredsOption>& opts);
  Result<SystemAccessCredentialsReplyObj> GetCreds() override;
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;

 private:
  StaticCredsSettings settings_;
  std::optional<SystemAccessCredentialsReplyObj> creds_;
};

std::shared_ptr<ServiceStaticCreds> NewServiceStaticCreds(std::optional<CredentialsReplyObj> creds,
                                                          const std::vector<StaticCredsOption>& opts = {});
std::shared_ptr<SystemAccessStaticCreds> NewSystemAccessStaticCreds(
    std::optional<SystemAccessCredentialsReplyObj> creds, const std::vector<StaticCredsOption>& opts = {});

// ---- renewing managers ----

// A login: the record it yields (by credentials type), or its error. A
// value of the wrong record type, or none, is refused with an ApiError of
// code 6.
using LoginFn = std::function<Result<Any>()>;

struct CredsRenewalSettings {
  std::string mode = std::string(kModeEager);
  Duration renewalLatency = Minutes(30);
  Duration credsThreshold = Minutes(5);
  std::shared_ptr<log::LoggerI> logger;
};
using CredsRenewalOption = std::function<void(CredsRenewalSettings&)>;

// "EAGER" renews in the background; anything else ("LAZY", "") on demand.
CredsRenewalOption CredsRenewalWithMode(std::string mode);
CredsRenewalOption CredsRenewalWithLogger(std::shared_ptr<log::LoggerI> logger);

class CredsRenewal;  // the shared renewal core

class ServiceCredsRenewal final : public CredsManagerI {
 public:
  ServiceCredsRenewal(std::string credsType, LoginFn login, const std::vector<CredsRenewalOption>& opts);
  ~ServiceCredsRenewal() override;
  Result<CredentialsReplyObj> GetCreds();
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;

 private:
  std::stop_source stop_;
  std::shared_ptr<CredsRenewal> core_;
};

class SystemAccessCredsRenewal final : public CredsManagerI, public SystemAccessCredsGetter {
 public:
  SystemAccessCredsRenewal(std::string credsType, LoginFn login, const std::vector<CredsRenewalOption>& opts);
  ~SystemAccessCredsRenewal() override;
  Result<SystemAccessCredentialsReplyObj> GetCreds() override;
  Result<std::string> GetAuthCreds() override;
  Result<std::string> GetKFMCreds() override;
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetDUZCredsWithoutValidation() override;
  // Forces a renewal (joining one in flight).
  Result<void> RenewCreds();

 private:
  std::stop_source stop_;
  std::shared_ptr<CredsRenewal> core_;
};

std::shared_ptr<ServiceCredsRenewal> NewServiceCredsRenewal(LoginFn login,
                                                            const std::vector<CredsRenewalOption>& opts = {});
std::shared_ptr<SystemAccessCredsRenewal> NewSystemAccessCredsRenewal(
    LoginFn login, const std::vector<CredsRenewalOption>& opts = {});

// How long the background renewal sleeps before its next renewal, given the
// time the current credentials have left: until `latency` before expiry, or,
// for credentials that live `latency` or less, half of what is left, never
// less than 30 s.
Duration NextRenewalWait(Duration left, Duration latency);
// The pause after the background renewal failed `failures` times in a row:
// 1 s, doubling, at most 5 min.
Duration RenewalBackoff(int failures);

}  // namespace morvelin::auth
