#include "NotchDropReader.h"
#include "AsyncTest.h"
#include "CLI/HelperProgram.h"
#include "PdfText.h"
#include "TembrelError.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

using namespace quorb::lecture;
using NotchDropReader::DropItem;

namespace {

class NotchDropReaderTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static DropItem file(const QString& path) {
        return DropItem{QUrl::fromLocalFile(path), {}, std::nullopt, std::nullopt};
    }
    static DropItem text(const QString& value) {
        return DropItem{std::nullopt, {}, std::nullopt, value};
    }
    static DropItem image(const QByteArray& bytes) {
        return DropItem{std::nullopt, bytes, std::nullopt, std::nullopt};
    }

    QTemporaryDir dir;
};

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage decoded(const ImageAttachment& attachment) {
    return QImage::fromData(QByteArray::fromBase64(attachment.base64.toLatin1()));
}

// Noise, so that the encoders cannot shrink the image to nothing.
QImage noise(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random->generate() | (alpha ? 0 : 0xff000000u);
    }
    return image;
}

} // namespace

TEST_F(NotchDropReaderTest, TextsJoinCutAndQuoteTheirExcerpt) {
    // Blank lines stay in the text; the label joins the lines with single blanks.
    auto content =
        NotchDropReader::readNow({text(QStringLiteral("  first\n\nsecond\r\nthird \n"))});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("first\n\nsecond\r\nthird"));
    EXPECT_EQ(content->label, QStringLiteral("“first second third”"));
    EXPECT_FALSE(content->typed);
    EXPECT_TRUE(content->images.isEmpty());

    // 10,000 characters: the first 6000 go on, the label has 70 and an ellipsis.
    QString big;
    for (int i = 0; i < 10'000; ++i)
        big += QChar(u'a' + i % 26);
    content = NotchDropReader::readNow({text(big)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, big.left(6000));
    EXPECT_EQ(content->label, QStringLiteral("“") + big.left(70) + QStringLiteral("…”"));

    // The excerpt boundary: 70 characters get no ellipsis, 71 do.
    EXPECT_EQ(NotchDropReader::excerptLabel(QString(70, u'x')),
              QStringLiteral("“") + QString(70, u'x') + QStringLiteral("”"));
    EXPECT_EQ(NotchDropReader::excerptLabel(QString(71, u'x')),
              QStringLiteral("“") + QString(70, u'x') + QStringLiteral("…”"));

    // Blanks alone are nothing.
    EXPECT_FALSE(NotchDropReader::readNow({text(QStringLiteral(" \n\t\n "))}));
    EXPECT_FALSE(NotchDropReader::readNow({}));

    // A web link gives its absolute text.
    content = NotchDropReader::readNow(
        {DropItem{std::nullopt, {}, QUrl(QStringLiteral("https://example.org/a b?q=1")), {}}});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("https://example.org/a%20b?q=1"));
}

