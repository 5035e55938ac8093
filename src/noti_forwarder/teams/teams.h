// The Teams forwarder: one message to an incoming webhook holding one
// Adaptive Card (version 1.0) per event, a title and a fact list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/url.h"
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::teams {

// "teams forwarder details are missing", "Teamswebhook URL is required",
// "invalid Teams webhook URL provided: %w", "invalid Teams webhook URL
// format".
Result<void> ValidateConfig(const std::optional<types::TeamsNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::TeamsNotiForwarderDetails>& details);

// The host check: localhost and 127.0.0.1 (any port) for local tests, else a
// host part holding one of the chat service's webhook domains.
bool IsValidTeamsWebhookURL(const URL& u);

// The payload as the "Payload" fact shows it: indented JSON cut at 500 bytes
// in a fenced block; "" for a payload that encodes as "{}".
std::string FormatPayload(const Any& payload);

// The JSON message for the events; "event data is nil" without a list.
Result<std::string> BuildTeamsMessageByEventType(const std::vector<duz::EventForwardData>* events);

}  // namespace morvelin::noti_forwarder::teams
