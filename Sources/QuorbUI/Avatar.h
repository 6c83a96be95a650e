#pragma once

#include "Theme.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;

namespace quorb {

// The account's picture in a 28 px circle, loaded straight from its address (not through the
// service session, and without cookies). While it loads, when it fails and without a picture
// it shows the name's first letter, upper-cased, on the raised colour.
class Avatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 28;

    Avatar(const QString& name, const std::optional<QUrl>& picture, const Theme& theme,
           QWidget* parent = nullptr);

    // The placeholder's letter; empty for an empty name.
    static QString initial(const QString& name);

    bool hasImage() const { return !m_image.isNull(); }
    QString placeholder() const { return initial(m_name); }

Q_SIGNALS:
    // The picture's download ended, with an image or without.
    void loaded(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load(const QUrl& url);

    QString m_name;
    Theme m_theme;
    QImage m_image;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace quorb