TEST_F(NotchDropReaderTest, FilesGiveTheirTextOrTheirName) {
    // Five files: only the first four are read.
    QList<DropItem> five;
    for (int i = 1; i <= 5; ++i)
        five << file(write(QStringLiteral("n%1.txt").arg(i), QByteArray::number(i)));
    auto content = NotchDropReader::readNow(five);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("1\n\n2\n\n3\n\n4"));

    // Source code is text; an archive and a file of invalid UTF-8 give their names.
    const QString source = write(QStringLiteral("main.cpp"), "int main() { return 0; }\n");
    const QString archive = write(QStringLiteral("notes.zip"), QByteArray("PK\x03\x04", 4));
    const QString latin = write(QStringLiteral("old.txt"), QByteArray("caf\xe9", 4));
    content = NotchDropReader::readNow({file(source)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("int main() { return 0; }"));
    content = NotchDropReader::readNow({file(archive)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named notes.zip)"));
    EXPECT_EQ(content->label, QStringLiteral("“(a file named notes.zip)”"));
    content = NotchDropReader::readNow({file(latin)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named old.txt)"));

    // A file that is gone gives its name too.
    content = NotchDropReader::readNow({file(dir.filePath(QStringLiteral("gone.txt")))});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named gone.txt)"));
}

TEST_F(NotchDropReaderTest, ReadsAreBounded) {
    // A huge text file is read only as far as the cut needs.
    QByteArray huge(5 * 1024 * 1024, 'z');
    const QString big = write(QStringLiteral("big.txt"), huge);
    auto content = NotchDropReader::readNow({file(big)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QString(6000, u'z'));

    // A multi-byte character cut by the read limit is no decoding error.
    QByteArray accents;
    while (accents.size() < NotchDropReader::maxTextFileBytes + 10)
        accents += "\xc3\xa9";
    accents.insert(0, "x"); // the limit now falls inside a character
    content = NotchDropReader::readNow({file(write(QStringLiteral("accents.txt"), accents))});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text.size(), 6000);
    EXPECT_TRUE(content->text.startsWith(QStringLiteral("xé")));

    // A FIFO named like text is refused at once instead of blocking the reader.
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    content = NotchDropReader::readNow({file(fifo)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named pipe.txt)"));

    // An image file over 50 MB is not decoded.
    const QString photo = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encoded(noise(8, 8, false), "PNG"));
        ASSERT_TRUE(f.resize(NotchDropReader::maxImageFileBytes + 1));
    }
    content = NotchDropReader::readNow({file(photo)});
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->images.isEmpty());
    EXPECT_EQ(content->text, QStringLiteral("(a file named huge.png)"));
}

namespace {

// Two pages of text, as a PDF writer makes them.
QByteArray slides() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(24);
        painter.setFont(font);
        painter.drawText(QPointF(200, 400), QStringLiteral("Entropy never decreases"));
        writer.newPage();
        painter.drawText(QPointF(200, 400), QStringLiteral("Second page"));
    }
    return bytes;
}

std::optional<DroppedContent> readDrop(const QList<DropItem>& items) {
    auto outcome = quorb::test::runAsync(NotchDropReader::read(items), std::chrono::seconds(60));
    EXPECT_TRUE(outcome.ok());
    return outcome.value.value_or(std::nullopt);
}

QString helperPath() {
    return HelperProgram::find(QLatin1String(HelperProgram::pdfReader)).value_or(QString());
}

// A PDF whose one page's content is `inflated` blanks, kept as a stream about a thousandth of
// that size.
QByteArray inflatingPdf(qint64 inflated) {
    QByteArray stream;
    z_stream zip{};
    EXPECT_EQ(deflateInit2(&zip, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
    QByteArray blanks(1 << 20, ' ');
    char out[1 << 16];
    for (qint64 left = inflated;;) {
        const qint64 take = std::min<qint64>(left, blanks.size());
        left -= take;
        zip.next_in = reinterpret_cast<Bytef*>(blanks.data());
        zip.avail_in = uInt(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            zip.next_out = reinterpret_cast<Bytef*>(out);
            zip.avail_out = sizeof out;
            status = deflate(&zip, flush);
            stream.append(out, qsizetype(sizeof out - zip.avail_out));
        } while (zip.avail_out == 0);
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&zip);

    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(stream.size()) + " /Filter /FlateDecode >>\nstream\n" +
            stream + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref =
        "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray start = QByteArray::number(pdf.size());
    return pdf + xref + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

} // namespace

TEST_F(NotchDropReaderTest, PdfGivesItsText) {
    const QString path = write(QStringLiteral("slides.pdf"), slides());
    auto content = readDrop({file(path), text(QStringLiteral("and this?"))});
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->text.contains(QStringLiteral("Entropy never decreases")))
        << content->text.toStdString();
    EXPECT_TRUE(content->text.contains(QStringLiteral("Second page")))
        << content->text.toStdString();
    EXPECT_TRUE(content->text.endsWith(QStringLiteral("\n\nand this?")))
        << content->text.toStdString();

    // A PDF that is no document gives its name.
    const QString broken = write(QStringLiteral("broken.pdf"), "not a pdf");
    content = readDrop({file(broken)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named broken.pdf)"));
    EXPECT_EQ(
        quorb::test::runAsync(NotchDropReader::runPdfReader(broken)).errorAs<TembrelError>(),
        TembrelError::cliFailed(QStringLiteral("exit 1: quorb-pdf-text: not a readable PDF")));
}

// A page tree that holds itself keeps the PDF library busy for good: the helper reading it is
// killed when its time is up, not before, and not left running.
TEST_F(NotchDropReaderTest, AReadingThatNeverEndsIsKilledAtItsLimit) {
    const QString looping =
        QDir(QStringLiteral(QUORB_LECTURE_AUDIO_FIXTURES)).filePath("looping-pages.pdf");
    QElapsedTimer clock;
    clock.start();
    const auto outcome =
        quorb::test::runAsync(NotchDropReader::runPdfReader(looping), std::chrono::seconds(60));
    EXPECT_EQ(outcome.errorAs<TembrelError>(), TembrelError::timeout());
    EXPECT_GE(clock.elapsed(), qint64(NotchDropReader::pdfReadingLimit * 1000));
    const auto readers = [&] {
        QStringList found;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(looping.toUtf8()))
                found << pid;
        }
        return found;
    };
    // Its supervisor may still be on its way out on a loaded machine; gone within the grace.
    EXPECT_TRUE(
        quorb::test::spinUntil([&] { return readers().isEmpty(); }, std::chrono::seconds(10)))
        << readers().join(u' ').toStdString();
}

