#include "client/commands/keys/key_create.h"

#include <chrono>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void printFragments(cli::Context& fctx, const std::vector<int64_t>& timings, std::string_view what) {
  fctx.String("=====================\n");
  for (size_t i = 0; i < timings.size(); ++i) {
    fctx.Printf("Encryption {} Fragment #{} created successfully in {} milliseconds\n", what,
                fctx.Color().Bold(std::to_string(i)), timings[i]);
  }
  fctx.String("=====================\n");
}

// The pre-run steps both commands share, in their order.
Result<void> prepareCreation(SelfSignedCertOptions& opts, int64_t& splitLevel, bool curl) {
  MORVELIN_TRY_VOID(opts.ValidateTTL());
  if (splitLevel == 0) splitLevel = 3;
  return opts.LoadAndValidateFileData(curl);
}

types::CreateKeyInput baseCreateKeyInput(const std::string& name, const std::string& alg,
                                         const client::Description& description,
                                         const std::vector<std::string>& tags, const std::string& cfId,
                                         int64_t splitLevel, const client::ObjectProtected& objectProtected,
                                         types::CertificateTemplateInfo tmpl) {
  types::CreateKeyInput in;
  in.Name = name;
  in.Alg = types::Algorithm(alg);
  in.Metadata = description.GetDescription();
  in.Tags = tags;
  in.CustomerFragmentID = cfId;
  in.SplitLevel = splitLevel;
  in.ItemProtected = objectProtected.GetObjectProtectedPtr();
  in.CertificateTemplateInfo = std::move(tmpl);
  return in;
}

}  // namespace

std::vector<int64_t> fragmentTimings(int64_t elapsedMs, int64_t splitLevel) {
  std::vector<int64_t> out;
  if (splitLevel <= 0) return out;
  const int64_t per = elapsedMs / splitLevel;
  for (int64_t i = 1; i <= splitLevel; ++i) out.push_back(per + i);
  return out;
}

urlx::Values buildCreateQmxKeyReqParams(const types::CreateKeyInput& in) {
  urlx::Values q;
  q["item_name"] = {in.Name};
  q["item_type"] = {in.Alg.str()};
  q["item_metadata"] = {in.Metadata};
  q["customer_fragment_id"] = {in.CustomerFragmentID};
  q["split_level"] = {std::to_string(in.SplitLevel)};
  q["certificate_format"] = {in.CertificateFormat.str()};
  if (!in.Tags.empty()) {
    std::string joined;
    for (size_t i = 0; i < in.Tags.size(); ++i) joined += (i ? "," : "") + in.Tags[i];
    q["tags"] = {joined};
  }
  if (in.ItemProtected) q["delete_protection"] = {*in.ItemProtected ? "true" : "false"};
  if (const auto& t = in.CertificateTemplateInfo) {
    q["self_signed_enabled"] = {t->SelfSignedEnabled ? "true" : "false"};
    q["cert_digest_algo"] = {t->DigestAlgo};
    q["hash_algorithm"] = {t->HashAlgorithm};
    q["cert_ttl"] = {std::to_string(t->TTL)};
    q["cert_common_name"] = {t->CommonName};
    q["cert_organization"] = {t->Organization};
    q["cert_country"] = {t->Country};
    q["cert_locality"] = {t->Locality};
    q["cert_province"] = {t->Province};
    q["csr_cnf_base_64"] = {t->CsrCNFBase64};
  }
  return q;
}

Result<void> createQmxKeyViaGateway(sdk::Client* client, const types::CreateKeyInput& in) {
  const urlx::Values query = buildCreateQmxKeyReqParams(in);
  types::CreateQmxKeyReqParam body;
  body.ExpirationEvents = in.ExpirationEvent;
  body.AutoRotate = in.AutoRotate;
  body.RotationInterval = in.RotationInterval;
  auto res = client->DoRequestWithCfViaGateway(
      in.CustomerFragmentID,
      [&](const std::string& url, const std::map<std::string, std::string>& headers) -> Result<Any> {
        ReqHeaders h(headers.begin(), headers.end());
        auto reply =
            doMorvelinReq("POST", url, "/api/item/key", "create qmx key", &query, ReqBody::Of(body), &h, {201});
        if (reply.Err) return Fail(*reply.Err);
        return Any::Of(reply.Body);
      });
  if (!res) return Fail(res.error());
  return {};
}

Result<void> createQmxKeyImpl(sdk::Client* client, bool curl, const types::CreateKeyInput& in) {
  auto created = client->CreateKey(in);
  if (created) return {};
  if (curl || in.CustomerFragmentID.empty()) return Fail(created.error());
  if (auto gw = createQmxKeyViaGateway(client, in); !gw) {
    return Fail(Wrapf(gw.error(), "customer fragment {} is required for this operation but not available: {}",
                      in.CustomerFragmentID));
  }
  return {};
}

// ---- create-key ----

