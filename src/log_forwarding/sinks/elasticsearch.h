// The Elasticsearch target: the index (lower-cased) is checked and created
// once at construction; each info-or-higher entry is then indexed as one
// document {"host","@timestamp","message","data","level"} by a background
// sender. The closer stops the sender after the entries already taken.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {

// nodes: comma-separated base addresses (the first is used); cloudID: the
// deployment's cloud identifier ("name:base64(host$es-id$...)"), used when
// no node is given. apiKey, or user and password, authenticate.
Result<TargetLogger> NewElasticsearch(const std::string& nodes, const std::string& cloudID, const std::string& apiKey,
                                      const std::string& user, const std::string& password, const std::string& index,
                                      const std::optional<TlsConfiguration>& tls);

}  // namespace morvelin::log
