/*
 * Turns the bytes of a JSON brand file into a manifest that is complete whatever the input holds.
 * parse() starts from the built-in values, and the read helpers replace a field only when its key
 * holds a usable value, so a bad entry costs no more than itself. Colours must pass rgb() first,
 * and the weights and widths of roles go through the clamps. TypeRole::fromJson stands apart from
 * this path and is strict: it fails as a whole instead of falling back.
 */
#include "BrandManifest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quorb::lecture {

namespace {

// An empty string counts as a value and replaces the default; null, a number or a missing key
// leaves the field alone.
void readString(const QJsonObject& o, const QString& key, QString& field) {
    const QJsonValue v = o.value(key);
    if (v.isString())
        field = v.toString();
}

void readNumber(const QJsonObject& o, const QString& key, double& field) {
    const QJsonValue v = o.value(key);
    if (v.isDouble())
        field = v.toDouble();
}

// The text is stored as written, with any blanks around it, but only after rgb() has accepted it,
// so a colour taken from a file can be parsed again later.
void readColor(const QJsonObject& o, const QString& key, QString& field) {
    const QJsonValue v = o.value(key);
    if (v.isString() && BrandManifest::rgb(v.toString()))
        field = v.toString();
}

// Only exactly four numbers make a curve; other elements are skipped.
void readCurve(const QJsonObject& o, const QString& key, QList<double>& field) {
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return;
    QList<double> numbers;
    // [0.2, "x", 0.8, 0.2, 1] still makes a curve, because four numbers remain once the text is
    // skipped; three or five numbers keep the old curve.
    for (const QJsonValue element : v.toArray()) {
        if (element.isDouble())
            numbers.append(element.toDouble());
    }
    if (numbers.size() == 4)
        field = numbers;
}

// A present member replaces the fallback's (weight and width limited); a missing one keeps the
// fallback's value as it is.
TypeRole readRole(const QJsonValue& value, const TypeRole& fallback) {
    if (!value.isObject())
        return fallback;
    const QJsonObject o = value.toObject();
    // Members are replaced one by one on a copy of the fallback: {"weight": 1000} read over 17,
    // 700, 100 gives 17, 900, 100. The size is not limited.
    TypeRole role = fallback;
    if (o.value(QLatin1String("size")).isDouble())
        role.size = o.value(QLatin1String("size")).toDouble();
    if (o.value(QLatin1String("weight")).isDouble())
        role.weight = BrandManifest::clampWeight(o.value(QLatin1String("weight")).toDouble());
    if (o.value(QLatin1String("width")).isDouble())
        role.width = BrandManifest::clampWidth(o.value(QLatin1String("width")).toDouble());
    return role;
}

double clamp(double x, double low, double high) {
    // Comparisons with NaN are false, so std::max and std::min would pass it through unchanged.
    if (std::isnan(x))
        return low;
    return std::min(std::max(x, low), high);
}

// Returns -1 for a character that is no hex digit. Comparing with the ASCII ranges also keeps out
// the digits of other scripts.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

// One missing or non-numeric member rejects the whole role. Nothing is clamped, so finite values
// written by toJson() come back as they were.
std::optional<TypeRole> TypeRole::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue size = o.value(QLatin1String("size"));
    const QJsonValue weight = o.value(QLatin1String("weight"));
    const QJsonValue width = o.value(QLatin1String("width"));
    if (!size.isDouble() || !weight.isDouble() || !width.isDouble())
        return std::nullopt;
    return TypeRole{size.toDouble(), weight.toDouble(), width.toDouble()};
}

QJsonObject TypeRole::toJson() const {
    return {{QStringLiteral("size"), size},
            {QStringLiteral("weight"), weight},
            {QStringLiteral("width"), width}};
}

const BrandManifest& BrandManifest::defaultManifest() {
    // Initialised on the first call, and only once even when several threads make that call
    // together.
    static const BrandManifest manifest;
    return manifest;
}

BrandManifest BrandManifest::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultManifest();
    // An empty file opens but holds no JSON object, so it gives the built-in values as well.
    return parse(file.readAll());
}

