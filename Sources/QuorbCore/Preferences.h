#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace quorb {

// A typed preferences store: a JSON file that keeps Booleans, numbers and texts apart, so
// "holds a Boolean" can be told from "holds something else". Instances on the same file
// share their data within the process.
class Preferences {
public:
    // The standard store, "preferences.json" in the application's config folder.
    Preferences();
    // A named store (a suite) beside the standard one: "<suite>.json".
    explicit Preferences(const QString& suite);
    ~Preferences();

    // The standard store's value for `key` as the file holds it now, read without a store:
    // nothing is created, written or moved aside, whatever the file holds (a damaged or
    // missing file gives an invalid QVariant). For reads before this process may write, such
    // as before the single-instance check.
    static QVariant peek(const QString& key);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    bool contains(const QString& key) const;
    // An invalid QVariant when the key is absent.
    QVariant value(const QString& key) const;
    // The value only when it is stored as a Boolean.
    std::optional<bool> boolValue(const QString& key) const;
    // The value only when it is stored as a number.
    std::optional<double> numberValue(const QString& key) const;
    // The value only when it is stored as a text.
    std::optional<QString> stringValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk now. Changes that cannot be written (a folder in the
    // file's place, a folder that cannot be written) are logged once per run, with the reason.
    void sync();

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quorb
