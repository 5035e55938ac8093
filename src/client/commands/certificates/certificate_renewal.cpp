#include "client/commands/certificates/certificate_renewal.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/certificates/get_pki_certificate.h"
#include "client/commands/common/util.h"
#include "client/registration_ledger.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/types/certificates.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kPublicRenewal = "Successfully requested PKI public CA certificate renewal";
constexpr std::string_view kRequested = "Successfully requested PKI certificate creation";
constexpr std::string_view kPending = "is pending validation";
// The text output's lines of the provisioning that did not take: a lead,
// "<target: error>", the close.
constexpr std::string_view kNotScheduled = "Warning: provisioning was not scheduled for ";
constexpr std::string_view kNotProvisioned = "Warning: the renewed certificate was not provisioned to ";
constexpr std::string_view kProvisionNow = ". Run provision-certificate to provision it now";

// The "<target: error>" of such a line with that lead, if it is one.
std::optional<std::string> toldOf(std::string_view line, std::string_view lead) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (!line.starts_with(lead) || !line.ends_with(kProvisionNow) || line.size() < lead.size() + kProvisionNow.size())
    return std::nullopt;
  return std::string(line.substr(lead.size(), line.size() - lead.size() - kProvisionNow.size()));
}

std::string withLeadingSlash(std::string name) {
  if (!name.empty() && !name.starts_with("/")) name.insert(0, "/");
  return name;
}

std::string withoutLeadingSlash(std::string_view name) {
  if (name.starts_with("/")) name.remove_prefix(1);
  return std::string(name);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::vector<types::ItemTargetAssociation> associationsOf(const types::Item& item) {
  std::vector<types::ItemTargetAssociation> out;
  for (const auto& a : item.ItemTargetsAssoc)
    if (a) out.push_back(*a);
  return out;
}

}  // namespace

Result<types::ProvisionCertificateOutput> provisionCertificateRow(sdk::Client* client, int64_t itemId,
                                                                  const std::string& itemName,
                                                                  const std::string& displayId,
                                                                  const types::ItemTargetAssociation& assoc) {
  MORVELIN_TRY(url, resolveProvisioningGwURL(client, assoc.Attributes));
  return provisionCertificateToTarget(client, itemId, itemName, displayId, url, assoc.AssociationID);
}

RenewalProvisioningFailures provisionRowsAfterRenewal(sdk::Client* client, const types::Item& item) {
  RenewalProvisioningFailures failures;
  const auto assocs = associationsOf(item);
  for (const auto& a : assocs) {
    if (certificate::provisioning::HasProvisioningSchedule(a.Attributes)) {
      if (auto r = client->ScheduleCertificateProvisioning(item.ItemName, assocs.size() >= 2 ? a.AssociationID : "");
          !r)
        failures.scheduling.push_back(fmt::format("{}: {}", a.TargetName, r.error().Message()));
    } else if (auto p = provisionCertificateRow(client, item.ItemID, item.ItemName, item.DisplayId, a); !p) {
      // A target the renewed certificate did not reach is reported too;
      // the renewal itself stands.
      failures.provisioning.push_back(fmt::format("{}: {}", a.TargetName, p.error().Message()));
    }
  }
  return failures;
}

// ---- provision-certificate ----

Result<void> provisionCertificate::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (CertificateName.empty() && CertificateItemId == 0 && CertificateDisplayID.empty())
    return Fail("certificate name, item id or display ID must be provided");
  CertificateName = withLeadingSlash(CertificateName);
  return {};
}

client::RunResult provisionCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  sdk::DescribeItemInput d;
  d.Name = CertificateName;
  d.DisplayId = CertificateDisplayID;
  d.ID = CertificateItemId;
  auto described = client->DescribeItem(d);
  if (!described) return Wrapf(described.error(), "failed to read certificate details: {}");
  const auto assocs = associationsOf(described->Item.value_or(types::Item{}));
  if (assocs.empty()) return Errorf("certificate item is not associated to target");

  auto one = [&](const types::ItemTargetAssociation& a) -> client::RunResult {
    auto r = provisionCertificateRow(client, CertificateItemId, CertificateName, CertificateDisplayID, a);
    if (!r) return r.error();
    return client::RunResult::Of(std::move(*r));
  };
  if (!TargetName.empty()) {
    const std::string want = withoutLeadingSlash(TargetName);
    std::vector<std::string> names;
    for (const auto& a : assocs) {
      if (withoutLeadingSlash(a.TargetName) == want) return one(a);
      names.push_back(a.TargetName);
    }
    return Errorf("certificate item is not associated to target '{}'; its targets are: {}", TargetName,
                  joined(names));
  }
  if (assocs.size() == 1) return one(assocs[0]);

  types::ProvisionCertificateOutput summary;
  std::vector<std::string> succeeded, failed;
  for (const auto& a : assocs) {
    types::ProvisionCertificateOutput row;
    row.AssociationID = a.AssociationID;
    row.TargetName = a.TargetName;
    auto r = provisionCertificateRow(client, CertificateItemId, CertificateName, CertificateDisplayID, a);
    if (r) {
      row.CertificateProvisioningInfo = r->CertificateProvisioningInfo;
      if (r->CertificateProvisioningInfo.ProvisionedAt.After(summary.CertificateProvisioningInfo.ProvisionedAt))
        summary.CertificateProvisioningInfo.ProvisionedAt = r->CertificateProvisioningInfo.ProvisionedAt;
      succeeded.push_back(a.TargetName);
    } else {
      row.CertificateProvisioningInfo.FailMessage = r.error().Message();
      failed.push_back(fmt::format("{}: {}", a.TargetName, r.error().Message()));
    }
    summary.Results.push_back(std::move(row));
  }
  if (!failed.empty())
    return Errorf("failed to provision certificate to {} of {} targets. provisioned: [{}]; failed: {}", failed.size(),
                  assocs.size(), joined(succeeded), joined(failed));
  return client::RunResult::Of(std::move(summary));
}

