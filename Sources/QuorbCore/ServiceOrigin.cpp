/*
 * Turns a host setting into an origin and writes an origin back as text. current() and builtIn()
 * both go through parse(), so the environment's value and the build's obey the same rules, and an
 * empty host marks text that was refused. base() and authority() put back the brackets that
 * parse() strips.
 */
#include "ServiceOrigin.h"

#include <QtGlobal>

#ifndef QUORB_SERVICE_HOST
#define QUORB_SERVICE_HOST "quorb.example"
#endif

namespace quorb {

ServiceOrigin ServiceOrigin::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    ServiceOrigin origin;
    QString hostPart = trimmed;
    QString portPart;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const auto close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        hostPart = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (rest.startsWith(QLatin1Char(':')))
            portPart = rest.mid(1);
        else if (!rest.isEmpty())
            return {};
    } else if (trimmed.count(QLatin1Char(':')) == 1) {
        const auto colon = trimmed.indexOf(QLatin1Char(':'));
        hostPart = trimmed.left(colon);
        portPart = trimmed.mid(colon + 1);
    }
    // Null means that no colon introduced a port. "host:" gives an empty part instead, which toInt
    // refuses, so the whole text is unusable.
    if (!portPart.isNull()) {
        bool ok = false;
        const int port = portPart.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return {};
        origin.port = port;
    }
    // Origins are compared field by field, so lower case makes "Quorb.Example" equal to
    // "quorb.example".
    origin.host = hostPart.toLower();
    return origin;
}

ServiceOrigin ServiceOrigin::current() {
    const QString fromEnv = qEnvironmentVariable("QUORB_HOST");
    // An unusable value, such as "host:0", falls back to the built-in origin.
    if (!fromEnv.trimmed().isEmpty()) {
        ServiceOrigin origin = parse(fromEnv);
        if (!origin.host.isEmpty())
            return origin;
    }
    return builtIn();
}

ServiceOrigin ServiceOrigin::builtIn() {
    return parse(QStringLiteral(QUORB_SERVICE_HOST));
}

namespace {
QString hostPart(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}
} // namespace

QString ServiceOrigin::base() const {
    if (port == 443)
        return QStringLiteral("https://") + hostPart(host);
    return QStringLiteral("https://%1:%2").arg(hostPart(host)).arg(port);
}

QString ServiceOrigin::authority() const {
    return hostPart(host) + QLatin1Char(':') + QString::number(port);
}

} // namespace quorb
