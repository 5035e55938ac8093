// Static secret values: one value, several values at once (one task per
// name), several versions (one task per version). The tasks run under the
// call scope of the thread that asked (http_ex::ThreadCallScope), so that
// the caller's deadline or stop ends their exchanges as it ends its own.
#include <set>
#include <shared_mutex>
#include <thread>

#include "infra/http_ex/context.h"
#include "core/thread_start.h"
#include "infra/morvelin_api/common/api_error.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk {

// Reads static secret values by asking the account service for access credentials and turning each
// reply into plain text, either through the customer's gateway or by decrypting here.
// readSecretValue holds that choice for the single, the batch and the versions read alike. The
// batch and the versions read start one thread per distinct name or version; these share the
// result under a mutex and are joined before it is returned. A reply without a value gives an
// error with its own payload type, so that it is not mistaken for an empty secret.
Error NoValueInReply(std::string_view name) {
  return Error::WithPayload("the reply holds no value for " + std::string(name), ReplyHoldsNoValue{});
}

}  // namespace morvelin::sdk

namespace morvelin::sdk::internal {

namespace {

constexpr std::string_view kClassicKey = "CLASSIC_KEY";

}  // namespace

// Turns one access reply into the plain value. The key type decides the road: exactly
// "CLASSIC_KEY" goes to the gateway named in the reply, anything else is decrypted from the
// encrypted text. The name serves the error messages and the gateway request.
Result<std::string> ClientImpl::readSecretValue(const duz::SecretAccessCredsReplyObj& r, const std::string& name,
                                                int32_t version) {
  if (r.ProtectionKeyType == kClassicKey) {
    if (!r.ProtectionClassicKeyDetails) return Fail("missing classic key details");
    MORVELIN_TRY(v, GatewayDecryptItemWithClassicKeyProtectionSecret(0, name, version, "",
                                                                     *r.ProtectionClassicKeyDetails));
    // The gateway's answer gives no value apart from an empty one.
    if (v.empty()) return Fail(NoValueInReply(name));
    return v;
  }
  // An absent or null encrypted text is no value. An empty value is stored
  // as an empty encrypted text, and reads as "" (the key is still asked
  // for first, so that a key the caller may not use fails the read); any
  // other text is what it decrypts to, "" included.
  if (!r.SecretEncVal) return Fail(NoValueInReply(name));
  return decryptSecret(r.ProtectionKeyDerivationCreds, *r.SecretEncVal, name);
}

// Reads one value. A failure of the credentials, the service or the protection ends the call at
// once, so the caller gets a whole result or an error.
Result<SingleSecret> ClientImpl::getSecretValue(const types::GetSecretValueInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = in.Name;
  p.ItemVersion = in.Version;
  p.ItemAccessibility = in.ItemAccessibility;
  p.RequestedHttpMethod = in.RequestedHttpMethod;
  p.InternalUse = in.InternalUse;
  p.UnwrapToken = in.UnwrapToken;
  p.Id = in.ID;
  p.IsKmipOperation = in.IsKmipOperation;
  auto reply = duzApi_->GetSecretAccessCredentials(creds, p);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain secret access credentials"));
  // A reply without an object is treated as an empty one; its absent encrypted text then makes
  // readSecretValue fail with the no-value error.
  const duz::SecretAccessCredsReplyObj r = reply->value_or(duz::SecretAccessCredsReplyObj{});
  // The version comes from the reply, not from the request, so the caller learns which version was
  // really read.
  SingleSecret out{"", r.SecretVersion, r.LockOnRead, r.SecretId};
  MORVELIN_TRY(v, readSecretValue(r, in.Name, in.Version));
  // A classic key's value is the gateway's, as it gave it.
  out.value = r.Username.empty() || r.ProtectionKeyType == kClassicKey ? std::move(v)
                                                                       : addUsernameToSecretValue(v, r.Username);
  return out;
}

// Fetches several names at once and sorts the outcomes by name into values and errors. One name's
// failure does not stop the others; only missing account credentials end the whole batch, marked
// by credsFailed.
SecretsBatch ClientImpl::getSecretsValue(const std::vector<std::string>& names, int32_t version,
                                         types::ItemAccessibility accessibility, const std::string& method) {
  SecretsBatch b;
  auto creds = GetDUZCreds();
  if (!creds) {
    b.err = creds.error();
    b.credsFailed = true;
    return b;
  }
  // Taken on the calling thread, because the scope belongs to a thread and a task could not find
  // the caller's deadline by itself.
  const http_ex::CancelContext caller = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background());
  std::shared_mutex mu;
  std::optional<Error> last;
  std::vector<std::jthread> tasks;
  std::set<std::string> started;
  for (const auto& name : names) {
    {
      // Tasks started in earlier rounds may already be storing values, so even this look needs the
      // lock.
      std::shared_lock lock(mu);
      if (b.values.count(name) != 0) continue;
    }
    // One fetch per distinct name.
    if (!started.insert(name).second) continue;
    // The name is copied because the loop moves on while the task runs. The rest is captured by
    // reference, which holds only because the tasks are joined before this function's locals go
    // away.
    auto t = StartThread<std::jthread>([&, name] {
      http_ex::ThreadCallScope scope(caller);
      auto fail = [&](const Error& e) {
        std::unique_lock lock(mu);
        // The order in time decides: when several names fail, this keeps the failure recorded
        // last, which need not belong to the last name in the list.
        last = e;
        b.errors[name] = e.Message();
      };
      duz::GetSecretAccessCredsReqParams p;
      p.ItemName = name;
      p.ItemVersion = version;
      p.ItemAccessibility = accessibility;
      p.RequestedHttpMethod = method;
      auto reply = duzApi_->GetSecretAccessCredentials(*creds, p);
      if (!reply) return fail(newApiErr(reply.error(), "failed to obtain secret access credentials"));
      const duz::SecretAccessCredsReplyObj r = reply->value_or(duz::SecretAccessCredsReplyObj{});
      Result<std::string> v = readSecretValue(r, name, version);
      if (!v) return fail(v.error());
      std::string value = r.Username.empty() ? std::move(*v) : addUsernameToSecretValue(*v, r.Username);
      // The lock is taken only after the exchange and the decryption, so the tasks wait for each
      // other just while storing. Values, versions and ids of a name are stored together.
      std::unique_lock lock(mu);
      b.values[name] = std::move(value);
      b.versions[name] = r.SecretVersion;
      b.itemIds[name] = r.SecretId;
      if (r.LockOnRead) b.lockOnRead[name] = true;
    });
    // A name that gets no thread fails with the refusal; the others go on.
    if (!t) {
      std::unique_lock lock(mu);
      last = Error(t.error());
      b.errors[name] = t.error();
      continue;
    }
    tasks.push_back(std::move(*t));
  }
  // From here on no other thread touches b or last, so they are read without the lock.
  tasks.clear();  // joins every task
  // An overall error is set only when nothing succeeded. With two values and one failure err stays
  // empty and the failure is found in errors.
  if (b.values.empty() && !b.errors.empty()) b.err = last;
  return b;
}

