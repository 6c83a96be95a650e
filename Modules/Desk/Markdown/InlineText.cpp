#include "InlineText.h"

#include <md4c.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorb::desk {

namespace {

// md4c parses whole documents. To keep block syntax literal, every source line is handed to it
// behind one punctuation character, so that no line can start a block and the whole text stays
// one paragraph; the prefixes are mapped away again.
constexpr char linePrefix = '.';

bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void appendUtf8(QByteArray& out, char32_t cp) {
    const QString s = QString::fromUcs4(&cp, 1);
    out += s.toUtf8();
}

// The character an entity stands for, or nothing for entities we keep as written.
std::optional<QByteArray> decodeEntity(QByteArrayView e) {
    if (e == "&amp;")
        return QByteArray("&");
    if (e == "&lt;")
        return QByteArray("<");
    if (e == "&gt;")
        return QByteArray(">");
    if (e == "&quot;")
        return QByteArray("\"");
    if (e == "&apos;")
        return QByteArray("'");
    if (e == "&nbsp;")
        return QByteArray("\xc2\xa0");
    if (e.size() >= 4 && e[1] == '#' && e.back() == ';') {
        QByteArrayView digits = e.sliced(2, e.size() - 3);
        int base = 10;
        if (!digits.isEmpty() && (digits[0] == 'x' || digits[0] == 'X')) {
            base = 16;
            digits = digits.sliced(1);
        }
        bool ok = false;
        const uint cp = digits.size() <= 8 ? digits.toByteArray().toUInt(&ok, base) : 0;
        if (!ok || cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return QByteArray("\xef\xbf\xbd");
        QByteArray out;
        appendUtf8(out, char32_t(cp));
        return out;
    }
    return std::nullopt;
}

struct Piece {
    qsizetype start;
    qsizetype length;
    quint8 style;
    QByteArray href;
};

// Working buffers kept between calls, so that short texts cost no allocations of their own.
struct Buffers {
    QByteArray doc;
    std::vector<qsizetype> prefixes;
    QByteArray out;
    std::vector<Piece> pieces;
};

class Mapper {
public:
    Mapper(const QByteArray& utf8, Buffers& buffers)
        : src(utf8)
        , doc(buffers.doc)
        , prefixes(buffers.prefixes)
        , out(buffers.out)
        , pieces(buffers.pieces) {
        doc.resize(0);
        prefixes.clear();
        out.resize(0);
        pieces.clear();
        doc.reserve(src.size() + src.size() / 16 + 2);
        const char* data = src.constData();
        const qsizetype n = src.size();
        qsizetype from = 0;
        while (true) {
            prefixes.push_back(doc.size());
            doc += linePrefix;
            qsizetype end = from;
            while (end < n && data[end] != '\n' && data[end] != '\r')
                ++end;
            if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
                ++end;
            if (end == n) {
                doc.append(data + from, end - from);
                break;
            }
            doc.append(data + from, end + 1 - from);
            from = end + 1;
            if (from == n)
                break;
        }
    }

    std::optional<InlineText> run() {
        MD_PARSER parser{};
        parser.abi_version = 0;
        parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
        parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            static_cast<Mapper*>(self)->enterSpan(type, detail);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            static_cast<Mapper*>(self)->leaveSpan(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            return static_cast<Mapper*>(self)->onText(type, text, size) ? 0 : -1;
        };
        if (md_parse(doc.constData(), MD_SIZE(doc.size()), &parser, this) != 0 || failed)
            return std::nullopt;
        gap(src.size());
        return result();
    }

private:
    quint8 style() const {
        quint8 s = 0;
        if (em > 0)
            s |= InlineSpan::emphasis;
        if (strong > 0)
            s |= InlineSpan::strong;
        if (code > 0)
            s |= InlineSpan::code;
        if (del > 0)
            s |= InlineSpan::strikethrough;
        if (!hrefs.empty())
            s |= InlineSpan::link;
        return s;
    }

    void enterSpan(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM:
            ++em;
            break;
        case MD_SPAN_STRONG:
            ++strong;
            break;
        case MD_SPAN_CODE:
            ++code;
            break;
        case MD_SPAN_DEL:
            ++del;
            break;
        case MD_SPAN_A: {
            const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            hrefs.emplace_back(a->href.text, qsizetype(a->href.size));
            break;
        }
        default:
            break;
        }
    }

    void leaveSpan(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM:
            --em;
            break;
        case MD_SPAN_STRONG:
            --strong;
            break;
        case MD_SPAN_CODE:
            --code;
            break;
        case MD_SPAN_DEL:
            --del;
            break;
        case MD_SPAN_A:
            if (!hrefs.empty())
                hrefs.pop_back();
            break;
        default:
            break;
        }
    }

    void put(const char* bytes, qsizetype size) {
        put(bytes, size, style(), hrefs.empty() ? noHref : hrefs.back());
    }

    void put(const char* bytes, qsizetype size, quint8 s, const QByteArray& href) {
        if (size <= 0)
            return;
        if (!pieces.empty() && pieces.back().style == s && pieces.back().href == href) {
            pieces.back().length += size;
        } else {
            pieces.push_back({out.size(), size, s, href});
        }
        out.append(bytes, size);
    }

