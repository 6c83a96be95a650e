/*
 * Shows a round picture fetched over the network, or a letter until one is there. The constructor
 * starts at most one download; its finished handler stores the decoded image, asks for a repaint
 * and then emits loaded(). paintEvent() chooses between picture and letter by whether the stored
 * image is null, so a failed download needs no state of its own.
 */
#include "Avatar.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

namespace quorb {

Avatar::Avatar(const QString& name, const std::optional<QUrl>& picture, const Theme& theme,
               QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_theme(theme) {
    setFixedSize(side, side);
    // Without a valid address no request is made and loaded() is never emitted.
    if (picture && picture->isValid())
        load(*picture);
}

QString Avatar::initial(const QString& name) {
    if (name.isEmpty())
        return {};
    // The first character as the reader sees it: a surrogate pair stays whole.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

void Avatar::load(const QUrl& url) {
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Neither sends nor keeps cookies, and reads nothing from a cache.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = m_network->get(request);
    // With this widget as the context, the handler is dropped if the avatar is destroyed before
    // the download ends.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        QImage image;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply without an HTTP status reads as 0 and is refused. Data that can't be decoded
        // leaves the image null, which loaded() reports as false.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
            image.loadFromData(reply->readAll());
        m_image = image;
        update();
        Q_EMIT loaded(!m_image.isNull());
    });
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    QPainterPath circle;
    circle.addEllipse(bounds);
    p.save();
    p.setClipPath(circle);
    if (!m_image.isNull()) {
        // Scaled to fill, centred.
        const QSizeF size =
            QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(bounds.center().x() - size.width() / 2,
                            bounds.center().y() - size.height() / 2, size.width(), size.height());
        p.drawImage(target, m_image);
    } else {
        p.fillRect(bounds, m_theme.raised);
        p.setFont(m_theme.button);
        p.setPen(m_theme.ink);
        p.drawText(bounds, Qt::AlignCenter, placeholder());
    }
    // Lifts the clip, which would otherwise trim the border's outer edge.
    p.restore();
    // A 1 px border inside the edge.
    p.setPen(QPen(m_theme.edge, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel in, the 1 px pen covers exactly the outermost pixel of the 28 px circle.
    p.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace quorb
