#include "fake/winrm/fake_winrm.h"

#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "core/urlx.h"
#include "platform/gss.h"
#include "remote/winrm/ntlm.h"
#include "remote/winrm/wsman.h"

namespace morvelin::fake {

namespace ntlm = winrm::ntlm;
namespace wsman = winrm::wsman;

namespace {

constexpr const char* kEnvelopeOpen =
    R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
    R"(xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd" xmlns:rsp="http://schemas.microsoft.com/wbem/wsman/1/windows/shell" )"
    R"(xmlns:x="http://schemas.xmlsoap.org/ws/2004/09/transfer">)";

std::string Envelope(const std::string& relatesTo, const std::string& action, const std::string& body) {
  return fmt::format(
      "{}<s:Header><a:Action>{}</a:Action><a:MessageID>uuid:00000000-0000-4000-8000-000000000001</a:MessageID>"
      "<a:RelatesTo>{}</a:RelatesTo></s:Header><s:Body>{}</s:Body></s:Envelope>",
      kEnvelopeOpen, action, wsman::XmlEscape(relatesTo), body);
}

std::string AccessDeniedFault(const std::string& relatesTo) {
  return Envelope(
      relatesTo, "http://schemas.dmtf.org/wbem/wsman/1/wsman/fault",
      R"(<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>w:AccessDenied</s:Value></s:Subcode></s:Code>)"
      R"(<s:Reason><s:Text xml:lang="en-US">Access is denied. </s:Text></s:Reason><s:Detail>)"
      R"(<f:WSManFault xmlns:f="http://schemas.microsoft.com/wbem/wsman/1/wsmanfault" Code="5" Machine="win1">)"
      R"(<f:Message>Access is denied. </f:Message></f:WSManFault></s:Detail></s:Fault>)");
}

std::string Random(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Connection {
  std::string challenge;  // pending server challenge
  bool authenticated = false;
  std::unique_ptr<wsman::Sealer> sealer;
};

struct Command {
  WinrmCall call;
  std::optional<WinrmReply> reply;
  int receives = 0;
};

}  // namespace

struct FakeWinrm::State {
  FakeWinrmOptions opts;
  mutable std::mutex mu;
  std::map<std::string, Connection> conns;  // by client address: NTLM logins hold per connection
  std::map<std::string, Command> commands;  // by command id
  std::vector<std::string> order;           // command ids in arrival order
  std::vector<std::string> schemes;
  std::vector<std::string> principals;
  int sealed = 0, plain = 0, nextId = 1;
  std::function<WinrmReply(const WinrmCall&)> onCommand;

  std::optional<std::string> PasswordOf(const std::string& user) const {
    if (Upper(user) == Upper(opts.user)) return opts.password;
    return std::nullopt;
  }

  bool BasicOK(const std::string& token) const {
    auto raw = urlx::Base64StdDecode(token);
    if (!raw) return false;
    size_t colon = raw->find(':');
    if (colon == std::string::npos) return false;
    std::string user = raw->substr(0, colon);
    if (size_t bs = user.find('\\'); bs != std::string::npos) user = user.substr(bs + 1);
    auto pw = PasswordOf(user);
    return pw && *pw == raw->substr(colon + 1);
  }

  static Reply Unauthorized() {
    Reply r;
    r.status = 401;
    r.contentType = "text/plain";
    r.headers = {{"WWW-Authenticate", "Negotiate"}, {"WWW-Authenticate", "Basic realm=\"WSMAN\""}};
    return r;
  }

  // Kerberos in "Negotiate": the client's token checked against the keytab;
  // the reply token (the host's proof) goes back with the answer.
  std::optional<std::string> AcceptKerberos(Connection& conn, const std::string& token) {
    conn = Connection{};
    if (opts.keytab.empty()) return std::nullopt;
    auto acc = platform::gss::NewAcceptor(opts.keytab);
    if (!acc) return std::nullopt;
    auto out = (*acc)->Step(token);
    if (!out || !(*acc)->Complete()) return std::nullopt;
    principals.push_back((*acc)->Peer());
    conn.authenticated = true;
    conn.sealer = wsman::NewGssSealer(std::move(*acc));
    return *out;
  }

