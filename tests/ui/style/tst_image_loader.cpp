/*
 * Tests ImageLoader and the NetworkImage widget against a loopback HTTP peer whose answers each
 * test can script. The loader downloads through an HttpClient, shares one download between callers
 * that ask for the same address, and keeps images in a cache directory that a later loader can
 * read from. The tests check request counts on the peer, that a failure gives a null image, that a
 * deleted context never gets its callback, and how NetworkImage's state follows its address.
 * Callbacks arrive through the event loop, so each test waits with a timeout for its Outcome.
 */
#include "core/common/ManualScheduler.h"
#include "core/http/HttpClient.h"
#include "core/http/LoopbackHttpPeer.h"
#include "ui/style/ImageLoader.h"
#include "ui/style/NetworkImage.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using kaleidra::test::httpAnswer;
using kaleidra::test::LoopbackHttpPeer;
using kaleidra::test::PeerRequest;

namespace {
// Builds a 4x3 image of one colour and encodes it as PNG bytes in memory, which is what the peer
// serves.
QByteArray pngBytes(const QColor& color) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Records whether a load callback ran and the image it received.
struct Outcome {
    bool called = false;
    QImage image;
};
}  // namespace

class ImageLoaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir cache_;
    // Created anew in init and deleted in cleanup, so each test starts with an empty request list.
    LoopbackHttpPeer* peer_ = nullptr;
    QNetworkAccessManager network_;
    ManualScheduler clock_;
    HttpClient http_{&network_, &clock_};

    // Builds an absolute loopback address using the port the peer is listening on.
    QUrl at(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(peer_->port()).arg(path));
    }

    // Spins the event loop for up to ten seconds until the callback has run.
    static void wait(const Outcome& outcome) { QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 10000); }

private slots:
    void init() {
        peer_ = new LoopbackHttpPeer(this);
        peer_->respond = [](const PeerRequest& request) {
            // Matches by prefix, so addresses with a query such as "?v=2" still get the PNG.
            if (request.target.startsWith("/red.png")) return httpAnswer(200, pngBytes(Qt::red), "Content-Type: image/png\r\n");
            // Answers 200 with a body that is not an image, so decoding must fail.
            if (request.target == "/text") return httpAnswer(200, "not a picture");
            return httpAnswer(404, "missing");
        };
    }
    void cleanup() { delete peer_; }

    void twoLoadsShareOneDownloadAndLaterLoadsUseTheDiskCache() {
        ImageLoader loader(&http_, cache_.filePath(QStringLiteral("images")));
        Outcome a, b;
        loader.load(at("/red.png"), this, [&](const QImage& i) { a = {true, i}; });
        loader.load(at("/red.png"), this, [&](const QImage& i) { b = {true, i}; });
        QVERIFY(!a.called);  // never inside load()
        // Both callers are answered, yet the peer saw only one request.
        wait(a);
        wait(b);
        QCOMPARE(peer_->requests.size(), 1);
        QCOMPARE(a.image.size(), QSize(4, 3));
        QCOMPARE(a.image.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(b.image.size(), QSize(4, 3));

        // A new loader (a later start) on the same cache directory needs no network.
        ImageLoader later(&http_, cache_.filePath(QStringLiteral("images")));
        Outcome c;
        later.load(at("/red.png"), this, [&](const QImage& i) { c = {true, i}; });
        wait(c);
        QCOMPARE(c.image.size(), QSize(4, 3));
        // The count is still one, so the new loader took the image from the cache directory.
        QCOMPARE(peer_->requests.size(), 1);
    }

    void failuresGiveANullImage_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("status 404") << QStringLiteral("/missing.png");
        QTest::newRow("not a picture") << QStringLiteral("/text");
    }
    void failuresGiveANullImage() {
        QFETCH(QString, path);
        ImageLoader loader(&http_, QString{});
        Outcome outcome;
        loader.load(at(path), this, [&](const QImage& i) { outcome = {true, i}; });
        wait(outcome);
        QVERIFY(outcome.image.isNull());
    }

    // Each row is an address the loader must refuse before any download starts.
    void unusableAddressesFailWithoutNetwork_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("relative without base") << QStringLiteral("/static/a.png");
    }
    void unusableAddressesFailWithoutNetwork() {
        QFETCH(QString, address);
        ImageLoader loader(&http_, QString{});
        Outcome outcome;
        loader.load(QUrl(address), this, [&](const QImage& i) { outcome = {true, i}; });
        wait(outcome);
        QVERIFY(outcome.image.isNull());
        // The refusal happens without the network: no download was counted.
        QCOMPARE(loader.downloadsStarted(), 0);
    }

    void relativeAddressesResolveAgainstTheBase() {
        ImageLoader loader(&http_, QString{});
        // Relative addresses are resolved against this base, so the peer sees the path exactly as
        // given.
        loader.setBaseUrl(at("/"));
        Outcome outcome;
        loader.load(QUrl(QStringLiteral("/red.png")), this, [&](const QImage& i) { outcome = {true, i}; });
        wait(outcome);
        QVERIFY(!outcome.image.isNull());
        QCOMPARE(peer_->requests.value(0).target, QByteArray("/red.png"));
    }

    void aGoneContextIsNeverCalled() {
        ImageLoader loader(&http_, QString{});
        auto* context = new QObject;
        bool called = false;
        loader.load(at("/red.png"), context, [&](const QImage&) { called = true; });
        // The context is deleted before any answer; the second load of the same address is waited
        // on so the shared download has finished before the check.
        delete context;
        Outcome other;
        loader.load(at("/red.png"), this, [&](const QImage& i) { other = {true, i}; });
        wait(other);
        QVERIFY(!called);
    }

    void networkImageShowsThePictureOrItsFallback() {
        ImageLoader loader(&http_, QString{});
        NetworkImage good(&loader);
        good.setUrl(at("/red.png"));
        // The state is Loading straight after setUrl and turns Loaded once the picture arrives.
        QCOMPARE(good.state(), NetworkImage::State::Loading);
        QTRY_COMPARE(good.state(), NetworkImage::State::Loaded);

        NetworkImage bad(&loader);
        bad.setFallbackIcon(Icon::Person, Qt::white);
        bad.setUrl(at("/missing.png"));
        // A 404 ends in Failed, with the fallback icon set beforehand.
        QTRY_COMPARE(bad.state(), NetworkImage::State::Failed);

        // A quick second address wins over a slower first one.
        NetworkImage switched(&loader);
        switched.setUrl(at("/missing.png?v=2"));
        switched.setUrl(at("/red.png?v=2"));
        Outcome first;  // shares the first download and is told after the widget
        loader.load(at("/missing.png?v=2"), this, [&](const QImage& i) { first = {true, i}; });
        wait(first);
        // The earlier failed address must not overwrite the picture from the newer address.
        QTRY_COMPARE(switched.state(), NetworkImage::State::Loaded);
    }
};

QTEST_MAIN(ImageLoaderTest)
#include "tst_image_loader.moc"
