/*
 * Registers the font files of one folder with Qt's font database and answers requests for a weight
 * and width with the closest registered instance. The path runs from standardFolders() through
 * load() to the instance list, which nearest() searches and font() turns into a QFont. shared()
 * keeps one loaded set for the whole program. A set returned by load() holds at least one
 * instance, and nearest() depends on that.
 */
#include "ArchivoFonts.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace quorb {

QStringList ArchivoFonts::standardFolders() {
    QStringList folders{QCoreApplication::applicationDirPath() +
                        QStringLiteral("/../share/quorb/fonts")};
    if (const QString& data = Paths::buildTree().data; !data.isEmpty())
        folders << data + QStringLiteral("/fonts");
    return folders;
}

std::optional<ArchivoFonts> ArchivoFonts::load(const QStringList& folders) {
    static const QRegularExpression pattern(QStringLiteral("^Archivo-(\\d+)-(\\d+)\\.ttf$"));
    for (const QString& folder : folders) {
        const QDir dir(folder);
        const QStringList files =
            dir.entryList({QStringLiteral("Archivo-*.ttf")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            continue;
        ArchivoFonts fonts;
        fonts.folder_ = dir.canonicalPath();
        for (const QString& file : files) {
            const auto match = pattern.match(file);
            // The glob above also admits names such as Archivo-Bold.ttf; only names with two
            // numbers give a weight and a width.
            if (!match.hasMatch())
                continue;
            // A file that can't be registered yields an id without families and is skipped, so one
            // bad file doesn't lose the rest.
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty())
                continue;
            const QString& family = families.first();
            const QStringList styles = QFontDatabase::styles(family);
            const int faceWeight =
                styles.isEmpty() ? QFont::Normal : QFontDatabase::weight(family, styles.first());
            fonts.instances_.append(
                {match.captured(1).toInt(), match.captured(2).toInt(), family, faceWeight});
        }
        // A folder whose files were all skipped doesn't end the search; the next folder gets its
        // turn.
        if (!fonts.instances_.isEmpty())
            return fonts;
    }
    return std::nullopt;
}

const ArchivoFonts* ArchivoFonts::shared() {
    // The outcome is kept even when nothing was found, so later calls don't search the folders
    // again.
    static const std::optional<ArchivoFonts> fonts = load(standardFolders());
    return fonts ? &*fonts : nullptr;
}

void ArchivoFonts::readSystemConfiguration() {
    // Qt's font database sits on fontconfig and initialises it the same way on first use.
    FcInit();
}

const ArchivoFonts::Instance& ArchivoFonts::nearest(qreal weight, qreal width) const {
    // A step in width shows more than the same step in weight.
    const auto distance = [&](const Instance& i) {
        // Asked for (450, 90), an instance (400, 100) scores 50 + 100 = 150 and an instance (400,
        // 90) scores 50, so the second wins. On a tie the earlier one in the list stays, because
        // the comparison below is strict.
        return std::abs(i.weight - weight) + 10 * std::abs(i.width - width);
    };
    const Instance* best = &instances_.first();
    for (const Instance& i : instances_) {
        if (distance(i) < distance(*best))
            best = &i;
    }
    return *best;
}

QFont ArchivoFonts::font(qreal size, qreal weight, qreal width) const {
    const Instance& instance = nearest(weight, width);
    QFont font(instance.family);
    // Qt rejects pixel sizes of zero or less, so a size that rounds to 0 becomes 1.
    font.setPixelSize(std::max(1, qRound(size)));
    // The face's own weight and any width, so that Qt neither emboldens nor stretches it.
    font.setWeight(QFont::Weight(instance.faceWeight));
    font.setStretch(QFont::AnyStretch);
    return font;
}

} // namespace quorb
