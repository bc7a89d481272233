// Multi-user chat joins. The routes run on the session's serving thread and
// Join on any other thread; they meet only in the two tables under mu_ and in
// each pending join's Completion.
#include "xmpp/muc.h"

#include <chrono>
#include <utility>

#include "xmpp/muc_user.h"
#include "xmpp/xml/element.h"

namespace xmpp {

// One join in flight, shared by Join (which waits) and the routes (which
// complete it).
struct MucClient::Pending {
  Jid occupant;        // the address we asked for
  std::string joinId;  // id of our join presence, echoed by error answers
  // The session the join went out on, for identity only: the joining
  // thread holds the session while the entry exists.
  const Session* session = nullptr;
  Completion<std::shared_ptr<MucChannel>> done;
};

namespace {

// Status code 110 marks the presence that refers to the receiving occupant.
bool HasSelfStatus(xml::ElementView presence) {
  for (const auto& x : presence.Children()) {
    if (x.Name() != "x" || x.Namespace() != kMucUserNs) continue;
    for (const auto& status : x.Children()) {
      if (status.Name() == "status" && status.Namespace() == kMucUserNs && status.Attr("code") == "110") return true;
    }
  }
  return false;
}

xml::Stanza JoinPresence(const Jid& occupant, std::string_view id) {
  xml::Builder b("presence");
  b.Attr("to", occupant.String()).Attr("id", id);
  b.Start("x", kMucNs).End();
  return std::move(b).Finish();
}

Error Refusal(const std::string& room, xml::ElementView presence) {
  auto err = ReadStanzaError(presence);
  std::string why = err ? err->Describe() : "error presence without a condition";
  return Error(Errc::StanzaError, "join " + room + " refused: " + why);
}

}  // namespace

void MucClient::RegisterRoutes(Router& router) {
  auto onPresence = [this](const PresenceHeader& header, xml::ElementView presence) {
    return OnPresence(header, presence);
  };
  router.AddPresenceRoute("", "x", onPresence, std::string(kMucUserNs));
  router.AddPresenceRoute("unavailable", "x", onPresence, std::string(kMucUserNs));
  // Room errors carry no muc#user child: this route sees the presence itself.
  router.AddPresenceRoute("error", "", onPresence);
  // Invitations: nobody acts on them, but they are taken so they count as handled.
  router.AddMessageRoute(
      "normal", "x", [](const MessageHeader&, xml::ElementView) -> std::optional<Error> { return std::nullopt; },
      std::string(kMucUserNs));
}

// Serving thread. Never returns an error: what a room sends must not end the
// stream.
std::optional<Error> MucClient::OnPresence(const PresenceHeader& header, xml::ElementView presence) {
  const std::string room = header.From.Bare().String();
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(room); it != pending_.end()) {
      pending = it->second;
    } else if (header.Type == "error" && !header.ID.empty()) {
      // Some services answer from another address; the id still ties the
      // error to our join.
      for (const auto& [key, p] : pending_) {
        if (p->joinId == header.ID) pending = p;
      }
    }
  }
  if (!pending) {
    if (header.Type == "unavailable") ForgetOnOwnExit(room, presence);
    return std::nullopt;  // rooms joined already or not at all, or a join given up
  }

  if (header.Type == "error") {
    pending->done.Set(std::unexpected(Refusal(pending->occupant.Bare().String(), presence)));
    return std::nullopt;
  }
  // "unavailable" (someone leaving, or our own occupancy ending after a kick)
  // completes nothing; a joined room's entry stays until its next join.
  if (header.Type != "") return std::nullopt;

  // The room may have changed our nick; status 110 says the presence is ours
  // whatever its resource.
  if (header.From == pending->occupant || HasSelfStatus(presence)) {
    pending->done.Set(std::make_shared<MucChannel>(header.From));
  }
  return std::nullopt;
}

