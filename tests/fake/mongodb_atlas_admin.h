// The Atlas administration API for tests, over HTTPS (test CA): GET
// /api/atlas/v2/groups/<id> answers the project kProjectID only after an
// HTTP digest exchange (MD5, qop "auth") with kPublicKey / kPrivateKey; a
// request without credentials gets the 401 challenge, wrong credentials a
// 401 with a problem record, another project a 404.
#pragma once

#include <memory>
#include <string>

#include "fake/connector_services.h"

namespace morvelin::fake {

class MongoAtlasAdmin : public HttpsService {
 public:
  static constexpr const char* kProjectID = "5f1a2b3c4d5e6f7a8b9c0d1e";
  static constexpr const char* kPublicKey = "atlas-pub";
  static constexpr const char* kPrivateKey = "atlas-priv-0123-4567";

  // Empty text on success, else why the server did not start.
  std::string Start();
  // How many requests carried a digest answer that checked out.
  int GoodDigests() const;

 private:
  std::shared_ptr<int> good_ = std::make_shared<int>(0);
};

}  // namespace morvelin::fake
