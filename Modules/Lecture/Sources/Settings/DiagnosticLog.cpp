#include "DiagnosticLog.h"

#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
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
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + fileName);
    // O_APPEND makes each write land at the end as one piece, so lines written at the same
    // moment from several threads or processes never overwrite or split each other.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray line =
        (timeStamp(QDateTime::currentDateTimeUtc()) + QLatin1Char(' ') + message).toUtf8() + '\n';
    ssize_t written = -1;
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace quorb::lecture::DiagnosticLog
