/*
 * Makes a short-lived self-signed TLS certificate and key by running openssl, or picks up a pair
 * made earlier, and can add the certificate to the process's default TLS settings. Making and
 * loading share the same file names and the same check, so a failure in either ends up in the
 * result's error text.
 */
#include "StandInCertificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <memory>

namespace quorb::standin {

namespace {
StandInCertificate located(const QString& folder) {
    StandInCertificate result;
    result.certificateFile = QDir(folder).filePath(QStringLiteral("standin-cert.pem"));
    result.keyFile = QDir(folder).filePath(QStringLiteral("standin-key.pem"));
    return result;
}

void read(StandInCertificate& result) {
    QFile certFile(result.certificateFile);
    QFile keyFile(result.keyFile);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("the certificate files cannot be read");
        return;
    }
    result.certificate = QSslCertificate(&certFile, QSsl::Pem);
    // The key type must match what make asks openssl for: read as Ec, a key of another algorithm
    // comes out null and is reported as unusable.
    result.key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    // A day of margin keeps a certificate from running out in the middle of a run: one with 20
    // hours left is refused though it is still valid.
    if (result.certificate.isNull() || result.key.isNull())
        result.error = QStringLiteral("the certificate files hold no usable certificate");
    else if (result.certificate.expiryDate() < QDateTime::currentDateTimeUtc().addDays(1))
        result.error = QStringLiteral("the certificate expires within a day");
}
} // namespace

StandInCertificate StandInCertificate::load(const QString& folder) {
    StandInCertificate result = located(folder);
    read(result);
    return result;
}

StandInCertificate StandInCertificate::make(const QString& folder) {
    StandInCertificate result = located(folder);
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("the certificate folder cannot be made");
        return result;
    }

    QProcess openssl;
    // openssl writes its complaints to standard error; merged, they reach the readAll that builds
    // the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The -nodes option leaves the key without a passphrase, as read gives none. Clients compare
    // the host they connect to with subjectAltName, so a host missing there fails their check.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Quorb service stand-in"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), result.keyFile, QStringLiteral("-out"),
                   result.certificateFile});
    if (!openssl.waitForStarted(10000)) {
        result.error = QStringLiteral("the openssl command could not be started");
        return result;
    }
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        result.error =
            QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return result;
    }
    QFile::setPermissions(result.keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    read(result);
    return result;
}

const StandInCertificate& StandInCertificate::shared() {
    // The folder is built first, as make needs its path, and stays until exit. A failed make is
    // kept too: later calls return the same error and do not try again.
    static const auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorb-standin-XXXXXX"));
    static const StandInCertificate certificate = make(folder->path());
    return certificate;
}

void StandInCertificate::trustInThisProcess() const {
    if (certificate.isNull())
        return;
    // This is a copy, so nothing changes until it is set back below; the contains test keeps
    // repeated calls from adding the certificate twice.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (configuration.caCertificates().contains(certificate))
        return;
    configuration.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace quorb::standin