Result<std::shared_ptr<MucChannel>> MucClient::Join(const Context& ctx, Session& session, const Jid& occupant) {
  const std::string room = occupant.Bare().String();
  if (occupant.Resource().empty() || occupant.Local().empty()) {
    return Fail(Errc::Address, "join " + room + ": the occupant address needs a room and a nickname");
  }
  auto pending = std::make_shared<Pending>();
  pending->occupant = occupant;
  pending->joinId = session.NewStanzaId();
  pending->session = &session;
  std::shared_ptr<Pending> superseded;
  {
    std::lock_guard lock(mu_);
    // A task of an ended session must not take the room from the join of
    // the session after it.
    if (session.Closed()) return Fail(Errc::Closed, "join " + room + ": the session closed");
    auto [it, added] = pending_.emplace(room, pending);
    if (!added) {
      if (it->second->session == &session) {
        return Fail(Errc::Other, "join " + room + ": a join of this room is already in progress");
      }
      // A join belongs to its session: one still waiting on an older
      // session gives way at once, rather than this one waiting for it.
      superseded = std::exchange(it->second, pending);
    }
  }
  if (superseded) {
    superseded->done.Set(Fail(Errc::Closed, "join " + room + ": a newer session joins the room"));
  }

  auto result = [&]() -> Result<std::shared_ptr<MucChannel>> {
    // Registered before sending, so an answer that comes at once is not missed.
    if (auto sent = session.Send(ctx, JoinPresence(occupant, pending->joinId)); !sent) {
      return Fail(Error::Wrap("join " + room + ": ", sent.error()));
    }
    for (;;) {
      auto [slice, cancel] = Context::WithTimeout(ctx, closedSessionPoll_);
      auto got = pending->done.Await(slice);
      cancel();
      // Joined, refused, or given way to a newer session's join; a timeout
      // or cancellation is the slice's (a value set since is read next turn).
      if (got || (got.error().code() != Errc::Timeout && got.error().code() != Errc::Cancelled)) return got;
      if (auto err = ctx.Err()) return Fail(Error::Wrap("join " + room + ": ", *err));
      if (session.Closed()) return Fail(Errc::Closed, "join " + room + ": the session closed");
    }
  }();

  std::lock_guard lock(mu_);
  if (auto it = pending_.find(room); it != pending_.end() && it->second == pending) pending_.erase(it);
  if (result) joined_[room] = *result;
  return result;
}

// Serving thread. Our own unavailable presence (status 110) ends the room's
// entry, except for a nick change (303), which keeps it under the new nick.
void MucClient::ForgetOnOwnExit(const std::string& room, xml::ElementView presence) {
  auto info = ReadMucUser(presence);
  if (!info || !info->Has(muc_status::kSelf)) return;
  std::lock_guard lock(mu_);
  auto it = joined_.find(room);
  if (it == joined_.end()) return;
  if (info->Has(muc_status::kNickChanged) && !info->nick.empty()) {
    if (auto renamed = it->second->Room().WithResource(info->nick)) {
      it->second = std::make_shared<MucChannel>(std::move(*renamed));
      return;
    }
  }
  joined_.erase(it);
}

std::vector<std::shared_ptr<MucChannel>> MucClient::JoinedRooms() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<MucChannel>> out;
  out.reserve(joined_.size());
  for (const auto& [room, channel] : joined_) out.push_back(channel);
  return out;
}

std::vector<std::shared_ptr<MucChannel>> MucClient::ForgetAll() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<MucChannel>> out;
  out.reserve(joined_.size());
  for (auto& [room, channel] : joined_) out.push_back(std::move(channel));
  joined_.clear();
  return out;
}

std::shared_ptr<MucChannel> MucClient::Joined(const Jid& room) const {
  std::lock_guard lock(mu_);
  auto it = joined_.find(room.Bare().String());
  return it == joined_.end() ? nullptr : it->second;
}

}  // namespace xmpp
