/*
 * Decides whether a reported session record is acceptable, and which session states count as start
 * or end. Validate checks the record in a fixed order and stops at the first failure, using the
 * status and client type tables from tables.h and the connection type list kept here. The
 * end-state test also decides whether an end time is required. The last line defines the type
 * descriptions that the header declares extern.
 */
#include "infra/types/tvx_sessions.h"

#include <algorithm>
#include <array>

#include "core/gofmt.h"
#include "infra/types/tables.h"

namespace morvelin::types {

namespace {

// A status listed here makes Validate demand an end time, so a new end state has to be added here
// as well as to the status table.
constexpr std::array<std::string_view, 4> kEndStatuses{"completed", "failed", "terminated", "revoked"};
constexpr std::array<std::string_view, 11> kConnectionTypes{
    "mysql", "k8s", "ssh", "mongodb", "mssql", "postgres", "aws", "eks", "gke", "rdp", "web"};

}  // namespace

bool TvxSessionStatus::IsStartStatus() const { return *this == "connecting"; }
bool TvxSessionStatus::IsEndStatus() const {
  return std::ranges::find(kEndStatuses, std::string_view(*this)) != kEndStatuses.end();
}

bool IsTvxConnectionType(std::string_view t) {
  return std::ranges::find(kConnectionTypes, t) != kConnectionTypes.end();
}

Result<void> TvxSessionInput::Validate() const {
  if (SessionId.empty() || InstanceId.empty() || AccessId.empty()) {
    return Fail(Error("session_id, instance_id and access_id are required"));
  }
  if (!TvxSessionStatuses().contains(Status)) return Fail("invalid session status {}", Q(Status));
  if (!TvxClientTypes().contains(ClientType)) return Fail("invalid client type {}", Q(ClientType));
  if (!IsTvxConnectionType(ConnectionType)) return Fail("invalid connection type {}", Q(ConnectionType));
  if (StartTime.IsZero()) return Fail(Error("start_time is required"));
  // An end time is demanded of ended sessions but not refused on others: failed without one is
  // rejected, connected passes with or without it.
  if (Status.IsEndStatus() && EndTime.IsZero()) return Fail("end_time is required for status {}", Q(Status));
  return {};
}

}  // namespace morvelin::types

MORVELIN_TYPES_TVX_SESSIONS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
