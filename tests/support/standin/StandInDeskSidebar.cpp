#include "StandInDeskSidebar.h"

#include "ServiceStandIn.h"
#include "StandInRouteSets.h"

#include <QUrl>

namespace quorb::standin {

namespace {

// A null lead or task leaves the key out of the object, so a client sees it as absent, not as
// empty text.
QJsonObject session(const char* name, const char* role, const char* lead, bool desk,
                    const char* state, const char* task) {
    QJsonObject o{{QStringLiteral("name"), QString::fromUtf8(name)},
                  {QStringLiteral("role"), QString::fromUtf8(role)},
                  {QStringLiteral("desk"), desk},
                  {QStringLiteral("state"), QString::fromUtf8(state)}};
    if (lead)
        o.insert(QStringLiteral("lead"), QString::fromUtf8(lead));
    if (task)
        o.insert(QStringLiteral("task"), QString::fromUtf8(task));
    return o;
}

} // namespace

StandInDeskSidebar::StandInDeskSidebar() {
    // The lead of a worker is the name of another session in this list, so renaming "site lead"
    // means changing both workers too.
    sessions = QJsonArray{
        session("desk", "lead", nullptr, true, "working", nullptr),
        session("site lead", "lead", nullptr, false, "working", "Rebuild the landing page."),
        session("site: images", "worker", "site lead", false, "idle", "Compress the images."),
        session("site: copy", "worker", "site lead", false, "ended", nullptr),
    };
}

QByteArray StandInDeskSidebar::samplePng() {
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08"
        "\x00\x00\x00\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41"
        "\x54\x78\xda\x63\xf0\xe9\xfd\x86\x15\x31\x0c\x2d\x09\x00\x0f\xeb\x73\xc1\xf6\x80"
        "\x23\xda\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The bytes contain zeros, so the length is passed; without it QByteArray would stop at the
    // first one. The - 1 leaves out the terminator of the literal.
    return QByteArray(bytes, sizeof(bytes) - 1);
}

void StandInDeskSidebar::install(ServiceStandIn& standIn) {
    ServiceStandIn* service = &standIn;
    standIn.addRoute("GET", QStringLiteral("desk/api/sessions"), [service](Exchange& exchange) {
        exchange.respond(Reply::json(QJsonObject{
            {QStringLiteral("sessions"), service->part<StandInDeskSidebar>().sessions}}));
    });
    standIn.addRoute("GET", QStringLiteral("desk/api/sessions/*"), [service](Exchange& exchange) {
        const QString rest = exchange.request().path.mid(int(qstrlen("desk/api/sessions/")));
        // Split while still encoded, so a slash written as %2F stays part of the name. For
        // site%3A%20copy/conversation there are two parts, and the first decodes to "site: copy".
        const QStringList parts = rest.split(QLatin1Char('/'));
        if (parts.size() != 2 || parts[1] != QLatin1String("conversation")) {
            exchange.respond(
                Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such page.")));
            return;
        }
        const QString name = QUrl::fromPercentEncoding(parts[0].toUtf8());
        const auto& pages = service->part<StandInDeskSidebar>().conversations;
        // A name with no stored conversation gets an empty page with more set to false, not a 404.
        exchange.respond(
            Reply::json(pages.value(name, QJsonObject{{QStringLiteral("messages"), QJsonArray()},
                                                      {QStringLiteral("more"), false}})));
    });
    standIn.addRoute(
        "GET", QStringLiteral("account/api/pic/*"),
        [service](Exchange& exchange) {
            // The id is what follows the last slash, so earlier parts of the path play no role in
            // the lookup.
            const QString id = exchange.request().path.section(QLatin1Char('/'), -1);
            const auto& pictures = service->part<StandInDeskSidebar>().pictures;
            const auto found = pictures.constFind(id);
            if (found == pictures.constEnd()) {
                exchange.respond(Reply::error(404, QStringLiteral("not_found"),
                                              QStringLiteral("No such picture.")));
                return;
            }
            exchange.respond(Reply::text(200, *found, "image/png"));
        },
        ServiceStandIn::Access::open);
}

QUORB_STANDIN_ROUTES(desk_sidebar, StandInDeskSidebar::install);

} // namespace quorb::standin
