#include "DeskAttachments.h"

#include "AsyncTest.h"
#include "Attachments.h"
#include "DraftInsert.h"
#include "LiveSession.h"
#include "ServiceStandIn.h"
#include "StandInExchange.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::spinUntil;

namespace {

// Makes a file of exactly size bytes below the test home by resizing an empty one, so it reads
// back as zeros and a large file needs no buffer here. Opening for writing also empties a file
// left under the same name.
QString writeFile(const QString& name, qint64 size) {
    const QString path = test::TestHome::path() + QStringLiteral("/drop/") + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.resize(size);
    return path;
}

// The caller owns the result. The URLs keep the order of paths, which matters when only the first
// ten files are sent.
QMimeData* filesMime(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime->setUrls(urls);
    return mime;
}

// Encodes a small red image in the given format. If Qt has no writer for that format the save
// fails and the result is empty, so a caller has to check for that.
QByteArray imageBytes(const char* format) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bar's side over the live client against a fresh stand-in over real TLS: the draft is a
// plain text whose caret stays at the end.
class DeskAttachmentsTest : public ::testing::Test {
protected:
    // The order matters: the home is reset first because the token file lives in it, the service
    // must be running before the sign-in, and the attachments are built on the signed-in session.
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session =
            standin::signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
        DeskAttachments::Hooks hooks;
        hooks.insert = [this](const QString& text) {
            draft = insertAtCaret(draft, draft.size(), text).first;
        };
        hooks.note = [this](const QString& text) { notes.append(text); };
        hooks.fail = [this](std::exception_ptr) { ++failures; };
        // The clock is fixed so that pasted images get a known name. Its fraction is cut and not
        // rounded: 1795000000.75 gives pasted-1795000000.png.
        attachments = std::make_unique<DeskAttachments>(DeskAPI::forSession(*session), hooks,
                                                        [] { return 1795000000.75; });
    }

    QList<standin::Request> uploads() const {
        return standIn.requests(QStringLiteral("desk/api/upload"));
    }

    // Also true before the first upload has begun, so a wait needs another sign that the work has
    // started, such as the handled signal or the number of requests.
    bool settled() const { return attachments->uploading() == 0; }

    // Members are destroyed in reverse order, so the attachments go before the session they use,
    // and the session before the service it talks to.
    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    std::unique_ptr<DeskAttachments> attachments;
    QString draft = QStringLiteral("look");
    QStringList notes;
    int failures = 0;
};

} // namespace

TEST_F(DeskAttachmentsTest, TwelveFilesGiveTenUploadsInOrder) {
    QStringList paths;
    // Padded to two digits, f00 to f11, the names sort in the order the files were given, so a
    // sorted list shows which ten were sent.
    for (int i = 0; i < 12; ++i)
        paths.append(writeFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), 10));
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    QSignalSpy handled(attachments.get(), &DeskAttachments::handled);
    EXPECT_TRUE(attachments->attach(*mime));
    ASSERT_TRUE(spinUntil([&] { return handled.count() == 1 && settled(); }));
    ASSERT_EQ(uploads().size(), 10);
    // Uploads run side by side: they may reach the service in any order.
    QStringList names;
    // The query is "name=" followed by the encoded file name, and mid(5) skips those five
    // characters.
    for (const standin::Request& r : uploads())
        names.append(QUrl::fromPercentEncoding(r.query.mid(5)));
    names.sort();
    EXPECT_EQ(names.first(), QStringLiteral("f00.txt"));
    EXPECT_EQ(names.last(), QStringLiteral("f09.txt"));
    EXPECT_EQ(draft.count(QStringLiteral("@/home/quorb/uploads/")), 10);
    EXPECT_TRUE(draft.startsWith(QStringLiteral("look @/home/quorb/uploads/")));
    EXPECT_TRUE(draft.endsWith(QLatin1Char(' ')));
    // The two files beyond the tenth are left out without a note.
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(DeskAttachmentsTest, TheByteLimitIsExactAndARefusedFileLeavesTheOthers) {
    const QString exact = writeFile(QStringLiteral("exact.bin"), Attachments::maxBytes);
    const QString over = writeFile(QStringLiteral("over.bin"), Attachments::maxBytes + 1);
    const QString small = writeFile(QStringLiteral("small.txt"), 3);
    // The file that is too large comes first, so giving up at the first refusal would lose the
    // other two.
    std::unique_ptr<QMimeData> mime(filesMime({over, exact, small}));
    QSignalSpy handled(attachments.get(), &DeskAttachments::handled);
    EXPECT_TRUE(attachments->attach(*mime));
    // 20 MB through TLS: a loaded machine with sanitizers takes its time.
    ASSERT_TRUE(
        spinUntil([&] { return handled.count() == 1 && settled(); }, std::chrono::seconds(90)));
    ASSERT_EQ(uploads().size(), 2);
    QList<qsizetype> sizes;
    for (const standin::Request& r : uploads())
        sizes.append(r.body.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<qsizetype>{3, Attachments::maxBytes}));
    EXPECT_EQ(notes, QStringList{"over.bin is over 20 MB"});
    EXPECT_TRUE(draft.contains(QStringLiteral("@/home/quorb/uploads/exact.bin ")));
    EXPECT_TRUE(draft.contains(QStringLiteral("@/home/quorb/uploads/small.txt ")));
}