  Reply Handle(const RecordedRequest& req) {
    std::lock_guard lock(mu);
    Connection& conn = conns[req.remoteAddr];
    std::string authz = req.Header("Authorization");
    bool basic = false;
    std::string replyToken;
    if (!authz.empty()) {
      size_t sp = authz.find(' ');
      std::string scheme = authz.substr(0, sp);
      std::string token = sp == std::string::npos ? "" : authz.substr(sp + 1);
      schemes.push_back(scheme);
      if (scheme == "Basic") {
        if (!BasicOK(token)) return Unauthorized();
        basic = true;
      } else if (scheme == "Negotiate" || scheme == "NTLM") {
        auto raw = urlx::Base64StdDecode(token);
        if (!raw || raw->empty()) return Unauthorized();
        if (!raw->starts_with(std::string_view("NTLMSSP\0", 8))) {
          auto out = AcceptKerberos(conn, *raw);
          if (!out) return Unauthorized();
          if (!out->empty()) replyToken = "Negotiate " + urlx::Base64StdEncode(*out);
        } else if (raw->size() < 12) {
          return Unauthorized();
        } else if ((*raw)[8] == 1) {
          conn = Connection{};
          conn.challenge = Random(8);
          auto ts = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count() /
                                          100) +
                    116444736000000000ULL;
          Reply r;
          r.status = 401;
          r.contentType = "text/plain";
          r.headers = {{"WWW-Authenticate",
                        scheme + " " + urlx::Base64StdEncode(ntlm::ChallengeMessage(conn.challenge, "CORP", "WIN1", ts))}};
          return r;
        } else {
          auto login = ntlm::VerifyAuthenticate(*raw, conn.challenge,
                                                [this](const std::string& u) { return PasswordOf(u); });
          if (!login) {
            conn = Connection{};
            return Unauthorized();
          }
          conn.authenticated = true;
          conn.sealer =
              wsman::NewNtlmSealer(login->exportedSessionKey, login->flags, ntlm::Session::Side::Server);
        }
      } else {
        return Unauthorized();
      }
    }
    if (!basic && !conn.authenticated) return Unauthorized();
    Reply r = Answer(conn, req);
    if (!replyToken.empty()) r.headers.emplace_back("WWW-Authenticate", replyToken);
    return r;
  }

  Reply Answer(Connection& conn, const RecordedRequest& req) {
    if (req.body.empty()) return Reply{.status = 200, .contentType = "application/soap+xml;charset=UTF-8"};

    std::string soap = req.body;
    const bool sealed = req.Header("Content-Type").find("multipart/encrypted") != std::string::npos;
    if (sealed) {
      if (!conn.sealer) return Unauthorized();
      auto plainBody = wsman::UnsealBody(*conn.sealer, req.body);
      if (!plainBody) return Reply{.status = 400, .body = plainBody.error().Message(), .contentType = "text/plain"};
      soap = *plainBody;
      ++this->sealed;
    } else {
      ++plain;
      // A host on plain HTTP takes no unencrypted bodies.
      if (!opts.tls) {
        return Reply{.status = 400, .body = "unencrypted traffic is disabled", .contentType = "text/plain"};
      }
    }
    auto [status, reply] = Dispatch(soap);
    Reply r;
    r.status = status;
    if (sealed && !opts.clearReplies) {
      auto body = wsman::SealBody(*conn.sealer, reply);
      if (!body) return Reply{.status = 500, .body = body.error().Message(), .contentType = "text/plain"};
      r.body = *body;
      r.contentType = std::string(wsman::kSealedContentType);
    } else {
      r.body = reply;
      r.contentType = "application/soap+xml;charset=UTF-8";
    }
    return r;
  }

