/*
 * Scans the given targets for certificates and files what it finds as certificate items in one
 * folder. RunScanAndSaveResults runs the scan and passes the result set to saveResults, which
 * counts hosts, indexes the items already in the folder, groups the finds by common name and
 * issuer, and saves them one at a time. Each find leads to a new item, a new version, a change of
 * tags or no write at all. The saver's index is updated after successful writes, so later finds of
 * the same run are compared with what was just written. Counts travel in tallies that are added up
 * on the way back.
 */
#include "certificate/certificate_discovery/results.h"

#include <algorithm>
#include <map>
#include <set>

#include "infra/log/log.h"
#include "remote/common/dial.h"
#include "sdk/client.h"

namespace morvelin::certificate::discovery {

namespace {

constexpr const char* kCertificateType = "CERTIFICATE";

// `issuer` is the full name and tells issuers apart; `issuerName` is the short form used in item
// names. The defaulted comparison gives std::map its order: cn, then issuer, then issuerName.
struct certificateGroupKey {
  std::string cn;
  std::string issuer;
  std::string issuerName;
  auto operator<=>(const certificateGroupKey&) const = default;
};

// Two views of the same finds. Each key listed in byCN has a non-empty list in byCNIssuer, which
// lets processCertificateGroups use at() without a check.
struct certificateGroups {
  std::map<certificateGroupKey, std::vector<FoundCertificateItem>> byCNIssuer;
  std::map<std::string, std::vector<certificateGroupKey>> byCN;
};

// byChainInfo is keyed by "common name|issuer", byName by the full item name with its folder.
// Loading puts an item in byName only if its chain is unknown or it could not be described.
struct existingCertificates {
  std::map<std::string, types::Item> byChainInfo;
  std::map<std::string, types::Item> byName;
};

struct certificateProcessingResults {
  int64_t existing = 0;
  int64_t created = 0;
  // One for each pair of target and port, not for each machine.
  int64_t hosts = 0;
  int64_t noCertificate = 0;
  // A name appears once per certificate saved, so an item that takes two certificates in one run
  // is listed twice.
  std::vector<std::string> itemNames;
  std::vector<TargetError> failures;
  void add(const certificateProcessingResults& o) {
    existing += o.existing;
    created += o.created;
    hosts += o.hosts;
    noCertificate += o.noCertificate;
    itemNames.insert(itemNames.end(), o.itemNames.begin(), o.itemNames.end());
    failures.insert(failures.end(), o.failures.begin(), o.failures.end());
  }
};

// Null when there is no chain or it is empty, so a non-null answer means front() may be used. The
// pointer refers into `item` and must not outlive it.
const types::CertificateChainInfo* ChainInfoOf(const types::Item& item) {
  const auto& info = item.ItemGeneralInfo->CertificateChainInfo;
  if (!info || info->CertificateChain.empty()) return nullptr;
  return &*info;
}

// Needs a non-empty chain, as ChainInfoOf ensures. The text must equal the chainKey built in
// processFoundCertificate, or stored items are never recognised; for example
// "a.example.test|CN=Issuer A".
std::string StoredChainKey(const types::CertificateChainInfo& info) {
  return info.CommonName + "|" + GoNameString(info.CertificateChain.front().Issuer);
}

// The issuer's common name, else its whole name.
std::string IssuerName(const types::X509Cert& cert) {
  types::CertificateInfo info;
  info.FromCertificate(cert);
  return info.Issuer.CommonName.empty() ? GoNameString(info.Issuer) : info.Issuer.CommonName;
}

// A wildcard such as "*.example.test" is stored as "~.example.test".
std::string sanitizeCertName(std::string name) {
  std::replace(name.begin(), name.end(), '*', '~');
  return name;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

Result<std::vector<int64_t>> getPortsForTarget(const types::CertificateScanTarget& target,
                                               const types::CertificateScanInput& in) {
  // The target's own ranges win over the scan's default, and 443 applies when both are empty.
  std::string text = !target.PortRanges.empty() ? target.PortRanges
                     : !in.DefaultPortRanges.empty() ? in.DefaultPortRanges
                                                     : "443";
  return ParsePortRanges(text);
}

// The entries are occurrence texts, compared with OccurrenceText(host, port); both sides must keep
// the same format.
std::set<std::string> buildSuccessfulScansMap(const ResultSet& set) {
  std::set<std::string> seen;
  for (const auto& [_, group] : set.FoundCertificates) {
    for (const auto& [__, item] : group.SameCNCertificates) seen.insert(item.Occurrences.begin(), item.Occurrences.end());
  }
  return seen;
}

// Counts from the input side, so places that gave nothing are seen too. A target with two ports of
// which one returned a certificate adds 2 to hosts and 1 to noCertificate.
certificateProcessingResults calculateScanStatistics(const types::CertificateScanInput& in, const ResultSet& set) {
  certificateProcessingResults stats;
  auto seen = buildSuccessfulScansMap(set);
  for (const auto& target : in.Targets) {
    auto ports = getPortsForTarget(target, in);
    if (!ports) {
      log::Errorf("[certificate scanner] failed to parse port ranges for target {}: {}", target.Host,
                  ports.error().Message());
      // A target with unreadable ports adds nothing to the counts, and the others still go on.
      continue;
    }
    for (int64_t port : *ports) {
      ++stats.hosts;
      if (!seen.contains(OccurrenceText(target.Host, port))) ++stats.noCertificate;
    }
  }
  return stats;
}

Result<existingCertificates> loadExistingCertificates(sdk::AdminClient& client, const std::string& folder) {
  log::Debugf("[certificate scanner] listing existing items in folder: {}", folder);
  types::ListItemsInPathInput list;
  list.Path = folder;
  list.ItemTypes = {types::ItemType(kCertificateType)};
  // Every page: a certificate past the first would be taken as new.
  list.WithPagination = true;
  auto listed = client.ListItemsInPath(list);
  // Fatal for the save: without the list, existing certificates would be taken for new ones.
  if (!listed) return Fail("failed to list items in folder: {}", listed.error().Message());
  log::Debugf("[certificate scanner] ListItemsInPath returned {} total items", listed->Items.size());
  existingCertificates existing;
  for (const auto& item : listed->Items) {
    // `folder` ends with a slash here. Items in subfolders pass this test as well.
    if (!item.ItemName.starts_with(folder)) {
      log::Debugf("[certificate scanner] skipping item {}: doesn't match folder prefix {}", item.ItemName, folder);
      continue;
    }
    if (item.ItemType.str() != kCertificateType) {
      log::Debugf("[certificate scanner] skipping item {}: wrong type {}", item.ItemName, item.ItemType.str());
      continue;
    }
    log::Debugf("[certificate scanner] describing certificate item: {}", item.ItemName);
    types::DescribeItemInput describe;
    describe.Name = item.ItemName;
    // The list entry is exchanged for the full description, where the chain information is looked
    // up.
    auto described = client.DescribeItem(describe);
    if (!described || !described->Item) {
      log::Warnf("[certificate scanner] failed to describe item {}: {}, using fallback", item.ItemName,
                 described ? std::string("no item in the reply") : described.error().Message());
      // Kept under its name from the list entry, so a find with the same item name still updates
      // it instead of trying to create it.
      existing.byName[item.ItemName] = item;
      continue;
    }
    const types::Item& full = *described->Item;
    if (const auto* chain = ChainInfoOf(full)) {
      log::Debugf("[certificate scanner] adding existing cert to chain map: key={}, itemName={}, serialNumber={}",
                  StoredChainKey(*chain), full.ItemName, chain->CertificateChain.front().SerialNumber);
      // If two items share a common name and issuer, the one described last takes the place of the
      // earlier one.
      existing.byChainInfo[StoredChainKey(*chain)] = full;
    } else {
      log::Debugf("[certificate scanner] adding existing cert to name map (no chain info available): itemName={}",
                  full.ItemName);
      existing.byName[full.ItemName] = full;
    }
  }
  log::Debugf("[certificate scanner] found {} existing certificates in folder (by chain: {}, by name: {})",
              existing.byChainInfo.size() + existing.byName.size(), existing.byChainInfo.size(), existing.byName.size());
  return existing;
}

// Regroups the scan's finds, which come by common name, so that the same name from two issuers
// becomes two groups. Certificates of one issuer that differ only in serial stay in one list and
// end up in the same item.
certificateGroups groupCertificatesByIssuer(const ResultSet& set) {
  certificateGroups groups;
  for (const auto& [_, group] : set.FoundCertificates) {
    if (group.CN.empty()) {
      log::Warnf("[certificate scanner] skipping certificate with empty CN");
      continue;
    }
    for (const auto& [__, item] : group.SameCNCertificates) {
      CertificateNames names = NamesOf(item.Certificate);
      certificateGroupKey key{names.CommonName, names.Issuer, IssuerName(item.Certificate)};
      auto& list = groups.byCNIssuer[key];
      // An empty list means the key is new. Testing before the push_back registers each key once
      // in byCN; a repeat would save its group twice and also force the issuer suffix onto the
      // name.
      if (list.empty()) groups.byCN[key.cn].push_back(key);
      list.push_back(item);
    }
  }
  for (auto& [_, keys] : groups.byCN) {
    // Fixes the order in which one name's issuers are saved, whatever order the scan found them
    // in.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.issuer < b.issuer; });
  }
  return groups;
}

// The set drops repeats and sorts: {"b:443", "a:443"} and {"b:443"} give {"a:443", "b:443"}.
std::vector<std::string> unionOccurrences(const std::vector<FoundCertificateItem>& items) {
  std::set<std::string> all;
  for (const auto& item : items) all.insert(item.Occurrences.begin(), item.Occurrences.end());
  return {all.begin(), all.end()};
}

// Shared by create and update. The first certificate of found.Chain becomes the first of the
// stored chain, whose serial and issuer are what later comparisons read.
types::SetCertificateInfo CertificateBody(const FoundCertificateItem& found, const types::CertificateScanInput& in) {
  types::SetCertificateInfo body;
  for (const auto& cert : found.Chain) {
    types::CertificateInfo info;
    info.FromCertificate(cert);
    body.CertificateChain.push_back(std::move(info));
  }
  body.ExpirationEvents = in.ExpirationEvents;
  const auto& raw = found.Certificate.Raw();
  // The PEM holds just the found certificate; the other certificates of its chain are described in
  // CertificateChain alone.
  body.CertificatePem = types::EncodePem("CERTIFICATE", std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  body.SetCertificate = true;
  body.SetEvents = true;
  body.CertificateFormat = types::CertificateFormat("pem");
  return body;
}

// Saves finds one by one against the index it owns. The client and the input are held by reference
// and must outlive it.
struct certificateSaver {
  sdk::AdminClient& client;
  std::string folder;
  existingCertificates existing;
  const types::CertificateScanInput& in;

  // The record filed for an item this run wrote, for later certificates of
  // the same key.
  types::Item SavedRecord(int64_t id, const std::string& name, const std::vector<std::string>& tags,
                          const FoundCertificateItem& found, const types::SetCertificateInfo& body) {
    types::Item item;
    item.ItemID = id;
    item.ItemName = name;
    item.ItemType = types::ItemType(kCertificateType);
    item.Tags = tags;
    types::CertificateChainInfo chain;
    chain.CommonName = NamesOf(found.Certificate).CommonName;
    chain.CertificateChain = body.CertificateChain;
    // With a chain in the record, the next find of this key has a serial to compare with, without
    // asking the server again.
    item.ItemGeneralInfo->CertificateChainInfo = chain;
    return item;
  }

  // Stores the find as a further version of an item that exists. A failure is both noted in the
  // tally and returned, and the index then keeps its old record.
  Result<void> writeNewVersion(const std::string& itemName, const std::string& chainKey, const types::Item& existingItem,
                               const FoundCertificateItem& found, const std::vector<std::string>& tags,
                               certificateProcessingResults& tally) {
    log::Debugf("[certificate scanner] updating certificate with new version: {}", itemName);
    types::UpdateCertificateValueInput update;
    update.Name = itemName;
    update.ProtectionKey = in.ProtectionKey;
    update.Body = CertificateBody(found, in);
    update.CreateNewVersion = true;
    update.AddTags = tags;
    // The old record's tags are listed for removal while the new occurrences are added, as the
    // tags stand for where the certificate was seen.
    update.RemoveTags = existingItem.Tags;
    if (auto done = client.UpdateCertificateValue(update); !done) {
      log::Debugf("[certificate scanner] failed to update certificate {}: {}", itemName, done.error().Message());
      tally.failures.push_back(TargetError{.Host = NamesOf(found.Certificate).CommonName,
                                           .Error = "failed to update certificate: " + done.error().Message()});
      return Fail(done.error());
    }
    ++tally.existing;
    tally.itemNames.push_back(existingItem.ItemName);
    // A record first found by name gets a chain entry here. Its byName entry stays, but the chain
    // index is searched first, so the newer record wins.
    existing.byChainInfo[chainKey] = SavedRecord(existingItem.ItemID, existingItem.ItemName, tags, found, *update.Body);
    return {};
  }

  // Picks the action by serial. If the stored serial is 5, a find with serial 5 and equal tags
  // sends nothing, serial 5 with other tags changes the tags only, and serial 6 writes a new
  // version. With no stored record the certificate is created.
  Result<void> processFoundCertificate(const std::string& displayName, const FoundCertificateItem& found,
                                       const std::vector<std::string>& tags, certificateProcessingResults& tally) {
    std::string itemName = folder + displayName;
    CertificateNames names = NamesOf(found.Certificate);
    std::string chainKey = names.CommonName + "|" + names.Issuer;
    const types::Item* current = nullptr;
    // Common name and issuer come first, so an item is recognised even if its name in the folder
    // differs. The item name is the fallback for records without a known chain.
    if (auto it = existing.byChainInfo.find(chainKey); it != existing.byChainInfo.end()) {
      current = &it->second;
    } else if (auto byName = existing.byName.find(itemName); byName != existing.byName.end()) {
      log::Debugf("[certificate scanner] found existing certificate by name: {}", itemName);
      current = &byName->second;
    }
    if (current != nullptr) {
      // A copy, so the old name and tags stay readable while the indexed record is rewritten
      // below.
      types::Item existingItem = *current;
      if (const auto* chain = ChainInfoOf(existingItem)) {
        types::CertificateInfo info;
        info.FromCertificate(found.Certificate);
        const std::string& was = chain->CertificateChain.front().SerialNumber;
        log::Debugf("[certificate scanner] comparing serials for {}: existing={}, new={}", itemName, was,
                    info.SerialNumber);
        // Common name, issuer and serial now all agree, so this is the certificate already stored
        // and no new version is needed.
        if (was == info.SerialNumber) {
          if (existingItem.Tags == tags) {
            log::Debugf("[certificate scanner] certificate unchanged: {}", itemName);
          } else {
            log::Debugf("[certificate scanner] updating tags for existing certificate: {}", itemName);
            types::UpdateCertificateValueInput update;
            update.Name = itemName;
            update.AddTags = tags;
            update.RemoveTags = existingItem.Tags;
            if (auto done = client.UpdateCertificateValue(update); !done) {
              log::Errorf("[certificate scanner] failed to update tags for {}: {}", itemName, done.error().Message());
              return Fail(Wrapf(done.error(), "failed to update certificate tags for {}: {}", itemName));
            }
            // Picks the index the record came from. The contains test matters: operator[] alone
            // would add an empty chain record for an item known only by name, and later finds
            // would match that one.
            auto& filed = existing.byChainInfo.contains(chainKey) ? existing.byChainInfo[chainKey]
                                                                  : existing.byName[itemName];
            filed.Tags = tags;
          }
          // Also counted when nothing was sent: "existing" covers unchanged, retagged and renewed
          // items alike.
          ++tally.existing;
          tally.itemNames.push_back(existingItem.ItemName);
          return {};
        }
        log::Debugf("[certificate scanner] serial number mismatch for {}, will update with new certificate", itemName);
      } else {
        log::Debugf(
            "[certificate scanner] existing certificate found by name without chain info, will update with full "
            "body: {}",
            itemName);
      }
      return writeNewVersion(itemName, chainKey, existingItem, found, tags, tally);
    }
    log::Debugf("[certificate scanner] creating new certificate: {}", itemName);
    types::CreateCertificateInput create;
    create.Name = itemName;
    create.ProtectionKey = in.ProtectionKey;
    create.Tags = tags;
    create.Body = CertificateBody(found, in);
    auto created = client.CreateCertificate(create);
    if (!created) {
      const std::string& msg = created.error().Message();
      // A name already taken is no failure: the find counts as existing, no update is sent and no
      // record is filed.
      if (msg.find("AlreadyExists") != std::string::npos || msg.find("409") != std::string::npos) {
        log::Debugf("[certificate scanner] certificate already exists: {}, skipping", itemName);
        ++tally.existing;
        tally.itemNames.push_back(itemName);
        return {};
      }
      log::Debugf("[certificate scanner] failed to create certificate {}: {}", itemName, msg);
      tally.failures.push_back(TargetError{.Host = names.CommonName, .Error = "failed to create certificate: " + msg});
      return Fail(created.error());
    }
    ++tally.created;
    tally.itemNames.push_back(itemName);
    // Filed at once, so a second certificate with this common name and issuer in the same run
    // becomes a new version instead of a second create.
    existing.byChainInfo[chainKey] = SavedRecord(created->ItemId, itemName, tags, found, *create.Body);
    return {};
  }
};

// Saves the groups in order of common name, then issuer. One failing certificate is logged and the
// rest still run.
certificateProcessingResults processCertificateGroups(certificateSaver& saver, const certificateGroups& groups) {
  certificateProcessingResults tally;
  for (const auto& [cn, keys] : groups.byCN) {
    for (const auto& key : keys) {
      std::string displayName = sanitizeCertName(cn);
      // The issuer is added only when the name has several. One issuer gives "a.example.test"; two
      // give "a.example.test (Issuer A)" and "a.example.test (Issuer B)".
      if (keys.size() >= 2) displayName = displayName + " (" + sanitizeCertName(key.issuerName) + ")";
      const auto& items = groups.byCNIssuer.at(key);
      auto all = unionOccurrences(items);
      for (const auto& item : items) {
        // Certificates of one group go to the same item in turn, so each carries the occurrences
        // of all. With its own tags alone, the last one saved would ask to remove those of the
        // others.
        const auto& tags = items.size() > 1 ? all : item.Occurrences;
        certificateProcessingResults one;
        if (auto saved = saver.processFoundCertificate(displayName, item, tags, one); !saved) {
          log::Errorf("[certificate scanner] failed to process certificate {}: {}", displayName,
                      saved.error().Message());
        }
        // Added after a failure too, since `one` may then hold the failure entry.
        tally.add(one);
      }
    }
  }
  return tally;
}

Result<void> finalizeResults(const certificateProcessingResults& tally) {
  if (!tally.failures.empty()) {
    log::Debugf("[certificate scanner] saveResults completed with {} failures", tally.failures.size());
    std::vector<std::string> hosts;
    // Host holds the certificate's common name in these entries. Two of them give "2 targets
    // failed to process: a.example.test, b.example.test".
    for (const auto& f : tally.failures) hosts.push_back(f.Host);
    return Fail("{} targets failed to process: {}", tally.failures.size(), Join(hosts, ", "));
  }
  log::Debugf("[certificate scanner] saveResults completed successfully");
  return {};
}

// Returns the tally beside the error, so counts gathered before a failure still reach the caller.
std::pair<certificateProcessingResults, std::optional<Error>> saveResults(sdk::AdminClient* client,
                                                                          const types::CertificateScanInput& in,
                                                                          const ResultSet& set) {
  if (client == nullptr) return {{}, Error("mrvClient cannot be nil")};
  if (in.Targets.empty()) {
    log::Debugf("[certificate scanner] no targets to scan");
    return {{}, std::nullopt};
  }
  std::string folder = in.Folder;
  // The slash keeps the prefix test exact: "/certs" would also match "/certs2/x", while "/certs/"
  // does not. Item names are built by appending to this text as well.
  if (!folder.ends_with('/')) folder += '/';
  log::Debugf("[certificate scanner] starting to save results to folder: {}", folder);
  // Counted before the early return below, so a scan that found nothing still reports its hosts
  // and misses.
  certificateProcessingResults stats = calculateScanStatistics(in, set);
  if (buildSuccessfulScansMap(set).empty()) {
    log::Debugf("[certificate scanner] no successful scans found, returning early");
    return {stats, std::nullopt};
  }
  auto existing = loadExistingCertificates(*client, folder);
  if (!existing) return {stats, existing.error()};
  certificateSaver saver{*client, folder, std::move(*existing), in};
  log::Debugf("[certificate scanner] processing {} discovered certificates", set.FoundCertificates.size());
  // Adds the save counts to the host counts. This must come before finalizeResults, which reads
  // the failures from the sum.
  stats.add(processCertificateGroups(saver, groupCertificatesByIssuer(set)));
  if (auto done = finalizeResults(stats); !done) return {stats, done.error()};
  return {stats, std::nullopt};
}

std::vector<ScanTarget> convertTargets(const types::CertificateScanInput& in) {
  std::vector<ScanTarget> targets;
  for (const auto& t : in.Targets) {
    std::string type(kTargetTypeDomain);
    if (t.Host.find('/') != std::string::npos && utils::IpNet::Parse(t.Host)) {
      type = kTargetTypeCidr;
    } else if (utils::IpAddr::Parse(t.Host)) {
      type = kTargetTypeIp;
    }
    // Empty port ranges are passed on as they are; the default goes to RunScan separately.
    targets.push_back(ScanTarget{.Host = t.Host, .PortRanges = t.PortRanges, .TargetType = type});
  }
  return targets;
}

}  // namespace

// Entry point. A failed scan returns with the error alone, while a failed save still fills in the
// counts, the item names and the domain coverage.
ScanResults RunScanAndSaveResults(const http_ex::CancelContext& ctx, sdk::AdminClient* mrvClient,
                                  sdk::AdminClient* scanClient, const types::CertificateScanInput& input) {
  ScanResults results;
  if (input.Debug) log::InitStdOutputLog("certificate-scanner", log::kAllFlags);
  log::Debugf("[certificate scanner] starting certificate scan: targets={}, folder={}", input.Targets.size(),
              input.Folder);
  // The same fallback to 443 as in getPortsForTarget; if they differed, the host counts would
  // cover ports that were not scanned.
  auto set = RunScan(ctx, scanClient, input.DefaultPortRanges.empty() ? "443" : input.DefaultPortRanges,
                     convertTargets(input), input.ExcludeHosts, input.MaxWorkers, input.MaxDialTimout);
  if (!set) {
    log::Errorf("[certificate scanner] scan failed: {}", set.error().Message());
    results.Error = RunError{Wrapf(set.error(), "scan failed: {}")};
    return results;
  }
  log::Debugf("[certificate scanner] scan completed: fetched {} certificates from scan engine",
              set->FoundCertificates.size());
  results.DomainCoverage = set->Coverage;
  auto [tally, err] = saveResults(mrvClient, input, *set);
  log::Debugf(
      "[certificate scanner] save completed: new={}, updated={}, hosts={}, scan_failed={}, cert_create_failed={}, "
      "items saved={}",
      tally.created, tally.existing, tally.hosts, tally.noCertificate, tally.failures.size(), tally.itemNames.size());
  results.CountNew = tally.created;
  results.CountExisting = tally.existing;
  results.CountHosts = tally.hosts;
  // Adds two kinds of failure: pairs of target and port without a certificate, and certificates
  // that could not be saved. Three silent ports and one failed create give 4.
  results.CountFailed = tally.noCertificate + static_cast<int64_t>(tally.failures.size());
  results.ItemNames = tally.itemNames;
  results.FailedTargets = tally.failures;
  if (err) {
    results.Error = RunError{*err};
    log::Errorf("[certificate scanner] failed to save results: {}", err->Message());
    // When something was stored despite the error, the closing summary is logged too;
    // results.Error stays set in both cases.
    if (tally.created == 0 && tally.existing == 0) return results;
  }
  log::Infof("[certificate scanner] scan completed successfully, {} new {} updated over {} hosts and ports",
             tally.created, tally.existing, tally.hosts);
  return results;
}

// Gives one line of counts with the reasons in brackets, or empty text for no domains. One
// complete domain and a partial "b.test" with reason "limit" give "Public domain coverage: 1
// complete, 1 partial, 0 unavailable (b.test: limit)".
std::string FormatCoverageSummary(const std::vector<DomainCoverage>& coverage) {
  if (coverage.empty()) return "";
  int complete = 0, partial = 0, unavailable = 0;
  std::vector<std::string> notes;
  for (const auto& c : coverage) {
    if (c.Completeness == "partial") {
      ++partial;
    } else if (c.Completeness == "unavailable") {
      ++unavailable;
    } else {
      // Values other than the two above count as complete and add no note.
      ++complete;
      continue;
    }
    notes.push_back(c.Domain + ": " + c.Reason);
  }
  std::string out =
      fmt::format("Public domain coverage: {} complete, {} partial, {} unavailable", complete, partial, unavailable);
  if (!notes.empty()) out += " (" + Join(notes, "; ") + ")";
  return out;
}

}  // namespace morvelin::certificate::discovery
