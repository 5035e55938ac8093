#include "infra/morvelin_api/auth/creds_manager.h"

#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <stop_token>

#include "core/gofmt.h"
#include "core/gotime.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/auth/funnel.h"
#include "infra/morvelin_api/auth/local_time.h"
#include "infra/morvelin_api/auth/records.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/routines/routines.h"

namespace morvelin::auth {
namespace {

Error NotApplicable() { return Error("not applicable"); }

template <class T>
Result<T> StaticCheck(const std::optional<T>& creds, Duration threshold) {
  if (!creds) return Fail("static credentials not found");
  if (Time::Now().Before(Time::Unix(creds->Expiry).Add(Duration() - threshold))) return *creds;
  return Fail("static credentials have expired");
}

}  // namespace

std::string LocalTimeText(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z %Z", &tm);
  return std::string(buf, n);
}

// ---- static managers ----

ServiceStaticCreds::ServiceStaticCreds(std::optional<CredentialsReplyObj> creds,
                                       const std::vector<StaticCredsOption>& opts)
    : creds_(std::move(creds)) {
  for (const auto& o : opts) o(settings_);
}
Result<CredentialsReplyObj> ServiceStaticCreds::GetCreds() {
  return StaticCheck(creds_, settings_.credsThreshold);
}
Result<std::string> ServiceStaticCreds::GetAuthCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.Credentials;
}
Result<std::string> ServiceStaticCreds::GetKFMCreds() { return Fail(NotApplicable()); }
Result<std::string> ServiceStaticCreds::GetDUZCreds() { return Fail(NotApplicable()); }
Result<std::string> ServiceStaticCreds::GetDUZCredsWithoutValidation() { return Fail(NotApplicable()); }

SystemAccessStaticCreds::SystemAccessStaticCreds(std::optional<SystemAccessCredentialsReplyObj> creds,
                                                 const std::vector<StaticCredsOption>& opts)
    : creds_(std::move(creds)) {
  for (const auto& o : opts) o(settings_);
}
Result<SystemAccessCredentialsReplyObj> SystemAccessStaticCreds::GetCreds() {
  return StaticCheck(creds_, settings_.credsThreshold);
}
Result<std::string> SystemAccessStaticCreds::GetAuthCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.AuthAccessCredentials;
}
Result<std::string> SystemAccessStaticCreds::GetKFMCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.KFMsAccessCredentials;
}
Result<std::string> SystemAccessStaticCreds::GetDUZCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.DUZAccessCredentials;
}
Result<std::string> SystemAccessStaticCreds::GetDUZCredsWithoutValidation() {
  if (!creds_) return Fail("empty sys access creds");
  return creds_->DUZAccessCredentials;
}

std::shared_ptr<ServiceStaticCreds> NewServiceStaticCreds(std::optional<CredentialsReplyObj> creds,
                                                          const std::vector<StaticCredsOption>& opts) {
  return std::make_shared<ServiceStaticCreds>(std::move(creds), opts);
}
std::shared_ptr<SystemAccessStaticCreds> NewSystemAccessStaticCreds(
    std::optional<SystemAccessCredentialsReplyObj> creds, const std::vector<StaticCredsOption>& opts) {
  return std::make_shared<SystemAccessStaticCreds>(std::move(creds), opts);
}

// ---- the renewal core ----

CredsRenewalOption CredsRenewalWithMode(std::string mode) {
  return [mode = std::move(mode)](CredsRenewalSettings& s) { s.mode = mode; };
}
CredsRenewalOption CredsRenewalWithLogger(std::shared_ptr<log::LoggerI> logger) {
  return [logger = std::move(logger)](CredsRenewalSettings& s) { s.logger = logger; };
}

Duration NextRenewalWait(Duration left, Duration latency) {
  constexpr Duration kFloor = Seconds(30);
  Duration wait = left - latency;
  if (wait.ns <= 0) wait = Duration(left.ns / 2);
  return wait < kFloor ? kFloor : wait;
}

Duration RenewalBackoff(int failures) {
  constexpr Duration kMax = Minutes(5);
  if (failures <= 1) return Seconds(1);
  if (failures > 20) return kMax;
  Duration d = Seconds(int64_t{1} << (failures - 1));
  return d > kMax ? kMax : d;
}

