// Item operations with work of their own on the client (being written).
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

Result<types::RollbackSecretOutput> ClientImpl::RollbackSecret(const types::RollbackSecretInput&) {
  return Fail(Error("not implemented"));
}
Result<types::UpdateItemOutput> ClientImpl::UpdateItem(const types::UpdateItemInput&) {
  return Fail(Error("not implemented"));
}
Result<types::DeleteItemOutput> ClientImpl::DeleteItem(const types::DeleteItemInput&) {
  return Fail(Error("not implemented"));
}
Result<void> ClientImpl::DeleteItemsInPath(const types::DeleteItemsInPathInput&) {
  return Fail(Error("not implemented"));
}
Result<types::ListItemsOutput> ClientImpl::ListItems(const types::ListItemsInput&) {
  return Fail(Error("not implemented"));
}
Result<types::ListItemsInPathOutput> ClientImpl::ListItemsInPath(const types::ListItemsInPathInput&) {
  return Fail(Error("not implemented"));
}
Result<types::GetTagsOutput> ClientImpl::GetTags(const types::GetTagsInput&) {
  return Fail(Error("not implemented"));
}
Result<void> ClientImpl::SetItemState(const types::SetItemStateInput&) {
  return Fail(Error("not implemented"));
}
Result<void> ClientImpl::LockItem(const types::LockItemInput&) { return Fail(Error("not implemented")); }
Result<void> ClientImpl::UnlockItem(const types::UnlockItemInput&) { return Fail(Error("not implemented")); }
Result<types::MoveObjectsOutput> ClientImpl::MoveObjects(const types::MoveObjectsInput&) {
  return Fail(Error("not implemented"));
}

}  // namespace morvelin::sdk::internal
