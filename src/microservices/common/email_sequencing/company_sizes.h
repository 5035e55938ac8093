// The company-size buckets of the e-mail sequences.
#pragma once

#include <set>
#include <string>

namespace morvelin::email_sequencing {

const std::set<std::string, std::less<>>& CompanySizes();

}  // namespace morvelin::email_sequencing
