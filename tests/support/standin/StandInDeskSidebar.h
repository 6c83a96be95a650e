#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quorb::standin {

class ServiceStandIn;

// What the main window's sidebar reads besides the Desk endpoints: the agent sessions
// ("desk/api/sessions"), one session's conversation ("desk/api/sessions/<name>/conversation")
// and account pictures ("account/api/pic/<id>", open to anyone).
// State of a stand-in: `standIn.part<StandInDeskSidebar>()`.
class StandInDeskSidebar {
public:
    StandInDeskSidebar();

    // The "sessions" list the service answers, as sent.
    QJsonArray sessions;
    // The conversation page of each session by (decoded) name; others answer no messages.
    QHash<QString, QJsonObject> conversations;
    // Picture bytes by id; other ids answer 404.
    QHash<QString, QByteArray> pictures;

    // An 8 by 8 PNG of one blue.
    static QByteArray samplePng();

    static void install(ServiceStandIn& standIn);
};

} // namespace quorb::standin
