#include "InlineText.h"

#include <md4c.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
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

// The text's UTF-8 after `out`; ASCII directly, the rest through Qt.
void appendUtf8(QByteArray& out, const QString& text, bool ascii) {
    if (!ascii) {
        out += text.toUtf8();
        return;
    }
    const qsizetype size = text.size();
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    for (qsizetype i = 0; i < size; ++i)
        to[i] = char(chars[i]);
}

struct Piece {
    qsizetype start;
    qsizetype length;
    quint8 style;
    QByteArray href;
};

// One text handed to md4c: its index in the batch and its bytes in the joined source.
struct Segment {
    qsizetype index;
    qsizetype begin;
    qsizetype end;
};

// Working buffers kept between calls, so that short texts cost no allocations of their own.
struct Buffers {
    QByteArray src;
    QByteArray doc;
    std::vector<qsizetype> prefixes;
    std::vector<Segment> segments;
    std::string out; // plain appends, cheaper than QByteArray's
    std::vector<Piece> pieces;
};

// Maps md4c's result back onto the source texts. Several texts go to md4c as one document: each
// is a paragraph of its own, closed by a blank line, and md4c finds inline spans per paragraph,
// so every text comes out as if it had been parsed alone.
class Mapper {
public:
    explicit Mapper(Buffers& buffers)
        : src(buffers.src)
        , doc(buffers.doc)
        , prefixes(buffers.prefixes)
        , segments(buffers.segments)
        , out(buffers.out)
        , pieces(buffers.pieces) {
        src.resize(0);
        doc.resize(0);
        prefixes.clear();
        segments.clear();
        out.clear();
        pieces.clear();
    }

    void add(qsizetype index, const QString& text, bool ascii) {
        const qsizetype begin = src.size();
        appendUtf8(src, text, ascii);
        const qsizetype n = src.size();
        const char* data = src.constData();
        // Room for the text, a prefix per byte at most and the closing blank line; the buffer
        // is kept between calls, so this costs no allocation once it has grown.
        const qsizetype docBegin = doc.size();
        doc.resize(docBegin + 2 * (n - begin) + 3);
        char* to = doc.data() + docBegin;
        qsizetype from = begin;
        while (true) {
            prefixes.push_back(to - doc.constData());
            *to++ = linePrefix;
            qsizetype end = from;
            while (end < n && data[end] != '\n' && data[end] != '\r')
                ++end;
            if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
                ++end;
            if (end == n) {
                std::memcpy(to, data + from, size_t(end - from));
                to += end - from;
                break;
            }
            std::memcpy(to, data + from, size_t(end + 1 - from));
            to += end + 1 - from;
            from = end + 1;
            if (from == n)
                break;
        }
        // The blank line that ends the paragraph, in both, so that source offsets stay
        // document offsets less the prefixes before them.
        *to++ = '\n';
        *to++ = '\n';
        doc.resize(to - doc.constData());
        segments.push_back({index, begin, n});
        src.append("\n\n", 2);
    }

    // Puts the texts' renderings at their index in `results` and marks them in `mapped`; a text
    // that failed stays unmarked. False when the document as a whole did not map.
    bool run(QList<InlineText>& results, std::vector<char>& mapped) {
        this->results = &results;
        this->mapped = &mapped;
        MD_PARSER parser{};
        parser.abi_version = 0;
        parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
        parser.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            if (type == MD_BLOCK_P)
                static_cast<Mapper*>(self)->enterParagraph();
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            if (type == MD_BLOCK_P)
                static_cast<Mapper*>(self)->leaveParagraph();
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            static_cast<Mapper*>(self)->enterSpan(type, detail);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            static_cast<Mapper*>(self)->leaveSpan(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            auto* mapper = static_cast<Mapper*>(self);
            if (!mapper->inParagraph)
                mapper->broken = true;
            else if (!mapper->failed && !mapper->onText(type, text, size))
                mapper->failed = true;
            return 0;
        };
        if (md_parse(doc.constData(), MD_SIZE(doc.size()), &parser, this) != 0)
            return false;
        return !broken && next == segments.size();
    }

private:
    void enterParagraph() {
        if (inParagraph || next >= segments.size()) {
            broken = true;
            return;
        }
        inParagraph = true;
        out.clear();
        pieces.clear();
        hrefs.clear();
        em = strong = code = del = 0;
        failed = false;
        cursor = segments[next].begin;
    }

