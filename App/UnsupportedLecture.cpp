#include "UnsupportedLecture.h"

#include "Logging.h"
#include "Preferences.h"

#include <QSystemTrayIcon>

namespace quorb {

namespace {
const QString onKey = QStringLiteral("quorb.lecture.on");
}

UnsupportedLecture::UnsupportedLecture(Preferences& defaults, QObject* parent)
    : LectureController(parent)
    , m_defaults(defaults) {
    m_on = m_defaults.boolValue(onKey).value_or(false);
    m_new = !m_defaults.contains(onKey);
}

void UnsupportedLecture::setAllowed(bool allowed) {
    if (allowed == m_allowed)
        return;
    qCInfo(lectureLog, "account may use Lecture: %d", int(allowed));
    m_allowed = allowed;
    // Nothing to build or tear down here; the change is reported all the same.
    changed();
}

void UnsupportedLecture::setOn(bool on) {
    qCInfo(lectureLog, "turned %s", on ? "on" : "off");
    m_on = on;
    m_new = false;
    m_defaults.setValue(onKey, on);
    // Without support there is no lecture state to re-apply after the change.
    changed();
}

void UnsupportedLecture::decorate(QSystemTrayIcon& item) {
    item.setToolTip(QStringLiteral("quorb"));
}

} // namespace quorb