// Reads the latest versions of one secret. The values that could be read come back together with
// the last error, so a caller must look at both halves of the pair.
std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> ClientImpl::getSecretVersionsValue(
    const types::GetSecretVersionsValueInput& in) {
  types::GetSecretVersionsValueOutput out;
  auto creds = GetDUZCreds();
  if (!creds) return {out, creds.error()};
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = in.Name;
  // This request field carries how many of the latest versions are wanted, not the number of one
  // version.
  p.ItemVersion = in.LastVersions;
  p.ItemAccessibility = in.ItemAccessibility;
  p.RequestedHttpMethod = in.RequestMethod;
  auto replies = duzApi_->GetSecretsAccessCredentials(*creds, p);
  if (!replies)
    return {out, newApiErr(replies.error(), "failed to obtain secret versions access credentials")};
  for (const auto& r : *replies) {
    // One locked version is enough to mark the whole output, and the first positive id is taken as
    // the item's. Both are settled before the tasks start, so no lock is needed.
    if (r.LockOnRead) out.LockOnRead = true;
    if (out.ItemID == 0 && r.SecretId > 0) out.ItemID = r.SecretId;
  }
  const http_ex::CancelContext caller = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background());
  std::shared_mutex mu;
  std::optional<Error> last;
  std::vector<std::jthread> tasks;
  std::set<int32_t> started;
  for (const auto& r : *replies) {
    {
      std::shared_lock lock(mu);
      if (out.Values.count(r.SecretVersion) != 0) continue;
    }
    // The set is used by this thread alone and catches a repeated version whose first task has not
    // stored its value yet.
    if (!started.insert(r.SecretVersion).second) continue;
    auto t = StartThread<std::jthread>([&, r] {
      http_ex::ThreadCallScope scope(caller);
      // Each task passes the version of its own reply, so the gateway decrypts that version and
      // not the newest one.
      Result<std::string> v = readSecretValue(r, in.Name, r.SecretVersion);
      std::unique_lock lock(mu);
      if (!v) {
        // The error does not say which version failed: if versions 3, 2 and 1 are asked for and 2
        // fails, Values holds 3 and 1 only.
        last = v.error();
        return;
      }
      out.Values[r.SecretVersion] =
          r.Username.empty() ? std::move(*v) : addUsernameToSecretValue(*v, r.Username);
    });
    if (!t) {
      std::unique_lock lock(mu);
      last = Error(t.error());
      continue;
    }
    tasks.push_back(std::move(*t));
  }
  // The join must come before the return, which copies out and last while a running task could
  // still be writing them.
  tasks.clear();
  return {out, last};
}

