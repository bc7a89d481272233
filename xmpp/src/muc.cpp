// Multi-user chat joins. The routes run on the session's serving thread and
// Join on any other thread; they meet only in the two tables under mu_ and in
// the answers of each JoinAll call, under their own lock.
#include "xmpp/muc.h"

#include <condition_variable>
#include <deque>
#include <optional>
#include <set>
#include <utility>

#include "xmpp/muc_user.h"
#include "xmpp/xml/element.h"

namespace xmpp {

// The answers to the joins of one JoinAll call, handed from the routes (and
// a newer session's join) to the joining thread: each join's outcome is set
// once, and its index queued in the order the outcomes come.
struct MucClient::Answers {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::size_t> ready;  // mu
  bool ended = false;             // mu: the context ended or the session closed
};

// One join in flight, shared by the joining thread (which waits) and the
// routes (which complete it).
struct MucClient::Pending {
  Jid occupant;        // the address we asked for
  std::string joinId;  // id of our join presence, echoed by error answers
  // The session the join went out on, for identity only: the joining
  // thread holds the session while the entry exists.
  const Session* session = nullptr;
  std::shared_ptr<Answers> answers;
  std::size_t index = 0;                                 // in the JoinAll call
  std::optional<Result<std::shared_ptr<MucChannel>>> outcome;  // answers->mu

  // The first outcome counts; later ones (a late answer to a join given
  // up) are dropped.
  void Finish(Result<std::shared_ptr<MucChannel>> result) {
    std::lock_guard lock(answers->mu);
    if (outcome) return;
    outcome.emplace(std::move(result));
    answers->ready.push_back(index);
    answers->cv.notify_all();
  }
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
    pending->Finish(std::unexpected(Refusal(pending->occupant.Bare().String(), presence)));
    return std::nullopt;
  }
  // "unavailable" (someone leaving, or our own occupancy ending after a kick)
  // completes nothing; a joined room's entry stays until its next join.
  if (header.Type != "") return std::nullopt;

  // The room may have changed our nick; status 110 says the presence is ours
  // whatever its resource.
  if (header.From == pending->occupant || HasSelfStatus(presence)) {
    pending->Finish(std::make_shared<MucChannel>(header.From));
  }
  return std::nullopt;
}

Result<std::shared_ptr<MucChannel>> MucClient::Join(const Context& ctx, Session& session, const Jid& occupant) {
  std::optional<Result<std::shared_ptr<MucChannel>>> outcome;
  JoinAll(ctx, session, {occupant}, {},
          [&](std::size_t, Result<std::shared_ptr<MucChannel>> result) { outcome.emplace(std::move(result)); });
  return std::move(*outcome);
}

