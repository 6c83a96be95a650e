#pragma once

#include "DeskTool.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quorb {

// The tool activity an activity row shows. Read strictly: every field is required.
struct DeskActivity {
    QList<DeskTool> tools;
    // Steps per tool name.
    QMap<QString, qint64> counts;
    // Paths of the edited files.
    QStringList files;
    qint64 added = 0;
    qint64 removed = 0;
    // Further steps that `tools` does not list.
    qint64 more = 0;

    // Throws `DecodeError` on a missing key, a null, a wrong type or one failing tool.
    static DeskActivity fromJson(const QJsonValue& value);
    static DeskActivity fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    friend bool operator==(const DeskActivity&, const DeskActivity&) = default;
};

} // namespace quorb
