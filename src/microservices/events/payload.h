// The payload that travels with a stored event to its forwarders: the member
// of the event's first detail kind, and the event's message text.
#pragma once

#include "infra/morvelin_api/duz/records.h"
#include "microservices/duz/models/models.h"

namespace morvelin::events {

// The payload of a stored event with its message. It never fails: an
// e-mail that does not decrypt stays empty (with a warning), a unique
// identifier that does not decrypt stays as stored, an unknown usage type
// gives an empty usage text (with a warning).
duz::EventPayload EventPayloadFromEventDbObj(const models::EventDbObj& event);

}  // namespace morvelin::events