Result<void> createKey::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(prepareCreation(SelfSignedCertOptions, SplitLevel, curl));
  return validateAlgorithm(Alg, qmxKeyAlgorithms());
}

client::RunResult createKey::Run(const client::RunContext&, sdk::Client* client, bool) {
  const auto start = Clock::now();
  auto in = baseCreateKeyInput(KeyName, Alg, Description, Tags, CustomerFragmentID, SplitLevel, ObjectProtected,
                               SelfSignedCertOptions.GetTemplateInfo());
  auto created = client->CreateKey(in);
  if (!created) return Wrapf(created.error(), "failed to create the requested key: {}");
  out = createKeyOutput{created->ItemId, created->DisplayId, fragmentTimings(msSince(start), SplitLevel)};
  return client::RunResult::Of(*out);
}

Result<void> createKey::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  printFragments(fctx, out->FragmentResults, "Key");
  fctx.Printf("A new {} key named {} was successfully created\n", fctx.Color().Bold(Alg),
              fctx.Color().Bold(KeyName));
  return {};
}

// ---- create-qmx-key ----

Result<void> createQMXKey::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(prepareCreation(SelfSignedCertOptions, SplitLevel, curl));
  if (auto v = validateExpirationEventsInDays(ExpirationEventsParams.ExpirationEventsInDays); !v)
    return Fail(Wrapf(v.error(), "failed to parse expiration events. error: {}"));
  return validateAlgorithm(Alg, qmxKeyAlgorithms());
}

Result<void> createQMXKey::setAutoRotation(sdk::Client* client, bool autoRotate, int32_t interval) {
  if (!autoRotate) return {};
  types::RotateKeyInput in;
  in.ItemName = QMXKeyName;
  in.AutoRotate = true;
  in.RotationInterval = interval;
  in.NextRotationEvents = rotationEvents;
  in.SetRotationEvents = true;
  auto rotated = client->RotateKey(in);
  if (rotated) return {};
  // A key whose schedule could not be set is not left behind.
  types::DeleteItemInput del;
  del.Name = QMXKeyName;
  del.DeleteInDays = -1;
  del.DeleteImmediately = true;
  del.ItemAccessibility = types::kAccessibilityRegular;
  auto deleted = client->DeleteItem(del);
  if (deleted || deleted.error().Message().find("404") != std::string::npos) return Fail(rotated.error());
  return Fail(Error(fmt::format("failed to set auto rotation, but the key was created: {}. deletion error: {}",
                                rotated.error().Message(), deleted.error().Message()),
                    rotated.error()));
}

client::RunResult createQMXKey::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  auto tmpl = SelfSignedCertOptions.GetTemplateInfo();
  auto rotation = extractAutoRotationDetails(QmxKeyAutoRotateParams);
  if (!rotation) return rotation.error();
  auto events = parseExpirationEvents(ExpirationEventsParams.ExpirationEventsInDays);
  if (!events) return Wrapf(events.error(), "failed to parse expiration events. error: {}");
  if (events->empty()) {
    auto filled = ifEmptyCompleteEventsFromAccount(std::move(*events), client);
    if (!filled) return filled.error();
    events = std::move(*filled);
  }
  auto rot = NextRotationEventsParams.ParseRotationEvents();
  if (!rot) return Wrapf(rot.error(), "failed to parse rotation events. error: {}");
  rotationEvents = std::move(*rot);
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "ENCRYPTION_KEY", ItemCustomFieldsParams.ItemCustomFields, {});
  if (!fields) return fields.error();

  auto in = baseCreateKeyInput(QMXKeyName, Alg, Description, Tags, CustomerFragmentID, SplitLevel, ObjectProtected,
                               std::move(tmpl));
  in.CertificateFormat = types::CertificateFormat(CertificateFormatRequest.CertificateFormat);
  in.ExpirationEvent = std::move(*events);
  in.ItemCustomFieldsDetails = std::move(*fields);
  in.AutoRotate = rotation->autoRotate;
  in.RotationInterval = rotation->interval;
  utils::TrimSpacesInObjectName(in.Name);
  QMXKeyName = in.Name;

  const auto start = Clock::now();
  if (auto c = createQmxKeyImpl(client, curl, in); !c)
    return Wrapf(c.error(), "failed to create the requested QMX key: {}");
  auto timings = fragmentTimings(msSince(start), SplitLevel);
  if (auto s = setAutoRotation(client, rotation->autoRotate, rotation->interval); !s) return s.error();
  out = createQMXKeyOutput{std::move(timings)};
  return client::RunResult::Of(*out);
}

Result<void> createQMXKey::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  printFragments(fctx, out->FragmentResults, "QMXKey");
  fctx.Printf("A new {} QMX key named {} was successfully created\n", fctx.Color().Bold(Alg),
              fctx.Color().Bold(QMXKeyName));
  return {};
}

}  // namespace morvelin::commands
