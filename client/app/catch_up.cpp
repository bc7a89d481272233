#include "app/catch_up.h"

#include <algorithm>
#include <ctime>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/send.h"
#include "app/ui_queue.h"
#include "base/isolate.h"
#include "base/log.h"
#include "sdk/output.h"
#include "xmpp/printable.h"

namespace zell {
namespace {

// The archive's clock may run behind ours: start this much earlier; the
// duplicate test drops what was shown already.
constexpr auto kClockMargin = std::chrono::minutes(2);

// XEP-0082 date and time in UTC.
std::string Stamp(RoomLedger::Clock::time_point when) {
  const std::time_t t = RoomLedger::Clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

std::string Since(const MucTab& tab) {
  const auto heard = tab.Ledger.LastHeard();
  return Stamp(heard > RoomLedger::Clock::time_point{} + kClockMargin ? heard - kClockMargin : heard);
}

bool UnknownId(const xmpp::Error& err) {
  return err.code() == xmpp::Errc::StanzaError && err.text().find("item-not-found") != std::string::npos;
}

// A line in the tab that is no one's message.
Message Notice(std::string text) {
  Message m;
  m.Content = std::move(text);
  m.ReplyID = kNotAReply;
  return m;
}

std::string CutShortNotice(std::size_t stopsAt) {
  return "Not every message sent while disconnected was fetched: the catch-up stops at " +
         std::to_string(stopsAt);
}

// A room without an archive has only its join history to show what was
// missed: a history that holds none of the messages the tab showed does not
// reach back to them, and what was said in between is lost.
std::string HistoryGapNotice(const MucTab& tab, const std::vector<RoomLedger::Held>& held) {
  std::size_t history = 0;
  for (const auto& h : held) {
    if (h.from.roomStamp.empty()) continue;  // live
    if (tab.Ledger.Knows(IdentityOf(h.msg, h.from.roomStamp))) return {};
    ++history;
  }
  return history == 0 ? std::string() : CutShortNotice(history);
}

void RunCatchUp(AppState& state, sdk::XmppClient& client, const std::shared_ptr<MucTab>& tab, std::uint64_t number,
                const RoomShower& show, const CatchUpLimits& limits) {
  CatchUpOutcome outcome = FetchMissed(client, tab, show, limits);
  auto held = tab->Ledger.TakeHeld(number);
  // The notice sits between the archived messages and the held ones, where
  // the missing ones would be.
  std::string notice = CatchUpNotice(outcome, limits);
  if (notice.empty() && outcome.noArchive) notice = HistoryGapNotice(*tab, held);
  if (!notice.empty()) {
    RunOnUiThread([&state, tab, m = Notice(std::move(notice))]() mutable { PresentMessage(state, tab, std::move(m)); });
  }
  for (; !held.empty(); held = tab->Ledger.TakeHeld(number)) {
    for (const auto& h : held) {
      if (show(tab, h.msg, h.from)) ++outcome.released;
    }
  }
  ShowNotEchoed(state, tab, tab->Echoes.TakeLost());
  const std::string summary = "Caught up " + tab->Jid.Bare().String() + ": " + std::to_string(outcome.fetched) +
                              " archived, " + std::to_string(outcome.shown) + " new, " +
                              std::to_string(outcome.released) + " held shown" +
                              (outcome.error.empty() ? "" : ", " + xmpp::Printable(outcome.error));
  qCDebug(lcClient, "%s", summary.c_str());
}

}  // namespace

std::string CatchUpNotice(const CatchUpOutcome& outcome, const CatchUpLimits& limits) {
  if (!outcome.error.empty()) {
    return "Messages sent while disconnected could not be fetched: " +
           IsolatedText(outcome.error).toStdString();
  }
  if (outcome.complete || outcome.noArchive || outcome.fetched < limits.maxMessages) return {};
  return CutShortNotice(limits.maxMessages);
}

CatchUpOutcome FetchMissed(sdk::XmppClient& client, const std::shared_ptr<MucTab>& tab, const RoomShower& show,
                           const CatchUpLimits& limits) {
  CatchUpOutcome outcome;
  const xmpp::Jid room = tab->Jid.Bare();
  auto archives = client.RoomHasArchive(room);
  if (!archives) {
    outcome.error = archives.error().text();
    return outcome;
  }
  if (!*archives) {
    outcome.noArchive = true;
    return outcome;
  }
  sdk::RoomArchiveRequest request;
  request.after = tab->Ledger.LastStanzaId();
  if (request.after.empty()) request.start = Since(*tab);
  bool fromTime = request.after.empty();
  while (outcome.fetched < limits.maxMessages) {
    request.max = std::min(limits.pageSize, limits.maxMessages - outcome.fetched);
    auto page = client.FetchRoomArchivePage(room, request);
    if (!page && !fromTime && outcome.fetched == 0 && UnknownId(page.error())) {
      // The archive has forgotten the id (expired, or started afresh): go
      // by time instead.
      fromTime = true;
      request.after.clear();
      request.start = Since(*tab);
      continue;
    }
    if (!page) {
      outcome.error = page.error().text();
      return outcome;
    }
    outcome.fetched += page->undecodable;
    for (const auto& archived : page->messages) {
      // The archive's result comes from the room: its stamp is the room's.
      const Provenance from{archived.delayStamp, std::chrono::system_clock::now()};
      const MessageIdentity id = IdentityOf(archived.message, from.roomStamp);
      // The archive grows while it is read; from the first message that the
      // rejoin brought (its history or live) on, the held ones take over.
      if (!id.roomStanzaId.empty() && tab->Ledger.HoldsStanzaId(id)) {
        outcome.complete = true;
        return outcome;
      }
      ++outcome.fetched;
      if (show(tab, archived.message, from)) ++outcome.shown;
    }
    if (page->complete || page->last.empty() || page->messages.size() + page->undecodable == 0) {
      outcome.complete = true;
      return outcome;
    }
    request.after = page->last;
    request.start.clear();
  }
  return outcome;
}

sdk::RoomJoinHandler MakeRoomJoinHandler(AppState& state, RoomShower show, CatchUpLimits limits) {
  return [&state, show = std::move(show), limits](sdk::XmppClient& client, const xmpp::Jid& room,
                                                   sdk::RoomJoinPhase phase) {
    auto tab = state.chatTabs.Find(room.Bare().String());
    if (!tab) return;
    switch (phase) {
      case sdk::RoomJoinPhase::Joining:
        tab->Echoes.JoinBegins();
        tab->Ledger.BeginJoin();
        return;
      case sdk::RoomJoinPhase::Failed:
        // Nothing to catch up on this session; what was held is shown as is.
        if (const std::uint64_t number = tab->Ledger.JoinFailed(); number != 0) {
          for (auto held = tab->Ledger.TakeHeld(number); !held.empty(); held = tab->Ledger.TakeHeld(number)) {
            for (const auto& h : held) show(tab, h.msg, h.from);
          }
        }
        ShowNotEchoed(state, tab, tab->Echoes.TakeLost());
        return;
      case sdk::RoomJoinPhase::Joined:
        if (const std::uint64_t number = tab->Ledger.JoinSucceeded(); number != 0) {
          // The archive queries wait for the serving task: not on this task,
          // which joins the next room meanwhile. The client joins its tasks
          // before it goes; `state` outlives it.
          client.tasks.Spawn([&state, &client, tab, number, show, limits] {
            RunCatchUp(state, client, tab, number, show, limits);
          });
        }
        return;
    }
  };
}

}  // namespace zell
