#pragma once
// The TLS trust of the client's own HTTP requests. libcurl and the XMPP
// stream trust OpenSSL's default store, which honours SSL_CERT_FILE; Qt's
// network access reads only the system directories. Adding the certificates
// that SSL_CERT_FILE names keeps the three in step.
#include <QSslConfiguration>

namespace zell {

// Qt's default configuration plus the certificates of SSL_CERT_FILE (read
// once, on first use). Any thread.
QSslConfiguration HttpTlsConfiguration();

}  // namespace zell
