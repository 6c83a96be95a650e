#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace quorb::standin {

// A throw-away certificate for 127.0.0.1 (and "localhost"), made with the openssl command.
struct StandInCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString certificateFile; // PEM
    QString keyFile;         // PEM
    QString error;           // why it could not be made; empty when it was

    bool isValid() const { return error.isEmpty() && !certificate.isNull() && !key.isNull(); }

    // Makes a new certificate and key in `folder`.
    static StandInCertificate make(const QString& folder);
    // The certificate an earlier `make` left in `folder`; invalid when there is none.
    static StandInCertificate load(const QString& folder);
    // One certificate per process, in a temporary folder removed at exit.
    static const StandInCertificate& shared();

    // Lets this process (and no other) trust the certificate: it joins the CA certificates of
    // the default TLS configuration that every new request starts from.
    void trustInThisProcess() const;
};

} // namespace quorb::standin
