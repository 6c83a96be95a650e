#include "DateText.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <tuple>

namespace quorb::messages::DateText {

namespace {

// Making a formatter reads the locale's data, which takes milliseconds: a row shows three
// texts, so the formatters are kept per locale, styles and zone (the few in use at a time).
const icu::DateFormat* formatterFor(icu::DateFormat::EStyle date, icu::DateFormat::EStyle time,
                                    const QByteArray& zone) {
    using Key = std::tuple<QString, int, int, QByteArray>;
    thread_local std::map<Key, std::unique_ptr<icu::DateFormat>> kept;
    const Key key{QLocale().name(), date, time, zone};
    if (const auto found = kept.find(key); found != kept.end())
        return found->second.get();
    std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createDateTimeInstance(
        date, time, icu::Locale(std::get<0>(key).toUtf8().constData())));
    if (!made)
        return nullptr;
    if (!zone.isEmpty())
        made->adoptTimeZone(icu::TimeZone::createTimeZone(zone.constData()));
    constexpr std::size_t most = 16;
    if (kept.size() >= most)
        kept.clear();
    return kept.emplace(key, std::move(made)).first->second.get();
}

QString format(const QDateTime& at, icu::DateFormat::EStyle date, icu::DateFormat::EStyle time) {
    // The zone Qt uses, so that ICU's cached default cannot disagree with the day Qt computed.
    const icu::DateFormat* formatter = formatterFor(date, time, at.toLocalTime().timeZone().id());
    if (!formatter)
        return QLocale().toString(at, QLocale::ShortFormat);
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
