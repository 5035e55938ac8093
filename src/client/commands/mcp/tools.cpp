/*
 * Each handler turns one MCP tool call into one platform operation, or two when an item's metadata
 * and value change together. It reads the arguments, passes through HookAndToken, fills a request
 * body with the token, sends it and writes the reply as JSON text. An admin client found in the
 * context answers in place of the request. Handlers that change something wrap the reply in a
 * summary, and the auth method reply has its secret members masked. Refused arguments come back as
 * tool error results, while most failed requests come back as handler errors.
 */
#include "client/commands/mcp/tools.h"

#include <cmath>
#include <functional>

#include "api_client/models.h"
#include "api_client/operations.h"
#include "client/commands/mcp/morvelin_client.h"
#include "client/commands/mcp/output_fields.h"
#include "client/commands/mcp/tool_common.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "core/whole_tree.h"

#include <fmt/format.h>

namespace morvelin::commands::mcptools {

using api_client::OperationRequest;

namespace {

// The V2 operations of the shared platform client.
Result<api_client::V2ApiService*> Api() {
  auto c = SharedMorvelinClient();
  // Callers use the returned pointer without checking it, so a missing client or service has to
  // end here as an error.
  if (c == nullptr || c->MorvelinApi == nullptr) return Fail("the platform client is not set up");
  return c->MorvelinApi;
}

template <class B>
OperationRequest<B> Request(const mcp::Context& ctx, api_client::V2ApiService* api, const B& body) {
  // The request holds only the address of `body`, so the body must outlive the call. The caller's
  // cancellation travels along in the context.
  return OperationRequest<B>{.ctx = api_client::Context(ctx.cancel), .service = api, .body = &body};
}

// Sends one operation: the reply, or the generated client's error text.
template <class R, class B>
Result<R> Send(const mcp::Context& ctx, const B& body,
               api_client::Outcome<R> (api_client::V2ApiService::*op)(const OperationRequest<B>&) const) {
  MORVELIN_TRY(api, Api());
  auto out = (api->*op)(Request(ctx, api, body));
  // The error is passed on without a prefix; the handlers add their own, such as "error getting
  // role: ".
  if (out.err) return std::unexpected(*out.err);
  return std::move(out.value);
}

// A record written by its own JSON form and read back as a plain JSON value.
template <class R>
std::optional<Any> PlainValue(const R& r) {
  auto text = json::Marshal(r);
  // Used for the "details" of a summary. The operation has already been done by then, so a reply
  // that cannot be converted only loses its details and does not turn success into an error.
  if (!text) return std::nullopt;
  auto v = json::ParseAny(*text);
  if (!v) return std::nullopt;
  return *v;
}

// The value as the result's JSON text; a writing failure is a handler
// error whose text is `failure` followed by the cause.
template <class R>
Result<mcp::CallToolResult> RecordResult(const R& r, std::string_view failure) {
  auto text = json::Marshal(r);
  if (!text) return Fail(Error(std::string(failure) + text.error().Message(), text.error()));
  return mcp::TextResult(*text);
}
// Chosen over the general form for vectors, which are written through ListJson.
template <class T>
Result<mcp::CallToolResult> RecordResult(const std::vector<T>& list, std::string_view failure) {
  auto text = ListJson(list);
  if (!text) return Fail(Error(std::string(failure) + text.error().Message(), text.error()));
  return mcp::TextResult(*text);
}
Result<mcp::CallToolResult> JsonResult(const Any& v, std::string_view failure) { return RecordResult(v, failure); }


// A level at a time, its lists and maps kept on the heap, so that a reply
// nested as deep as the decoder admits is masked on any thread's stack.
void MaskIn(Any& v, const std::vector<std::string>& names) {
  // Holds addresses of values still to visit. They stay valid because the walk only replaces
  // members and never adds to or removes from a map or list.
  std::vector<Any*> left{&v};
  while (!left.empty()) {
    Any& at = *left.back();
    left.pop_back();
    if (AnyMap* m = at.As<AnyMap>()) {
      for (auto& [k, member] : *m) {
        // Names must match exactly, at whatever depth they occur. A null member stays null, so the
        // reader can still tell that nothing was set: {"client_secret":"x","hash_pass":null} has
        // only the first one masked.
        if (std::find(names.begin(), names.end(), k) != names.end() && !member.IsNil()) {
          // The whole member is replaced, even if it is an object or a list, and is not walked
          // into.
          member = Any::Of(std::string(kMaskedValue));
        } else {
          left.push_back(&member);
        }
      }
    } else if (AnyList* l = at.As<AnyList>()) {
      for (Any& e : *l) left.push_back(&e);
    }
  }
}

// The handler's steps before its own work: the admin-tool hook, then the
// token. Returns the answer to give instead, or the token.
struct Prelude {
  std::optional<Result<mcp::CallToolResult>> answer;
  std::string token;
};
Prelude HookAndToken(const mcp::Context& ctx, const std::string& tool, const mcp::CallToolRequest& call) {
  // The hook comes first, so a call answered by an admin client needs no platform token and causes
  // no login.
  if (auto answered = callAdminTool(ctx, tool, call)) return {std::move(*answered), ""};
  auto token = CallerToken(ctx);
  // A missing token is reported as a tool error result, not as a handler error.
  if (!token) return {UnauthorizedResult(), ""};
  return {std::nullopt, *token};
}

}  // namespace

// These are JSON member names as they appear in the written reply, not C++ field names. A further
// secret member has to be added here to be masked.
const std::vector<std::string>& AuthMethodSecretMembers() {
  static const std::vector<std::string> names = {"ldap_bind_password", "kerberos_keytab", "client_secret",
                                                 "hash_pass"};
  return names;
}

// Works on the JSON text and not on the record, so members are found by name wherever they are
// nested. Text that does not parse gives an error and no output.
Result<std::string> MaskMembers(const std::string& jsonText, const std::vector<std::string>& names) {
  MORVELIN_TRY(v, json::ParseAny(jsonText));
  MaskIn(v, names);
  return json::Marshal(v);
}

// Arguments are checked before HookAndToken, so a bad call is refused without reaching an admin
// client or logging in. Optional settings are then sent only when they differ from their defaults.
Result<mcp::CallToolResult> CreateSecretToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  const Any& a = call.arguments;
  auto name = RequiredString(a, "name");
  // Only a missing or mistyped name is refused here; an empty one passes on.
  if (!name) return mcp::ErrorResult(fmt::format("name parameter is required: {}", name.error().Message()));
  auto value = RequiredString(a, "value");
  if (!value) return mcp::ErrorResult(fmt::format("value parameter is required: {}", value.error().Message()));
  const std::string description = String(a, "description");
  const std::vector<std::string> tags = StringList(a, "tags");
  const std::string protectionKey = String(a, "protection_key");
  const bool multiline = TruthValue(a, "multiline", false);
  const std::string secretType = String(a, "secret_type", "generic");
  const std::string format = String(a, "format", "text");
  const std::string maxVersions = String(a, "max_versions");
  const bool deleteProtection = TruthValue(a, "delete_protection", false);
  // The texts are compared exactly, so "Password" is refused.
  if (secretType != "generic" && secretType != "password") {
    return mcp::ErrorResult(fmt::format("invalid secret_type '{}'. Valid options: generic, password", secretType));
  }
  if (format != "text" && format != "json" && format != "key-value") {
    return mcp::ErrorResult(fmt::format("invalid format '{}'. Valid options: text, json, key-value", format));
  }
  auto pre = HookAndToken(ctx, "create_secret", call);
  if (pre.answer) return std::move(*pre.answer);

