#include "support/served_session.h"

namespace testbed {

ServedSession::ServedSession(MakeSession login, const std::function<void(xmpp::Router&)>& routes) {
  if (routes) routes(router_);
  // Shared, so the promises outlive whichever side finishes last.
  auto made = std::make_shared<std::promise<xmpp::Result<std::shared_ptr<xmpp::Session>>>>();
  auto future = made->get_future();
  auto served = std::make_shared<std::promise<xmpp::Result<void>>>();
  result_ = served->get_future().share();
  thread_ = std::thread([this, login = std::move(login), made, served] {
    auto session = login();
    std::shared_ptr<xmpp::Session> serving = session ? *session : nullptr;
    made->set_value(std::move(session));
    served->set_value(serving ? serving->Serve(router_) : xmpp::Fail(xmpp::Errc::Other, "not logged in"));
  });
  auto session = future.get();
  if (session) {
    session_ = *session;
  } else {
    error_ = session.error().text();
  }
}

ServedSession::~ServedSession() {
  if (session_) session_->Close();
  thread_.join();
}

std::optional<xmpp::Result<void>> ServedSession::Wait(std::chrono::milliseconds timeout) {
  if (result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return result_.get();
}

}  // namespace testbed
