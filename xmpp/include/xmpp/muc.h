#pragma once
// Multi-user chat (XEP-0045) joins. The client registers its routes on the
// router; Join sends the join presence and waits for the room's presence of
// our own occupant address (done), an error presence (refused) or the end of
// ctx. Joined rooms are kept in a table under the client's own lock.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xmpp/context.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/router.h"
#include "xmpp/session.h"

namespace xmpp {

// The handle of a joined room.
class MucChannel {
 public:
  explicit MucChannel(Jid occupant) : occupant_(std::move(occupant)) {}
  // Our occupant address: room@service/nick (the nick the room assigned).
  const Jid& Occupant() const { return occupant_; }
  Jid Room() const { return occupant_.Bare(); }

 private:
  Jid occupant_;
};

class MucClient {
 public:
  MucClient() = default;
  MucClient(const MucClient&) = delete;
  MucClient& operator=(const MucClient&) = delete;

  // Presences without a type and of type "unavailable" that carry an `x` in
  // muc#user, messages of type "normal" that carry one, and error presences
  // answering a pending join.
  void RegisterRoutes(Router& router);

  // Joins `occupant` (room@service/nick) with no options. Blocks the calling
  // thread, which must not be the session's owner thread. A refusal is an
  // Errc::StanzaError whose text names the condition; a session that closes
  // meanwhile gives Errc::Closed; one join per room and session at a time.
  // A join on another session than the one a join of the room still waits
  // on goes ahead at once, and the older join ends with Errc::Closed; a
  // join on a closed session ends so at once. The wait ends on the answer,
  // on ctx's end or on the session's close, whichever comes first; nothing
  // wakes it meanwhile.
  Result<std::shared_ptr<MucChannel>> Join(const Context& ctx, Session& session, const Jid& occupant);

  // Joins every address of `occupants` at once, each as Join does: the join
  // presences go out one after another without waiting for answers, then
  // `answered(i, result)` is called once for each join as its answer comes,
  // in the order the answers come. `starting(i)` is called just before the
  // join of occupants[i] starts (its presence goes out after it). A room
  // that comes more than once is joined again after the answer to its
  // earlier join. Both run on the calling thread, which blocks until every
  // join has had its answer; either may be empty.
  using JoinStarting = std::function<void(std::size_t)>;
  using JoinAnswered = std::function<void(std::size_t, Result<std::shared_ptr<MucChannel>>)>;
  void JoinAll(const Context& ctx, Session& session, const std::vector<Jid>& occupants, const JoinStarting& starting,
               const JoinAnswered& answered);

  // The channel of a joined room by its bare address, if any. A room leaves
  // the table when it ends our occupancy (our own unavailable presence) and
  // when ForgetAll is called.
  std::shared_ptr<MucChannel> Joined(const Jid& room) const;
  // Whether the user is in `room` (bare address) or a join of it waits for
  // its answer.
  bool InRoom(const Jid& room) const;
  // Every joined room, in address order.
  std::vector<std::shared_ptr<MucChannel>> JoinedRooms() const;
  // Empties the table (the session that joined them has ended) and returns
  // what it held.
  std::vector<std::shared_ptr<MucChannel>> ForgetAll();

  struct Pending;
  struct Answers;

 private:
  std::optional<Error> OnPresence(const PresenceHeader& header, xml::ElementView presence);
  // Registers the join and sends its presence; the answer goes to `answers`
  // under `index`. An error is the join's outcome at once.
  Result<std::shared_ptr<Pending>> StartJoin(const Context& ctx, Session& session, const Jid& occupant,
                                             const std::shared_ptr<Answers>& answers, std::size_t index);
  // Takes the join's entry out of the pending table and, when it succeeded,
  // enters the room as joined.
  void EndJoin(const Pending& pending, const Result<std::shared_ptr<MucChannel>>& result);
  void ForgetOnOwnExit(const std::string& room, xml::ElementView presence);
  mutable std::mutex mu_;  // guards both tables
  std::map<std::string, std::shared_ptr<Pending>> pending_;   // by bare room address
  std::map<std::string, std::shared_ptr<MucChannel>> joined_;  // by bare room address
};

}  // namespace xmpp
