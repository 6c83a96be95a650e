/*
 * Fills a row's speaker menu from scratch and turns each click into a callback carrying the row's
 * id. Labels go through one shared helper to `onLabel`, while "Answer this" goes to `onAnswer`.
 * The handlers keep their own copies of the callbacks and ids, so they don't depend on the
 * caller's `TranscriptActions` after `populate` returns.
 */
#include "SpeakerMenu.h"

#include "Dialogs.h"

#include <QMenu>

namespace quorb::lecture::SpeakerMenu {

namespace {

// Menus read "&" as a mnemonic; a name shows as written.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void populate(QMenu* menu, qint64 rowID, const TranscriptActions& actions) {
    // Deletes the actions the menu owns along with their connections, so filling it again leaves
    // no old handlers.
    menu->clear();
    const auto label = [rowID, onLabel = actions.onLabel](const SpeakerChoice& choice) {
        if (onLabel)
            onLabel(rowID, choice);
    };
    QObject::connect(menu->addAction(QStringLiteral("Teacher")), &QAction::triggered, menu,
                     [label] { label(SpeakerChoice::teacher()); });

    // An unset callback gives an empty list: the menu then goes straight from "Teacher" to "New
    // student…".
    const std::vector<VoiceProfile> profiles =
        actions.profiles ? actions.profiles() : std::vector<VoiceProfile>{};
    // The separator waits for the first student, so profiles of other roles alone add no group.
    bool separated = false;
    for (const VoiceProfile& profile : profiles) {
        if (profile.role != SpeakerRole::student)
            continue;
        if (!separated) {
            menu->addSeparator();
            separated = true;
        }
        QObject::connect(menu->addAction(menuText(profile.name)), &QAction::triggered, menu,
                         [label, id = profile.id] { label(SpeakerChoice::profile(id)); });
    }

    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("New student…")), &QAction::triggered, menu,
                     [label, askName = actions.askName] {
                         const std::optional<QString> name =
                             askName ? askName() : askNewStudentName();
                         // A cancelled dialog or a name made only of spaces labels nothing.
                         if (name && !name->trimmed().isEmpty())
                             label(SpeakerChoice::newStudent(*name));
                     });
    QObject::connect(menu->addAction(QStringLiteral("Not this person")), &QAction::triggered, menu,
                     [label] { label(SpeakerChoice::notThisPerson()); });
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Answer this")), &QAction::triggered, menu,
                     [rowID, onAnswer = actions.onAnswer] {
                         if (onAnswer)
                             onAnswer(rowID);
                     });
}

std::optional<QString> askNewStudentName() {
    return Dialogs::askText(QStringLiteral("Who is this?"),
                            QStringLiteral("Their name, for example “Emrik”."), QString(),
                            QStringLiteral("Save"));
}

} // namespace quorb::lecture::SpeakerMenu
