#include "client/commands/delete_items.h"
#include "client/commands/describe_item.h"
#include "client/commands/families.h"
#include "client/commands/get_rotated_secret_value.h"
#include "client/commands/list_items.h"
#include "client/commands/small_item_commands.h"
#include "client/commands/update_item.h"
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