TEST(Attachments, ReadsRegularFilesOnlyAndNeverBlocks) {
    test::TestHome::reset();
    const QString dir = test::TestHome::path() + QStringLiteral("/odd");
    QDir().mkpath(dir);
    const QString fifo = dir + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    // No writer ever comes: a blocking open or read would hang here.
    const Attachments::File fromFifo = Attachments::readFile(fifo);
    EXPECT_LT(timer.elapsed(), 2000);
    // Missing data is how readFile refuses. The name is filled in all the same, so a message can
    // still say which file it was.
    EXPECT_FALSE(fromFifo.data);
    EXPECT_EQ(fromFifo.name, QStringLiteral("pipe"));

    EXPECT_FALSE(Attachments::readFile(dir).data);                           // a folder
    EXPECT_FALSE(Attachments::readFile(dir + QStringLiteral("/none")).data); // missing
    // Reading this device never comes to an end of file, so it cannot be read whole like a regular
    // file.
    EXPECT_FALSE(Attachments::readFile(QStringLiteral("/dev/zero")).data);   // a device
    const QString path = writeFile(QStringLiteral("five.txt"), 5);
    // The second argument is the largest size allowed, itself included: five bytes pass with 5 and
    // are refused with 4.
    EXPECT_EQ(Attachments::readFile(path, 5).data, QByteArray(5, '\0'));
    EXPECT_FALSE(Attachments::readFile(path, 4).data);
}

