/*
 * Turns messages into display rows and produces the short texts shown with them: separators, day
 * and time labels, delivery marks and summaries of tool use. deskRows makes one pass in list
 * order, comparing each message with the one before it, then a second pass to mark where runs end.
 * Times pass through shownTime before they become a date, so extreme or invalid values still give
 * a label. The functions depend only on their arguments, apart from a per-thread cache of ICU
 * formatters.
 */
#include "DeskRow.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorb::desk {

namespace {

// Seconds of silence within one day after which a row gets a time separator: 15 minutes.
constexpr double dayPause = 900;
// The longest gap in seconds at which a message still joins the run of the same speaker: 5
// minutes.
constexpr double groupPause = 300;

// Only a count of exactly 1 takes the singular: "0 lines", "1 line", "2 lines".
QString plural(qint64 count, const QString& word, const std::optional<QString>& pluralForm = {}) {
    const QString form = count == 1 ? word : pluralForm.value_or(word + QLatin1Char('s'));
    return QString::number(count) + QLatin1Char(' ') + form;
}

// Both libraries store UTF-16, so the units are taken over unconverted. The length is passed
// because ICU's buffer need not end in a zero, and the result is a copy that outlives `text`.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// A formatter for the locale's best pattern of `skeleton`; made once per thread, locale, zone and
// skeleton. Null when ICU cannot make one.
icu::SimpleDateFormat* skeletonFormat(const QString& skeleton, const DeskCalendar& calendar) {
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    // The line breaks keep the three parts apart, so different combinations cannot run together
    // into the same key.
    const QString key = calendar.locale.name() + QLatin1Char('\n') +
                        QString::fromUtf8(calendar.zone.id()) + QLatin1Char('\n') + skeleton;
    // A failed attempt is stored too, as a null entry, so ICU is not asked again on every call for
    // a pattern it cannot make.
    if (const auto found = formats.constFind(key); found != formats.constEnd())
        return found->get();
    std::shared_ptr<icu::SimpleDateFormat> format;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(calendar.locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status)) {
            format = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
            // ICU reports failure through `status` and can still leave an object behind. It is
            // dropped here, so that callers see null and use their fallback.
            if (U_FAILURE(status))
                format.reset();
            else if (calendar.zone.isValid())
                format->adoptTimeZone(
                    icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(calendar.zone.id()))));
        }
    }
    // A simple bound on memory: once more than 64 entries are held, the next miss empties the
    // table. It happens before the insert, so the new entry survives. Pointers returned earlier
    // become invalid, so a caller must use its pointer before asking for another one.
    if (formats.size() > 64)
        formats.clear();
    formats.insert(key, format);
    return format.get();
}

QString formatSkeleton(double time, const QString& skeleton, const DeskCalendar& calendar) {
    if (icu::SimpleDateFormat* format = skeletonFormat(skeleton, calendar)) {
        icu::UnicodeString out;
        // ICU counts time in milliseconds since 1970, the callers in seconds.
        format->format(time * 1000.0, out);
        return fromIcu(out);
    }
    // Without ICU's patterns the locale's own short date still names the day.
    return calendar.locale.toString(localTime(time, calendar).date(), QLocale::ShortFormat);
}

} // namespace

double shownTime(double seconds) {
    // 0001-01-01 and 9999-12-31 23:59:59 UTC.
    constexpr double first = -62135596800.0;
    constexpr double last = 253402300799.0;
    // std::clamp would pass a NaN through, and converting that to an integer in localTime is
    // undefined. Infinities need no such test, as they clamp to the nearest bound.
    if (std::isnan(seconds))
        return 0;
    return std::clamp(seconds, first, last);
}

std::optional<qint64> wholeSeconds(double seconds) {
    // Truncates toward zero: 12.9 gives 12 and -3.7 gives -3. A NaN fails both comparisons below,
    // so the negated test sends it to nullopt along with values out of range.
    const double whole = std::trunc(seconds);
    // 2^63 is the first double past the range; every smaller one converts exactly.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        return std::nullopt;
    return qint64(whole);
}

QDateTime localTime(double seconds, const DeskCalendar& calendar) {
    return localTime(seconds, calendar.zone);
}

QDateTime localTime(double seconds, const QTimeZone& zone) {
    // The clamp in shownTime keeps the product near 2.5e14 at most, well inside the range of
    // qint64. An invalid zone falls back to the system's local time.
    const auto ms = qint64(shownTime(seconds) * 1000.0);
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(ms, zone)
                          : QDateTime::fromMSecsSinceEpoch(ms);
}