  api_client::CreateSecret body;
  body.Name = *name;
  body.Value = *value;
  body.Token = pre.token;
  // An optional argument given as "" counts as not given and is left out of the request.
  if (!description.empty()) body.Description = description;
  if (!tags.empty()) body.Tags = tags;
  if (!protectionKey.empty()) body.ProtectionKey = protectionKey;
  if (!maxVersions.empty()) body.MaxVersions = maxVersions;
  if (multiline) body.MultilineValue = true;
  // "generic" is left unset in the request, as is the format "text" below, although the summary
  // still reports the type.
  if (secretType != "generic") body.Type = secretType;
  if (format != "text") body.Format = format;
  // This field takes a text, unlike MultilineValue, which is a boolean.
  if (deleteProtection) body.DeleteProtection = "true";
  auto out = Send(ctx, body, &api_client::V2ApiService::CreateSecretExecute);
  if (!out) return Fail("error creating secret: {}", out.error().Message());

  AnyMap summary;
  if (auto details = PlainValue(*out)) summary["details"] = *details;
  summary["message"] = Any::Of(fmt::format("Secret '{}' created successfully", *name));
  summary["name"] = Any::Of(*name);
  summary["success"] = Any::Of(true);
  summary["type"] = Any::Of(secretType);
  return JsonResult(Any::Of(summary), "error marshalling response: ");
}

