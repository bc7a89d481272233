#include "base/link_policy.h"

#include <QDesktopServices>

namespace zell::LinkPolicy {

bool MayOpen(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  // QUrl keeps the scheme in lower case, so "HTTP:" compares equal here.
  const QString scheme = url.scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool Open(const QUrl& url) {
  if (!MayOpen(url)) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace zell::LinkPolicy
