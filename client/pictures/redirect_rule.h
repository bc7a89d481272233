#pragma once
// Whether a picture download may follow a redirect. Any thread.
#include <QUrl>
#include <optional>

namespace zell {

// The address a redirect from `from` with the Location value `location`
// leads to, or nothing when it may not be followed: the target must pass
// the rules of a first link (http or https with a host) and must not go
// from https down to http.
std::optional<QUrl> RedirectTarget(const QUrl& from, const QString& location);

}  // namespace zell
