// The Elasticsearch target: the index (lower-cased) is checked and created
// once at construction; each info-or-higher entry is then indexed as one
// document {"host","@timestamp","message","data","level"} by a background
// sender, which a queue of at most `maxQueued` entries feeds (the oldest
// dropped when it is full). Every request
// ends at its limit; the closer lets the sender send the entries already
// taken for at most its own limit, then ends the request in flight and drops
// the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {

struct ElasticsearchLimits {
  // Each request to the node: the index check and creation, each document.
  Duration request = Seconds(30);
  // How long the closer waits for the entries already taken.
  Duration close = Seconds(30);
  // Entries waiting for the sender, at most. When an entry finds the queue
  // full (a node that has stopped answering holds the sender) the oldest
  // waiting entry is dropped, so that memory stays bounded however long the
  // node is silent and the newest entries are kept.
  size_t maxQueued = 4000;
  // The dropped entries are told in one line on standard error at most this
  // often (by the sender, between requests) and once more when the target
  // is closed.
  Duration report = Seconds(5);
};

// nodes: comma-separated base addresses (the first is used); cloudID: the
// deployment's cloud identifier ("name:base64(host$es-id$...)"), used when
// no node is given. apiKey, or user and password, authenticate.
Result<TargetLogger> NewElasticsearch(const std::string& nodes, const std::string& cloudID, const std::string& apiKey,
                                      const std::string& user, const std::string& password, const std::string& index,
                                      const std::optional<TlsConfiguration>& tls,
                                      const ElasticsearchLimits& limits = {});

}  // namespace morvelin::log