void MucClient::JoinAll(const Context& ctx, Session& session, const std::vector<Jid>& occupants,
                        const JoinStarting& starting, const JoinAnswered& answered) {
  auto answers = std::make_shared<Answers>();
  std::vector<std::shared_ptr<Pending>> joins(occupants.size());
  // A room listed again waits, by room and in list order, until the join
  // before it has its answer.
  std::set<std::string> underWay;
  std::map<std::string, std::deque<std::size_t>> again;
  std::size_t waiting = 0;
  const auto start = [&](std::size_t i) {
    if (starting) starting(i);
    auto pending = StartJoin(ctx, session, occupants[i], answers, i);
    if (!pending) {
      if (answered) answered(i, std::unexpected(pending.error()));
      return false;
    }
    joins[i] = std::move(*pending);
    underWay.insert(occupants[i].Bare().String());
    ++waiting;
    return true;
  };
  // The next listing of `room` that starts, if any.
  const auto startAgain = [&](const std::string& room) {
    auto it = again.find(room);
    while (it != again.end() && !it->second.empty()) {
      const std::size_t next = it->second.front();
      it->second.pop_front();
      if (start(next)) return;
    }
  };
  for (std::size_t i = 0; i < occupants.size(); ++i) {
    const std::string room = occupants[i].Bare().String();
    if (underWay.contains(room) || again.contains(room)) {
      again[room].push_back(i);
    } else if (!start(i)) {
      startAgain(room);
    }
  }

  // Woken by an answer, by the end of ctx or by the session's close; the
  // context's own deadline ends the wait too.
  const auto wake = [answers] {
    std::lock_guard lock(answers->mu);
    answers->ended = true;
    answers->cv.notify_all();
  };
  const auto ctxEnded = ctx.OnDone(wake);
  const auto sessionClosed = session.Lifetime().OnDone(wake);
  const auto deadline = ctx.Deadline();
  while (waiting > 0) {
    std::optional<std::size_t> index;
    Result<std::shared_ptr<MucChannel>> result;
    {
      std::unique_lock lock(answers->mu);
      const auto woken = [&] { return !answers->ready.empty() || answers->ended; };
      if (deadline) {
        answers->cv.wait_until(lock, *deadline, woken);
      } else {
        answers->cv.wait(lock, woken);
      }
      if (!answers->ready.empty()) {
        index = answers->ready.front();
        answers->ready.pop_front();
        result = std::move(*joins[*index]->outcome);
      }
    }
    if (!index) {
      // Why it ended is read outside the lock: ending a context runs its
      // callbacks, `wake` among them.
      std::optional<Error> end = ctx.Err();
      if (!end && session.Closed()) end = Error(Errc::Closed, "the session closed");
      if (!end) continue;
      for (const auto& join : joins) {
        if (!join) continue;
        const std::string room = join->occupant.Bare().String();
        join->Finish(end->code() == Errc::Closed ? Fail(Errc::Closed, "join " + room + ": " + end->text())
                                                 : Fail(Error::Wrap("join " + room + ": ", *end)));
      }
      continue;
    }
    EndJoin(*joins[*index], result);
    joins[*index].reset();
    --waiting;
    const std::string room = occupants[*index].Bare().String();
    underWay.erase(room);
    if (answered) answered(*index, std::move(result));
    startAgain(room);
  }
}

Result<std::shared_ptr<MucClient::Pending>> MucClient::StartJoin(const Context& ctx, Session& session,
                                                                 const Jid& occupant,
                                                                 const std::shared_ptr<Answers>& answers,
                                                                 std::size_t index) {
  const std::string room = occupant.Bare().String();
  if (occupant.Resource().empty() || occupant.Local().empty()) {
    return Fail(Errc::Address, "join " + room + ": the occupant address needs a room and a nickname");
  }
  auto pending = std::make_shared<Pending>();
  pending->occupant = occupant;
  pending->joinId = session.NewStanzaId();
  pending->session = &session;
  pending->answers = answers;
  pending->index = index;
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
  if (superseded) superseded->Finish(Fail(Errc::Closed, "join " + room + ": a newer session joins the room"));

  // Registered before sending, so an answer that comes at once is not missed.
  if (auto sent = session.Send(ctx, JoinPresence(occupant, pending->joinId)); !sent) {
    const Result<std::shared_ptr<MucChannel>> failed = Fail(Error::Wrap("join " + room + ": ", sent.error()));
    EndJoin(*pending, failed);
    return std::unexpected(failed.error());
  }
  return pending;
}

void MucClient::EndJoin(const Pending& pending, const Result<std::shared_ptr<MucChannel>>& result) {
  const std::string room = pending.occupant.Bare().String();
  std::lock_guard lock(mu_);
  if (auto it = pending_.find(room); it != pending_.end() && it->second.get() == &pending) pending_.erase(it);
  if (result) joined_[room] = *result;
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

bool MucClient::InRoom(const Jid& room) const {
  const std::string key = room.Bare().String();
  std::lock_guard lock(mu_);
  return joined_.contains(key) || pending_.contains(key);
}

std::shared_ptr<MucChannel> MucClient::Joined(const Jid& room) const {
  std::lock_guard lock(mu_);
  auto it = joined_.find(room.Bare().String());
  return it == joined_.end() ? nullptr : it->second;
}

}  // namespace xmpp
