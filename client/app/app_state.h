#pragma once
// The application state: the one place where the client keeps the values
// that every part of the program shares. One AppState exists per run, owned
// by RunApplication; everything else receives it by reference.
//
// Threads:
//   a, w, tabs       set once on the main thread before the connection task
//                    starts, never changed afterwards; the widgets themselves
//                    are touched on the UI thread only.
//   chatTabs         any thread, through the tab-table lock.
//   selectedId,
//   replying         UI thread only.
//   scrollDownOnNewMessage,
//   notifications    written on the UI thread, read on the UI thread and the
//                    connection task: atomic.
//   connection       written and read by the connection task; atomic so that
//                    an observer (tests, shutdown) may read it as well.
// The whole thread map: docs/architecture.md.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <atomic>
#include <memory>

#include "conversation/chat_tab_table.h"
#include "pictures/image_download.h"
#include "sdk/tasks.h"
#include "timeline/occupant_pane.h"

namespace zell {

struct AppState {
  // Declared before `w`: the window's widgets refer to the records, so the
  // window goes first when a state is torn down.
  ChatTabTable chatTabs;
  // The picture downloads and the pictures held; the lists refer to it, so
  // it outlives the window. UI thread (its loader has a thread of its own).
  PictureService pictures;

  QApplication* a = nullptr;       // owned by RunApplication's stack frame
  std::unique_ptr<QMainWindow> w;  // the one window, parent of every dialog
  QTabWidget* tabs = nullptr;      // owned by w

  // The width and fold of every room tab's occupant pane. UI thread.
  OccupantPaneShape occupantPane;

  int selectedId = 0;
  bool replying = false;
  std::atomic<bool> scrollDownOnNewMessage{true};
  std::atomic<bool> notifications{true};
  std::atomic<bool> connection{true};

  // Send, join and upload tasks. They queue their outcome on the UI thread
  // and touch no widget themselves. Declared last: joined first.
  sdk::TaskGroup tasks;
};

}  // namespace zell