TEST_F(DeskAttachmentsTest, AFifoAmongDroppedFilesIsRefusedWithoutBlocking) {
    const QString fifo = test::TestHome::path() + QStringLiteral("/drop-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString small = writeFile(QStringLiteral("a.txt"), 2);
    std::unique_ptr<QMimeData> mime(filesMime({fifo, small}));
    QSignalSpy handled(attachments.get(), &DeskAttachments::handled);
    EXPECT_TRUE(attachments->attach(*mime));
    ASSERT_TRUE(spinUntil([&] { return handled.count() == 1 && settled(); }));
    // A pipe is refused in the same words as a file over the limit, and the small file after it
    // still goes up.
    EXPECT_EQ(notes, QStringList{"drop-pipe is over 20 MB"});
    EXPECT_EQ(uploads().size(), 1);
}

TEST_F(DeskAttachmentsTest, TwoUploadsLandInTheOrderTheyFinish) {
    const QString slow = writeFile(QStringLiteral("slow.txt"), 1);
    const QString quick = writeFile(QStringLiteral("quick.txt"), 1);
    // The answer to the upload that arrives first is held until the other one has landed, so
    // the order does not depend on how fast a loaded machine serves the second.
    QPointer<standin::Exchange> held;
    int arrived = 0;
    standIn.addRoute("POST", QStringLiteral("desk/api/upload"), [&](standin::Exchange& exchange) {
        const QString name =
            exchange.request().queryValue(QStringLiteral("name")).value_or(QString());
        if (++arrived == 1) {
            // Returning without a response keeps the upload open. The QPointer becomes null if the
            // exchange is destroyed in the meantime, which is checked before the late answer is
            // sent.
            held = &exchange;
            return;
        }
        exchange.respond(standin::Reply::json(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/home/quorb/uploads/") + name}}));
    });
    std::unique_ptr<QMimeData> mime(filesMime({slow, quick}));
    EXPECT_TRUE(attachments->attach(*mime));
    ASSERT_TRUE(spinUntil([&] { return attachments->uploading() == 2; }));
    // The held upload keeps the count at 1, so this point is reached only once the other one has
    // finished.
    ASSERT_TRUE(spinUntil([&] { return uploads().size() == 2 && attachments->uploading() == 1; }));
    ASSERT_TRUE(held);
    held->respond(
        standin::Reply::json(QJsonObject{{QStringLiteral("path"), QStringLiteral("/up/late")}}));
    ASSERT_TRUE(spinUntil([&] { return settled(); }));
    ASSERT_EQ(uploads().size(), 2);
    // Either file may arrive second, so its name is taken from the request log. Its path stands
    // first in the draft because it was answered first.
    const QString second = QUrl::fromPercentEncoding(uploads()[1].query.mid(5));
    EXPECT_EQ(draft, QStringLiteral("look @/home/quorb/uploads/") + second +
                         QStringLiteral(" @/up/late "));

    // A failed upload inserts nothing and still counts down.
    standIn.script("POST", QStringLiteral("desk/api/upload"),
                   standin::Reply::error(500, QStringLiteral("boom"), QStringLiteral("No.")));
    std::unique_ptr<QMimeData> again(filesMime({quick}));
    EXPECT_TRUE(attachments->attach(*again));
    ASSERT_TRUE(spinUntil([&] { return failures == 1 && settled(); }));
    // The two paths from before are still there, and the failed upload adds no third.
    EXPECT_EQ(draft.count(QLatin1Char('@')), 2);
}

TEST_F(DeskAttachmentsTest, TextPastesAsTextAndImagesGoUpAsPng) {
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_FALSE(attachments->attach(text));
    QMimeData nothing;
    nothing.setData(QStringLiteral("application/x-other"), "x");
    EXPECT_FALSE(attachments->attach(nothing));

    QMimeData png;
    const QByteArray pngBytes = imageBytes("PNG");
    png.setData(QStringLiteral("image/png"), pngBytes);
    QMimeData tiff;
    tiff.setData(QStringLiteral("image/tiff"), imageBytes("TIFF"));
    // Without a TIFF writer the data would be empty, and the checks below would fail for a reason
    // that has nothing to do with attach.
    ASSERT_FALSE(tiff.data(QStringLiteral("image/tiff")).isEmpty()) << "TIFF plugin missing";
    EXPECT_TRUE(attachments->attach(png));
    EXPECT_TRUE(attachments->attach(tiff));
    ASSERT_TRUE(spinUntil([&] { return uploads().size() == 2 && settled(); }));
    // Two images within one second share one name.
    for (const standin::Request& r : uploads()) {
        EXPECT_EQ(r.query, QByteArray("name=pasted-1795000000.png"));
        EXPECT_EQ(QImage::fromData(r.body, "PNG").size(), QSize(4, 4));
    }
    // A PNG goes up byte for byte as it was pasted; only the TIFF is encoded anew.
    EXPECT_EQ(uploads()[0].body, pngBytes);

    QMimeData badTiff;
    badTiff.setData(QStringLiteral("image/tiff"), "not an image");
    // The answer is already false here, so the image has to be decoded before attach returns and
    // not later during the upload.
    EXPECT_FALSE(attachments->attach(badTiff));
}