class CredsRenewal {
 public:
  using Outcome = std::pair<Any, std::optional<Error>>;

  CredsRenewal(std::string credsType, LoginFn login, CredsRenewalSettings settings)
      : credsType_(std::move(credsType)), login_(std::move(login)), settings_(std::move(settings)) {}

  const CredsRenewalSettings& Settings() const { return settings_; }

  // Converts a login's value to the record of the credentials type.
  Result<Any> Convert(const Any& value) const {
    if (credsType_ == kKfmDeriveAccessForDUZ) {
      if (value.As<KFMCredentialsForDUZReplyObj>() == nullptr) {
        return Fail(common::NewError(common::ErrCodeUnexpectedReplyType,
                                     "obtain credentials request got a response of an unrecognized type"));
      }
      return value;
    }
    bool ok = credsType_ == kServiceCreds     ? value.As<CredentialsReplyObj>() != nullptr
              : credsType_ == kSysAccessCreds ? value.As<SystemAccessCredentialsReplyObj>() != nullptr
                                              : false;
    if (credsType_ != kServiceCreds && credsType_ != kSysAccessCreds) return Fail("unknown credentials type");
    if (!ok) {
      return Fail(common::NewError(
          common::ErrCodeUnexpectedReplyType,
          fmt::format("obtain credentials request got a response of an unrecognized type ({})",
                      gofmt::TypeName(value))));
    }
    return value;
  }

  int64_t ExpiryOf(const Any& value) const {
    if (const auto* s = value.As<SystemAccessCredentialsReplyObj>()) return s->Expiry;
    if (const auto* c = value.As<CredentialsReplyObj>()) return c->Expiry;
    if (const auto* k = value.As<KFMCredentialsForDUZReplyObj>()) return k->Expiry;
    return 0;
  }

  // The stored outcome, copied.
  Outcome Stored() {
    std::shared_lock lk(mu_);
    return {Copy(result_), err_};
  }

  // The current credentials: the stored ones while more than the threshold
  // is left, else a renewal's.
  Result<Any> Get() {
    auto [result, err] = Stored();
    if (result && !err &&
        Time::Now().Before(Time::Unix(ExpiryOf(result)).Add(Duration() - settings_.credsThreshold))) {
      return result;
    }
    if (err && settings_.logger) settings_.logger->Error(err->Message());
    return Renew();
  }

  Result<Any> Renew() {
    auto outcome = funnel_.Do("creds_renewal", [this] { return RenewOnce(); });
    if (!outcome) return Fail(outcome.error());
    if (outcome->second) return Fail(*outcome->second);
    return Copy(outcome->first);
  }

 private:
  static Any Copy(const Any& a) {
    if (a.IsNil()) return Any();
    return Any::FromTyped(a.Ptr(), a.Type());
  }

  Outcome RenewOnce() {
    Result<Any> value = [&]() -> Result<Any> {
      try {
        return login_();
      } catch (const std::exception& e) {
        return Fail("credentials renewal failed: {}", e.what());
      }
    }();
    {
      std::unique_lock lk(mu_);
      if (!value) {
        result_ = Any();
        err_ = value.error();
      } else if (auto converted = Convert(*value); converted) {
        result_ = *converted;
        err_.reset();
      } else {
        result_ = Any();
        err_ = converted.error();
      }
    }
    Outcome out = Stored();
    if (settings_.logger) {
      if (out.second) {
        settings_.logger->Errorf(fmt::format("Credentials renewal failed. Err: {}", out.second->Message()));
      } else {
        settings_.logger->Infof(fmt::format("Credentials successfully renewed. Expires at: {}",
                                            LocalTimeText(ExpiryOf(out.first))));
      }
    }
    return out;
  }

  std::string credsType_;
  LoginFn login_;
  CredsRenewalSettings settings_;
  std::shared_mutex mu_;
  Any result_;
  std::optional<Error> err_;
  // Last: destroyed first, so logins still running are joined while the
  // rest of the core is alive.
  Funnel<Outcome> funnel_{Seconds(180)};
};

