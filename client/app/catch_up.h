#pragma once
// The catch-up of a room joined again after a reconnect: the messages the
// room archived while the client was away are read from its archive, after
// the last stanza id the tab saw, and shown before the live messages that
// arrived meanwhile (the history the room sends on join among them), which
// the tab's ledger holds back until then. Both go through the same
// duplicate test, so neither repeats a row nor leaves a gap between them.
//
// Threads: the room-join hook runs on the room-joining task and starts the
// catch-up on a task of the client's; showing goes through RoomShower, which
// changes the window only through the UI queue.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "conversation/records.h"
#include "conversation/seen_messages.h"
#include "sdk/client.h"

namespace zell {

struct AppState;

struct CatchUpLimits {
  std::size_t maxMessages = 1000;  // archived messages fetched per room and rejoin, at most
  std::size_t pageSize = 50;       // per archive query
};

// Shows a room message in its tab unless the tab has it already (the same
// path as a live one, without the live stanza's output line). True when
// shown.
using RoomShower =
    std::function<bool(const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg, const Provenance& from)>;

// What one catch-up did.
struct CatchUpOutcome {
  std::size_t fetched = 0;             // archived messages read
  std::size_t shown = 0;               // of them new to the tab
  std::size_t released = 0;            // held live messages shown after them
  bool complete = false;               // the archive had nothing more
  bool noArchive = false;              // the room announces no archive
  std::string error;                   // why the archive could not be read, if it could not
};

// The text shown in the tab when not every missed message was fetched, or
// when the archive could not be read; empty when there is nothing to say.
std::string CatchUpNotice(const CatchUpOutcome& outcome, const CatchUpLimits& limits);

// Reads the archive of `tab`'s room after the tab's last stanza id (from its
// last heard time when it has none, or when the archive no longer knows the
// id) and shows each message through `show`, at most limits.maxMessages.
CatchUpOutcome FetchMissed(sdk::XmppClient& client, const std::shared_ptr<MucTab>& tab, const RoomShower& show,
                           const CatchUpLimits& limits);

// The hook of the room-joining task: holds the live messages of a room that
// is joined again, and once the join is done, runs its catch-up on a task of
// `client`, then its notice, then releases the held messages; the user's
// messages sent before the join that none of them brought back are then
// shown as not sent. A room without an archive gets the cut-short notice
// when its join history holds none of the messages the tab showed: it does
// not reach back to them.
sdk::RoomJoinHandler MakeRoomJoinHandler(AppState& state, RoomShower show, CatchUpLimits limits);

}  // namespace zell
