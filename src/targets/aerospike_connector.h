// The Aerospike connector: a self-managed cluster reached on its seed host
// over our own client (TCP or TLS, mutual TLS, the admin login with the
// password's bcrypt hash under the fixed salt the servers expect, the
// node's readiness asked over info), and the live check of an Aerospike
// Cloud target: an access token for the API key, then the cluster resource. The service's addresses are settings:
// MORVELIN_AEROSPIKE_CLOUD_API_URL ("https://api.aerospike.cloud") and
// MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL
// ("https://auth.control.aerospike.cloud/oauth/token").
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"
#include "remote/sqldb/wire_stream.h"

namespace morvelin::targets::aerospike {

std::string CloudAPIBaseURL();
std::string CloudTokenURL();

Result<std::string> GetCloudBearerToken(const std::string& keyID, const std::string& keySecret);

// A connection to one node of a self-managed cluster, logged in.
class Client {
 public:
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // The node answers with its name and a partition generation of 0 or
  // more (a starting node answers -1).
  bool IsConnected();
  // Idempotent.
  void Close();

 private:
  friend Result<std::unique_ptr<Client>> ClientFromTargetWithCredentials(const types::AerospikeTargetDetails*,
                                                                         const std::string&, const std::string&);
  Client() = default;
  sqldb::WireStream socket_;
  bool closed_ = false;
};

// The record's seed host (port "3000" when empty) with this login; with
// TLS only the record's certificates are trusted, and the server's name is
// checked unless AerospikeSkipServerNameValidation is "true". The caller
// closes the client.
Result<std::unique_ptr<Client>> ClientFromTargetWithCredentials(const types::AerospikeTargetDetails* d,
                                                                const std::string& user, const std::string& password);

// Self-managed clusters: a client with the record's administrator, then
// up to 5 s for the cluster to report itself connected. Cloud targets: the
// token, then GET <api>/v1/database/clusters/<id> (the id escaped as one
// path segment).
Result<void> ValidateAuth(const types::AerospikeTargetDetails* d);

}  // namespace morvelin::targets::aerospike