// ---- the public operations --------------------------------------------------------

Result<types::GetSecretValueOutput> ClientImpl::GetSecretValue(const types::GetSecretValueInput& in) {
  MORVELIN_TRY(s, getSecretValue(in));
  types::GetSecretValueOutput out;
  out.Value = std::move(s.value);
  out.Version = s.version;
  out.LockOnRead = s.lockOnRead;
  out.ItemID = s.itemId;
  return out;
}

// Turns the batch into the public result and tells three outcomes apart: no credentials, nothing
// read, and partly read.
GetSecretsValueResult ClientImpl::GetSecretsValue(const types::GetSecretsValueInput& in) {
  auto b = getSecretsValue(in.Names, in.Version, in.ItemAccessibility, in.RequestMethod);
  GetSecretsValueResult out;
  if (b.credsFailed) {
    out.Err = b.err;
    return out;
  }
  out.Output.Values = std::move(b.values);
  out.Output.Versions = std::move(b.versions);
  out.Output.ItemIDs = std::move(b.itemIds);
  out.Output.LockOnRead = std::move(b.lockOnRead);
  out.Errors = std::move(b.errors);
  // The check looks at the moved-to maps, since those of b were emptied by the moves. An empty
  // list of names gives neither values nor errors, and so no Err.
  if (out.Output.Values.empty() && !out.Errors.empty()) {
    out.Err = b.err;
  } else if (!out.Errors.empty()) {
    out.Partial = true;
    // With two values and one failure the text reads "Partial success: 2 successfully retrieved
    // and 1 errors". Err is set here although values are present, so Partial tells a caller that
    // they can be used.
    out.Err = Errorf("Partial success: {} successfully retrieved and {} errors", out.Output.Values.size(),
                     out.Errors.size());
  }
  return out;
}

std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> ClientImpl::GetSecretVersionsValue(
    const types::GetSecretVersionsValueInput& in) {
  return getSecretVersionsValue(in);
}

}  // namespace morvelin::sdk::internal
