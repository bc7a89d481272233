#include "handlers.h"

#include "app_state.h"

namespace zell {

// No handlers yet: the library drops the events it would hand over.
InboundHandlers MakeInboundHandlers(AppState&, const sdk::LoginInfo&) { return {}; }

}  // namespace zell
