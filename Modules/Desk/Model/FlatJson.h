#pragma once

// A quick reader for the event stream's lines: it reads one JSON object straight from the
// line's text into a flat list of values, with no per-value allocation, and offers the same
// small interface the record readers use on QJsonObject. It takes only a plain subset of JSON
// and refuses everything else (duplicate keys, escapes beyond ASCII, surrogates, numbers that
// might not read exactly as QJsonDocument reads them, deep nesting, anything malformed), so
// that for every line it takes, the records come out exactly as from QJsonDocument.

#include "JsonReader.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorb::deskjson {

class FlatDocument;
class FlatObject;
class FlatArray;

class FlatValue {
public:
    FlatValue(const FlatDocument* doc, qint32 index)
        : m_doc(doc)
        , m_index(index) {}

    bool isNull() const;
    bool isBool() const;
    bool isDouble() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;

    bool toBool() const;
    double toDouble() const;
    QString toString() const;
    // The text of a string value, valid while the document lives.
    QStringView text() const;
    FlatArray toArray() const;
    FlatObject toObject() const;

    // The value as a whole number in 64 bits, as QJsonValue::toInteger reads it.
    std::optional<qint64> integer() const;

private:
    friend class FlatObject;
    friend class FlatArray;
    const FlatDocument* m_doc;
    qint32 m_index;
};

class FlatArray {
public:
    class const_iterator {
    public:
        const_iterator(const FlatDocument* doc, qint32 index)
            : m_doc(doc)
            , m_index(index) {}
        FlatValue operator*() const { return FlatValue(m_doc, m_index); }
        const_iterator& operator++();
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const FlatDocument* m_doc;
        qint32 m_index;
    };

    FlatArray(const FlatDocument* doc, qint32 index)
        : m_doc(doc)
        , m_index(index) {}
    qsizetype size() const;
    const_iterator begin() const;
    const_iterator end() const;

private:
    const FlatDocument* m_doc;
    qint32 m_index;
};

class FlatObject {
public:
    class const_iterator {
    public:
        const_iterator(const FlatDocument* doc, qint32 index)
            : m_doc(doc)
            , m_index(index) {}
        QString key() const { return FlatValue(m_doc, m_index).toString(); }
        FlatValue value() const { return FlatValue(m_doc, m_index + 1); }
        const_iterator& operator++();
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const FlatDocument* m_doc;
        qint32 m_index;
    };

    FlatObject(const FlatDocument* doc, qint32 index)
        : m_doc(doc)
        , m_index(index) {}
    qsizetype size() const;
    // The value under `key`, if the object has the key (also when it is null).
    std::optional<FlatValue> find(QLatin1StringView key) const;
    const_iterator constBegin() const;
    const_iterator constEnd() const;

private:
    const FlatDocument* m_doc;
    qint32 m_index;
};

class FlatDocument {
public:
    // Reads `text` when it holds one JSON object inside the plain subset; false otherwise.
    // A document that read is valid until the next read.
    bool read(QStringView text);
    FlatObject root() const { return FlatObject(this, 0); }
    // Drops the memory a rare huge line left behind.
    void trim();

private:
    friend class FlatValue;
    friend class FlatArray;
    friend class FlatObject;

    enum class Kind : std::uint8_t { null, boolean, integer, number, string, array, object };
    struct Node {
        explicit Node(Kind kind)
            : kind(kind) {}
        Kind kind;
        // Strings: the text is in the unescaped buffer rather than in the source.
        bool escaped = false;
        bool boolean = false;
        // Index just past this value and everything inside it.
        qint32 end = 0;
        // Arrays: elements; objects: members. Strings: offset and length of the text.
        qint32 count = 0;
        qint32 offset = 0;
        union {
            qint64 integer = 0;
            double number;
        };
    };

    bool value(int depth);
    bool object(int depth);
    bool array(int depth);
    bool string();
    bool number();
    bool literal(QLatin1StringView word);
    void skipSpace();
    QStringView textOf(const Node& node) const;
    bool uniqueKeys(qint32 index) const;

    QStringView m_text;
    qsizetype m_pos = 0;
    std::vector<Node> m_nodes;
    std::u16string m_unescaped;
};

// The same readers as for QJsonObject (see JsonReader.h), overloaded beside them so that a
// record reader written once finds both.
using json::find;
using json::integer;
using json::object;
inline std::optional<FlatValue> find(const FlatObject& o, QLatin1StringView key) {
    return o.find(key);
}
inline std::optional<qint64> integer(const FlatValue& value) {
    return value.integer();
}
FlatObject object(const FlatValue& value, QLatin1StringView record);

} // namespace quorb::deskjson