    // Source bytes md4c consumed as markup: white space stays as written, markup goes, and so
    // does a link's "(destination "title")". The kept white space continues the run before it,
    // since a span's opening marker is reported before the white space in front of it.
    void gap(qsizetype until) {
        if (until <= cursor)
            return;
        const QByteArrayView g(src.constData() + cursor, until - cursor);
        qsizetype dropFrom = g.indexOf("](");
        qsizetype dropTo = -1;
        if (dropFrom >= 0)
            dropTo = g.lastIndexOf(')');
        if (dropTo < dropFrom)
            dropFrom = -1;
        qsizetype runStart = -1;
        for (qsizetype i = 0; i <= g.size(); ++i) {
            const bool keep = i < g.size() && isSpaceByte(g[i]) && !(i >= dropFrom && i <= dropTo);
            if (keep && runStart < 0)
                runStart = i;
            if (!keep && runStart >= 0) {
                if (pieces.empty())
                    put(g.data() + runStart, i - runStart, 0, noHref);
                else
                    put(g.data() + runStart, i - runStart, pieces.back().style, pieces.back().href);
                runStart = -1;
            }
        }
        cursor = until;
    }

    bool onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        const char* begin = doc.constData();
        if (text < begin || text + size > begin + doc.size())
            return true; // soft and hard breaks, replacement characters: the source has them
        const qsizetype md = text - begin;
        if (type == MD_TEXT_ENTITY) {
            if (auto decoded = decodeEntity(QByteArrayView(text, size))) {
                const qsizetype first = toSource(md);
                if (first < cursor) {
                    failed = true;
                    return false;
                }
                gap(first);
                put(decoded->constData(), decoded->size());
                cursor = first + qsizetype(size);
                return true;
            }
        }
        qsizetype k = md;
        const qsizetype end = md + qsizetype(size);
        while (k < end) {
            // The run up to the next line's prefix is contiguous in the source.
            const qsizetype first = toSource(k);
            if (first < 0) { // the prefix itself
                ++k;
                continue;
            }
            const qsizetype next = nextPrefix < prefixes.size() ? prefixes[nextPrefix] : end;
            const qsizetype stop = std::min(end, next);
            if (first < cursor) {
                failed = true;
                return false;
            }
            gap(first);
            put(src.constData() + first, stop - k);
            cursor = first + (stop - k);
            k = stop;
        }
        return true;
    }

    // The source offset of a position of md4c's text, -1 for a line prefix. Positions come in
    // order, so the prefix index only moves forward.
    qsizetype toSource(qsizetype md) {
        while (nextPrefix < prefixes.size() && prefixes[nextPrefix] <= md)
            ++nextPrefix;
        if (prefixes[nextPrefix - 1] == md)
            return -1;
        return md - qsizetype(nextPrefix);
    }

    InlineText result() const {
        InlineText r;
        const bool ascii = std::all_of(out.cbegin(), out.cend(), [](char c) { return c >= 0; });
        if (ascii) { // byte offsets are UTF-16 offsets
            r.text = QString::fromLatin1(out);
            for (const Piece& p : pieces) {
                if (p.style != 0)
                    r.spans.append({p.start, p.length, p.style, linkOf(p)});
            }
            return r;
        }
        for (const Piece& p : pieces) {
            const QString part = QString::fromUtf8(out.constData() + p.start, p.length);
            if (p.style != 0 && !part.isEmpty())
                r.spans.append({r.text.size(), part.size(), p.style, linkOf(p)});
            r.text += part;
        }
        return r;
    }

    static QString linkOf(const Piece& p) {
        return (p.style & InlineSpan::link) ? QString::fromUtf8(p.href) : QString();
    }

    const QByteArray src;
    QByteArray& doc;
    std::vector<qsizetype>& prefixes; // positions of the line prefixes in `doc`
    size_t nextPrefix = 0;
    QByteArray& out;
    std::vector<Piece>& pieces;
    qsizetype cursor = 0;
    int em = 0;
    int strong = 0;
    int code = 0;
    int del = 0;
    std::vector<QByteArray> hrefs;
    const QByteArray noHref;
    bool failed = false;
};

} // namespace

InlineText InlineText::plain(const QString& text) {
    return {text, {}};
}

std::optional<InlineText> InlineText::parse(const QString& text) {
    if (text.isEmpty())
        return InlineText{};
    const QByteArray utf8 = text.toUtf8();
    // Without any character that can open a span or an escape, md4c would give the text back.
    if (utf8.size() == qsizetype(std::strcspn(utf8.constData(), "\\`*_[]!<>&~")))
        return plain(text);
    static thread_local Buffers buffers;
    Mapper mapper(utf8, buffers);
    return mapper.run();
}

InlineText InlineText::render(const QString& text) {
    if (auto parsed = parse(text))
        return std::move(*parsed);
    return plain(text);
}

} // namespace quorb::desk