// A stream that inflates to a gigabyte grows the PDF library by hundreds of MB a second, faster on
// a faster machine: the helper stops at its memory bound, and the drop gives the file's name.
TEST_F(NotchDropReaderTest, AReadingThatOutgrowsItsMemoryIsStoppedAtItsBound) {
    const QString path = write(QStringLiteral("inflating.pdf"), inflatingPdf(qint64(1) << 30));
    ASSERT_LT(QFileInfo(path).size(), 4 << 20);

    // Run on its own, with no time limit but this test's, for the most memory it ever held.
    QProcess helper;
    helper.start(helperPath(), {QStringLiteral("6000"), path});
    ASSERT_TRUE(helper.waitForStarted());
    QFile status(QStringLiteral("/proc/%1/status").arg(helper.processId()));
    qint64 peakKiB = 0;
    QElapsedTimer clock;
    clock.start();
    while (!helper.waitForFinished(20) && clock.elapsed() < 120'000) {
        // The most it has held so far, while it runs.
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKiB = std::max(peakKiB, line.mid(6).trimmed().split(' ')[0].toLongLong());
            }
            status.close();
        }
    }
    ASSERT_EQ(helper.state(), QProcess::NotRunning) << "still reading after 120 s";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 1);
    EXPECT_EQ(helper.readAllStandardError().toStdString(),
              "quorb-pdf-text: not a readable PDF: reading it needs more than 512 MiB\n");
    EXPECT_GT(peakKiB, 256 * 1024);
    EXPECT_LE(peakKiB, 512 * 1024);

    // Stopped at its bound or at its time limit, whichever comes first here.
    const auto content = readDrop({file(path)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text, QStringLiteral("(a file named inflating.pdf)"));
}

