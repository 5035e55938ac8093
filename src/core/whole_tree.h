// The one rule of a path that names everything of its kind: the root of the
// account's tree of items, roles, targets or auth methods, whatever blanks,
// slashes, "." and ".." segments it is spelled with. Every operation over
// everything under a path refuses such a path at the entry of the library
// that sends it (the account-service client's rows of sdk/ops, the V2 API
// client's rows of api_client/operations.def), and every command and tool
// over a path refuses it before any request, in its own words; the folder
// name check (sdk::validateFolderName) is the same rule.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::whole_tree {

// A character that shows nothing: Unicode's White_Space (the space, the
// tab and line ends, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000), Default_Ignorable_Code_Point (the
// zero-width space and joiners, U+FEFF, the bidirectional marks, the
// invisible separator and operators, U+00AD, the fillers, the variation
// selectors, the tags...), the controls (Cc: C0, DEL and C1), the format
// characters (Cf: the Arabic number signs, U+FFF9..U+FFFB...), the space
// separators (Zs) and the blank pattern U+2800, as Unicode 15.0 gives them.
// The one set of blanks: the path rule here and the rule of a value that
// names what a command acts on (cli's nonBlank, the MCP tools' naming
// arguments) read it alike.
bool IsBlankOrInvisible(char32_t c);

// Whether `path` names only the root once cleaned: each segment between
// "/" stripped of every blank and invisible character, a segment left empty
// or "." dropped, ".." removing the segment before it (none above the root),
// as a platform that cleans a path lexically would read it. "", " ", "/",
// "//", " /", "/./", "/ /", "\u00a0", "/\u200b/", "/..", "/team/..",
// "/a/b/../..", "/keep/../team/.." name everything; "/team", " /a ",
// "/./a", "/team/../keep", "/../a" do not. A byte that is no UTF-8
// character counts as a character that shows (it names something).
bool NamesEverything(std::string_view path);

// Whether `text` holds nothing but blanks and invisible characters (the
// empty text included). A destination of a move (the folder objects go to,
// a new root) is refused only so: the root itself ("/") is a folder objects
// may be moved into, where a source of "/" would take everything.
bool IsBlank(std::string_view text);

// The mark of a refusal of a path that names everything (the payload of the
// error a library entry refuses with), by which a caller answers it in its
// own form: `field` is the request's member that held the path.
struct WholeTreeRefused {
  std::string field;
};

// The refusal of the library entry `operation` for `field`'s value `path`:
// "<operation>: <field> "<path>" names everything of its kind; nothing was
// sent", the path quoted and bounded (QuoteReceived), marked
// WholeTreeRefused.
Error Refusal(std::string_view operation, std::string_view field, std::string_view path);

// The first of `paths` (each a member's name and its value) that names
// everything, refused as Refusal refuses it; success when none does.
struct NamedPath {
  std::string_view field;
  std::string_view path;
  // A destination is refused only where it is blank (IsBlank), in the words
  // "<operation>: <field> "<path>" is empty or blank: it names no folder;
  // nothing was sent".
  bool destination = false;
};
Result<void> RefuseWholeTree(std::string_view operation, std::initializer_list<NamedPath> paths);

}  // namespace morvelin::whole_tree
