#include "client/commands/delete_items.h"
#include "client/commands/describe_item.h"
#include "client/commands/families.h"
#include "client/commands/list_items.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterItemReadCommands(client::Registry& r) {
  RegisterDescribeItem(r);
  RegisterListItems(r);
  RegisterDeleteItems(r);
}

}  // namespace morvelin::commands