// Under a bound lower than its own (as a container may set), the reader's allocations fail earlier:
// in Qt's start, in the PDF library's own allocator, in the libraries both use. Wherever the first
// one fails, the reader ends there with the memory reason: never by a signal, never with a verdict
// left to whatever errno held. Bounds from just below the least the program's libraries load in,
// where only the dynamic loader's refusal (status 127) is no reason of the reader's, upwards.
TEST_F(NotchDropReaderTest, WhereverAnAllocationFailsTheReaderGivesTheMemoryReason) {
    const QString path = write(QStringLiteral("inflating.pdf"), inflatingPdf(qint64(256) << 20));
    struct Outcome {
        QProcess::ExitStatus status;
        int code;
        QByteArray errors;
    };
    const auto runWithin = [&](rlim_t bytes) {
        QProcess helper;
        helper.setChildProcessModifier([bytes] {
            const rlimit bound{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &bound);
        });
        helper.start(helperPath(), {QStringLiteral("6000"), path});
        EXPECT_TRUE(helper.waitForFinished(60000));
        return Outcome{helper.exitStatus(), helper.exitCode(), helper.readAllStandardError()};
    };
    constexpr int loaderFailed = 127;
    constexpr rlim_t step = 64 << 10;
    // The least bound the program starts under, to a step.
    rlim_t low = rlim_t(8) << 20;
    rlim_t high = rlim_t(512) << 20;
    ASSERT_NE(runWithin(high).code, loaderFailed);
    while (high - low > step) {
        const rlim_t middle = (low + high) / 2;
        (runWithin(middle).code == loaderFailed ? low : high) = middle;
    }
    int reasons = 0;
    for (rlim_t bytes = high - 4 * step; bytes <= high + 20 * step; bytes += step) {
        SCOPED_TRACE(bytes);
        const Outcome outcome = runWithin(bytes);
        ASSERT_EQ(outcome.status, QProcess::NormalExit) << outcome.errors.toStdString();
        if (outcome.code == loaderFailed)
            continue;
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.errors.toStdString(),
                  "quorb-pdf-text: not a readable PDF: reading it needs more than 512 MiB\n");
        ++reasons;
    }
    EXPECT_GE(reasons, 18);
}

// Threads that load libraries and make logging categories hold process-wide locks now and then;
// a reader that forked without exec could inherit one of them taken and wait on it for good.
TEST_F(NotchDropReaderTest, PdfReadsHoldWhileOtherThreadsTakeProcessWideLocks) {
    const QString path = write(QStringLiteral("slides.pdf"), slides());
    std::atomic<bool> done = false;
    std::thread busy([&] {
        for (int i = 0; !done; ++i) {
            const QByteArray name = "quorb.test.busy." + QByteArray::number(i);
            QLoggingCategory category(name.constData());
            if (void* library = ::dlopen("libm.so.6", RTLD_NOW))
                ::dlclose(library);
        }
    });
    int read = 0;
    for (int i = 0; i < 10; ++i) {
        const auto content = readDrop({file(path)});
        read += content && content->text.contains(QStringLiteral("Second page"));
    }
    done = true;
    busy.join();
    EXPECT_EQ(read, 10);
}

TEST_F(NotchDropReaderTest, HelperReadsAFileOrItsInputAndBoundsWhatItPrints) {
    const QByteArray pdf = slides();
    const QString path = write(QStringLiteral("slides.pdf"), pdf);
    const auto run = [](const QStringList& arguments, const QByteArray& input) {
        QProcess helper;
        helper.start(helperPath(), arguments);
        helper.write(input);
        helper.closeWriteChannel();
        EXPECT_TRUE(helper.waitForFinished(30000));
        return std::pair(helper.exitCode(), QString::fromUtf8(helper.readAllStandardOutput()));
    };
    auto [status, text] = run({QStringLiteral("6000"), path}, {});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("Second page"))) << text.toStdString();
    // Enough text from the first page: the second is not read.
    std::tie(status, text) = run({QStringLiteral("5"), path}, {});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("Entropy"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Second page"))) << text.toStdString();
    std::tie(status, text) = run({QStringLiteral("6000")}, pdf);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("Second page"))) << text.toStdString();
    EXPECT_EQ(run({QStringLiteral("6000")}, "not a pdf").first, 1);
    EXPECT_EQ(run({QStringLiteral("6000"), dir.path()}, {}).first, 1);
    // A file past the bound on what it takes is refused before it is read.
    QFile large(dir.filePath(QStringLiteral("large.pdf")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize((qint64(256) << 20) + 1));
    large.close();
    QProcess helper;
    helper.start(helperPath(), {QStringLiteral("6000"), large.fileName()});
    EXPECT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 1);
    EXPECT_EQ(helper.readAllStandardError().toStdString(),
              "quorb-pdf-text: not a regular file of at most 256 MiB\n");
    EXPECT_EQ(run({QStringLiteral("many"), path}, {}).first, 2);

    // Cut at the bound, never inside a character.
    const QString big = QString(PdfText::maxTextBytes - 1, u'x') + QStringLiteral("é");
    EXPECT_EQ(PdfText::bounded(big), QByteArray(PdfText::maxTextBytes - 1, 'x'));
    EXPECT_EQ(PdfText::bounded(QStringLiteral("é")), QByteArray("\xC3\xA9"));
}