// Checks the numbers before HookAndToken, so a refused version or number of days never reaches an
// admin client or the platform.
Result<mcp::CallToolResult> DeleteItemToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  const Any& a = call.arguments;
  auto name = RequiredString(a, "name");
  if (!name) return mcp::ErrorResult(fmt::format("name parameter is required: {}", name.error().Message()));
  const bool immediately = TruthValue(a, "delete_immediately", false);
  // A fraction is cut toward zero and unreadable text counts as 0, so 2.9 means 2 days.
  const int64_t days = WholeNumber(a, "delete_in_days", 0);
  const bool force = TruthValue(a, "force", false);
  // A version is given as a non-empty text or a number; it must name a
  // version (a whole number of at least 1): anything else would delete
  // whatever the platform takes 0 for.
  std::optional<std::string> versionText;
  int64_t version = 0;
  if (const Any* v = Arg(a, "version")) {
    // An empty text falls through both branches and counts as no version given.
    if (const std::string* s = v->As<std::string>(); s != nullptr && !s->empty()) {
      versionText = *s;
      auto n = strconv::Atoi(*s);
      // Text that is not an integer becomes 0, which the range check below refuses while quoting
      // the original text.
      version = n ? *n : 0;
    } else if (const double* d = v->As<double>()) {
      // Shortest decimal form, so 3.0 is shown as "3" and 2.5 as "2.5" in messages and in the
      // summary.
      versionText = strconv::FormatFloat(*d, 'f', -1, 64);
      // Fractions, NaN, infinities and values from 2^31 up become 0 and are refused below: 3.0
      // gives 3 and 2.5 gives 0. The upper bound is tested before the conversion to an integer.
      version = std::isfinite(*d) && std::trunc(*d) == *d && *d < 2147483648.0 ? static_cast<int64_t>(*d) : 0;
    }
  }
  if (days < 0) return mcp::ErrorResult("delete_in_days parameter must be 0 or greater");
  // The upper limit is the largest int32_t, so the narrowing cast into body.Version below cannot
  // change the number. The check applies only when a version was given.
  if (versionText && (version < 1 || version > 2147483647)) {
    return mcp::ErrorResult(
        fmt::format("invalid version '{}': the version parameter must be a whole number of at least 1", *versionText));
  }
  auto pre = HookAndToken(ctx, "delete_item", call);
  if (pre.answer) return std::move(*pre.answer);

  api_client::DeleteItem body;
  body.Name = *name;
  body.Token = pre.token;
  if (immediately) body.DeleteImmediately = true;
  // 0 means that no delay was asked for and is not sent.
  if (days > 0) body.DeleteInDays = days;
  if (versionText) body.Version = static_cast<int32_t>(version);
  auto out = Send(ctx, body, &api_client::V2ApiService::DeleteItemExecute);
  if (!out) {
    if (force) return Fail("error deleting item: {}", out.error().Message());
    return Fail("error deleting item (use force=true to override delete protection): {}", out.error().Message());
  }

  AnyMap summary;
  if (immediately) {
    summary["action"] = Any::Of(std::string("deleted_immediately"));
    summary["message"] = Any::Of(fmt::format("Item '{}' deleted immediately", *name));
  } else if (days > 0) {
    summary["action"] = Any::Of(std::string("scheduled_for_deletion"));
    summary["message"] = Any::Of(fmt::format("Item '{}' scheduled for deletion in {} days", *name, days));
  } else if (versionText) {
    summary["action"] = Any::Of(std::string("version_deleted"));
    summary["message"] = Any::Of(fmt::format("Version '{}' of item '{}' deleted", *versionText, *name));
  } else {
    summary["action"] = Any::Of(std::string("deleted"));
    summary["message"] = Any::Of(fmt::format("Item '{}' deleted successfully", *name));
  }
  if (days > 0) summary["deletion_scheduled_days"] = Any::Of(days);
  if (auto details = PlainValue(*out)) summary["details"] = *details;
  if (force) summary["force_deleted"] = Any::Of(true);
  summary["name"] = Any::Of(*name);
  summary["success"] = Any::Of(true);
  if (versionText) summary["version"] = Any::Of(*versionText);
  return JsonResult(Any::Of(summary), "error marshalling response: ");
}

