#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::lecture {

// One instance of the variable brand font: a size in points and the 'wght' and 'wdth' axes.
struct TypeRole {
    double size = 0;
    double weight = 400;
    double width = 100;

    // Reads an object with the numbers "size", "weight" and "width", all required.
    static std::optional<TypeRole> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const TypeRole&) const = default;
};

// The look of the Lecture module: name texts, colours (hex texts), type scale, motion timings
// and brand image paths. Data only: fonts, images and animations are made by the brand theme.
struct BrandManifest {
    struct Colors {
        QString obsidian = QStringLiteral("#0C0D11");
        QString ice = QStringLiteral("#D8DEE4");
        QString red = QStringLiteral("#D7141A");
        QString quiet = QStringLiteral("#959CA4");
        QString notch = QStringLiteral("#000000");
        bool operator==(const Colors&) const = default;
    };

    struct Types {
        TypeRole answer{17, 700, 100};
        TypeRole studentAnswer{16, 420, 100};
        TypeRole question{12, 420, 100};
        TypeRole title{24, 760, 100};
        TypeRole label{16, 560, 100};
        TypeRole value{16, 420, 100};
        TypeRole helper{14, 420, 100};
        TypeRole status{13, 900, 100};
        bool operator==(const Types&) const = default;
    };

    struct Motion {
        // Control points x1, y1, x2, y2 of cubic timing curves from (0, 0) to (1, 1).
        QList<double> settle{0.25, 1.45, 0.5, 1.0};
        QList<double> glide{0.6, 0.0, 0.3, 1.0};
        QList<double> snap{0.2, 0.8, 0.2, 1.0};
        double moveMs = 420;
        double leaveMs = 200;
        double unclenchMs = 620;
        double drawMs = 480;
        double beatMs = 120;
        TypeRole unclenchFrom{0, 100, 62};
        double stripeFraction = 0.62;
        double stripeThickness = 2.0;
        bool unclenchAnswer = false;
        bool operator==(const Motion&) const = default;
    };

    struct Assets {
        QString menuBarTemplate = QStringLiteral("generated/menubar.png");
        QString menuBarBase = QStringLiteral("generated/menubar-base.png");
        QString menuBarAccent = QStringLiteral("generated/menubar-red.png");
        QString lockup = QStringLiteral("generated/lockup-on-dark.png");
        QString appIcon = QStringLiteral("generated/AppIcon.icns");
        bool operator==(const Assets&) const = default;
    };

    struct Rgb {
        int r = 0;
        int g = 0;
        int b = 0;
        bool operator==(const Rgb&) const = default;
    };

    QString family = QStringLiteral("quorb individual");
    QString appName = QStringLiteral("tembrel");
    QString individualOption = QStringLiteral("individual");
    Colors colors;
    QString fontFile = QStringLiteral("fonts/Archivo-Variable.ttf");
    Types types;
    Motion motion;
    Assets assets;

    bool operator==(const BrandManifest&) const = default;

    // The built-in manifest, made once.
    static const BrandManifest& defaultManifest();

    // The file's manifest; the built-in one when the file cannot be read. Never fails.
    static BrandManifest load(const QString& path);
    // Lenient: every key falls back to its built-in value on its own; bytes that are no JSON
    // object give the built-in manifest whole.
    static BrandManifest parse(const QByteArray& bytes);

    // "#RRGGBB" with blanks or tabs around it; nothing for any other text.
    static std::optional<Rgb> rgb(const QString& text);
    // NaN becomes the lower bound.
    static double clampWeight(double weight);
    static double clampWidth(double width);
};

} // namespace quorb::lecture
