/*
 * Parses one JSON object into a flat vector of nodes in document order, and offers values, arrays
 * and objects as light views that hold a node index. A container's node comes before its contents
 * and stores in end the index just past them, so a walk can skip a whole subtree in one step.
 * Strings refer to the input text or to m_unescaped, so views last only while that text lives and
 * until the next read or trim. read returns false both for bad JSON and for valid JSON that it
 * leaves to the full parser.
 */
#include "FlatJson.h"

#include "JsonReader.h"

#include <charconv>
#include <cmath>

namespace quorb::deskjson {

namespace {

// Deeper values are not in the records; such lines go to the full parser.
constexpr int maxDepth = 32;
// The key check is quadratic; objects with more keys go to the full parser.
constexpr qint32 maxKeys = 64;

bool sameText(QStringView a, QLatin1StringView b) {
    if (a.size() != b.size())
        return false;
    const char16_t* x = a.utf16();
    const char* y = b.data();
    for (qsizetype i = 0; i < a.size(); ++i) {
        // The cast through uchar matters where char is signed: 0xE9 would otherwise widen to
        // 0xFFE9 and never match.
        if (x[i] != char16_t(uchar(y[i])))
            return false;
    }
    return true;
}

// ASCII digits only, as JSON requires; QChar's own test would also take digits of other scripts.
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Whether a string may hold `c` as it stands. Controls must be escaped; surrogates and
// noncharacters are left to the full parser, and so is U+FEFF, which the full parser drops at
// the start of a string.
bool plain(char16_t c) {
    return c >= 0x20 && !(c >= 0xD800 && c < 0xE000) && !(c >= 0xFDD0 && c <= 0xFDEF) &&
           c != 0xFEFF && c < 0xFFFE;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// ---- Values

bool FlatValue::isNull() const {
    return m_doc->m_nodes[m_index].kind == FlatDocument::Kind::null;
}
bool FlatValue::isBool() const {
    return m_doc->m_nodes[m_index].kind == FlatDocument::Kind::boolean;
}
bool FlatValue::isDouble() const {
    const auto kind = m_doc->m_nodes[m_index].kind;
    return kind == FlatDocument::Kind::integer || kind == FlatDocument::Kind::number;
}
bool FlatValue::isString() const {
    return m_doc->m_nodes[m_index].kind == FlatDocument::Kind::string;
}
bool FlatValue::isArray() const {
    return m_doc->m_nodes[m_index].kind == FlatDocument::Kind::array;
}
bool FlatValue::isObject() const {
    return m_doc->m_nodes[m_index].kind == FlatDocument::Kind::object;
}

bool FlatValue::toBool() const {
    const auto& node = m_doc->m_nodes[m_index];
    return node.kind == FlatDocument::Kind::boolean && node.boolean;
}

// Both number kinds are accepted, and any other kind gives 0. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
double FlatValue::toDouble() const {
    const auto& node = m_doc->m_nodes[m_index];
    if (node.kind == FlatDocument::Kind::integer)
        return double(node.integer);
    if (node.kind == FlatDocument::Kind::number)
        return node.number;
    return 0;
}

// The result is a view into the document's text; toString makes the copy that can outlive it.
QStringView FlatValue::text() const {
    const auto& node = m_doc->m_nodes[m_index];
    if (node.kind != FlatDocument::Kind::string)
        return {};
    return m_doc->textOf(node);
}

QString FlatValue::toString() const {
    return text().toString();
}

// The kind is not checked here or in toObject, so callers test it first. On a string node, for
// example, count is the text's length and not a number of elements.
FlatArray FlatValue::toArray() const {
    return FlatArray(m_doc, m_index);
}

FlatObject FlatValue::toObject() const {
    return FlatObject(m_doc, m_index);
}

// 3.0 and 3e2 also give 3 and 300, because number() stores them as integers; 3.5 gives nothing.
std::optional<qint64> FlatValue::integer() const {
    const auto& node = m_doc->m_nodes[m_index];
    // Every whole number in range was kept as an integer.
    if (node.kind == FlatDocument::Kind::integer)
        return node.integer;
    return std::nullopt;
}

FlatObject object(const FlatValue& value, QLatin1StringView record) {
    if (!value.isObject())
        json::fail(record, {}, QLatin1StringView("is not an object"));
    return value.toObject();
}

// ---- Arrays and objects

FlatArray::const_iterator& FlatArray::const_iterator::operator++() {
    // Jumps over everything nested in the current element. If [[1,2],3] starts at node 5, the
    // inner array is node 6 with end 9, so the walk visits 6 and 9 and stops at 10.
    m_index = m_doc->m_nodes[m_index].end;
    return *this;
}

qsizetype FlatArray::size() const {
    return m_doc->m_nodes[m_index].count;
}
FlatArray::const_iterator FlatArray::begin() const {
    return const_iterator(m_doc, m_index + 1);
}
FlatArray::const_iterator FlatArray::end() const {
    return const_iterator(m_doc, m_doc->m_nodes[m_index].end);
}

FlatObject::const_iterator& FlatObject::const_iterator::operator++() {
    // The iterator stands on a key, which takes exactly one node, so the value is the next node
    // and the value's end is the following key.
    m_index = m_doc->m_nodes[m_index + 1].end;
    return *this;
}

qsizetype FlatObject::size() const {
    return m_doc->m_nodes[m_index].count;
}

// A linear search over the keys that skips each value's subtree. The first match is the only one,
// since read rejects objects with repeated keys.
std::optional<FlatValue> FlatObject::find(QLatin1StringView key) const {
    const auto& nodes = m_doc->m_nodes;
    const qint32 end = nodes[m_index].end;
    for (qint32 i = m_index + 1; i < end; i = nodes[i + 1].end) {
        if (sameText(m_doc->textOf(nodes[i]), key))
            return FlatValue(m_doc, i + 1);
    }
    return std::nullopt;
}

FlatObject::const_iterator FlatObject::constBegin() const {
    return const_iterator(m_doc, m_index + 1);
}
FlatObject::const_iterator FlatObject::constEnd() const {
    return const_iterator(m_doc, m_doc->m_nodes[m_index].end);
}

// ---- Reading

QStringView FlatDocument::textOf(const Node& node) const {
    // Escaped strings are kept as an offset and not a pointer, because m_unescaped may move as
    // later strings are added to it.
    if (node.escaped)
        return QStringView(m_unescaped.data() + node.offset, node.count);
    return m_text.mid(node.offset, node.count);
}

// Clearing keeps the vectors' capacity, so repeated reads reuse their memory. After false, the
// nodes may be half built and must not be used.
bool FlatDocument::read(QStringView text) {
    m_text = text;
    m_pos = 0;
    m_nodes.clear();
    m_unescaped.clear();
    skipSpace();
    if (m_pos >= m_text.size() || m_text[m_pos] != u'{')
        return false;
    if (!object(0))
        return false;
    skipSpace();
    // Anything but white space after the closing brace makes the read fail.
    return m_pos == m_text.size();
}

// Clearing alone never gives memory back, so a buffer that grew large is swapped for an empty one.
// This discards the nodes or text that existing views rely on, so it must wait until those views
// are finished with.
void FlatDocument::trim() {
    if (m_nodes.capacity() > 4096)
        std::vector<Node>().swap(m_nodes);
    if (m_unescaped.capacity() > 64 * 1024)
        std::u16string().swap(m_unescaped);
}

void FlatDocument::skipSpace() {
    while (m_pos < m_text.size()) {
        const char16_t c = m_text[m_pos].unicode();
        // These four are the only white space JSON allows; a no-break space, for instance, is
        // refused.
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return;
        ++m_pos;
    }
}

// Expects m_pos on the value's first character and, on success, leaves it just past the value.
// Whatever matches no case goes to number(), which refuses anything without a digit, including a
// stray bracket.
bool FlatDocument::value(int depth) {
    if (m_pos >= m_text.size())
        return false;
    switch (m_text[m_pos].unicode()) {
    case u'{':
        return object(depth + 1);
    case u'[':
        return array(depth + 1);
    case u'"':
        return string();
    case u't':
        return literal(QLatin1StringView("true"));
    case u'f':
        return literal(QLatin1StringView("false"));
    case u'n':
        return literal(QLatin1StringView("null"));
    default:
        return number();
    }
}

bool FlatDocument::object(int depth) {
    // The outermost object has depth 0, so up to 32 further levels fit inside it. The limit also
    // bounds the recursion through value().
    if (depth > maxDepth)
        return false;
    // The index is kept, not a reference, because adding the children may reallocate m_nodes.
    // count and end are filled in once the children are known.
    const auto index = qint32(m_nodes.size());
    m_nodes.push_back(Node(Kind::object));
    ++m_pos; // {
    skipSpace();
    qint32 count = 0;
    if (m_pos < m_text.size() && m_text[m_pos] == u'}') {
        ++m_pos;
    } else {
        for (;;) {
            // string() relies on m_pos being at a quote. Demanding a quote here on each round also
            // rejects a trailing comma, as in {"a":1,}.
            if (m_pos >= m_text.size() || m_text[m_pos] != u'"' || !string())
                return false;
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != u':')
                return false;
            ++m_pos;
            skipSpace();
            if (!value(depth))
                return false;
            ++count;
            skipSpace();
            if (m_pos >= m_text.size())
                return false;
            const char16_t c = m_text[m_pos].unicode();
            ++m_pos;
            if (c == u'}')
                break;
            if (c != u',')
                return false;
            skipSpace();
        }
    }
    m_nodes[index].count = count;
    m_nodes[index].end = qint32(m_nodes.size());
    // end must already be set, as uniqueKeys walks up to it. Testing the count first keeps the
    // pairwise check to at most 64 × 63 / 2 = 2016 comparisons.
    return count <= maxKeys && uniqueKeys(index);
}

bool FlatDocument::uniqueKeys(qint32 index) const {
    const qint32 end = m_nodes[index].end;
    for (qint32 i = index + 1; i < end; i = m_nodes[i + 1].end) {
        const QStringView key = textOf(m_nodes[i]);
        for (qint32 j = m_nodes[i + 1].end; j < end; j = m_nodes[j + 1].end) {
            const QStringView other = textOf(m_nodes[j]);
            if (key.size() == other.size() && key == other)
                return false;
        }
    }
    return true;
}

bool FlatDocument::array(int depth) {
    if (depth > maxDepth)
        return false;
    const auto index = qint32(m_nodes.size());
    m_nodes.push_back(Node(Kind::array));
    ++m_pos; // [
    skipSpace();
    qint32 count = 0;
    if (m_pos < m_text.size() && m_text[m_pos] == u']') {
        ++m_pos;
    } else {
        for (;;) {
            // After a comma a value must follow, so [1,] fails when value() meets the bracket.
            if (!value(depth))
                return false;
            ++count;
            skipSpace();
            if (m_pos >= m_text.size())
                return false;
            const char16_t c = m_text[m_pos].unicode();
            ++m_pos;
            if (c == u']')
                break;
            if (c != u',')
                return false;
            skipSpace();
        }
    }
    m_nodes[index].count = count;
    m_nodes[index].end = qint32(m_nodes.size());
    return true;
}

bool FlatDocument::string() {
    ++m_pos; // "
    const char16_t* chars = m_text.utf16();
    const qsizetype size = m_text.size();
    const qsizetype start = m_pos;
    Node node{Kind::string};
    node.end = qint32(m_nodes.size() + 1);
    // Plain text stays where it is; text with escapes is copied out unescaped.
    qsizetype pos = m_pos;
    while (pos < size) {
        const char16_t c = chars[pos];
        if (c == u'"' || c == u'\\')
            break;
        if (!plain(c))
            return false;
        ++pos;
    }
    if (pos >= size)
        return false;
    // No escape was met, so the node simply points at the span between the quotes in the input.
    if (chars[pos] == u'"') {
        node.offset = qint32(start);
        node.count = qint32(pos - start);
        m_pos = pos + 1;
        m_nodes.push_back(node);
        return true;
    }
    node.escaped = true;
    node.offset = qint32(m_unescaped.size());
    // Copies what came before the first backslash, and the loop goes on from there. For "ab\ncd"
    // this adds ab, then a line feed, then cd, and count becomes 5.
    m_unescaped.append(reinterpret_cast<const char16_t*>(chars + start), size_t(pos - start));
    while (pos < size) {
        const char16_t c = chars[pos];
        if (c == u'"') {
            node.count = qint32(m_unescaped.size() - size_t(node.offset));
            m_pos = pos + 1;
            m_nodes.push_back(node);
            return true;
        }
        if (!plain(c))
            return false;
        if (c != u'\\') {
            m_unescaped.push_back(c);
            ++pos;
            continue;
        }
        if (++pos >= size)
            return false;
        char16_t out = 0;
        switch (chars[pos]) {
        case u'"':
            out = u'"';
            break;
        case u'\\':
            out = u'\\';
            break;
        case u'/':
            out = u'/';
            break;
        case u'b':
            out = u'\b';
            break;
        case u'f':
            out = u'\f';
            break;
        case u'n':
            out = u'\n';
            break;
        case u'r':
            out = u'\r';
            break;
        case u't':
            out = u'\t';
            break;
        case u'u': {
            // pos is on the u, so the last of the four digits is at pos + 4 and must lie inside
            // the text.
            if (pos + 4 >= size)
                return false;
            int code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hexDigit(chars[pos + k]);
                if (digit < 0)
                    return false;
                code = code * 16 + digit;
            }
            // Only ASCII: anything wider is left to the full parser.
            if (code >= 0x80)
                return false;
            out = char16_t(code);
            // Stops on the last digit; the shared step after the switch moves past it.
            pos += 4;
            break;
        }
        default:
            return false;
        }
        m_unescaped.push_back(out);
        ++pos;
    }
    return false;
}

bool FlatDocument::literal(QLatin1StringView word) {
    // The length is tested before the slice is taken. What follows the word is not looked at here:
    // in "truex" the x is refused by the caller, which expects a comma, a closing bracket or the
    // end.
    if (m_pos + word.size() > m_text.size() || !sameText(m_text.mid(m_pos, word.size()), word))
        return false;
    m_pos += word.size();
    Node node{word == QLatin1StringView("null") ? Kind::null : Kind::boolean};
    node.boolean = word == QLatin1StringView("true");
    node.end = qint32(m_nodes.size() + 1);
    m_nodes.push_back(node);
    return true;
}

// Checks the JSON form by hand before converting, because from_chars alone would also take text
// such as "inf".
bool FlatDocument::number() {
    // Only numbers that read the same here as in QJsonDocument: whole numbers of up to 18
    // digits (exact in 64 bits), and short decimals with short exponents (correctly rounded
    // by both, far from overflow and underflow).
    const char16_t* chars = m_text.utf16();
    const qsizetype size = m_text.size();
    qsizetype pos = m_pos;
    if (pos < size && chars[pos] == u'-')
        ++pos;
    const qsizetype digits = pos;
    // A leading zero stands alone: for 012 the scan ends after the 0, and the caller then refuses
    // the 1.
    if (pos < size && chars[pos] == u'0') {
        ++pos;
    } else {
        while (pos < size && isDigit(chars[pos]))
            ++pos;
    }
    if (pos == digits)
        return false;
    const qsizetype wholeDigits = pos - digits;
    bool whole = true;
    if (pos < size && chars[pos] == u'.') {
        whole = false;
        const qsizetype first = ++pos;
        while (pos < size && isDigit(chars[pos]))
            ++pos;
        if (pos == first)
            return false;
    }
    if (pos < size && (chars[pos] == u'e' || chars[pos] == u'E')) {
        whole = false;
        ++pos;
        if (pos < size && (chars[pos] == u'-' || chars[pos] == u'+'))
            ++pos;
        const qsizetype first = pos;
        while (pos < size && isDigit(chars[pos]))
            ++pos;
        // At most two exponent digits: 1e99 is read here, 1e100 is not.
        if (pos == first || pos - first > 2)
            return false;
    }
    const qsizetype length = pos - m_pos;
    // The length limit is also what makes the number fit in buffer. The digit count excludes the
    // minus sign, and 18 nines are still below 2^63.
    if (length > 32 || (whole && wholeDigits > 18))
        return false;

    char buffer[32];
    for (qsizetype i = 0; i < length; ++i)
        buffer[i] = char(chars[m_pos + i]);
    Node node{whole ? Kind::integer : Kind::number};
    node.end = qint32(m_nodes.size() + 1);
    if (whole) {
        const auto [end, error] = std::from_chars(buffer, buffer + length, node.integer);
        if (error != std::errc() || end != buffer + length)
            return false;
    } else {
        const auto [end, error] = std::from_chars(buffer, buffer + length, node.number);
        if (error != std::errc() || end != buffer + length || !std::isfinite(node.number))
            return false;
        // Like QJsonDocument, keep a whole number in [-2^63, 2^63) as an integer, which also
        // turns -0.0 into 0.
        const double d = node.number;
        // The range is tested first because converting an out-of-range double to qint64 is
        // undefined. 1.5e1 passes and is stored as 15; 1.5 becomes 1 when cut, which differs, so
        // it stays a double.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && double(qint64(d)) == d) {
            node.kind = Kind::integer;
            node.integer = qint64(d);
        }
    }
    m_pos = pos;
    m_nodes.push_back(node);
    return true;
}

} // namespace quorb::deskjson
