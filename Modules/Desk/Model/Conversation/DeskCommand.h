#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorb::desk {

// A built-in slash command: sent to the service as the text of a message.
struct DeskCommand {
    // The exact message text, beginning "/".
    QString text;
    // A short description, shown with its completion.
    QString label;

    // One model choice of the model menu.
    struct Model {
        // What follows "/model ".
        QString id;
        QString name;

        friend bool operator==(const Model&, const Model&) = default;
    };

    // The eight commands, in the order of completions.
    static const QList<DeskCommand>& all();
    static const QList<Model>& models();
    static const QStringList& efforts();

    // True exactly when `text` is one of the eight command texts: nothing trimmed, case counts.
    static bool isCommand(const QString& text);

    friend bool operator==(const DeskCommand&, const DeskCommand&) = default;
};

} // namespace quorb::desk
