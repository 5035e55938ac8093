/*
 * Turns the dynamic-secret definition into JSON and back and hands out its common settings under a
 * lock. A static table ties each type string to one kind record; Unmarshal uses it to choose the
 * record that is replaced whole, and IsDynamicSecretType to recognise a type. Reflect names what
 * the JSON form carries, so a new kind needs an entry both there and in the table. The getters and
 * small setters lock RWLock, but Marshal and Unmarshal do not, so their caller must keep other
 * users of the record away.
 */
#include "gateway/requests/ds_producer_details.h"

#include <array>
#include <functional>
#include <mutex>
#include <utility>

#include "core/json.h"

namespace morvelin::gateway::requests {

namespace {

using KindCopy = std::function<void(DSProducerDetails& dst, DSProducerDetails& src)>;

// The member pointer is a template argument, so each record gets its own lambda without captures.
// The record is moved out of src, which must therefore be a throwaway, as fresh is in Unmarshal.
template <auto Member>
KindCopy replaceKind() {
  return [](DSProducerDetails& dst, DSProducerDetails& src) { dst.*Member = std::move(src.*Member); };
}

// The view points at a string literal, so it stays valid for the whole program.
struct TypeRow {
  std::string_view type;
  KindCopy replace;
};

// Each type string with the kind record that belongs to it.
const std::array<TypeRow, 31>& typeTable() {
  // Built on first use and then kept, so pointers to rows stay valid. The size must match the
  // number of rows: a surplus element would have an empty type and an empty function, and
  // findType("") would return it. DbProducerDetails has no row because several database kinds
  // share it.
  static const std::array<TypeRow, 31> rows{{
      {"aerospike", replaceKind<&DSProducerDetails::AerospikeProducerDetails>()},
      {"alicloud", replaceKind<&DSProducerDetails::AliCloudProducerDetails>()},
      {"artifactory", replaceKind<&DSProducerDetails::ArtifactoryProducerDetails>()},
      {"aws", replaceKind<&DSProducerDetails::AWSProducerDetails>()},
      {"azuread", replaceKind<&DSProducerDetails::AzureAdProducerDetails>()},
      {"cassandra", replaceKind<&DSProducerDetails::CassandraProducerDetails>()},
      {"chef", replaceKind<&DSProducerDetails::ChefProducerDetails>()},
      {"custom", replaceKind<&DSProducerDetails::WebhookProducerDetails>()},
      {"dockerhub", replaceKind<&DSProducerDetails::DockerhubProducerDetails>()},
      {"eks", replaceKind<&DSProducerDetails::EKSProducerDetails>()},
      {"gcp", replaceKind<&DSProducerDetails::GCPProducerDetails>()},
      {"github", replaceKind<&DSProducerDetails::GithubProducerDetails>()},
      {"gitlab", replaceKind<&DSProducerDetails::GitlabProducerDetails>()},
      {"gke", replaceKind<&DSProducerDetails::GKEProducerDetails>()},
      {"hana", replaceKind<&DSProducerDetails::HanaDbProducerDetails>()},
      {"ldap", replaceKind<&DSProducerDetails::LdapProducerDetails>()},
      {"mongodb", replaceKind<&DSProducerDetails::MongoDBProducerDetails>()},
      {"mssql", replaceKind<&DSProducerDetails::MSSQLProducerDetails>()},
      {"mysql", replaceKind<&DSProducerDetails::MysqlProducerDetails>()},
      {"openai", replaceKind<&DSProducerDetails::OpenAIProducerDetails>()},
      {"oracle", replaceKind<&DSProducerDetails::OracleDBProducerDetails>()},
      {"ping", replaceKind<&DSProducerDetails::PingProducerDetails>()},
      {"postgres", replaceKind<&DSProducerDetails::PostgresProducerDetails>()},
      {"rabbitmq", replaceKind<&DSProducerDetails::RabbitMQProducerDetails>()},
      {"rdp", replaceKind<&DSProducerDetails::RDPProducerDetails>()},
      {"redis", replaceKind<&DSProducerDetails::RedisProducerDetails>()},
      {"redshift", replaceKind<&DSProducerDetails::RedshiftDBProducerDetails>()},
      {"snowflake", replaceKind<&DSProducerDetails::SnowflakeProducerDetails>()},
      {"venafi", replaceKind<&DSProducerDetails::VenafiProducerDetails>()},
      {"google_workspace", replaceKind<&DSProducerDetails::GWSProducerDetails>()},
      {"k8s", replaceKind<&DSProducerDetails::NativeK8sProducerDetails>()},
  }};
  return rows;
}

// An exact, case-sensitive search: "aws" finds its row, "AWS" gives nullptr.
const TypeRow* findType(std::string_view type) {
  for (const auto& row : typeTable()) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsDynamicSecretType(std::string_view type) { return findType(type) != nullptr; }

// RWLock, DetailsSummery and skipDryRunOnBuild are not listed, so they stay out of the JSON and a
// read does not touch them.
void DSProducerDetails::Reflect(reflect::Fields& f) {
  MV_FIELD(PreserveExistingPasswordSettings, R"(json:"preserve_existing_password_settings,omitempty")");
  MV_EMBED(DSProducer);
  MV_EMBED(AdminCredsRotation);
  MV_EMBED(CassandraProducerDetails);
  MV_EMBED(MysqlProducerDetails);
  MV_EMBED(HanaDbProducerDetails);
  MV_EMBED(DbProducerDetails);
  MV_EMBED(MSSQLProducerDetails);
  MV_EMBED(RDPProducerDetails);
  MV_EMBED(LdapProducerDetails);
  MV_EMBED(ChefProducerDetails);
  MV_EMBED(AWSProducerDetails);
  MV_EMBED(AliCloudProducerDetails);
  MV_EMBED(RabbitMQProducerDetails);
  MV_EMBED(MongoDBProducerDetails);
  MV_EMBED(AerospikeProducerDetails);
  MV_EMBED(ArtifactoryProducerDetails);
  MV_EMBED(NativeK8sProducerDetails);
  MV_EMBED(VenafiProducerDetails);
  MV_EMBED(GKEProducerDetails);
  MV_EMBED(GCPProducerDetails);
  MV_EMBED(AzureAdProducerDetails);
  MV_EMBED(EKSProducerDetails);
  MV_EMBED(PostgresProducerDetails);
  MV_EMBED(WebhookProducerDetails);
  MV_EMBED(SnowflakeProducerDetails);
  MV_EMBED(OracleDBProducerDetails);
  MV_EMBED(RedshiftDBProducerDetails);
  MV_EMBED(GithubProducerDetails);
  MV_EMBED(GitlabProducerDetails);
  MV_EMBED(DockerhubProducerDetails);
  MV_EMBED(PingProducerDetails);
  MV_EMBED(RedisProducerDetails);
  MV_EMBED(GWSProducerDetails);
  MV_EMBED(OpenAIProducerDetails);
}

// Like the other getters, takes the shared lock and returns a copy, so the caller holds nothing
// that a later writer could change.
std::string DSProducerDetails::GetDynamicSecretType() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.DynamicSecretType;
}

std::string DSProducerDetails::GetDynamicSecretName() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.DynamicSecretName;
}

int64_t DSProducerDetails::AdminRotationIntervalDays() const {
  std::shared_lock lock(*RWLock);
  return AdminCredsRotation.RotationIntervalDays;
}

std::optional<types::Trellant> DSProducerDetails::GetDymanicSecretTvx() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.TrellantInfo;
}

