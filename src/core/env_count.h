// Counts read from environment variables. Each count has a bound far above
// honest use, so that no setting makes the program start a hundred
// thousand threads or overflow a span of time; the caller decides what a
// value past it does (fail naming the variable and its bound, or take the
// bound with a warning that names them), and what a value that is no
// number does (its own default, as before).
//
//   const EnvCount n = ReadEnvCount("PROACTIVE_CACHE_WORKERS", 256);
//   if (n.kind == EnvCount::Kind::PastBound) log::Warn(n.Taken());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/duration.h"

namespace morvelin {

struct EnvCount {
  enum class Kind {
    Unset,       // unset or empty
    NotANumber,  // no decimal whole number (a negative one past 64 bits too)
    Number,      // `number` is the value, at most `bound` (it may be negative)
    PastBound,   // a whole number above `bound`, however many its digits
  };
  Kind kind = Kind::Unset;
  int64_t number = 0;  // Number: the value; PastBound: the bound
  std::string name;    // the variable
  std::string text;    // its value as read
  int64_t bound = 0;

  // "<name>=<value> is above its bound of <bound>", the value cut to its
  // first 64 bytes (CutReceived).
  std::string PastBoundText() const;
  // PastBoundText() and "; <bound> is taken".
  std::string Taken() const;
};

// `value` (the text of variable `name`, null when unset) read as a decimal
// whole number of 64 bits, with its bound.
EnvCount ParseEnvCount(std::string_view name, const char* value, int64_t bound);
// The same for the variable as the environment holds it now.
EnvCount ReadEnvCount(const char* name, int64_t bound);

// A span of time `d` read from variable `name` (whose text is `text`), held
// to `bound`: past it, the bound, with *warning set to "<name>=<value> is
// above its bound of <bound>; <bound> is taken" (the bound as Duration
// writes it); else `d`, *warning left alone.
Duration WithinEnvBound(std::string_view name, std::string_view text, Duration d, Duration bound,
                        std::string* warning);

}  // namespace morvelin