// An item is found by name or by numeric id, and at least one must be given. The reading options
// are sent even when they hold their defaults.
Result<mcp::CallToolResult> DescribeItemToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  const Any& a = call.arguments;
  api_client::DescribeItem body;
  body.Name = String(a, "name");
  // An id that cannot be read as a number becomes 0, which counts as no id in the check below;
  // "12" and 12 both work.
  body.ItemId = WholeNumber(a, "item-id", 0);
  body.ShowVersions = TruthValue(a, "show-versions", false);
  body.BastionDetails = TruthValue(a, "bastion-details", false);
  body.DerCertificateFormat = TruthValue(a, "der-certificate-format", false);
  body.GatewayDetails = TruthValue(a, "gateway-details", false);
  body.ServicesDetails = TruthValue(a, "services-details", false);
  body.Accessibility = String(a, "accessibility");
  body.DisplayId = String(a, "display-id");
  // Refused before HookAndToken, so no token is needed to learn that the call names no item.
  if (body.Name.empty() && *body.ItemId == 0) {
    return mcp::ErrorResult("either 'name' or 'item-id' must be provided");
  }
  auto pre = HookAndToken(ctx, "describe_item", call);
  if (pre.answer) return std::move(*pre.answer);
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::DescribeItemExecute);
  // Failures of the request or of the writing become tool error results here, where handlers such
  // as GetRoleToolFunc return a handler error.
  if (!out) return mcp::ErrorResult(fmt::format("error describing item: {}", out.error().Message()));
  auto text = json::Marshal(*out);
  if (!text) return mcp::ErrorResult(fmt::format("error marshalling item description: {}", text.error().Message()));
  return mcp::TextResult(*text);
}

// Takes no arguments of its own, so the admin hook and the token come straight away.
Result<mcp::CallToolResult> GetAnalyticsDataToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto pre = HookAndToken(ctx, "get_analytics_data", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::GetAnalyticsData body;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::GetAnalyticsDataExecute);
  if (!out) return Fail("error getting analytics data: {}", out.error().Message());
  return RecordResult(*out, "error marshalling analytics data: ");
}

// The reply is written to JSON, masked as JSON and only then returned.
Result<mcp::CallToolResult> GetAuthMethodToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto name = RequiredString(call.arguments, "name");
  if (!name) return mcp::ErrorResult(name.error().Message());
  auto pre = HookAndToken(ctx, "get_auth_method", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::GetAuthMethod body;
  body.Name = *name;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::GetAuthMethodExecute);
  if (!out) return Fail("error getting auth method: {}", out.error().Message());
  auto text = json::Marshal(*out);
  if (!text) return Fail(Wrapf(text.error(), "error marshalling auth method: {}"));
  auto masked = MaskMembers(*text, AuthMethodSecretMembers());
  // If masking fails the handler returns the error; the unmasked text must not be used as a
  // fallback.
  if (!masked) return Fail(Wrapf(masked.error(), "error marshalling auth method: {}"));
  return mcp::TextResult(*masked);
}

Result<mcp::CallToolResult> GetRoleToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto name = RequiredString(call.arguments, "name");
  if (!name) return mcp::ErrorResult(name.error().Message());
  auto pre = HookAndToken(ctx, "get_role", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::GetRole body;
  body.Name = *name;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::GetRoleExecute);
  if (!out) return Fail("error getting role: {}", out.error().Message());
  return RecordResult(*out, "error marshalling role: ");
}

// Calls the operation directly and not through Send, because it also needs the raw response, which
// Send drops.
Result<mcp::CallToolResult> GetTagsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto name = RequiredString(call.arguments, "name");
  if (!name) return mcp::ErrorResult(fmt::format("name parameter is required: {}", name.error().Message()));
  auto pre = HookAndToken(ctx, "get_tags", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::GetTags body;
  body.Name = *name;
  body.Token = pre.token;
  // An unset client is returned here as it is, without the "error getting tags: " prefix that a
  // failed request gets.
  MORVELIN_TRY(api, Api());
  auto out = api->GetTagsExecute(Request(ctx, api, body));
  if (out.err) return Fail("error getting tags: {}", out.err->Message());
  // A reply that holds no list is written as null.
  if (out.response != nullptr && json::Compact(out.response->body).value_or("") == "null") {
    return mcp::TextResult("null");
  }
  return RecordResult(out.value, "error marshalling tags: ");
}