int64_t DSProducerDetails::GetDynamicSecretItemID() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.DynamicSecretId;
}

int64_t DSProducerDetails::GetLastAdminRotation() const {
  std::shared_lock lock(*RWLock);
  return AdminCredsRotation.LastAdminRotation;
}

int64_t DSProducerDetails::GetSessionExtensionWarnIntervalInMin() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.SessionExtensionWarnIntervalInMin;
}

std::string DSProducerDetails::GetUsernameTemplate() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.UsernameTemplate;
}

int64_t DSProducerDetails::GetWarnBeforeUserExpirationInMin() const {
  std::shared_lock lock(*RWLock);
  return DSProducer.WarnBeforeUserExpirationInMin;
}

bool DSProducerDetails::IsAdminRotationEnabled() const {
  std::shared_lock lock(*RWLock);
  return AdminCredsRotation.EnableAdminRotation;
}

// The exclusive lock keeps the getters out while the value changes.
void DSProducerDetails::SetLastAdminRotation(int64_t at) {
  std::unique_lock lock(*RWLock);
  AdminCredsRotation.LastAdminRotation = at;
}

// The text is copied under the lock and parsed after its release, so the lock is held briefly and
// the error quotes the very text that was parsed.
Result<Duration> DSProducerDetails::GetUserTTL() const {
  std::string ttl;
  {
    std::shared_lock lock(*RWLock);
    ttl = DSProducer.UserTtl;
  }
  auto parsed = ParseDuration(ttl);
  if (!parsed) return Fail("invalid user ttl [{}]. error: {}", ttl, parsed.error().Message());
  return parsed;
}

