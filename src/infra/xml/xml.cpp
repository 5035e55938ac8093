#include "infra/xml/xml.h"

#include <expat.h>

#include <memory>

namespace morvelin::xml {

const Element* Element::Child(std::string_view n) const {
  for (const auto& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

std::vector<const Element*> Element::Children(std::string_view n) const {
  std::vector<const Element*> out;
  for (const auto& c : children)
    if (c.name == n) out.push_back(&c);
  return out;
}

std::string Element::ChildText(std::string_view n) const {
  const Element* c = Child(n);
  return c ? c->text : std::string();
}

namespace {

// Deeper documents are refused: the tree is freed recursively.
constexpr size_t kMaxDepth = 256;

struct State {
  XML_Parser parser = nullptr;
  Element root;
  bool haveRoot = false;
  std::vector<Element*> stack;
  std::string error;
};

std::string LocalName(const XML_Char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

void OnStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* s = static_cast<State*>(data);
  if (s->stack.empty()) {
    s->root.name = LocalName(name);
    s->haveRoot = true;
    s->stack.push_back(&s->root);
    return;
  }
  if (s->stack.size() >= kMaxDepth) {
    s->error = "XML document nested too deeply";
    XML_StopParser(s->parser, XML_FALSE);
    return;
  }
  Element* parent = s->stack.back();
  parent->children.push_back(Element{LocalName(name), {}, {}});
  s->stack.push_back(&parent->children.back());
}

void OnEnd(void* data, const XML_Char*) {
  auto* s = static_cast<State*>(data);
  if (!s->stack.empty()) s->stack.pop_back();
}

void OnText(void* data, const XML_Char* text, int len) {
  auto* s = static_cast<State*>(data);
  if (!s->stack.empty()) s->stack.back()->text.append(text, static_cast<size_t>(len));
}

// Documents that declare entities are refused: nothing we read needs them,
// and expanding them is how hostile replies grow without bound.
void OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*) {
  auto* s = static_cast<State*>(data);
  s->error = "entity declarations are not allowed";
  XML_StopParser(s->parser, XML_FALSE);
}

}  // namespace

Result<Element> Parse(std::string_view doc) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> p(XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!p) return Fail("XML parser could not be created");
  State s;
  s.parser = p.get();
  XML_SetUserData(p.get(), &s);
  XML_SetElementHandler(p.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(p.get(), OnText);
  XML_SetEntityDeclHandler(p.get(), OnEntityDecl);
  // The stack holds only open elements; a new child can move its closed
  // siblings but never an open ancestor, so the pointers stay valid.
  if (XML_Parse(p.get(), doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_ERROR) {
    if (!s.error.empty()) return Fail("{}", s.error);
    return Fail("{} at line {}", XML_ErrorString(XML_GetErrorCode(p.get())),
                XML_GetCurrentLineNumber(p.get()));
  }
  if (!s.error.empty()) return Fail("{}", s.error);
  if (!s.haveRoot) return Fail("no root element");
  return std::move(s.root);
}

std::string Escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace morvelin::xml