Result<mcp::CallToolResult> ListGatewaysToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto pre = HookAndToken(ctx, "list_gateways", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::ListGateways body;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::ListGatewaysExecute);
  if (!out) return Fail("error listing gateways: {}", out.error().Message());
  return RecordResult(*out, "error marshalling gateways: ");
}

// The filter is optional, and an absent one is sent as an empty text.
Result<mcp::CallToolResult> ListGroupsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto pre = HookAndToken(ctx, "list_groups", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::ListGroups body;
  body.Token = pre.token;
  body.Filter = String(call.arguments, "filter");
  auto out = Send(ctx, body, &api_client::V2ApiService::ListGroupsExecute);
  if (!out) return Fail("error listing groups: {}", out.error().Message());
  // A reply without the groups member is written as null, which keeps it apart from a list that is
  // present.
  if (!out->Groups) return mcp::TextResult("null");
  return RecordResult(*out->Groups, "error marshalling groups: ");
}

Result<mcp::CallToolResult> QjnListToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto qjn = RequiredString(call.arguments, "qjn-name");
  if (!qjn) return mcp::ErrorResult(qjn.error().Message());
  auto pre = HookAndToken(ctx, "qjn_list", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::QjnList body;
  body.QjnName = *qjn;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::QjnListExecute);
  if (!out) return Fail("error listing secrets from qjn: {}", out.error().Message());
  // As with groups, an absent list gives null; otherwise only the list is returned and not the
  // whole reply.
  if (!out->SecretsList) return mcp::TextResult("null");
  return RecordResult(*out->SecretsList, "error marshalling secrets: ");
}

// Both arguments are read before HookAndToken, but only a missing or mistyped name is refused; an
// unreadable show-versions counts as false.
Result<mcp::CallToolResult> TargetGetToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  auto name = RequiredString(call.arguments, "name");
  if (!name) return mcp::ErrorResult(name.error().Message());
  const bool showVersions = TruthValue(call.arguments, "show-versions", false);
  auto pre = HookAndToken(ctx, "target_get", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::TargetGet body;
  body.Name = *name;
  body.ShowVersions = showVersions;
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::TargetGetExecute);
  if (!out) return Fail("error getting target: {}", out.error().Message());
  return RecordResult(*out, "error marshalling target: ");
}

