// quorb-standin: the service stand-in on its own, for manual runs of the application.
// See README.md beside this file.

#include "ServiceStandIn.h"
#include "StandInAccounts.h"
#include "StandInCertificate.h"
#include "StandInMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

using namespace quorb::standin;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorb-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the Quorb service stand-in over HTTPS on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption certOption(
        QStringLiteral("cert-dir"),
        QStringLiteral("Folder for the throw-away certificate (default: ~/.cache/quorb-standin)."),
        QStringLiteral("folder"), QDir::homePath() + QStringLiteral("/.cache/quorb-standin"));
    const QCommandLineOption approveOption(
        QStringLiteral("auto-approve"),
        QStringLiteral("Approve a waiting sign-in at its n-th status poll (default 3; 0: never)."),
        QStringLiteral("polls"), QStringLiteral("3"));
    parser.addOption(portOption);
    parser.addOption(certOption);
    parser.addOption(approveOption);
    // Ends the program itself for --help or an unknown option, so the code below runs only with
    // options that were understood.
    parser.process(app);

    QTextStream out(stdout);
    // Reuse the certificate of an earlier run, so the application keeps trusting it.
    const QString folder = parser.value(certOption);
    StandInCertificate certificate = StandInCertificate::load(folder);
    // A new certificate is made only when the folder gave no valid one. It replaces the whole
    // object, so the error printed below is the one from making it.
    if (!certificate.isValid())
        certificate = StandInCertificate::make(folder);
    if (!certificate.isValid()) {
        QTextStream(stderr) << "quorb-standin: " << certificate.error << Qt::endl;
        return 1;
    }

    ServiceStandIn standIn;
    // The users are added before start(), so that the first request already finds them. The
    // reference is used again by the command handler at the end.
    auto& accounts = standIn.part<StandInAccounts>();
    accounts.addUser({QStringLiteral("demo"),
                      QStringLiteral("demo"),
                      QStringLiteral("Demo User"),
                      QJsonObject{{QStringLiteral("admin"), false}},
                      {QStringLiteral("desk"), QStringLiteral("lecture")},
                      QString(),
                      false});
    // Differs from the demo user in the last field; as the text printed below says, this user's
    // sign-in shows an approval code, which is what auto-approval and the approve, deny and expire
    // commands act on.
    accounts.addUser({QStringLiteral("approver"),
                      QStringLiteral("demo"),
                      QStringLiteral("Approving User"),
                      QJsonObject{},
                      {QStringLiteral("desk")},
                      QString(),
                      true});
    // toInt() gives 0 for text that is not a number, which the option describes as never
    // approving.
    accounts.setAutoApproveAfter(parser.value(approveOption).toInt());

    if (!standIn.start(quint16(parser.value(portOption).toUInt()), certificate)) {
        QTextStream(stderr) << "quorb-standin: " << standIn.errorString() << Qt::endl;
        return 1;
    }
    // The stored path has no leading slash and the query no question mark, so both are put back
    // for the log. Testing hasQuery, not the query's length, keeps a bare "?" visible.
    QObject::connect(&standIn, &ServiceStandIn::requestReceived, [&out](const Request& request) {
        out << request.method << ' ' << '/' << request.path
            << (request.hasQuery ? QStringLiteral("?") + QString::fromLatin1(request.query)
                                 : QString())
            << Qt::endl;
    });

    // The closing Qt::endl flushes the stream; without it this text could stay in the buffer while
    // the event loop runs, above all when the output goes to a pipe.
    out << "quorb-standin: serving " << standIn.origin() << "\n"
        << "  certificate: " << certificate.certificateFile << "\n"
        << "  users: demo/demo (signs in at once), approver/demo (shows an approval code)\n"
        << "  commands on standard input: approve [CODE], deny [CODE], expire [CODE],\n"
        << "    message USER FROM TEXT (a direct message from FROM in USER's social feed),\n"
        << "    request USER FROM (a friend request), invite USER FROM KIND (a game invitation),\n"
        << "    typing USER FROM (FROM types to USER), presence USER STATUS (online, idle, dnd)\n"
        << "  run the application with QUORB_HOST=" << standIn.hostAndPort() << Qt::endl;

    // Standard input is watched from the event loop, because a loop of blocking reads would keep
    // app.exec() from running.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // The handler refers to locals of main(), which stay alive because exec() returns only when
    // the event loop ends.
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // Takes at most 255 bytes per activation; the length comes from `n`, so the buffer needs
        // no terminating zero.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // Zero is the end of input and a negative value an error. The notifier would go on firing
        // at the end of input, so it is switched off, while the service itself keeps running.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        // simplified() removes the line end and folds runs of white space, so repeated spaces
        // inside a message text become single ones.
        const QStringList words = QString::fromUtf8(buffer, int(n))
                                      .simplified()
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        if (words.first() == QStringLiteral("message")) {
            // The text may be several words, hence a lower bound: "message ada bob see you" has
            // five words, and everything from index 3 on is joined again to "see you".
            if (words.size() < 4) {
                out << "usage: message USER FROM TEXT" << Qt::endl;
                return;
            }
            // A friendship and a conversation as needed, then the message, which also puts
            // its notification item in the user's feed.
            auto& messages = standIn.part<StandInMessages>();
            messages.befriend(words.at(1), words.at(2));
            const QString conversation = messages.conversation(words.at(1), words.at(2));
            // FROM is the author here, so the notification goes to USER. The new message's id is
            // read from the object that post() returns.
            const QString id =
                messages.post(conversation, words.at(2), words.mid(3).join(QLatin1Char(' ')))
                    .value(QStringLiteral("id"))
                    .toString();
            out << "message " << id << " to " << words.at(1) << Qt::endl;
            return;
        }
        auto& messages = standIn.part<StandInMessages>();
        // From here on the word count is tested together with the verb, so a command with the
        // wrong number of words falls through to the end and is reported as unknown; only
        // "message" prints its usage.
        if (words.first() == QStringLiteral("request") && words.size() == 3) {
            // The order is turned round against the command line: the one who asks comes first,
            // then the one who is asked.
            messages.request(words.at(2), words.at(1));
            out << "request from " << words.at(2) << " to " << words.at(1) << Qt::endl;
            return;
        }
        if (words.first() == QStringLiteral("invite") && words.size() == 4) {
            // Static, so the number goes on from one command to the next: inv1, then inv2.
            static int invites = 0;
            const QString id = QStringLiteral("inv%1").arg(++invites);
            messages.addInvite(words.at(1), {{"id", id},
                                             {"kind", words.at(3)},
                                             {"game", "go"},
                                             {"title", "Go"},
                                             {"url", "/play/go/"},
                                             {"sender", QJsonObject{{"username", words.at(2)},
                                                                    {"name", words.at(2)}}},
                                             {"at", double(QDateTime::currentMSecsSinceEpoch())}});
            out << "invite " << id << " to " << words.at(1) << Qt::endl;
            return;
        }
        if (words.first() == QStringLiteral("typing") && words.size() == 3) {
            const QString conversation = messages.conversation(words.at(1), words.at(2));
            // The last argument is a point in time, not a length: now in milliseconds since the
            // epoch, plus typingMs. The user given is the one who is typed to.
            messages.setTyping(words.at(1), conversation,
                               double(QDateTime::currentMSecsSinceEpoch()) + messages.typingMs);
            out << words.at(2) << " types to " << words.at(1) << Qt::endl;
            return;
        }
        if (words.first() == QStringLiteral("presence") && words.size() == 3) {
            messages.setSeen(words.at(1), {{"status", words.at(2)}, {"section", QJsonValue::Null}});
            out << words.at(1) << " is " << words.at(2) << Qt::endl;
            return;
        }
        // A command without a code acts on the latest one, so a bare "approve" is enough when a
        // single sign-in waits.
        const QString code = words.value(1, accounts.latestCode().value_or(QString()));
        const QString& verb = words.first();
        // Pairs each verb with the state to set and the word to print afterwards.
        static const QHash<QString, std::pair<StandInAccounts::SigninState, const char*>> verbs{
            {QStringLiteral("approve"), {StandInAccounts::SigninState::approved, "approved"}},
            {QStringLiteral("deny"), {StandInAccounts::SigninState::denied, "denied"}},
            {QStringLiteral("expire"), {StandInAccounts::SigninState::expired, "expired"}},
        };
        // decide() is called only for a known verb, and its false result is reported as no sign-in
        // waiting with that code.
        const auto it = verbs.constFind(verb);
        if (it == verbs.constEnd())
            out << "unknown command: " << verb << Qt::endl;
        else if (accounts.decide(code, it->first))
            out << it->second << ' ' << code << Qt::endl;
        else
            out << "no sign-in waits with code " << code << Qt::endl;
    });
    return app.exec();
}
