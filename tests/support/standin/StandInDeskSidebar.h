#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quorb::standin {

class ServiceStandIn;

// What the main window's sidebar reads: the agent sessions ("desk/api/sessions"), the weekly
// usage ("desk/api/usage") and account pictures ("account/api/pic/<id>", open to anyone).
// State of a stand-in: `standIn.part<StandInDeskSidebar>()`.
class StandInDeskSidebar {
public:
    StandInDeskSidebar();

    // The "sessions" list the service answers, as sent.
    QJsonArray sessions;
    // The usage reading, as sent.
    QJsonObject usage;
    // Picture bytes by id; other ids answer 404.
    QHash<QString, QByteArray> pictures;

    // An 8 by 8 PNG of one blue.
    static QByteArray samplePng();

    static void install(ServiceStandIn& standIn);
};

} // namespace quorb::standin