  std::pair<int, std::string> Dispatch(const std::string& soap) {
    auto doc = wsman::ParseXml(soap);
    if (!doc) return {400, "not xml"};
    const auto* actionNode = doc->Find("Action");
    const auto* idNode = doc->Find("MessageID");
    std::string action = actionNode ? actionNode->text : "";
    std::string msgId = idNode ? idNode->text : "";
    std::string shellId;
    std::vector<const wsman::XmlNode*> sels;
    doc->FindAll("Selector", sels);
    for (const auto* s : sels) {
      if (s->Attr("Name") == "ShellId") shellId = s->text;
    }
    const std::string ns = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/";
    if (action.ends_with("transfer/Create")) {
      std::string id = fmt::format("11111111-0000-4000-8000-{:012}", nextId++);
      return {200, Envelope(msgId, "http://schemas.xmlsoap.org/ws/2004/09/transfer/CreateResponse",
                            fmt::format("<x:ResourceCreated><a:Address>https://win1/wsman</a:Address><a:ReferenceParameters>"
                                        "<w:SelectorSet><w:Selector Name=\"ShellId\">{0}</w:Selector></w:SelectorSet>"
                                        "</a:ReferenceParameters></x:ResourceCreated><rsp:Shell><rsp:ShellId>{0}</rsp:ShellId></rsp:Shell>",
                                        id))};
    }
    if (action.ends_with("transfer/Delete")) {
      return {200, Envelope(msgId, "http://schemas.xmlsoap.org/ws/2004/09/transfer/DeleteResponse", "")};
    }
    if (action == ns + "Command") {
      Command c;
      const auto* cmd = doc->Find("Command");
      const auto* args = doc->Find("Arguments");
      c.call.commandLine = cmd ? cmd->text : "";
      if (args != nullptr && !args->text.empty()) c.call.commandLine += " " + args->text;
      std::string id = fmt::format("22222222-0000-4000-8000-{:012}", nextId++);
      commands[id] = c;
      order.push_back(id);
      return {200, Envelope(msgId, ns + "CommandResponse",
                            fmt::format("<rsp:CommandResponse><rsp:CommandId>{}</rsp:CommandId></rsp:CommandResponse>", id))};
    }
    if (action == ns + "Send") {
      const auto* stream = doc->Find("Stream");
      if (stream != nullptr) {
        auto& c = commands[stream->Attr("CommandId")];
        auto data = urlx::Base64StdDecode(stream->text);
        if (data) c.call.stdinData += *data;
        if (stream->Attr("End") == "true") c.call.stdinEnded = true;
      }
      return {200, Envelope(msgId, ns + "SendResponse", "<rsp:SendResponse/>")};
    }
    if (action == ns + "Receive") {
      const auto* desired = doc->Find("DesiredStream");
      std::string id = desired ? desired->Attr("CommandId") : "";
      auto it = commands.find(id);
      if (it == commands.end()) return {400, "unknown command"};
      Command& c = it->second;
      if (!c.reply) c.reply = onCommand ? onCommand(c.call) : WinrmReply{};
      if (c.reply->accessDenied) return {500, AccessDeniedFault(msgId)};
      // The first answer carries stdout while the command still runs; the
      // second carries stderr and the exit code.
      std::string streams;
      std::string state;
      if (c.receives++ == 0) {
        size_t at = 0;
        const std::string& out = c.reply->stdoutData;
        while (at < out.size()) {
          size_t nl = out.find('\n', at);
          size_t end = nl == std::string::npos ? out.size() : nl + 1;
          streams += fmt::format("<rsp:Stream Name=\"stdout\" CommandId=\"{}\">{}</rsp:Stream>", id,
                                 urlx::Base64StdEncode(out.substr(at, end - at)));
          at = end;
        }
        state = fmt::format("<rsp:CommandState CommandId=\"{}\" State=\"{}CommandState/Running\"/>", id, ns);
      } else {
        if (!c.reply->stderrData.empty()) {
          streams += fmt::format("<rsp:Stream Name=\"stderr\" CommandId=\"{}\">{}</rsp:Stream>", id,
                                 urlx::Base64StdEncode(c.reply->stderrData));
        }
        streams += fmt::format("<rsp:Stream Name=\"stdout\" CommandId=\"{}\" End=\"true\"></rsp:Stream>", id);
        state = fmt::format(
            "<rsp:CommandState CommandId=\"{}\" State=\"{}CommandState/Done\"><rsp:ExitCode>{}</rsp:ExitCode></rsp:CommandState>",
            id, ns, c.reply->exitCode);
      }
      return {200, Envelope(msgId, ns + "ReceiveResponse",
                            "<rsp:ReceiveResponse>" + streams + state + "</rsp:ReceiveResponse>")};
    }
    if (action == ns + "Signal") {
      return {200, Envelope(msgId, ns + "SignalResponse", "<rsp:SignalResponse/>")};
    }
    return {400, "unknown action"};
  }
};

std::unique_ptr<FakeWinrm> FakeWinrm::Start(FakeWinrmOptions opts) {
  std::unique_ptr<FakeWinrm> f(new FakeWinrm());
  f->state_ = std::make_shared<State>();
  f->state_->opts = opts;
  f->server_ = FakeServer::Start({.tls = opts.tls, .pki = opts.pki, .keepAliveMaxCount = 1000});
  if (!f->server_) return nullptr;
  auto state = f->state_;
  f->server_->Route("POST", "/wsman", [state](const RecordedRequest& req) { return state->Handle(req); });
  return f;
}

FakeWinrm::~FakeWinrm() {
  if (server_) server_->Stop();
}

int FakeWinrm::Port() const { return server_->Port(); }

void FakeWinrm::OnCommand(std::function<WinrmReply(const WinrmCall&)> fn) {
  std::lock_guard lock(state_->mu);
  state_->onCommand = std::move(fn);
}

std::vector<WinrmCall> FakeWinrm::Calls() const {
  std::lock_guard lock(state_->mu);
  std::vector<WinrmCall> out;
  for (const auto& id : state_->order) out.push_back(state_->commands.at(id).call);
  return out;
}

std::vector<std::string> FakeWinrm::AuthSchemes() const {
  std::lock_guard lock(state_->mu);
  return state_->schemes;
}

std::vector<std::string> FakeWinrm::Principals() const {
  std::lock_guard lock(state_->mu);
  return state_->principals;
}

int FakeWinrm::SealedBodies() const {
  std::lock_guard lock(state_->mu);
  return state_->sealed;
}

int FakeWinrm::PlainBodies() const {
  std::lock_guard lock(state_->mu);
  return state_->plain;
}

size_t FakeWinrm::RequestCount() const { return server_->RequestCount(); }

std::string FakeWinrm::DecodePowerShell(const std::string& commandLine) {
  std::istringstream in(commandLine);
  std::string field, last;
  bool encoded = false;
  while (in >> field) {
    if (encoded) last = field;
    std::string lower = field;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    encoded = lower == "-encodedcommand";
  }
  if (last.empty()) return "";
  auto raw = urlx::Base64StdDecode(last);
  return raw ? ntlm::FromUtf16LE(*raw) : "";
}

}  // namespace morvelin::fake