// Not const, because the two optional parts are taken out of the record while it is written.
// Another thread reading during that time would find them absent.
Result<std::string> DSProducerDetails::Marshal() {
  auto tvx = std::exchange(DSProducer.TrellantInfo, std::nullopt);
  auto rules = std::exchange(DSProducer.AgenticRules, std::nullopt);
  auto out = json::Marshal(*this);
  // Put back before the result is returned, so a failed write restores them as well.
  DSProducer.TrellantInfo = std::move(tvx);
  DSProducer.AgenticRules = std::move(rules);
  return out;
}

// The data is read twice, over a copy of the record and over a new one. A key left out of the JSON
// keeps its old value in the first and has its default in the second. If the stored
// aws_user_groups is "ops" and the new aws definition omits it, merged holds "ops", fresh holds
// "", and the replacement leaves "".
Result<void> DSProducerDetails::Unmarshal(std::string_view data) {
  // Everything is read into copies, so a failed read changes nothing.
  DSProducerDetails merged = *this;
  // merged carries the same RWLock pointer as this record, so the final assignment does not
  // exchange the lock that others may use.
  MORVELIN_TRY_VOID(json::Unmarshal(data, merged));
  DSProducerDetails fresh;
  MORVELIN_TRY_VOID(json::Unmarshal(data, fresh));
  // Taken from merged, so data without a type keeps the stored type.
  const TypeRow* row = findType(merged.DSProducer.DynamicSecretType);
  if (row == nullptr) return Fail(Error("invalid dynamic secret type for upadte"));
  // Replaces the one record of this type; the common part, the shared database record and the
  // other kinds' records stay merged.
  row->replace(merged, fresh);
  *this = std::move(merged);
  return {};
}

// Appends on every call without looking for the name first, so the same target added twice is
// listed twice.
void DSProducerDetails::AddTarget(const std::string& targetName) {
  std::unique_lock lock(*RWLock);
  auto assoc = std::make_shared<types::ItemTargetAssociation>();
  assoc->TargetName = targetName;
  DSProducer.ItemTargetsAssoc.push_back(std::move(assoc));
}

void DSProducerDetails::SetDynamicSecretItemID(int64_t id) {
  std::unique_lock lock(*RWLock);
  DSProducer.DynamicSecretId = id;
}

// Needs the exclusive lock because it may write PasswordLen: a PasswordLength of 16 sets it to 16,
// while an absent one or 0 leaves it alone. The pointer leads into the record and is used after
// the lock is released, so it must not outlive the record.
PasswordAndUsernamePolicy* DSProducerDetails::GetPolicy() {
  std::unique_lock lock(*RWLock);
  if (DSProducer.PasswordLength && *DSProducer.PasswordLength > 0) {
    DSProducer.PasswordAndUsernamePolicy_.PasswordLen = *DSProducer.PasswordLength;
  }
  return &DSProducer.PasswordAndUsernamePolicy_;
}

}  // namespace morvelin::gateway::requests
