/*
 * Tool handlers use these helpers to read their arguments, hand a call to an admin client and
 * obtain the caller's token. The typed readers all go through Arg, which treats arguments that are
 * not an object as having no members. Apart from RequiredString, a reader answers a missing or
 * mistyped argument with a default or an empty list, so a handler that must refuse bad input has
 * to check for it itself.
 */
#include "client/commands/mcp/tool_common.h"

#include <cmath>

#include "client/commands/mcp/token_store.h"
#include "core/gofmt.h"
#include "core/strconv.h"

namespace morvelin::commands::mcptools {

// The pointer leads into `args` and is valid only as long as that value lives unchanged.
const Any* Arg(const Any& args, const std::string& name) {
  const AnyMap* m = args.As<AnyMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(name);
  return it == m->end() ? nullptr : &it->second;
}

std::optional<Result<mcp::CallToolResult>> callAdminTool(const mcp::Context& ctx, const std::string& tool,
                                                         const mcp::CallToolRequest& call) {
  const Any* v = ctx.Value(kAdminClientKey);
  // A missing key, a value of another type and an empty client pointer all mean the same: the
  // handler does the work itself.
  if (v == nullptr) return std::nullopt;
  const auto* ref = v->As<AdminClientRef>();
  if (ref == nullptr || ref->client == nullptr) return std::nullopt;
  AnyMap args;
  // Arguments that are not an object reach the client as an empty map, so [1] arrives as {}.
  if (const AnyMap* m = call.arguments.As<AnyMap>()) args = *m;
  return ref->client->CallTool(ctx, tool, args);
}

std::optional<std::string> CallerToken(const mcp::Context& ctx) {
  auto token = TokenFromContext(ctx);
  // A login that succeeds with an empty token is treated like a failed one.
  if (!token || token->empty()) return std::nullopt;
  return *token;
}

mcp::CallToolResult UnauthorizedResult() { return mcp::ErrorResult("401 Unauthorized"); }

Result<std::string> RequiredString(const Any& args, const std::string& name) {
  const Any* v = Arg(args, name);
  if (v == nullptr) return Fail("required argument {} not found", Q(name));
  const std::string* s = v->As<std::string>();
  if (s == nullptr) return Fail("argument {} is not a string", Q(name));
  return *s;
}

std::string String(const Any& args, const std::string& name, const std::string& dft) {
  const Any* v = Arg(args, name);
  // Only absence or another type gives the default; a present "" is returned as "".
  const std::string* s = v != nullptr ? v->As<std::string>() : nullptr;
  return s != nullptr ? *s : dft;
}

std::vector<std::string> StringList(const Any& args, const std::string& name) {
  std::vector<std::string> out;
  const Any* v = Arg(args, name);
  const AnyList* list = v != nullptr ? v->As<AnyList>() : nullptr;
  if (list == nullptr) return out;
  for (const Any& e : *list) {
    // Elements of other kinds are skipped, so ["a",1,"b",null] gives a and b.
    if (const std::string* s = e.As<std::string>()) out.push_back(*s);
  }
  return out;
}

int64_t WholeNumber(const Any& args, const std::string& name, int64_t dft) {
  const Any* v = Arg(args, name);
  if (v == nullptr) return dft;
  if (const double* d = v->As<double>()) {
    // Cutting goes toward zero: 3.9 gives 3 and -3.9 gives -3. The limits below lie just inside
    // the int64_t range (about 9.22e18), because converting a double outside it is undefined.
    double t = std::trunc(*d);
    // Outside the range of a whole number: the default.
    if (!std::isfinite(t) || t < -9.2e18 || t > 9.2e18) return dft;
    return static_cast<int64_t>(t);
  }
  if (const std::string* s = v->As<std::string>()) {
    // The text must be an integer as a whole: "+7" gives 7, while "abc" and " 1" give the default.
    auto n = strconv::Atoi(*s);
    return n ? *n : dft;
  }
  return dft;
}

bool TruthValue(const Any& args, const std::string& name, bool dft) {
  const Any* v = Arg(args, name);
  if (v == nullptr) return dft;
  if (const bool* b = v->As<bool>()) return *b;
  if (const double* d = v->As<double>()) return *d != 0;
  if (const std::string* s = v->As<std::string>()) {
    auto b = strconv::ParseBool(*s);
    // A text that is no truth word, such as "yes", gives the default and not false.
    return b ? *b : dft;
  }
  return dft;
}

}  // namespace morvelin::commands::mcptools
