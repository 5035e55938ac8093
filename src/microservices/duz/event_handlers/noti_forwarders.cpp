/*
 * Chooses the forwarders for an event, delivers the event to them and marks it sent. Selection
 * narrows the stored list by enabled flag and event type, then compares each remaining forwarder's
 * paths with the object path, using a small RBAC engine where wildcards are allowed. Delivery
 * settles the e-mail customisation once, before the loop, and gives every forwarder the same one.
 * Ordinary failures are logged and passed over, while an error returned from the customisation
 * step or a fatal one from the gateway sender stops the delivery before the event is marked.
 * StartDeliveryTask runs such work on detached threads, counted by one shared wait group.
 */
#include "microservices/duz/event_handlers/noti_forwarders.h"

#include <exception>
#include <thread>

#include "core/thread_start.h"
#include "infra/log/log.h"
#include "infra/rbac/rbac.h"
#include "infra/types/tables.h"
#include "infra/types/text_ops.h"
#include "infra/utils/fatal_error.h"
#include "microservices/common/dberr/dberr.h"
#include "noti_forwarder/email/email.h"
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::event_handlers {
namespace {

constexpr std::string_view kTag = "[emailCustomization]";

// The comparison ignores case, and any type other than these two, unknown ones included, is
// checked as an item.
std::string getRbacType(std::string_view objectType) {
  if (types::textops::EqualFold(objectType, "TARGET")) return "target-rule";
  if (types::textops::EqualFold(objectType, "AUTH_METHOD")) return "auth-method-rule";
  return "item-rule";
}

// Whether one path of a forwarder allows reading the object path; paths no
// rule or engine can be made from are skipped with a warning.
bool pathAllows(const std::string& path, const models::NotiForwarderDbObj& f, const std::string& accountId,
                const std::string& objectPath, const std::string& ruleType) {
  auto rule = rbac::DefaultModel().NewPathRule(path, ruleType, {std::string(rbac::ReadCapability)});
  if (!rule) {
    log::Warnf(
        "[FilterForwardersByEventTypeAndPath] Error while creating NewPathRule to check path {} for NotiForwarder: "
        "{}, AccountId {}. Error: {}",
        path, f.NotiForwarderName, accountId, rule.error().Message());
    return false;
  }
  auto role = std::make_shared<rbac::Role>();
  role->PathRules.push_back(std::make_shared<rbac::PathRule>(std::move(*rule)));
  auto engine = rbac::NewRbacWithRulesValidation({role}, false);
  if (!engine) {
    log::Warnf(
        "[FilterForwardersByEventTypeAndPath] Error while creating RBAC model to check path {} for NotiForwarder: "
        "{}, AccountId {}. Error: {}",
        path, f.NotiForwarderName, accountId, engine.error().Message());
    return false;
  }
  auto allowed = (*engine)->AllowOperation(
      {.Operation = std::string(rbac::ReadCapability), .Path = objectPath, .RuleType = ruleType});
  // A check that itself fails counts as not allowed, and no warning is logged for it.
  return allowed && allowed->Allowed;
}

// Works in two passes, so that rules are built just for enabled forwarders subscribed to the event
// type. The first pass keeps pointers into the caller's list, which must not change meanwhile. The
// second copies out the matches in stored order.
std::vector<models::NotiForwarderDbObj> filterForwardersByEventTypeAndPath(
    const std::vector<models::NotiForwarderDbObj>& forwarders, const std::string& accountId,
    const std::string& objectPath, const std::string& objectType, const std::string& eventType) {
  std::vector<const models::NotiForwarderDbObj*> subscribed;
  for (const auto& f : forwarders) {
    if (!f.IsEnabled) continue;
    for (const auto& t : f.NotificationTypes) {
      if (t == eventType) {
        subscribed.push_back(&f);
        // Stopping at the first match keeps a forwarder that lists the same type twice from being
        // added twice.
        break;
      }
    }
  }
  std::vector<models::NotiForwarderDbObj> chosen;
  if (subscribed.empty()) return chosen;
  const std::string ruleType = getRbacType(objectType);
  // This test is case-sensitive, unlike getRbacType. With the path "/gw-*" and the object "/gw-a",
  // type "GATEWAY" compares the two texts and finds no match, while "gateway" goes through an item
  // rule and does match.
  const bool exactOnly = objectType == "GATEWAY" || objectType == "K8S_INJECTOR";
  for (const auto* f : subscribed) {
    const auto typed = f->ExtractCleanPaths();
    for (const auto& path : typed.PathsByType(objectType)) {
      if (exactOnly ? path == objectPath : pathAllows(path, *f, accountId, objectPath, ruleType)) {
        chosen.push_back(*f);
        // One matching path is enough. Later paths are not tried, so a bad one among them gives no
        // warning.
        break;
      }
    }
  }
  return chosen;
}

// The footer an e-mail shows: the account's cleaned footer (the e-mail
// forwarder's rule), else the default one.
std::string resolveRenderedFooterHTML(const types::EmailCustomization& c) {
  auto cleaned = noti_forwarder::email::PrepareEmailCustomizationForRendering(c);
  // A footer that fails cleaning and one that is empty after cleaning both end in the default, so
  // the caller cannot tell the two apart.
  if (cleaned && !cleaned->RenderedFooterHTML.empty()) return cleaned->RenderedFooterHTML;
  return types::DefaultEmailFooterHTML();
}

// The company name of the account's customer, or the customer's name when
// the company name is blank; empty when the customer cannot be read.
Result<std::string> loadEmailCustomizationCompanyName(models::DuzDBAccess& db, const std::string& accountId,
                                                      const std::string& customerId) {
  // Failures are treated in two ways here. A customer that cannot be read costs a warning and an
  // empty name, but a name that GetVal cannot deliver is returned as an error and ends the whole
  // preparation.
  auto customer = db.GetCustomerById(db.GetSqlDBHandle(), customerId);
  if (!customer) {
    log::Warnf("{} failed to get customer {} for account {}: {}", kTag, customerId, accountId,
               customer.error().Message());
    return std::string();
  }
  MORVELIN_TRY(company, customer->CompanyName.GetVal(db, "company name", customer->CustomerId));
  std::string name(types::textops::TrimSpace(company));
  // The customer name is fetched only when the trimmed company name is empty, so a problem with it
  // cannot disturb an account that has a company name.
  if (!name.empty()) return name;
  MORVELIN_TRY(customerName, customer->CustomerName.GetVal(db, "customer name", customer->CustomerId));
  return std::string(types::textops::TrimSpace(customerName));
}

Result<types::EmailCustomizationAccountInformationValues> getEmailCustomizationAccountInformation(
    models::DuzDBAccess& db, const std::string& accountId,
    const std::optional<types::EmailCustomizationAccountInformation>& fields) {
  types::EmailCustomizationAccountInformationValues v;
  v.AccountID = accountId;
  // The tenant is derived from the process-wide console URL, not from the account record.
  v.TenantName = std::string(types::IdentifyTenant(noti_forwarder::ConsoleURL()));
  // An absent group of fields, an absent flag and a false flag all mean "not wanted". If neither
  // value is wanted, the database is not touched.
  const bool wantAlias = fields && fields->AliasName.value_or(false);
  const bool wantCompany = fields && fields->CompanyName.value_or(false);
  if (!wantAlias && !wantCompany) return v;
  auto account = db.GetAccountById(db.GetSqlDBHandle(), accountId);
  if (!account) {
    log::Warnf("{} failed to get account {} details: {}", kTag, accountId, account.error().Message());
    // The values filled so far, account id and tenant, are still returned, so an unreadable
    // account does not block the e-mail.
    return v;
  }
  if (wantAlias) v.AliasName = account->AccountAlias;
  if (wantCompany) {
    // The customer id comes from the account record, which is why the account is read even when
    // just the company name is wanted.
    MORVELIN_TRY(company, loadEmailCustomizationCompanyName(db, accountId, account->CustomerId));
    v.CompanyName = company;
  }
  return v;
}

}  // namespace

Result<std::vector<models::NotiForwarderDbObj>> FindImmediateItemNotiForwarders(models::DuzDBAccess& db,
                                                                                const std::string& accountId,
                                                                                const std::string& objectPath,
                                                                                const std::string& objectType,
                                                                                const std::string& eventType) {
  auto stored = db.ListEnabledImmediateNotiForwardersForAccount(db.GetSqlDBHandle(), accountId);
  if (!stored) {
    // Not-found is how the store may report an account without forwarders, so it becomes an empty
    // list.
    if (dberr::IsNotFoundError(stored.error())) return std::vector<models::NotiForwarderDbObj>{};
    return Fail(Wrapf(stored.error(), "failed to get NotiForwarders for account {}. Error:{}", accountId));
  }
  return filterForwardersByEventTypeAndPath(*stored, accountId, objectPath, objectType, eventType);
}

Result<void> ApplyImmediateItemNotiForwardersWithCustomization(
    models::DuzDBAccess& db, const std::string& accountId, const std::string& requesterAccessId,
    const std::string& itemName, const std::string& itemDisplayId, int64_t itemId, const std::string& itemType,
    const std::vector<models::NotiForwarderDbObj>& forwarders, int64_t eventId, const std::string& eventType,
    const Any& payload, std::optional<types::EmailCustomization> customization, const GatewaySenderFn& sendToGateway) {
  if (!customization) {
    // This runs before the first forwarder, so an error here means that nothing has been sent and
    // the event is not marked. An account without a customisation leaves the value empty, and
    // delivery goes on.
    MORVELIN_TRY(own, GetEmailCustomizationForAccount(db, accountId));
    customization = std::move(own);
  }
  const auto failed = [&](const models::NotiForwarderDbObj& f, const Error& err) {
    log::Warnf("[ApplyImmediateItemNotiForwarders]: failed to apply forwarder. ForwarderId: {},  EventId: {}, "
               "error: {}",
               f.NotiForwarderId, eventId, err.Message());
  };
  for (const auto& f : forwarders) {
    // A fresh record for each forwarder keeps one forwarder's details from reaching the next.
    duz::SingleEventData data;
    data.Forwarder.GatewayClusterId = f.GatewayClusterId;
    data.Forwarder.ForwarderName = f.NotiForwarderName;
    data.Forwarder.ForwarderType = f.NotiForwarderType;
    data.Forwarder.ForwarderPublicDetails = f.PublicDetails;
    data.Forwarder.EmailCustomization = customization;
    data.Forwarder.RunnerType = f.RunnerType;
    data.Event.ItemId = itemId;
    data.Event.ItemName = itemName;
    data.Event.ItemType = itemType;
    data.Event.ItemDisplayID = itemDisplayId;
    data.Event.EventType = eventType;
    data.Event.EventId = eventId;
    data.Event.EventLevel = std::string(types::EventType(eventType).EventLevel());
    data.Event.Payload = payload;
    // The kind is compared exactly: "email" is sent from here, while "Email" goes to the gateway.
    if (f.NotiForwarderType == "email") {
      auto forwarder = noti_forwarder::CreateNotiForwarderByType("email", f.PublicDetails, std::nullopt);
      if (!forwarder) {
        log::Warnf("[ApplyImmediateItemNotiForwarders]: failed to create forwarder. ForwarderId: {},  EventId: {}, "
                   "error: {}",
                   f.NotiForwarderId, eventId, forwarder.error().Message());
        continue;
      }
      auto sent = (*forwarder)->Send(data);
      // An error from an e-mail send is logged whatever its kind. The fatal check below applies to
      // the gateway sender alone.
      if (!sent) failed(f, sent.error());
      continue;
    }
    auto sent = sendToGateway(accountId, requesterAccessId, itemName, data);
    if (!sent) {
      // Forwarders earlier in the list have already been served at this point, and those after it
      // are not tried. With three forwarders and a fatal error at the second, the first has its
      // event and the third does not.
      if (utils::IsFatalError(sent.error())) return sent;
      failed(f, sent.error());
    }
  }
  // This step is reached even if every send failed or the list was empty. A failed update is a
  // warning, and the call still succeeds.
  auto marked = db.UpdateEventsSendStatus(db.GetSqlDBHandle(), accountId, {eventId}, std::string(models::kDeliverySent));
  if (!marked) {
    log::Warnf("[ApplyImmediateItemNotiForwarders]: failed to update event status. EventId: {}, error: {}", eventId,
               marked.error().Message());
  }
  return {};
}

Result<std::optional<types::EmailCustomization>> GetEmailCustomizationForAccount(models::DuzDBAccess& db,
                                                                                 const std::string& accountId) {
  auto settings = db.GetAccountGeneralSettings(db.GetSqlDBHandle(), accountId);
  if (!settings) {
    // Having no stored settings is normal and stays silent. Other read errors are logged, and both
    // cases give no customisation.
    if (!dberr::IsNotFoundError(settings.error())) {
      log::Warnf("{} failed to get account general settings for account {}: {}", kTag, accountId,
                 settings.error().Message());
    }
    return std::optional<types::EmailCustomization>{};
  }
  if (!settings->EmailCustomization) return std::optional<types::EmailCustomization>{};
  return PrepareEmailCustomizationForRendering(db, settings->EmailCustomization, accountId);
}

Result<std::optional<types::EmailCustomization>> PrepareEmailCustomizationForRendering(
    models::DuzDBAccess& db, const std::optional<types::EmailCustomization>& customization,
    const std::string& accountId) {
  if (!customization) return std::optional<types::EmailCustomization>{};
  types::EmailCustomization prepared = *customization;
  // Works on the copy, so the caller's setting is untouched. The footer to show goes into
  // RenderedFooterHTML, and FooterHTML keeps the configured text.
  MORVELIN_TRY(values, getEmailCustomizationAccountInformation(db, accountId, prepared.AccountInformationFields));
  prepared.AccountInformationValues = values;
  prepared.RenderedFooterHTML = resolveRenderedFooterHTML(prepared);
  return std::optional<types::EmailCustomization>(std::move(prepared));
}

mqueue::WaitGroup& DeliveryTasks() {
  // A single group shared by the whole process. Each Add(1) must be matched by exactly one Done,
  // or Wait would not return.
  static mqueue::WaitGroup tasks;
  return tasks;
}

// The thread may outlive the caller, so fn must own what it uses or refer to things that live long
// enough.
void StartDeliveryTask(std::function<Result<void>()> fn, std::string what) {
  // Counted before the thread starts, so that a Wait begun right after this call already includes
  // the task.
  DeliveryTasks().Add(1);
  // The text is moved into the thread's function below, so a copy is kept for the message about a
  // failed start.
  const std::string named = what;
  auto t = StartThread([fn = std::move(fn), what = std::move(what)] {
    // The task's boundary: whatever ends the delivery ends only this task.
    try {
      Result<void> r = fn();
      if (!r) log::Errorf("{} ended: {}", what, r.error().Message());
    } catch (const std::exception& e) {
      // An exception that left the thread's function would terminate the process, so both handlers
      // turn it into a log line and let Done run.
      log::Errorf("{} ended: {}", what, e.what());
    } catch (...) {
      log::Errorf("{} ended: unknown failure", what);
    }
    DeliveryTasks().Done();
  });
  if (!t) {
    log::Errorf("{} cannot start: {}", named, t.error());
    // The thread's own Done will not run in this case, so the count is taken back here.
    DeliveryTasks().Done();
    return;
  }
  // Nobody joins the thread; DeliveryTasks is the way to wait for it.
  t->detach();
}

}  // namespace morvelin::event_handlers
