#include "pictures/tls_trust.h"

#include <QSslCertificate>
#include <QtGlobal>

namespace zell {
namespace {

QList<QSslCertificate> CertificatesOfSslCertFile() {
  const QString path = qEnvironmentVariable("SSL_CERT_FILE");
  if (path.isEmpty()) return {};
  return QSslCertificate::fromPath(path, QSsl::Pem);
}

}  // namespace

QSslConfiguration HttpTlsConfiguration() {
  // Read once: the file does not change during a run and may be a large
  // system bundle.
  static const QList<QSslCertificate> extra = CertificatesOfSslCertFile();
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  if (!extra.isEmpty()) config.addCaCertificates(extra);
  return config;
}

}  // namespace zell
