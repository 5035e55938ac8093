#include "client/commands/items/delete_items.h"
#include "client/commands/items/describe_item.h"
#include "client/commands/common/families.h"
#include "client/commands/items/get_rotated_secret_value.h"
#include "client/commands/items/list_items.h"
#include "client/commands/items/small_item_commands.h"
#include "client/commands/items/update_item.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemReadCommands(client::Registry& r) {
  RegisterDescribeItem(r);
  RegisterListItems(r);
  RegisterDeleteItems(r);
  RegisterGetRotatedSecretValue(r);
  RegisterUpdateItem(r);
  RegisterSmallItemCommands(r);
}

}  // namespace morvelin::commands
