#pragma once
// The bounds on picture downloads and on the pictures kept. Defaults are
// the program's; tests inject shorter times and smaller sizes.
#include <QtGlobal>

#include "pictures/download_queue.h"

namespace zell {

struct ImageFetchLimits {
  // A body beyond this many bytes is dropped, and so is the body that
  // would take the bodies of all running downloads beyond maxBufferedBytes.
  qint64 maxBytes = 32 * 1024 * 1024;
  qint64 maxBufferedBytes = 64 * 1024 * 1024;
  // A transfer without any progress for this long is given up.
  int stallTimeoutMs = 30000;
  // The whole download, redirects included, ends within this.
  int deadlineMs = 120000;
  // Every window of rateWindowMs from the first answer on must bring
  // minBytesPerSecond on average, or the download is given up.
  qint64 minBytesPerSecond = 2048;
  int rateWindowMs = 10000;
  // Redirects followed per download; each target passes the rules of the
  // first link and never goes from https to http.
  int maxRedirects = 3;
  // Downloads in flight in the whole process, per host, and the pause of a
  // host whose name did not resolve.
  DownloadQueueLimits queue{};
  // Decoded pictures kept in the whole process; beyond it the pictures not
  // shown lately are dropped and fetched again when shown.
  qint64 pictureBudgetBytes = 64LL * 1024 * 1024;
};

}  // namespace zell
