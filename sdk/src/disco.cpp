// Service discovery of the account's server: finds the HTTP upload service.
#include <cstdlib>

#include "sdk/client.h"
#include "decimal.h"
#include "sdk/output.h"
#include "xmpp/printable.h"

namespace sdk {
namespace {

// The limit as a decimal signed 64-bit integer; the error says what is wrong.
Result<std::int64_t> ParseInt64(const std::string& text) {
  auto parsed = detail::ParseDecimalInt64(text);
  if (parsed) return *parsed;
  const bool range = parsed.error() == std::errc::result_out_of_range;
  return xmpp::Fail(xmpp::Errc::Decode,
                    "parsing \"" + text + "\": " + (range ? "value out of range" : "invalid syntax"));
}

}  // namespace

void XmppClient::DiscoServicesOnServer(std::shared_ptr<xmpp::Session> session) {
  auto server = xmpp::Jid::Parse(Server);
  if (!server) {
    LogLine("server string \"" + Server + "\" not a valid JID, " + server.error().text());
    std::exit(1);
  }
  xmpp::DiscoItem root{*server, Server, ""};
  auto walked = xmpp::WalkDiscoItems(
      Ctx, *session, root,
      [this, &session](int depth, const xmpp::DiscoItem& item, const std::optional<xmpp::Error>& err) {
        return DiscoServerItem(*session, depth, item, err);
      });
  if (!walked) PrintLine("Error while walking server items: " + xmpp::Printable(walked.error().text()));
}

xmpp::WalkAction XmppClient::DiscoServerItem(xmpp::Session& session, int /*depth*/, const xmpp::DiscoItem& item,
                                             const std::optional<xmpp::Error>& /*err*/) {
  // The info query names no node, also for items that have one.
  auto info = xmpp::GetDiscoInfo(Ctx, session, item.jid);
  if (!info) {
    PrintLine("Error while getting info about " + xmpp::Printable(item.jid.String()) + ", " +
              xmpp::Printable(info.error().text()));
    return xmpp::WalkAction::Descend;
  }
  if (info->identities.empty()) return xmpp::WalkAction::Descend;
  const auto& identity = info->identities.front();
  if (identity.category == "conference" && identity.type == "text") {
    return xmpp::WalkAction::Skip;  // a room service: its rooms are not walked
  }
  if (identity.category == "store" && identity.type == "file") {
    auto component = std::make_shared<sdk::HttpUploadComponent>();
    component->Jid = item.jid;
    for (const auto& form : info->forms) {
      auto limit = form.Value("max-file-size");
      if (!limit) continue;
      if (auto size = ParseInt64(*limit)) {
        component->MaxFileSize = *size;
      } else {
        PrintLine("Could not parse max-file-size: " + xmpp::Printable(size.error().text()));
      }
      break;
    }
    HttpUploadComponent.store(component);
    PrintLine("&{" + xmpp::Printable(component->Jid.String()) + " " + std::to_string(component->MaxFileSize) + "}");
  }
  return xmpp::WalkAction::Descend;
}

}  // namespace sdk
