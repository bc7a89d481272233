#include "app/app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_state.h"
#include "app/config.h"
#include "app/connection_task.h"
#include "app/error_window.h"
#include "app/handlers.h"
#include "app/main_window.h"
#include "app/send.h"
#include "app/tabs.h"
#include "sdk/output.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"

namespace zell {
namespace {

int RunErrorWindow(int argc, char** argv, ConfigFailure kind, const xmpp::Error& error) {
  QApplication a(argc, argv);
  AppState state;
  state.a = &a;
  ShowErrorWindow(state, kind, error);
  return a.exec();
}

}  // namespace

int RunApplication(int argc, char** argv) {
  auto content = ReadConfigFile(kConfigPath);
  if (!content) return RunErrorWindow(argc, argv, ConfigFailure::Read, content.error());
  auto decoded = DecodeLoginInfo(*content);
  if (!decoded) return RunErrorWindow(argc, argv, ConfigFailure::Decode, decoded.error());

  // From here on nothing returns after the event loop has started, so these
  // live until the process ends: the client keeps a reference to `login`,
  // the handlers and the connection task refer to the state and the client.
  const sdk::LoginInfo login = std::move(*decoded);
  AppState state;
  InboundHandlers handlers = MakeInboundHandlers(state, login);
  auto created = sdk::CreateClient(login, std::move(handlers.dm), std::move(handlers.groupMessage),
                                   std::move(handlers.chatstate), std::move(handlers.deliveryReceipt),
                                   std::move(handlers.readReceipt));
  if (!created) {
    sdk::LogLine("Could not create client - " + created.error().text());
    return 1;
  }
  sdk::XmppClient& client = **created;
  // Of a room message's unknown children the program reads only the delay.
  client.Options.roomUnknown = sdk::RoomUnknown::Delays;
  client.roomJoinHandler = std::move(handlers.roomJoin);
  InstallRoomHandlers(client, handlers);

  QApplication a(argc, argv);
  state.a = &a;
  ThemeInstaller theme(a, std::make_unique<myTheme>());
  BuildMainWindow(state, login, client);
  AddConfiguredRoomTabs(state, login);

  ConnectionTask connectionTask(
      state.connection, [&client] { return client.Connect(); },
      AskToReconnectWith(state.w.get(), [&state] { ShowEveryNotEchoed(state); }), {}, ShowNoticesIn(state.w.get()));
  client.sessionStartHandler = [&connectionTask](sdk::XmppClient&) { connectionTask.SessionStarted(); };
  connectionTask.Start();

  state.w->show();
  const int status = a.exec();
  // The connection task may be blocked inside Connect, which nothing can
  // interrupt: end the process here, without joining it and without
  // running destructors that would wait for it or tear down what it uses.
  sdk::FlushOutput();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace zell