BrandManifest BrandManifest::parse(const QByteArray& bytes) {
    BrandManifest m;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return m;
    const QJsonObject root = document.object();

    readString(root, QStringLiteral("family"), m.family);
    readString(root, QStringLiteral("appName"), m.appName);
    readString(root, QStringLiteral("individualOption"), m.individualOption);

    // A section that is missing or is not an object is skipped whole, here and in the sections
    // below.
    if (const QJsonValue v = root.value(QLatin1String("colors")); v.isObject()) {
        const QJsonObject o = v.toObject();
        readColor(o, QStringLiteral("obsidian"), m.colors.obsidian);
        readColor(o, QStringLiteral("ice"), m.colors.ice);
        readColor(o, QStringLiteral("red"), m.colors.red);
        readColor(o, QStringLiteral("quiet"), m.colors.quiet);
        readColor(o, QStringLiteral("notch"), m.colors.notch);
    }

    if (const QJsonValue v = root.value(QLatin1String("font")); v.isObject())
        readString(v.toObject(), QStringLiteral("file"), m.fontFile);

    if (const QJsonValue v = root.value(QLatin1String("type")); v.isObject()) {
        const QJsonObject o = v.toObject();
        // The field is both fallback and target: its current value, still the built-in one, fills
        // in whatever the file leaves out.
        const auto role = [&](const char* key, TypeRole& field) {
            field = readRole(o.value(QLatin1String(key)), field);
        };
        role("answer", m.types.answer);
        role("studentAnswer", m.types.studentAnswer);
        role("question", m.types.question);
        role("title", m.types.title);
        role("label", m.types.label);
        role("value", m.types.value);
        role("helper", m.types.helper);
        role("status", m.types.status);
    }

    if (const QJsonValue v = root.value(QLatin1String("motion")); v.isObject()) {
        const QJsonObject o = v.toObject();
        Motion& motion = m.motion;
        readCurve(o, QStringLiteral("settle"), motion.settle);
        readCurve(o, QStringLiteral("glide"), motion.glide);
        readCurve(o, QStringLiteral("snap"), motion.snap);
        readNumber(o, QStringLiteral("moveMs"), motion.moveMs);
        readNumber(o, QStringLiteral("leaveMs"), motion.leaveMs);
        readNumber(o, QStringLiteral("unclenchMs"), motion.unclenchMs);
        readNumber(o, QStringLiteral("drawMs"), motion.drawMs);
        readNumber(o, QStringLiteral("beatMs"), motion.beatMs);
        readNumber(o, QStringLiteral("stripeFraction"), motion.stripeFraction);
        readNumber(o, QStringLiteral("stripeThickness"), motion.stripeThickness);
        motion.unclenchFrom = readRole(o.value(QLatin1String("unclenchFrom")), motion.unclenchFrom);
        const QJsonValue answer = o.value(QLatin1String("unclenchAnswer"));
        // Unlike the other keys, this one is assigned whenever "motion" is an object. Anything but
        // a literal true gives false, which is also the built-in value.
        motion.unclenchAnswer = answer.isBool() && answer.toBool();
    }

    if (const QJsonValue v = root.value(QLatin1String("assets")); v.isObject()) {
        const QJsonObject o = v.toObject();
        readString(o, QStringLiteral("menuBarTemplate"), m.assets.menuBarTemplate);
        readString(o, QStringLiteral("menuBarBase"), m.assets.menuBarBase);
        readString(o, QStringLiteral("menuBarAccent"), m.assets.menuBarAccent);
        readString(o, QStringLiteral("lockup"), m.assets.lockup);
        readString(o, QStringLiteral("appIcon"), m.assets.appIcon);
    }
    return m;
}

std::optional<BrandManifest::Rgb> BrandManifest::rgb(const QString& text) {
    // Only blanks and tabs are trimmed: a line break makes the text no colour.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    const QStringView hex = QStringView(text).mid(begin, end - begin);
    // The size is tested first because front() needs a non-empty view, and a text of blanks alone
    // has been trimmed to nothing.
    if (hex.size() != 7 || hex.front() != QLatin1Char('#'))
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : hex.mid(1)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // Six digits fill 24 bits, so nothing overflows: "#D7141A" becomes 0xD7141A, which the
        // shifts below split into 215, 20 and 26.
        value = value * 16 + quint32(digit);
    }
    return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

double BrandManifest::clampWeight(double weight) {
    return clamp(weight, 100, 900);
}

// Applied only to widths read from a file. Built-in roles skip it, so a change of these bounds
// must be matched by hand in the defaults, where unclenchFrom sits right on the lower one.
double BrandManifest::clampWidth(double width) {
    return clamp(width, 62, 125);
}

} // namespace quorb::lecture
