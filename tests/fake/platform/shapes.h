// The shapes of the account service's reply records, read from their runtime
// type descriptions: which JSON keys a record has, and stored values turned
// into what those keys hold. The fake answers in the record an operation's
// client decodes without a hand-written reply per operation.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/any.h"
#include "core/reflect.h"

namespace morvelin::fake::platform {

// The target of an optional or shared value, else the type itself.
const reflect::TypeInfo* Deref(const reflect::TypeInfo* t);

// The JSON keys of a record with their types, embedded blocks flattened (an
// outer key wins); empty for a type that is not a record.
const std::map<std::string, const reflect::TypeInfo*>& KeysOf(const reflect::TypeInfo* t);

// `v` as a value of type `t`: lists and records member by member (what does
// not fit is left out), others as they are when they decode into `t`, else
// a text read as a number, a boolean, JSON text or a comma-separated list,
// or a number written as text. Nothing when none of these fits.
std::optional<Any> Coerce(const Any& v, const reflect::TypeInfo* t);

// The members of `record` that the record type `t` has, each coerced to its
// key's type; the others are left out.
AnyMap Project(const AnyMap& record, const reflect::TypeInfo* t);

// The text of a scalar value ("" for lists, maps and nothing).
std::string Text(const Any& v);

}  // namespace morvelin::fake::platform
