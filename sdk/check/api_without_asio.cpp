// Compiled with the library, never run: fails to build when a public header
// of the library, or a protocol-layer header the application reaches through
// it, includes Asio. The application's files then compile without the
// networking headers. Only xmpp/transport.h and xmpp/dial.h, which are the
// network seam itself, may include them.
#include "sdk/archive.h"
#include "sdk/client.h"
#include "sdk/options.h"
#include "sdk/output.h"
#include "sdk/rooms.h"
#include "sdk/tasks.h"
#include "sdk/types.h"
#include "sdk/upload.h"
#include "xmpp/context.h"
#include "xmpp/deadlines.h"
#include "xmpp/disco.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/mam.h"
#include "xmpp/muc.h"
#include "xmpp/muc_self_ping.h"
#include "xmpp/muc_user.h"
#include "xmpp/printable.h"
#include "xmpp/router.h"
#include "xmpp/sasl/mechanism.h"
#include "xmpp/session.h"
#include "xmpp/stanza.h"
#include "xmpp/stanza_ids.h"
#include "xmpp/xml/element.h"
#include "xmpp/xml/parser.h"
#include "xmpp/xml/writer.h"

// Every Asio header starts by including its configuration header.
#ifdef ASIO_DETAIL_CONFIG_HPP
#error "a public header includes Asio: declare what it needs, include Asio in the source files"
#endif
