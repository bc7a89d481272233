#pragma once
// Decides which links from message text may be opened. Message text comes
// from other people, so only web links are handed to the desktop; anything
// else (local files, scripts, inline data, mail, custom handlers) is ignored.
#include <QUrl>

namespace zell::LinkPolicy {

// True only for a well-formed http or https address with a host.
bool MayOpen(const QUrl& url);

// Opens `url` in the user's browser when MayOpen allows it; false when the
// link was refused or the desktop could not open it. UI thread.
bool Open(const QUrl& url);

}  // namespace zell::LinkPolicy
