// Reading and editing a managed object's KMIP attributes: the texts of a
// classic key's attribute map, typed on the way out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kmip/operation/dispatcher.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

using AttributeMap = std::map<std::string, std::vector<std::string>>;

// The 2.0 Get Attributes reply: the Unique Identifier and the 2.0 attribute
// structure, its direct members filled where the value allows.
struct kmip20GetAttributesResponse : Payload {
  std::string UniqueIdentifier;
  kmip20::Attributes Attributes;
  static constexpr FieldDesc kFields[] = {{"UniqueIdentifier", Tag::UNIQUE_IDENTIFIER, true},
                                          {"Attributes", Tag::ATTRIBUTES}};
  MORVELIN_KMIP_PAYLOAD(kmip20, GetAttributesResponse)
};

struct getAttributesRequest {
  std::string UniqueIdentifier;
  std::vector<std::string> AttributeNames;
  bool KMIP20 = false;
  // "Unique Identifier", then every single-valued stored attribute typed,
  // then the requested names picked out.
  Result<Attributes> prepareAttributes(const AttributeMap& stored) const;
};
Result<getAttributesRequest> extractGetAttributesRequest(const RequestBatchItem& item);

kmip20::Attributes kmip20ResponseAttributes(const Attributes& list);
bool setKMIP20DirectAttribute(kmip20::Attributes& out, const Attribute& attribute);

// The 2.0 attribute a structure carries, named `fallback` when it names none.
Attribute kmip20Attribute(const std::string& fallback, const kmip20::Attributes& s);

// The text an attribute value is stored as: decimal numbers, true/false,
// Unix seconds, a name's text, a link's JSON. The attribute must read back
// with buildFieldValue.
Result<std::string> storedAttributeText(const std::string& name, const Value& value);

// Client edits of attributes the server keeps are refused.
bool isServerManagedAttribute(std::string_view name);

}  // namespace morvelin::kmip::operation
