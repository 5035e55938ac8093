// A small XML reader for the few AWS replies we read (STS, EC2): the whole
// document as a tree of elements with their concatenated character data.
// Attributes and namespaces are not kept; no entity of the document type is
// expanded beyond the predefined ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::xml {

struct Element {
  std::string name;  // local name, any namespace prefix removed
  std::string text;  // character data directly inside this element
  std::vector<Element> children;

  // First child with this name, nullptr when none.
  const Element* Child(std::string_view n) const;
  // Every child with this name, in document order.
  std::vector<const Element*> Children(std::string_view n) const;
  // The text of the first child with this name, "" when none.
  std::string ChildText(std::string_view n) const;
};

// The root element, or the parser's message ("syntax error at line 1").
Result<Element> Parse(std::string_view doc);

// Text made safe for element content and attribute values: & < > " and '
// become entity references.
std::string Escape(std::string_view s);

}  // namespace morvelin::xml
