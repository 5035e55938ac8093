// The TLS settings of the gateway's Redis connections, from the environment:
// ENABLE_CACHE_TLS, CACHE_REDIS_CA_PATH, CACHE_REDIS_KEY_PATH,
// CACHE_REDIS_CERT_PATH.
#pragma once

#include <optional>
#include <utility>

#include "core/error.h"
#include "infra/redis_utils/resp.h"

namespace morvelin::tls_conf {

// Payload of the error of a file that does not exist.
struct FileNotExist {};

struct TLSConfResult {
  std::optional<redis_utils::TLSConfig> conf;  // none: a plain connection
  std::optional<Error> err;
};

TLSConfResult GetRedisTLSConf();

}  // namespace morvelin::tls_conf