TEST_F(NotchDropReaderTest, ImagesAreLabelledAndScaled) {
    const QByteArray small = encoded(noise(40, 30, false), "PNG");

    // An image file alone: its name, unquoted.
    auto content = NotchDropReader::readNow({file(write(QStringLiteral("board.png"), small))});
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->text.isEmpty());
    EXPECT_EQ(content->images.size(), 1);
    EXPECT_EQ(content->label, QStringLiteral("board.png"));

    // Image data without a file: "the image"; three of them: "3 images".
    content = NotchDropReader::readNow({image(small)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->label, QStringLiteral("the image"));
    content = NotchDropReader::readNow({image(small), image(small), image(small)});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->label, QStringLiteral("3 images"));
    EXPECT_EQ(content->images.size(), 3);

    // An image with a text file: the text's excerpt is the label.
    content = NotchDropReader::readNow(
        {file(write(QStringLiteral("a.png"), small)), file(write(QStringLiteral("b.txt"), "hi"))});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->label, QStringLiteral("“hi”"));
    EXPECT_EQ(content->images.size(), 1);

    // Undecodable image bytes add nothing.
    EXPECT_FALSE(NotchDropReader::readNow({image("garbage")}));
}

TEST_F(NotchDropReaderTest, LargeImagesScaleAndPickTheirEncoding) {
    // 4000 x 3000 with transparency: 1568 x 1176, PNG when small enough.
    QImage clear(4000, 3000, QImage::Format_ARGB32);
    clear.fill(QColor(200, 30, 30, 120));
    auto attachment = NotchDropReader::imageAttachment(encoded(clear, "PNG"));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->mediaType, QStringLiteral("image/png"));
    EXPECT_FALSE(attachment->base64.contains(QLatin1Char('\n')));
    QImage back = decoded(*attachment);
    EXPECT_EQ(back.size(), QSize(1568, 1176));
    EXPECT_TRUE(back.hasAlphaChannel());

    // With alpha but a PNG past 3,999,999 bytes: JPEG instead.
    attachment = NotchDropReader::imageAttachment(encoded(noise(1568, 1200, true), "PNG"));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->mediaType, QStringLiteral("image/jpeg"));

    // An opaque 1000 x 800 photograph keeps its size and goes as JPEG.
    attachment = NotchDropReader::imageAttachment(encoded(noise(1000, 800, false), "JPEG"));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->mediaType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(decoded(*attachment).size(), QSize(1000, 800));
}

TEST_F(NotchDropReaderTest, MimeDataBecomesItemsAndIsReadOffTheMainThread) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(write(QStringLiteral("q.txt"), "What is a monad?")),
                  QUrl(QStringLiteral("https://example.org/"))});
    const auto items = NotchDropReader::items(mime);
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].fileUrl);
    EXPECT_TRUE(items[1].url);

    auto outcome = quorb::test::runAsync(NotchDropReader::read(items));
    ASSERT_TRUE(outcome.ok());
    ASSERT_TRUE(*outcome.value);
    EXPECT_EQ((*outcome.value)->text, QStringLiteral("What is a monad?\n\nhttps://example.org/"));

    QMimeData plain;
    plain.setText(QStringLiteral("plain words"));
    const auto textItems = NotchDropReader::items(plain);
    ASSERT_EQ(textItems.size(), 1);
    EXPECT_EQ(textItems[0].text, QStringLiteral("plain words"));
    EXPECT_TRUE(NotchDropReader::items(QMimeData()).isEmpty());
}
