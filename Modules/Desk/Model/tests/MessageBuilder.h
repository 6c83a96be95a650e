/*
 * Builds desk messages for tests through chained setters, each returning the builder itself. The
 * constructor fills id, key, speaker and text, so a test spells out just the fields it cares
 * about, and the conversion operator hands over the finished message.
 */
#pragma once

#include "DeskMessage.h"

#include <QString>

namespace quorb::test {

using namespace quorb::desk;

// A message built field by field: M("id").own(Delivery::sent).pend().client("c")...
struct M {
    DeskMessage m;
    explicit M(const QString& id, const QString& text = {}) {
        m.id = id;
        m.key = id;
        m.speaker = QStringLiteral("Claude");
        m.text = text.isEmpty() ? id : text;
    }
    // Sets the speaker too, so by() has to follow this call, not precede it, to have an effect.
    M& own(Delivery d) {
        m.delivery = d;
        m.speaker = QStringLiteral("Orvid");
        return *this;
    }
    M& pend() {
        m.pending = true;
        return *this;
    }
    M& client(const QString& c) {
        m.clientId = c;
        return *this;
    }
    M& send(const QString& s) {
        m.sendId = s;
        return *this;
    }
    M& key(const QString& k) {
        m.key = k;
        return *this;
    }
    M& at(double t) {
        m.at = t;
        return *this;
    }
    M& sentAt(double t) {
        m.sentAt = t;
        return *this;
    }
    M& deliveredAt(double t) {
        m.deliveredAt = t;
        return *this;
    }
    M& by(const QString& speaker) {
        m.speaker = speaker;
        return *this;
    }
    M& kind(const QString& k) {
        m.kind = k;
        return *this;
    }
    // Implicit, so a chain can stand wherever a message is expected.
    operator DeskMessage() const { return m; }
};

} // namespace quorb::test
