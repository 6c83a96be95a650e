#include "DateText.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorb::messages::DateText {

namespace {

QString format(const QDateTime& at, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time) {
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(date, time, locale));
    if (!formatter)
        return QLocale().toString(at, QLocale::ShortFormat);
    // The zone Qt uses, so that ICU's cached default cannot disagree with the day Qt computed.
    const QByteArray zone = at.toLocalTime().timeZone().id();
    if (!zone.isEmpty())
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(zone.constData()));
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(at.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

QString abbreviatedDate(const QDateTime& at) {
    return format(at, icu::DateFormat::kMedium, icu::DateFormat::kNone);
}

QString shortTime(const QDateTime& at) {
    return format(at, icu::DateFormat::kNone, icu::DateFormat::kShort);
}

QString completeDateShortTime(const QDateTime& at) {
    return format(at, icu::DateFormat::kFull, icu::DateFormat::kShort);
}

} // namespace quorb::messages::DateText
