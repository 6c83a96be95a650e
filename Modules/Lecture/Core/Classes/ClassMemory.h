#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

namespace quorb::lecture {

// What earlier lectures of a class covered, carried into the questions of later ones: the
// user's notes and the key points of the most recent lectures.
struct ClassMemory {
    struct Lecture {
        QUuid id;
        QDateTime date; // the start of its listening session
        QString keyPoints;

        bool operator==(const Lecture&) const = default;
    };

    static constexpr int maxLectures = 8;
    static constexpr int maxKeyPointsCharacters = 1200;

    QString notes;
    // Oldest first.
    QList<Lecture> lectures;

    // Remembers the trimmed, cut key points, keeping the newest eight lectures by date.
    void addLecture(const QString& keyPoints, const QDateTime& date);
    // The notes line, then the newest `lectures` lectures, newest first; cut to `maxCharacters`
    // characters plus "…". Dates are written on the wall clock of `zone`.
    QString promptText(int maxCharacters, int lectures,
                       const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The "## Key points" section of a summary, trimmed; empty without one.
    static QString keyPoints(const QString& summary);

    QJsonObject toJson() const;
    // Lenient: damaged notes or a damaged lecture list read as empty, each by itself. Throws
    // DecodeError only when the value is not an object.
    static ClassMemory fromJson(const QJsonValue& value);

    bool operator==(const ClassMemory&) const = default;
};

} // namespace quorb::lecture
