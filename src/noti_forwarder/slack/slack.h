// The Slack forwarder: one message to an incoming webhook with one coloured
// attachment per event.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::slack {

struct Field {
  std::string Title;
  std::string Value;
  bool Short = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Title, R"(json:"title")");
    MV_FIELD(Value, R"(json:"value")");
    MV_FIELD(Short, R"(json:"short")");
  }
};

struct Attachment {
  std::vector<std::string> MrkdwnIn;
  std::string Color, Pretext, AuthorName, AuthorLink, AuthorIcon, Title, TitleLink, Text;
  std::vector<Field> Fields;
  std::string ThumbURL, Footer, FooterIcon;
  int64_t Ts = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MrkdwnIn, R"(json:"mrkdwn_in")");
    MV_FIELD(Color, R"(json:"color")");
    MV_FIELD(Pretext, R"(json:"pretext")");
    MV_FIELD(AuthorName, R"(json:"author_name")");
    MV_FIELD(AuthorLink, R"(json:"author_link")");
    MV_FIELD(AuthorIcon, R"(json:"author_icon")");
    MV_FIELD(Title, R"(json:"title")");
    MV_FIELD(TitleLink, R"(json:"title_link")");
    MV_FIELD(Text, R"(json:"text")");
    MV_FIELD(Fields, R"(json:"fields")");
    MV_FIELD(ThumbURL, R"(json:"thumb_url")");
    MV_FIELD(Footer, R"(json:"footer")");
    MV_FIELD(FooterIcon, R"(json:"footer_icon")");
    MV_FIELD(Ts, R"(json:"ts")");
  }
};

struct Message {
  std::vector<Attachment> Attachments;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Attachments, R"(json:"attachments")"); }
};

// "slack Forwarder details missing", "endpoint URL is required", "invalid
// endpoint URL provided: %w".
Result<void> ValidateConfig(const std::optional<types::SlackNotiForwarderPublicDetails>& publicDetails,
                            const std::optional<types::SlackNotiForwarderDetails>& details);

// The JSON message for the events (attachments null for none).
Result<std::string> BuildSlackMessageByEventType(const std::vector<duz::EventForwardData>& events);

// The attachment colour of a level: "#2EB67D" info, "#E01E5A" error,
// "#ECB22E" warning, "#36C5F0" otherwise.
std::string ColorOfLevel(std::string_view level);

}  // namespace morvelin::noti_forwarder::slack