QList<DeskRow> deskRows(const QList<DeskMessage>& messages, double now,
                        const DeskCalendar& calendar) {
    QList<DeskRow> rows;
    rows.reserve(messages.size());
    std::optional<double> previousTime;
    QDate previousDay;
    QString previousSpeaker;
    for (const DeskMessage& message : messages) {
        // A message without a time is placed at the present moment.
        const double t = message.at.value_or(now);
        const QDate day = localTime(t, calendar).date();
        DeskRow row{message, std::nullopt, true, true};
        // The first message and the first one of another day get the day and the time. A row with
        // a separator also keeps `first` true, so a run never continues across a separator.
        if (!previousTime || day != previousDay) {
            row.separator = dayLabel(t, now, calendar) + QLatin1Char(' ') + shortTime(t, calendar);
        } else if (t - *previousTime > dayPause) {
            row.separator = shortTime(t, calendar);
        } else {
            // For one speaker at 0, 200, 600 and 1600 seconds in one day: the second joins the
            // first, the third starts a new run after a gap of 400, and the fourth gets a time
            // separator after a gap of 1000. Gaps of exactly 300 and 900 stay on the lower side.
            row.first = !(message.speaker == previousSpeaker && t - *previousTime <= groupPause);
        }
        previousTime = t;
        previousDay = day;
        previousSpeaker = message.speaker;
        rows.append(std::move(row));
    }
    // A row ends its run exactly when the next one starts a new run. The final row has no
    // successor and keeps its initial true.
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        rows[i].last = rows[i + 1].first;
    return rows;
}

QString dayLabel(double time, double now, const DeskCalendar& calendar) {
    time = shownTime(time);
    const QDate day = localTime(time, calendar).date();
    const QDate today = localTime(now, calendar).date();
    if (day == today)
        return QStringLiteral("Today");
    const QDate yesterday = today.addDays(-1);
    // Without the validity test, an invalid yesterday would compare equal to an invalid day.
    if (yesterday.isValid() && day == yesterday)
        return QStringLiteral("Yesterday");
    if (day.isValid() && today.isValid()) {
        const qint64 count = day.daysTo(today);
        // The weekday alone is clear only up to 6 days back, since 7 days back has the same name
        // as today. Days in the future give a negative count and fall through to a date.
        if (count >= 2 && count <= 6)
            return formatSkeleton(time, QStringLiteral("EEEE"), calendar);
    }
    // The year is left out only when it is the current one. On 3 January, a message from 20
    // December is 14 days old and shows its year, while one from 30 December is 4 days old and was
    // already given its weekday above.
    if (day.year() == today.year())
        return formatSkeleton(time, QStringLiteral("EEEdMMM"), calendar);
    return formatSkeleton(time, QStringLiteral("dMMMy"), calendar);
}

QString shortTime(double time, const DeskCalendar& calendar) {
    return calendar.locale.toString(localTime(time, calendar).time(), QLocale::ShortFormat);
}

