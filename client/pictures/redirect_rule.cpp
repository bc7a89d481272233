/*
 * Resolves a redirect's Location first, then judges the absolute address it yields.
 */
#include "pictures/redirect_rule.h"

#include "base/link_policy.h"

namespace zell {

std::optional<QUrl> RedirectTarget(const QUrl& from, const QString& location) {
  if (location.isEmpty()) return std::nullopt;
  const QUrl relative(location, QUrl::StrictMode);
  if (!relative.isValid()) return std::nullopt;
  // A Location of "/b.png" has no scheme or host until resolved, so the checks need `target`.
  const QUrl target = from.resolved(relative);
  if (!LinkPolicy::MayOpen(target)) return std::nullopt;
  if (from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https")) return std::nullopt;
  return target;
}

}  // namespace zell