namespace {

// Sends a new value for one secret. It is shared by the value-only update and by the second step
// of a combined update, so both give the same error text.
Result<api_client::UpdateSecretValOutput> sendValueUpdate(const mcp::Context& ctx, const std::string& token,
                                                          const std::string& name, const std::string& value,
                                                          bool keepPrev) {
  api_client::UpdateSecretVal body;
  body.Name = name;
  body.Value = value;
  body.Token = token;
  // Sent as a text, and only when asked for; otherwise the choice is left to the platform.
  if (keepPrev) body.KeepPrevVersion = "true";
  auto out = Send(ctx, body, &api_client::V2ApiService::UpdateSecretValExecute);
  if (!out) return Fail("error updating secret value: {}", out.error().Message());
  return *out;
}

// The path taken when the value is the only thing to change. It sends a single request, and
// updated_fields holds just "value".
Result<mcp::CallToolResult> updateSecretValue(const mcp::Context& ctx, const std::string& token,
                                              const std::string& name, const std::string& value, bool keepPrev) {
  MORVELIN_TRY(out, sendValueUpdate(ctx, token, name, value, keepPrev));
  AnyMap summary;
  if (auto details = PlainValue(out)) summary["details"] = *details;
  summary["message"] = Any::Of(fmt::format("Secret '{}' value updated successfully", name));
  summary["name"] = Any::Of(name);
  if (keepPrev) summary["previous_version_kept"] = Any::Of(true);
  summary["success"] = Any::Of(true);
  summary["updated_fields"] = Any::Of(AnyList{Any::Of(std::string("value"))});
  return JsonResult(Any::Of(summary), "error marshalling response: ");
}

// The metadata part of an update. An empty text or list means "leave as it is", so these fields
// cannot express clearing a description or a limit.
struct MetadataChanges {
  std::string description, newName;
  std::vector<std::string> addTags, removeTags;
  std::string maxVersions;
  bool deleteProtection = false;
  // Decides which update path is taken. A new metadata argument must be tested here too, or a call
  // giving only that argument would be refused as having nothing to do.
  bool Any() const {
    return !description.empty() || !newName.empty() || !addTags.empty() || !removeTags.empty() ||
           !maxVersions.empty() || deleteProtection;
  }
};

// Sends the metadata first and then, if a new value was given, the value as a second request. The
// two are not one transaction: the first stays in force when the second fails.
Result<mcp::CallToolResult> updateItemMetadata(const mcp::Context& ctx, const std::string& token,
                                               const std::string& name, const std::string& newValue, bool keepPrev,
                                               const MetadataChanges& ch) {
  api_client::UpdateItem body;
  body.Name = name;
  body.Token = token;
  AnyList fields;
  // Notes each changed field in the order it is set; the list becomes updated_fields in the
  // summary.
  auto field = [&](const char* f) { fields.push_back(Any::Of(std::string(f))); };
  // The comma joins the assignment and the note into one statement, so both depend on the
  // condition. Splitting it needs braces.
  if (!ch.description.empty()) body.Description = ch.description, field("description");
  if (!ch.newName.empty()) body.NewName = ch.newName, field("name");
  if (!ch.addTags.empty()) body.AddTag = ch.addTags, field("add_tags");
  if (!ch.removeTags.empty()) body.RmTag = ch.removeTags, field("remove_tags");
  if (!ch.maxVersions.empty()) body.MaxVersions = ch.maxVersions, field("max_versions");
  if (ch.deleteProtection) body.DeleteProtection = "true", field("delete_protection");
  auto out = Send(ctx, body, &api_client::V2ApiService::UpdateItemExecute);
  if (!out) return Fail("error updating item: {}", out.error().Message());
  if (!newValue.empty()) {
    // The first request may already have renamed the item, so the value must go to the new name:
    // renaming "/a/x" to "/a/y" with a new value sends that value to "/a/y".
    auto value = sendValueUpdate(ctx, token, ch.newName.empty() ? name : ch.newName, newValue, keepPrev);
    // The text tells the caller that the metadata change has been made, so a retry must reckon
    // with it, above all after a rename.
    if (!value) return Fail("item metadata updated but failed to update secret value: {}", value.error().Message());
    // Noted only after the value request succeeded, so it comes last in the list.
    field("value");
  }
  AnyMap summary;
  if (auto details = PlainValue(*out)) summary["details"] = *details;
  summary["message"] =
      Any::Of(ch.newName.empty() ? fmt::format("Item '{}' updated successfully", name)
                                 : fmt::format("Item '{}' updated and renamed to '{}' successfully", name, ch.newName));
  // This is the name the caller gave; after a rename the current one is in new_name.
  summary["name"] = Any::Of(name);
  if (!ch.newName.empty()) summary["new_name"] = Any::Of(ch.newName);
  // Keeping the previous version concerns only a value change, so the flag is not reported for a
  // pure metadata update.
  if (keepPrev && !newValue.empty()) summary["previous_version_kept"] = Any::Of(true);
  summary["success"] = Any::Of(true);
  summary["updated_fields"] = Any::Of(fields);
  return JsonResult(Any::Of(summary), "error marshalling response: ");
}

}  // namespace

// After the name check the call goes to HookAndToken, so an admin client also receives calls that
// change nothing. The remaining arguments then choose between the value-only path and the metadata
// path.
Result<mcp::CallToolResult> UpdateItemToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  const Any& a = call.arguments;
  auto name = RequiredString(a, "name");
  if (!name) return mcp::ErrorResult(fmt::format("name parameter is required: {}", name.error().Message()));
  auto pre = HookAndToken(ctx, "update_item", call);
  if (pre.answer) return std::move(*pre.answer);
  const std::string newValue = String(a, "new_value");
  const bool keepPrev = TruthValue(a, "keep_prev_version", false);
  MetadataChanges ch;
  ch.description = String(a, "description");
  ch.newName = String(a, "new_name");
  ch.addTags = StringList(a, "add_tags");
  ch.removeTags = StringList(a, "remove_tags");
  ch.maxVersions = String(a, "max_versions");
  ch.deleteProtection = TruthValue(a, "delete_protection", false);
  // keep_prev_version alone is not a change: a call with only a name and that flag ends here. An
  // empty new_value also counts as none.
  if (newValue.empty() && !ch.Any()) return mcp::ErrorResult("At least one update parameter must be provided");
  if (!ch.Any()) return updateSecretValue(ctx, pre.token, *name, newValue, keepPrev);
  return updateItemMetadata(ctx, pre.token, *name, newValue, keepPrev, ch);
}