// ---- revoke-certificate ----

Result<void> RevokeCertificate::PreRun(const client::RunContext&, cli::Context&, bool) {
  const int given = !CertificateName.empty() + (ItemId > 0) + !SerialNumber.empty();
  if (given == 0) return Fail("certificate name, item id or certificate serial number are required");
  if (given > 1) return Fail("only one of certificate name, item id or certificate serial number are required");
  if (!SerialNumber.empty()) MORVELIN_TRY_VOID(types::ParseCertificateSN(SerialNumber));
  if ((!CertificateName.empty() || ItemId > 0) && Version <= 0) return Fail("must provide version");
  return {};
}

client::RunResult RevokeCertificate::Run(const client::RunContext&, sdk::Client* client, bool) {
  types::RevokeCertificateRequest req;
  req.SerialNumber = SerialNumber;
  req.ItemId = ItemId;
  req.ItemName = CertificateName;
  req.ItemVersion = Version;
  if (auto r = client->RevokeCertificate(req); !r) return r.error();
  return client::RunResult::Of(RevokeCertificateOutput{});
}

// ---- renew-certificate ----

Result<void> RenewCertificate::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (CertName.empty() && ItemId == 0) return Fail("either name or item id should be provided");
  return {};
}

client::RunResult RenewCertificate::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (curl && std::getenv("MORVELIN_PUBLIC") != nullptr) {
    sdk::DescribeItemInput d;
    d.ID = ItemId;
    d.Name = CertName;
    auto described = client->DescribeItem(d);
    if (!described) return Wrapf(described.error(), "can't get certificate: {}");
    const types::Item item = described->Item.value_or(types::Item{});
    if (CertIssuerName.empty() && item.ItemGeneralInfo->CertificateChainInfo)
      CertIssuerName = item.ItemGeneralInfo->CertificateChainInfo->CertificateIssuerName;
    const auto& pki = item.CertificateIssueInfo.PKICertIssueDetails;
    if (pki && pki->GwClusterID >= 1) {
      if (auto r = client->TriggerCertificateRenewal(ItemId, CertName, GenerateKey, CertIssuerName); !r)
        return r.error();
      out = RenewCertificateOutput{};
      return client::RunResult::Of(*out);
    }
  }
  types::RenewCertificateInput in;
  in.ItemId = ItemId;
  in.ItemName = CertName;
  in.GenerateKey = GenerateKey;
  in.CertIssuerName = CertIssuerName;
  auto renewed = client->RenewPKICert(in);
  if (!renewed) return Wrapf(renewed.error(), "can't renew pki certificate, {}");
  sdk::DescribeItemInput d;
  d.Name = CertName;
  d.ID = ItemId;
  auto described = client->DescribeItem(d);
  if (!described) return Wrapf(described.error(), "failed to get new certificate: {}");
  const types::Item item = described->Item.value_or(types::Item{});
  RenewCertificateOutput o;
  if (!renewed->CertPEM.empty() && !associationsOf(item).empty()) {
    auto failed = provisionRowsAfterRenewal(client, item);
    o.ProvisioningScheduleErrors = std::move(failed.scheduling);
    o.ProvisioningErrors = std::move(failed.provisioning);
  }
  o.Cert.assign(renewed->CertPEM.begin(), renewed->CertPEM.end());
  o.ParentCert.assign(renewed->ParentPEM.begin(), renewed->ParentPEM.end());
  o.PrivateKey = renewed->PrivateKey;
  o.IssuanceToken = renewed->ReadingToken;
  o.CertDisplayID = renewed->CertDisplayID;
  o.ItemID = std::to_string(renewed->CertItemID != 0 ? renewed->CertItemID : item.ItemID);
  out = std::move(o);
  // The renewal has succeeded whatever its provisioning did: a schedule that
  // could not be made is a warning of the output, never the run's failure.
  return client::RunResult::Of(*out);
}

