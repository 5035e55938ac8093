// Value checks: e-mail addresses and access ids, time-to-live texts that
// may count days, shareable tokens and the rules of file items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::utils {

// A bare address (no display name) of the form local@domain.tld with a two-
// to four-letter lower-case top-level label, whose parts are valid RFC 5322
// dot-atoms.
bool IsValidEmail(std::string_view text);
// "p-" and exactly 12 or 14 letters or digits.
bool IsValidAccessId(std::string_view text);
// The first access id inside a longer text.
std::optional<std::string> FindAccessId(std::string_view text);

// A duration text in which "d" counts 24 hours wherever it appears: "2d" is
// 48 h, "1.5D" 36 h, "1d12h" 36 h, "90m" 90 min; the duration reader's error
// otherwise ("10": missing unit).
Result<Duration> ParseTtlWithDays(std::string_view text);

// "s-" + standard base64 of the token: the token.
Result<std::string> DecodeShareableToken(std::string_view text);

// File items: at most 10485760 bytes, personal accessibility (1) only.
inline constexpr int64_t kFileItemMaxSize = 10485760;
Result<void> ValidatePlainSize(int64_t size);
inline constexpr int64_t kPersonalAccessibility = 1;
Result<void> ValidateAccessibility(int64_t accessibility);
const Error& ErrFileItemAccessibility();

// Keys, certificates and the other small documents a command reads from a
// path it is given (key files, metadata, rules): at most 4 MiB.
inline constexpr size_t kKeyFileMaxSize = size_t{4} << 20;
// The data a command sends in one request from a file it is given (the
// input of encrypt, derive-key, hmac, the batch operations): at most 64 MiB.
inline constexpr size_t kDataFileMaxSize = size_t{64} << 20;

}  // namespace morvelin::utils
