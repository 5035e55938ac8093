// The main road's writes through the real client, compiled once.
#include "road.h"

#include "sdk/internal/client_impl.h"

namespace morvelin::e2e {

// Turns login credentials into a real SDK client and uses it to write secrets in the form the
// platform stores. Put and PutEncryptedText both end in putVersion, which logs in, asks for upload
// credentials, and then creates or updates the item. The value pointer picks the path: non-null is
// encrypted first, null sends the given text untouched.
Result<std::shared_ptr<sdk::AdminClient>> MainRoad::SdkClient(std::optional<auth::SystemAccessCredentialsReplyObj> sys) {
  if (!sys) sys = Login();
  sdk::Credentials local;
  local.DUZAccessCredentials = sys->DUZAccessCredentials;
  local.KFMsAccessCredentials = sys->KFMsAccessCredentials;
  local.Expiry = sys->Expiry;
  return sdk::NewClient(sdk::NewConfig(
      platform_->AccountUrl(),
      {sdk::WithStaticCreds(local, platform_->Access().accessId), sdk::WithAuthURL(platform_->AuthUrl())}));
}

void MainRoad::Put(const std::string& name, const std::string& value) { putVersion(name, &value, ""); }

void MainRoad::PutEncryptedText(const std::string& name, const std::string& encrypted) {
  putVersion(name, nullptr, encrypted);
}

void MainRoad::putVersion(const std::string& name, const std::string* value, const std::string& encrypted) {
  auto sys = Login();
  auto account = Account();
  auto up = account->GetUploadSecretCredentials(sys.DUZAccessCredentials, {.SecretName = name});
  // A result can succeed and still hold a null reply, so both are checked before Creds is read. A
  // failed ASSERT leaves putVersion only; the calling test runs on.
  ASSERT_TRUE(up && *up) << (up ? "no reply" : up.error().Message());

  Result<std::string> enc = encrypted;
  if (value != nullptr) {
    // Passing the login on keeps SdkClient from making a second one.
    auto c = SdkClient(sys);
    ASSERT_TRUE(c) << c.error().Message();
    auto impl = std::dynamic_pointer_cast<sdk::internal::ClientImpl>(*c);
    ASSERT_NE(impl, nullptr);
    enc = impl->encryptSecret((*up)->Creds, *value, name);
    ASSERT_TRUE(enc) << enc.error().Message();
  }

  // Version 1 is the first write of this name, so the item must be created; a later version
  // updates it.
  if ((*up)->Creds.ItemVersion == 1) {
    duz::CreateItemRequestParams item;
    item.ItemName = name;
    item.ItemType = "STATIC_SECRET";
    item.ItemSubType = "generic";
    item.UploadSecretCreds = (*up)->Creds.Credentials;
    item.SecretEncVal = *enc;
    auto created = account->CreateItem(sys.DUZAccessCredentials, item, std::nullopt, std::nullopt);
    ASSERT_TRUE(created) << created.error().Message();
  } else {
    duz::UpdateItemRequestParams upd;
    upd.CurrentItemName = name;
    upd.UploadSecretCreds = (*up)->Creds.Credentials;
    upd.SecretEncVal = *enc;
    auto updated = account->UpdateItem(sys.DUZAccessCredentials, upd, std::nullopt);
    ASSERT_TRUE(updated) << updated.error().Message();
  }
}

}  // namespace morvelin::e2e