Result<RenewCertificateOutput> parseRenewCertificateCurlOut(const client::CurlOutput& reply) {
  return decodeRelayedReply<RenewCertificateOutput>(
      reply, [&](const AnyList& l, const std::string& first) -> Result<RenewCertificateOutput> {
        RenewCertificateOutput out;
        if (first.starts_with(kPublicRenewal)) return out;
        if (first.starts_with(kRequested)) {
          // "Certificate with display ID <id> is pending validation"
          constexpr std::string_view kLead = "Certificate with display ID ";
          const std::string* second = l.size() > 1 ? l[1].As<std::string>() : nullptr;
          const size_t pending = second == nullptr ? std::string::npos : second->find(kPending);
          if (pending == std::string::npos || !second->starts_with(kLead) || pending < kLead.size() + 1)
            return Fail(unreadableReply(reply));
          out.CertDisplayID = second->substr(kLead.size(), pending - 1 - kLead.size());
          return out;
        }
        // The lines that tell of provisioning that did not take are no
        // certificate lines: they are told again here.
        AnyList lines;
        for (const auto& e : l) {
          const std::string* s = e.As<std::string>();
          if (s != nullptr) {
            if (auto t = toldOf(*s, kNotScheduled)) {
              out.ProvisioningScheduleErrors.push_back(std::move(*t));
              continue;
            }
            if (auto t = toldOf(*s, kNotProvisioned)) {
              out.ProvisioningErrors.push_back(std::move(*t));
              continue;
            }
          }
          lines.push_back(e);
        }
        auto parts = splitCertificateLines(lines);
        if (parts.cert.empty()) return Fail(unreadableReply(reply));
        out.Cert = parts.cert;
        out.ParentCert = parts.parent;
        return out;
      });
}

bool RenewCertificate::HandsOverOptionalMember(const client::DeclaredMember& m) const {
  if (!out) return false;
  if (m.key == "cert") return !out->Cert.empty();
  if (m.key == "parent_cert") return !out->ParentCert.empty();
  if (m.key == "private_key") return !out->PrivateKey.empty() || HandsOverOptionalFields();
  return out->Cert.empty() && !out->IssuanceToken.empty() && !out->CertDisplayID.empty();
}

client::RunResult RenewCertificate::PostRun(const client::CurlOutput* reply) {
  toldInOutput = false;
  if (reply != nullptr) {
    fromPrintedLines = reply->Response.As<AnyList>() != nullptr;
    auto r = parseRenewCertificateCurlOut(*reply);
    if (!r) return r.error();
    out = std::move(*r);
  }
  if (!out) return client::ErrCommandNotExecuted();
  return client::RunResult::Of(*out);
}

Result<void> RenewCertificate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (!out->Cert.empty()) {
    fctx.Printf("{}{}", "PKI certificate successfully created: ",
                fctx.Color().BoldText(strconv::EscapeUnprintableKeepingLineEnds(out->Cert)));
  } else if (!out->IssuanceToken.empty() && !out->CertDisplayID.empty()) {
    fctx.Printf("{}\n", kRequested);
    fctx.Printf("{} {} {}\n", "Certificate with display ID", fctx.Color().Bold(out->CertDisplayID), kPending);
    fctx.Printf("{} {} {}\n", "Use with issuance token", fctx.Color().Bold(out->IssuanceToken), "to monitor certificate status");
  }
  if (!out->PrivateKey.empty())
    fctx.Printf("{}{}", "PKI certificate private key: ",
                fctx.Color().BoldText(strconv::EscapeUnprintableKeepingLineEnds(out->PrivateKey)));
  if (out->Cert.empty() && out->IssuanceToken.empty() && out->CertDisplayID.empty() && out->PrivateKey.empty())
    fctx.Printf("{} \n", kPublicRenewal);
  for (const auto& e : out->ProvisioningScheduleErrors)
    fctx.Printf("{}{}{}\n", kNotScheduled, strconv::EscapeUnprintable(e), kProvisionNow);
  for (const auto& e : out->ProvisioningErrors)
    fctx.Printf("{}{}{}\n", kNotProvisioned, strconv::EscapeUnprintable(e), kProvisionNow);
  toldInOutput = true;
  return {};
}

// Told once the result printed as JSON or through a filter (the text output
// tells it itself); the platform's and the gateway's texts bounded and
// quoted on the one line.
std::string RenewCertificate::PartialOutcomeOf(std::string_view record) const {
  if (toldInOutput) return "";
  RenewCertificateOutput o;
  if (!json::Unmarshal(record, o)) return "";
  constexpr size_t kNamed = 10;
  std::vector<std::string> told;
  for (const auto& e : o.ProvisioningScheduleErrors)
    told.push_back("provisioning was not scheduled for " + QuoteReceived(e));
  for (const auto& e : o.ProvisioningErrors)
    told.push_back("the renewed certificate was not provisioned to " + QuoteReceived(e));
  if (told.empty()) return "";
  std::string text;
  for (size_t i = 0; i < told.size() && i < kNamed; ++i) text += (i == 0 ? "" : "; ") + told[i];
  if (told.size() > kNamed) text += fmt::format("; and {} more", told.size() - kNamed);
  return text + ". Run provision-certificate to provision it now";
}

}  // namespace morvelin::commands
