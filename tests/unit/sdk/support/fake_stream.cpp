/*
 * Plays the server's side of a served session over a memory wire. Inject puts bytes in; Written,
 * WaitForWritten and Sync read the wire's growing log, which ParseLocked turns into stanza texts
 * and a count of Sync answers.
 */
#include "support/fake_stream.h"

#include "support/stanza_text.h"

namespace sdk::test {

// Requests of Sync carry ids starting so; their answers are not recorded.
constexpr std::string_view kSyncId = "fake-stream-sync-";

constexpr std::string_view kStreamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

FakeStream::FakeStream(const xmpp::Router& router, std::string bound, xmpp::StanzaIdSource ids) {
  (void)written_.Feed(kStreamHeader);
  auto fake = zelltest::MakeMemoryConnection(false);
  wire_ = fake.wire;
  serve_ = zelltest::ServeMadeSession(
      std::move(fake.connection), router,
      {.info = zelltest::BoundTo(xmpp::Jid::Parse(bound).value()), .stanzaIds = std::move(ids)});
}

void FakeStream::ParseLocked(std::string_view all) {
  if (all.size() > parsed_) {
    // `all` is the whole log each time: with parsed_ at 100 and 140 bytes written, only the last
    // 40 are fed.
    if (auto fed = written_.Feed(all.substr(parsed_)); !fed) {
      stanzas_.push_back("unparsable output: " + fed.error().text());
    }
    // Advances after a parse error too, so the same bytes are not fed twice.
    parsed_ = all.size();
  }
  while (auto event = written_.Next()) {
    if (auto* s = std::get_if<xmpp::xml::Stanza>(&*event)) {
      if (s->Root().Attr("id").value_or("").starts_with(kSyncId)) {
        ++syncsDone_;
      } else {
        stanzas_.push_back(Xml(*s));
      }
    } else if (std::holds_alternative<xmpp::xml::StreamClose>(*event)) {
      stanzas_.push_back("</stream:stream>");
    }
  }
}

void FakeStream::Inject(std::string_view xml) { wire_->Inject(xml); }

std::vector<std::string> FakeStream::Written() {
  std::lock_guard lock(mu_);
  ParseLocked(wire_->AllWritten());
  return stanzas_;
}

std::vector<std::string> FakeStream::WaitForWritten(std::size_t count, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  wire_->WaitWritten(
      [&](std::string_view all) {
        // mu_ is already held here, so calling Written instead would lock it twice.
        ParseLocked(all);
        return stanzas_.size() >= count;
      },
      timeout);
  return stanzas_;
}

bool FakeStream::Sync(std::chrono::milliseconds timeout) {
  int number = 0;
  {
    std::lock_guard lock(mu_);
    number = ++syncs_;
  }
  Inject("<iq type='get' id='" + std::string(kSyncId) + std::to_string(number) +
         "'><query xmlns='urn:example:sync'/></iq>");
  std::lock_guard lock(mu_);
  return wire_->WaitWritten(
      [&](std::string_view all) {
        ParseLocked(all);
        // Answers are counted: a third Sync needs 3, so late answers to the first two cannot
        // satisfy it.
        return syncsDone_ >= number;
      },
      timeout);
}

xmpp::Result<void> FakeStream::WaitForEnd(std::chrono::milliseconds timeout) {
  if (auto served = serve_->Wait(timeout)) return *served;
  return xmpp::Fail(xmpp::Errc::Timeout, "serving did not end");
}

}  // namespace sdk::test
