#include "microservices/common/email_sequencing/company_sizes.h"

namespace morvelin::email_sequencing {

const std::set<std::string, std::less<>>& CompanySizes() {
  static const std::set<std::string, std::less<>> s = {"1-50", "50-250", "250-1000", "1000-5000", "5000+"};
  return s;
}

}  // namespace morvelin::email_sequencing
