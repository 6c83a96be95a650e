/*
 * Turns moments into text in two ways. The fixed patterns for file names and clock times go
 * through Qt's C locale, and the texts for people go through ICU in the user's locale. Both
 * convert to the system's zone, and the ICU paths fall back to Qt when ICU can't supply a format.
 */
#include "TranscriptDates.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorb::lecture::TranscriptDates {

namespace {

QString posix(const QDateTime& moment, const QString& pattern) {
    // The C locale keeps the digits plain ASCII, so 9:05 in the morning on 3 March 2025 gives
    // "2025-03-03-0905" under any user locale.
    return QLocale::c().toString(moment.toLocalTime(), pattern);
}

icu::Locale currentLocale() {
    const QByteArray name = QLocale().name().toLatin1();
    return icu::Locale(name.constData());
}

// In the system's zone, which ICU would otherwise read once and keep.
QString formatted(icu::DateFormat& format, const QDateTime& moment) {
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // `adoptTimeZone` takes ownership of the new zone, so nothing here deletes it. With no zone id
    // the format keeps ICU's default.
    if (!zone.isEmpty())
        format.adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString text;
    format.format(UDate(moment.toMSecsSinceEpoch()), text);
    // Both strings hold UTF-16, so the units are copied as they are; the explicit length matters
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU has the locale's own joining of a date style with a time style, which Qt lacks.
QString styled(const QDateTime& moment, icu::DateFormat::EStyle dateStyle) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        dateStyle, icu::DateFormat::kShort, currentLocale()));
    // ICU returns null when it can't build the format.
    if (!format)
        return QLocale().toString(moment.toLocalTime(), QLocale::LongFormat);
    return formatted(*format, moment);
}

} // namespace

QString fileStamp(const QDateTime& moment) {
    return posix(moment, QStringLiteral("yyyy-MM-dd-HHmm"));
}

QString clock(const QDateTime& moment) {
    return posix(moment, QStringLiteral("HH:mm:ss"));
}

QString heading(const QDateTime& moment) {
    return styled(moment, icu::DateFormat::kFull);
}

QString logEntry(const QDateTime& moment) {
    return styled(moment, icu::DateFormat::kMedium);
}

QString rowTime(const QDateTime& moment) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = currentLocale();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        // "j" stands for the hour in the locale's preferred cycle: 14:05:09 reads "2:05:09 PM" in
        // US English and "14:05:09" in German.
        const icu::UnicodeString pattern =
            generator->getBestPattern(icu::UnicodeString(u"jms"), status);
        icu::SimpleDateFormat format(pattern, locale, status);
        // ICU calls do nothing once `status` holds a failure, so this one check covers both the
        // pattern and the format.
        if (U_SUCCESS(status))
            return formatted(format, moment);
    }
    return QLocale().toString(moment.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
}

} // namespace quorb::lecture::TranscriptDates