namespace {

std::shared_ptr<CredsRenewal> NewCore(std::string credsType, LoginFn login,
                                      const std::vector<CredsRenewalOption>& opts, std::stop_token stop) {
  CredsRenewalSettings settings;
  for (const auto& o : opts) o(settings);
  auto core = std::make_shared<CredsRenewal>(std::move(credsType), std::move(login), settings);
  if (settings.mode == kModeEager) {
    // One turn: make sure there are credentials, sleep until shortly before
    // they expire (or back off after a failure), renew. The first turn runs
    // at once, so the first login happens before any request needs it.
    routines::RunAgainOnPanic([core, stop] {
      auto ctx = http_ex::CancelContext::Background().WithStop(stop);
      int failures = 0;
      while (!stop.stop_requested()) {
        auto current = core->Get();
        Duration wait = current ? NextRenewalWait(Time::Unix(core->ExpiryOf(*current)).Sub(Time::Now()),
                                                  core->Settings().renewalLatency)
                                : RenewalBackoff(++failures);
        if (current) failures = 0;
        if (!ctx.SleepFor(wait)) return;
        if (current) (void)core->Renew();
      }
    });
  }
  return core;
}

template <class T>
Result<T> As(Result<Any> value) {
  if (!value) return Fail(value.error());
  if (const T* t = value->As<T>()) return *t;
  return Fail(
      common::NewError(common::ErrCodeUnexpectedReplyType,
                       fmt::format("obtain credentials request got a response of an unrecognized type ({})",
                                   gofmt::TypeName(*value))));
}

}  // namespace

ServiceCredsRenewal::ServiceCredsRenewal(std::string credsType, LoginFn login,
                                         const std::vector<CredsRenewalOption>& opts)
    : core_(NewCore(std::move(credsType), std::move(login), opts, stop_.get_token())) {}
ServiceCredsRenewal::~ServiceCredsRenewal() { stop_.request_stop(); }
Result<CredentialsReplyObj> ServiceCredsRenewal::GetCreds() { return As<CredentialsReplyObj>(core_->Get()); }
Result<std::string> ServiceCredsRenewal::GetAuthCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.Credentials;
}
Result<std::string> ServiceCredsRenewal::GetKFMCreds() { return Fail(NotApplicable()); }
Result<std::string> ServiceCredsRenewal::GetDUZCreds() { return Fail(NotApplicable()); }
Result<std::string> ServiceCredsRenewal::GetDUZCredsWithoutValidation() { return Fail(NotApplicable()); }

SystemAccessCredsRenewal::SystemAccessCredsRenewal(std::string credsType, LoginFn login,
                                                   const std::vector<CredsRenewalOption>& opts)
    : core_(NewCore(std::move(credsType), std::move(login), opts, stop_.get_token())) {}
SystemAccessCredsRenewal::~SystemAccessCredsRenewal() { stop_.request_stop(); }
Result<SystemAccessCredentialsReplyObj> SystemAccessCredsRenewal::GetCreds() {
  return As<SystemAccessCredentialsReplyObj>(core_->Get());
}
Result<std::string> SystemAccessCredsRenewal::GetAuthCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.AuthAccessCredentials;
}
Result<std::string> SystemAccessCredsRenewal::GetKFMCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.KFMsAccessCredentials;
}
Result<std::string> SystemAccessCredsRenewal::GetDUZCreds() {
  MORVELIN_TRY(c, GetCreds());
  return c.DUZAccessCredentials;
}
Result<std::string> SystemAccessCredsRenewal::GetDUZCredsWithoutValidation() {
  auto [result, err] = core_->Stored();
  if (const auto* c = result.As<SystemAccessCredentialsReplyObj>()) return c->DUZAccessCredentials;
  if (err) return Fail(*err);
  return std::string();
}
Result<void> SystemAccessCredsRenewal::RenewCreds() {
  auto r = core_->Renew();
  if (!r) return Fail(r.error());
  return {};
}

std::shared_ptr<ServiceCredsRenewal> NewServiceCredsRenewal(LoginFn login,
                                                            const std::vector<CredsRenewalOption>& opts) {
  return std::make_shared<ServiceCredsRenewal>(std::string(kServiceCreds), std::move(login), opts);
}
std::shared_ptr<SystemAccessCredsRenewal> NewSystemAccessCredsRenewal(
    LoginFn login, const std::vector<CredsRenewalOption>& opts) {
  return std::make_shared<SystemAccessCredsRenewal>(std::string(kSysAccessCreds), std::move(login), opts);
}

}  // namespace morvelin::auth
