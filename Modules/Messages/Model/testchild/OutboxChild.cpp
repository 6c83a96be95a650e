// messages-outbox-child HOST:PORT TOKEN-FILE CERT-FOLDER CONVERSATION (queue|resume)
//
// Signs in with the token file at the stand-in and runs a Messages model with its outbox on
// disk. "queue": once loaded, queues "one", "two" and "three" in the conversation, prints
// "queued" and keeps delivering until it is killed. "resume": delivers what the outbox file
// holds, prints "done" and exits once the outbox is empty.

#include "LiveSession.h"
#include "MessagesModel.h"
#include "ServiceOrigin.h"
#include "SessionStore.h"
#include "SocialCalls.h"
#include "StandInCertificate.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace quorb;
using namespace quorb::messages;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    const QString conversation = args[4];
    const bool queue = args[5] == QLatin1StringView("queue");
    standin::StandInCertificate::load(args[3]).trustInThisProcess();
    LiveSession session(SessionStore(args[2], SessionStore::Secrets::none),
                        ServiceOrigin::parse(args[1]));

    // Waits pass at once on the model's clock, with a short real pause so the loop stays calm.
    auto clock = std::make_shared<double>(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    MessagesModel::Environment env = MessagesModel::Environment::system();
    env.now = [clock] { return *clock; };
    env.sleep = [clock](double seconds, CancelToken cancel) -> QCoro::Task<void> {
        *clock += seconds;
        co_await ContinuousClock::sleep(0.005, cancel);
    };
    MessagesModel model(
        SocialCalls::from(&session), [] { std::_Exit(3); }, true, env);

    QTextStream out(stdout);
    bool queued = false;
    const auto check = [&] {
        if (!model.loaded())
            return;
        if (queue && !queued) {
            queued = true;
            model.setOpen(conversation);
            for (const char* text : {"one", "two", "three"}) {
                if (!model.send(QString::fromLatin1(text)))
                    std::_Exit(4);
            }
            out << "queued" << Qt::endl;
        } else if (!queue && model.outbox().isEmpty()) {
            out << "done" << Qt::endl;
            app.quit();
        }
    };
    QObject::connect(&model, &MessagesModel::loadedChanged, check);
    QObject::connect(&model, &MessagesModel::outboxChanged, check);
    QCoro::Task<void> loop = model.run();
    return app.exec();
}
