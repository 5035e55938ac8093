#include "client/config/weburl.h"

namespace morvelin::config {

Result<WebURL> ParseWebURL(std::string_view raw) {
  MORVELIN_TRY(u, URL::Parse(raw));
  WebURL out;
  static_cast<URL&>(out) = std::move(u);
  return out;
}

}  // namespace morvelin::config