QString longDateTime(double time, const DeskCalendar& calendar) {
    const QDateTime local = localTime(time, calendar);
    return calendar.locale.toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           calendar.locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> transcriptMark(const DeskMessage& message, double now,
                                      const DeskCalendar& calendar) {
    // Messages without a delivery value get no mark.
    if (!message.delivery)
        return std::nullopt;
    switch (*message.delivery) {
    case Delivery::sending:
        return QStringLiteral("sending…");
    case Delivery::queued:
        return QStringLiteral("queued");
    case Delivery::sent:
        return QStringLiteral("sent");
    case Delivery::delivered:
        return message.lost ? QStringLiteral("delivered, not seen") : QStringLiteral("✓ delivered");
    case Delivery::read:
        // Falls back from the reading time to the message's own time, and then to the present.
        return QStringLiteral("✓ read ") +
               shortTime(message.readAt.value_or(message.at.value_or(now)), calendar);
    }
    return std::nullopt;
}

QString toolSummary(const DeskTool& tool) {
    // The state is tested before the name, because a tool that is running, stopped or failed shows
    // that whatever its counts say.
    if (tool.state == QLatin1StringView("running"))
        return QStringLiteral("Running…");
    if (tool.state == QLatin1StringView("stopped"))
        return QStringLiteral("Interrupted");
    if (tool.state == QLatin1StringView("error"))
        return QStringLiteral("Error");
    const QString& name = tool.name;
    const QString line = QStringLiteral("line");
    // Missing counts are taken as 0, so an edit that only adds reads "Added 3 lines, removed 0
    // lines".
    if (name == QLatin1StringView("Edit") || name == QLatin1StringView("MultiEdit"))
        return QStringLiteral("Added ") + plural(tool.added.value_or(0), line) +
               QStringLiteral(", removed ") + plural(tool.removed.value_or(0), line);
    if (name == QLatin1StringView("Write"))
        return QStringLiteral("Wrote ") + plural(tool.added.value_or(0), line);
    if (name == QLatin1StringView("Read"))
        return tool.lines ? QStringLiteral("Read ") + plural(*tool.lines, line)
                          : QStringLiteral("Read");
    if (name == QLatin1StringView("Grep") || name == QLatin1StringView("Glob")) {
        // A missing count and a count of 0 differ: the first says only that the search ended, the
        // second that it found nothing.
        if (!tool.lines)
            return QStringLiteral("Done");
        return *tool.lines == 0 ? QStringLiteral("No matches")
                                : plural(*tool.lines, QStringLiteral("result"));
    }
    static const QStringList quiet{QStringLiteral("Agent"),       QStringLiteral("TodoWrite"),
                                   QStringLiteral("TaskCreate"),  QStringLiteral("TaskUpdate"),
                                   QStringLiteral("SendMessage"), QStringLiteral("Skill"),
                                   QStringLiteral("ToolSearch")};
    // For these tools a line count is ignored even when there is one. For the others, a missing
    // count gives the same plain text.
    if (quiet.contains(name) || !tool.lines)
        return QStringLiteral("Done");
    if (*tool.lines == 0)
        return QStringLiteral("(No output)");
    return plural(*tool.lines, line) + QStringLiteral(" of output");
}

QString activitySummary(const DeskActivity& activity) {
    // Adds up the calls of several tool names. A name that is absent from the counts adds 0.
    const auto sum = [&](std::initializer_list<const char*> names) {
        qint64 total = 0;
        for (const char* name : names)
            total += activity.counts.value(QLatin1StringView(name), 0);
        return total;
    };
    const qint64 read = sum({"Read"});
    const qint64 edit = sum({"Edit", "MultiEdit", "Write", "NotebookEdit"});
    const qint64 command = sum({"Bash"});
    const qint64 search = sum({"Grep", "Glob"});
    const qint64 agent = sum({"Agent"});
    qint64 all = 0;
    for (const qint64 count : activity.counts)
        all += count;
    // What remains belongs to tools in none of the groups. No name is in two groups, so nothing is
    // subtracted twice: with 2 reads, 1 command and 3 calls of an ungrouped tool, 6 - 3 leaves 3.
    const qint64 other = all - (read + edit + command + search + agent);

    QStringList parts;
    if (read > 0)
        parts << QStringLiteral("read ") + plural(read, QStringLiteral("file"));
    if (edit > 0) {
        // Counts the files listed, not the edit calls, so three edits to one listed file read
        // "edited 1 file". With edits but no file listed, 1 is assumed.
        QString part =
            QStringLiteral("edited ") +
            plural(activity.files.isEmpty() ? 1 : activity.files.size(), QStringLiteral("file"));
        if (activity.added + activity.removed >= 1)
            part += QStringLiteral(" (+") + QString::number(activity.added) +
                    QStringLiteral(" \u2212") + QString::number(activity.removed) +
                    QLatin1Char(')');
        parts << part;
    }
    if (command > 0)
        parts << QStringLiteral("ran ") + plural(command, QStringLiteral("command"));
    if (search > 0)
        parts << QString::number(search) +
                     (search == 1 ? QStringLiteral(" search") : QStringLiteral(" searches"));
    if (agent > 0)
        parts << plural(agent, QStringLiteral("agent"));
    if (other >= 1)
        parts << plural(other, QStringLiteral("other step"));
    if (parts.isEmpty())
        return QStringLiteral("No tools");
    // The list is not empty here, as the test above has returned otherwise. Only the first part is
    // capitalised, and one that starts with a digit stays as it is: "Read 2 files · ran 1 command
    // · 3 other steps".
    parts[0][0] = parts[0][0].toUpper();
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace quorb::desk
