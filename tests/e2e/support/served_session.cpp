/*
 * Fills the router before the serving thread starts with it, then keeps a failed login's error
 * text.
 */
#include "support/served_session.h"

namespace zelltest {

ServedSession::ServedSession(MakeSession login, const std::function<void(xmpp::Router&)>& routes) {
  if (routes) routes(router_);
  serve_.emplace(std::move(login), router_);
  if (!serve_->Made()) error_ = serve_->Made().error().text();
}

}  // namespace zelltest