// Both paths are checked in full before HookAndToken, so the refusals hold for an admin client as
// well. Each of them returns before any request is sent.
Result<mcp::CallToolResult> MoveObjectsToolFunc(const mcp::Context& ctx, const mcp::CallToolRequest& call) {
  const Any& a = call.arguments;
  auto source = RequiredString(a, "source_path");
  if (!source) return mcp::ErrorResult(fmt::format("source_path parameter is required: {}", source.error().Message()));
  auto target = RequiredString(a, "target_path");
  if (!target) return mcp::ErrorResult(fmt::format("target_path parameter is required: {}", target.error().Message()));
  // An exact comparison of the two texts as given.
  if (*source == *target) return mcp::ErrorResult("source_path and target_path cannot be the same");
  // A path that names everything of its kind, refused before the admin
  // tool is handed the call and before the token: the move's own entry
  // (V2ApiService::MoveObjectsExecute) refuses it for every other caller.
  if (whole_tree::NamesEverything(*source)) {
    return mcp::ErrorResult(
        fmt::format("source_path {} names everything of its kind; nothing was done", QuoteReceived(*source)));
  }
  // The root is a folder objects may be moved into; a blank target names none.
  if (whole_tree::IsBlank(*target)) {
    return mcp::ErrorResult(
        fmt::format("target_path {} is empty or blank: it names no folder; nothing was done", QuoteReceived(*target)));
  }
  auto pre = HookAndToken(ctx, "move_objects", call);
  if (pre.answer) return std::move(*pre.answer);
  api_client::MoveObjects body;
  body.Source = *source;
  body.Target = *target;
  // Without objects_type the move concerns items. The value is passed on as given, without a check
  // here.
  body.ObjectsType = String(a, "objects_type", "item");
  body.Token = pre.token;
  auto out = Send(ctx, body, &api_client::V2ApiService::MoveObjectsExecute);
  if (!out) return Fail("error moving objects: {}", out.error().Message());
  AnyMap summary;
  summary["action"] = Any::Of(std::string("moved"));
  if (auto details = PlainValue(*out)) summary["details"] = *details;
  summary["message"] = Any::Of(fmt::format("Object moved successfully from '{}' to '{}'", *source, *target));
  summary["source_path"] = Any::Of(*source);
  summary["success"] = Any::Of(true);
  summary["target_path"] = Any::Of(*target);
  return JsonResult(Any::Of(summary), "error marshalling response: ");
}

// Maps tool names to handlers. Each handler defined above passes the same name to HookAndToken, so
// a renamed tool must be changed in both places or an admin client would be asked for the old
// name.
const ToolHandlers& PlatformToolHandlers() {
  // Built once, on the first call, and shared from then on; the returned reference stays valid
  // while the program runs.
  static const ToolHandlers handlers = {
      {"create_secret", CreateSecretToolFunc},   {"delete_item", DeleteItemToolFunc},
      {"describe_item", DescribeItemToolFunc},   {"get_analytics_data", GetAnalyticsDataToolFunc},
      {"get_auth_method", GetAuthMethodToolFunc}, {"get_role", GetRoleToolFunc},
      {"get_tags", GetTagsToolFunc},             {"list_items", ListItemsToolFunc},
      {"list_auth_methods", ListAuthMethodsToolFunc}, {"list_roles", ListRolesToolFunc},
      {"list_targets", ListTargetsToolFunc},
      {"list_gateways", ListGatewaysToolFunc},   {"list_groups", ListGroupsToolFunc},
      {"qjn_list", QjnListToolFunc},             {"target_get", TargetGetToolFunc},
      {"update_item", UpdateItemToolFunc},       {"move_objects", MoveObjectsToolFunc},
  };
  return handlers;
}

}  // namespace morvelin::commands::mcptools
