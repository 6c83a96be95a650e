#include "DiagnosticLog.h"

#include "Files.h"
#include "Paths.h"

#include <unistd.h>

namespace quorb::lecture::DiagnosticLog {

QString folder() {
    return Paths::logs(QStringLiteral("Tembrel"));
}

QString timeStamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

void append(const QString& message, const QString& fileName) {
    const QString dir = folder();
    Paths::makeFolders(dir);
    // O_APPEND makes each write land at the end as one piece, so lines written at the same
    // moment from several threads or processes never overwrite or split each other. A link put
    // at the name is never written through.
    const int fd = Files::openForAppend(dir + QLatin1Char('/') + fileName, true);
    if (fd < 0)
        return;
    const QByteArray line =
        (timeStamp(QDateTime::currentDateTimeUtc()) + QLatin1Char(' ') + message).toUtf8() + '\n';
    Files::writeAll(fd, line);
    ::close(fd);
}

} // namespace quorb::lecture::DiagnosticLog
