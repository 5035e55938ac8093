// What the reply of a read of secrets' values by name (ValuesByName, a
// ValueReader) must hold: a value of what the run asked. The check decides
// only whether the run fails; an accepted reply prints as any other reply
// of its road prints.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/any.h"
#include "core/error.h"
#include "core/json_view.h"

namespace morvelin::client {

class ValueReader;

// Whether `values` (a values record as its JSON form shows it; nullopt: no
// record) holds a value of the names asked: a record in which each name
// asked, as given or with its leading "/" removed or added, has a value
// (not null; any text, "" included; a value that is JSON kept as JSON), or
// is one the record's "errors" member names as failed (a record of names to
// messages, or a text that holds one), and at least one name has a value.
// A name that is itself "errors" is read as any other name. No names
// asked: a record with a member at least, none null.
bool HoldsValuesOfNames(const std::optional<json::View>& values, std::span<const std::string> names);

// Whether `values` holds the values of the last versions of one secret: a
// record of one member at least, each keyed by a version number written in
// decimal (digits, no leading zero) and each a value (not null).
bool HoldsValuesOfVersions(const std::optional<json::View>& values);

// The relay's check of a value read's reply: a read of the last versions of
// one name (a negative version) holds its values when they come as the
// values record keyed by version numbers; otherwise, and for every other
// form (the record of the name asked, the printed lines of a gateway), the
// hand-over check of `path` with the names asked (CheckHandedOver). Fails
// with "the reply holds no value".
Result<void> CheckRelayedValues(std::string_view path, const ValueReader& reader, const Any& response);

}  // namespace morvelin::client
