/*
 * Collects one logging category's warnings in a static list by replacing Qt's process-wide message
 * handler from construction to destruction.
 */
#pragma once

#include <QLoggingCategory>
#include <QStringList>

namespace quorb::test {

// The warnings of one logging category while it lives. One at a time.
class CategoryWarnings {
public:
    explicit CategoryWarnings(const QLoggingCategory& category) {
        lines.clear();
        name = QLatin1String(category.categoryName());
        // The handler is a plain function pointer, so the lambda can't capture and uses static
        // members; messages that don't match are dropped, not passed on.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type == QtWarningMsg && QLatin1String(context.category) == name)
                    lines << message;
            });
    }
    ~CategoryWarnings() { qInstallMessageHandler(m_previous); }
    CategoryWarnings(const CategoryWarnings&) = delete;
    CategoryWarnings& operator=(const CategoryWarnings&) = delete;

    // Stays readable after the object is gone, until the next constructor clears it.
    static inline QStringList lines;

private:
    static inline QString name;
    QtMessageHandler m_previous;
};

} // namespace quorb::test
