#include "core/env_count.h"

#include <cstdlib>

#include "core/received_text.h"
#include "core/strconv.h"

namespace morvelin {

namespace {

std::string pastBound(std::string_view name, std::string_view text, const std::string& bound) {
  return std::string(name) + "=" + CutReceived(text) + " is above its bound of " + bound;
}

}  // namespace

std::string EnvCount::PastBoundText() const { return pastBound(name, text, std::to_string(bound)); }

std::string EnvCount::Taken() const { return PastBoundText() + "; " + std::to_string(bound) + " is taken"; }

Duration WithinEnvBound(std::string_view name, std::string_view text, Duration d, Duration bound,
                        std::string* warning) {
  if (d.ns <= bound.ns) return d;
  *warning = pastBound(name, text, bound.String()) + "; " + bound.String() + " is taken";
  return bound;
}

EnvCount ParseEnvCount(std::string_view name, const char* value, int64_t bound) {
  EnvCount c;
  c.name = std::string(name);
  c.bound = bound;
  if (value == nullptr || *value == '\0') return c;
  c.text = value;
  auto n = strconv::ParseInt(c.text, 10, 64);
  if (n) {
    c.kind = *n > bound ? EnvCount::Kind::PastBound : EnvCount::Kind::Number;
    c.number = *n > bound ? bound : *n;
    return c;
  }
  // Digits too many for 64 bits are a number past any bound.
  const strconv::NumError* e = n.error().Payload<strconv::NumError>();
  if (e != nullptr && e->IsRange() && c.text.front() != '-') {
    c.kind = EnvCount::Kind::PastBound;
    c.number = bound;
    return c;
  }
  c.kind = EnvCount::Kind::NotANumber;
  return c;
}

EnvCount ReadEnvCount(const char* name, int64_t bound) { return ParseEnvCount(name, std::getenv(name), bound); }

}  // namespace morvelin
