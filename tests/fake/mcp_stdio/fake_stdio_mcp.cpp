// A local MCP server for tests, installed under the names of the services'
// server programs. It speaks MCP on its standard input and output with two
// tools ("list_things", "describe") and, when FAKE_MCP_RECORD names a file,
// writes there its arguments, the credential entries of its environment and
// the kubeconfig it was given:
//   PID <process id>
//   ARG <argument>
//   ENV <NAME=value>                (AWS_*, AZURE_*, CLOUDSDK_*, KUBECONFIG)
//   KUBECONFIG_MODE <octal mode>
//   KUBECONFIG_BODY <base64 of the file>
// FAKE_MCP_MODE: "garbage" answers with a line that is no JSON, "exit" ends
// at once, "silent" reads and never answers, "close-mid" writes half a reply
// and ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/urlx.h"
#include "platform/mcp/jsonrpc.h"

extern char** environ;

int main(int argc, char** argv) {
  const char* modeEnv = std::getenv("FAKE_MCP_MODE");
  const std::string mode = modeEnv ? modeEnv : "";
  if (const char* rec = std::getenv("FAKE_MCP_RECORD"); rec != nullptr && *rec != '\0') {
    std::ofstream out(rec, std::ios::app);
    out << "NAME " << argv[0] << "\n" << "PID " << getpid() << "\n";
    for (int i = 1; i < argc; ++i) out << "ARG " << argv[i] << "\n";
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (entry.starts_with("AWS_") || entry.starts_with("AZURE_") || entry.starts_with("CLOUDSDK_") ||
          entry.starts_with("KUBECONFIG="))
        out << "ENV " << entry << "\n";
    }
    if (const char* kc = std::getenv("KUBECONFIG")) {
      struct stat st {};
      if (stat(kc, &st) == 0) out << "KUBECONFIG_MODE " << std::oct << (st.st_mode & 0777) << std::dec << "\n";
      std::ifstream in(kc);
      std::stringstream ss;
      ss << in.rdbuf();
      out << "KUBECONFIG_BODY " << morvelin::urlx::Base64StdEncode(ss.str()) << "\n";
    }
  }
  if (mode == "exit") return 3;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto m = morvelin::mcp::ParseMessage(line);
    if (!m || m->kind != morvelin::mcp::Message::Kind::Request) continue;
    if (mode == "silent") continue;
    if (mode == "garbage") {
      std::cout << "this is not JSON" << std::endl;
      continue;
    }
    std::string result;
    if (m->method == "initialize") {
      result = R"({"protocolVersion":"2025-03-26","capabilities":{"tools":{}},"serverInfo":{"name":"fake-stdio","version":"1"}})";
    } else if (m->method == "tools/list") {
      result = R"({"tools":[{"name":"list_things","description":"Lists things","inputSchema":{"type":"object"}},{"name":"describe","inputSchema":{"type":"object"}}]})";
    } else if (m->method == "tools/call") {
      result = R"({"content":[{"type":"text","text":"called"}]})";
    } else {
      std::cout << morvelin::mcp::EncodeError(m->id, -32601, "Method not found") << std::endl;
      continue;
    }
    std::string reply = morvelin::mcp::EncodeResult(m->id, result);
    if (mode == "close-mid" && m->method == "initialize") {
      std::cout << reply.substr(0, reply.size() / 2) << std::flush;
      return 0;
    }
    // A notification first, as servers send log messages between replies.
    std::cout << morvelin::mcp::EncodeNotification("notifications/message", R"({"level":"info","data":"x"})") << "\n"
              << reply << std::endl;
  }
  return 0;
}