    void leaveParagraph() {
        if (!inParagraph || broken) {
            broken = true;
            return;
        }
        inParagraph = false;
        const Segment& segment = segments[next++];
        if (failed)
            return;
        gap(segment.end);
        (*results)[segment.index] = result();
        (*mapped)[size_t(segment.index)] = 1;
    }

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
            pieces.push_back({qsizetype(out.size()), size, s, href});
        }
        out.append(bytes, size_t(size));
    }

    // Source bytes md4c consumed as markup: white space stays as written, markup goes, and so
    // does a link's "(destination "title")". The kept white space continues the run before it,
    // since a span's opening marker is reported before the white space in front of it.
    void gap(qsizetype until) {
        if (until <= cursor)
            return;
        const QByteArrayView g(src.constData() + cursor, until - cursor);
        // Gaps are short: plain loops beat the general search.
        qsizetype dropFrom = -1;
        for (qsizetype i = 0; i + 1 < g.size(); ++i) {
            if (g[i] == ']' && g[i + 1] == '(') {
                dropFrom = i;
                break;
            }
        }
        qsizetype dropTo = -1;
        if (dropFrom >= 0) {
            for (qsizetype i = g.size() - 1; i >= 0 && dropTo < 0; --i) {
                if (g[i] == ')')
                    dropTo = i;
            }
        }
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
            r.text = QString::fromLatin1(out.data(), qsizetype(out.size()));
            const auto styled = std::count_if(pieces.cbegin(), pieces.cend(),
                                              [](const Piece& p) { return p.style != 0; });
            if (styled > 0)
                r.spans.reserve(styled);
            for (const Piece& p : pieces) {
                if (p.style != 0)
                    r.spans.append({p.start, p.length, p.style, linkOf(p)});
            }
            return r;
        }
        for (const Piece& p : pieces) {
            const QString part = QString::fromUtf8(out.data() + p.start, p.length);
            if (p.style != 0 && !part.isEmpty())
                r.spans.append({r.text.size(), part.size(), p.style, linkOf(p)});
            r.text += part;
        }
        return r;
    }

    static QString linkOf(const Piece& p) {
        return (p.style & InlineSpan::link) ? QString::fromUtf8(p.href) : QString();
    }

    QByteArray& src; // the texts' UTF-8, each followed by a blank line
    QByteArray& doc;
    std::vector<qsizetype>& prefixes; // positions of the line prefixes in `doc`
    size_t nextPrefix = 0;
    std::vector<Segment>& segments;
    size_t next = 0; // the segment of the next paragraph
    bool inParagraph = false;
    bool broken = false;
    QList<InlineText>* results = nullptr;
    std::vector<char>* mapped = nullptr;
    std::string& out;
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

struct Scan {
    bool parser = false; // a character that can open a span or an escape, or NUL
    bool ascii = true;
};

// Without any character that can open a span or an escape, md4c would give the text back.
// NUL goes to md4c too, which replaces it.
constexpr std::array<quint8, 128> openers = [] {
    std::array<quint8, 128> table{};
    for (char c : std::string_view("\\`*_[]!<>&~", 11))
        table[size_t(c)] = 1;
    table[0] = 1;
    return table;
}();

Scan scan(const QString& text) {
    // 1: an opener, 2: a character beyond ASCII; one table look-up a character.
    quint8 found = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        found |= u < 0x80 ? openers[u] : quint8(2);
    }
    return {(found & 1) != 0, (found & 2) == 0};
}

Buffers& buffers() {
    static thread_local Buffers kept;
    return kept;
}

} // namespace

InlineText InlineText::plain(const QString& text) {
    return {text, {}};
}

std::optional<InlineText> InlineText::parse(const QString& text) {
    if (text.isEmpty())
        return InlineText{};
    const Scan found = scan(text);
    if (!found.parser)
        return plain(text);
    Mapper mapper(buffers());
    mapper.add(0, text, found.ascii);
    QList<InlineText> results(1);
    std::vector<char> mapped(1);
    if (!mapper.run(results, mapped) || !mapped[0])
        return std::nullopt;
    return std::move(results[0]);
}

InlineText InlineText::render(const QString& text) {
    if (auto parsed = parse(text))
        return std::move(*parsed);
    return plain(text);
}

QList<InlineText> InlineText::renderAll(const QStringList& texts) {
    const qsizetype count = texts.size();
    QList<InlineText> rendered(count);
    std::vector<char> parser(static_cast<size_t>(count)); // 1 for a text md4c has to see
    std::vector<char> mapped(static_cast<size_t>(count));
    {
        Mapper mapper(buffers());
        bool any = false;
        for (qsizetype i = 0; i < count; ++i) {
            const Scan found = scan(texts[i]);
            if (found.parser) {
                parser[size_t(i)] = 1;
                mapper.add(i, texts[i], found.ascii);
                any = true;
            }
        }
        if (any && !mapper.run(rendered, mapped))
            std::fill(mapped.begin(), mapped.end(), 0);
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (mapped[size_t(i)])
            continue;
        if (!parser[size_t(i)])
            rendered[i] = texts[i].isEmpty() ? InlineText{} : plain(texts[i]);
        else // a text that did not map in the batch gets a run of its own
            rendered[i] = render(texts[i]);
    }
    return rendered;
}

} // namespace quorb::desk
