// The reply that a gateway writes for a command relayed to it.
#pragma once

#include <ostream>
#include <string>

#include "core/any.h"
#include "core/error.h"
#include "infra/types/item_general_info.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct CurlResponse {
  std::string Status;
  std::string Command;
  Any Response;
  std::string Token;
  MFAType RequiredMfa;
  std::string ExpirationTime;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(Command, R"(json:"command")");
    MV_FIELD(Response, R"(json:"response")");
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(RequiredMfa, R"(json:"required_mfa")");
    MV_FIELD(ExpirationTime, R"(json:"expiration,omitempty")");
  }
  // Writes the reply as JSON indented by two spaces and a line feed, in one
  // write; an empty token is sent as "N/A".
  Result<void> Send(std::ostream& out);
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in relay_reply.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_RELAY_REPLY_RECORDS(X) X(morvelin::types::CurlResponse)
MORVELIN_TYPES_RELAY_REPLY_RECORDS(MORVELIN_REFLECT_EXTERN)
