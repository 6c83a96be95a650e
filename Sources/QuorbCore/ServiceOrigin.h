#pragma once

#include <QString>
#include <QUrl>

namespace quorb {

// The one setting that names the service: a host with an optional port (443 by default),
// from the build, overridden by the environment variable QUORB_HOST.
struct ServiceOrigin {
    QString host;
    int port = 443;

    // The origin in force now.
    static ServiceOrigin current();
    // The origin the build names, whatever the environment says.
    static ServiceOrigin builtIn();
    // Parses "host", "host:port" or "[v6]:port"; the host is empty when the text is unusable.
    static ServiceOrigin parse(const QString& text);

    // "https://host" or "https://host:port" when the port is not 443; no path, no slash.
    QString base() const;
    QUrl baseUrl() const { return QUrl(base()); }
    // "host:port", the port always written ("[v6]:port" for an IPv6 host); `parse` reads it.
    QString authority() const;

    bool operator==(const ServiceOrigin&) const = default;
};

} // namespace quorb
