#include "loop_stalls.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace zellbench {

struct LoopStalls::Source {
  GSource base;  // first: GLib hands back the GSource it allocated
  gint64 checkedUs;
  gint64 longestUs;
};

namespace {

using Source = LoopStalls::Source;

gboolean Prepare(GSource* source, gint* timeout) {
  auto* self = reinterpret_cast<Source*>(source);
  if (self->checkedUs != 0) self->longestUs = std::max(self->longestUs, g_get_monotonic_time() - self->checkedUs);
  *timeout = -1;  // never a reason to wake
  return FALSE;
}

gboolean Check(GSource* source) {
  reinterpret_cast<Source*>(source)->checkedUs = g_get_monotonic_time();
  return FALSE;
}

gboolean Dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

void Destroy(Source* source) {
  g_source_destroy(&source->base);
  g_source_unref(&source->base);
}

Source* Create() {
  GSource* source = g_source_new(&funcs, sizeof(Source));
  auto* self = reinterpret_cast<Source*>(source);
  self->checkedUs = 0;
  self->longestUs = 0;
  // Before every other source: GLib stops preparing and checking sources
  // of a lower priority once one of a higher priority is ready.
  g_source_set_priority(source, std::numeric_limits<gint>::min());
  g_source_attach(source, g_main_context_get_thread_default());
  return self;
}

}  // namespace

LoopStalls::LoopStalls() : source_(Create(), Destroy) {}

LoopStalls::~LoopStalls() = default;

std::chrono::microseconds LoopStalls::Longest() const { return std::chrono::microseconds(source_->longestUs); }

}  // namespace zellbench
