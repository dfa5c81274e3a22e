// The media module is loaded on the first call that needs it, and a module that
// cannot be loaded turns voice, devices and sounds into failures with a message.
#include "media/LazyMedia.h"
#include "media/MediaLoader.h"
#include "media/MediaModule.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "EventLoopDrain.h"

#include <QtTest>

using namespace kaleidra;

namespace {

// Appends each call's name to the list owned by FakeModule and reports success (nullopt) for every
// call, so tests see which calls reached the module and in what order.
class FakeSoundPlayer final : public SoundPlayer {
public:
    explicit FakeSoundPlayer(QStringList* calls) : calls_(calls) {}
    std::optional<QString> bind() override { calls_->append("bind"); return std::nullopt; }
    std::optional<QString> playFile(const QString& path) override { calls_->append("play " + path); return std::nullopt; }
    std::optional<QString> beep(std::uint32_t, std::uint32_t) override { calls_->append("beep"); return std::nullopt; }

private:
    QStringList* calls_;
};

// Records "room" and "prepare" in the same list; the room it returns is null, which the "call" row
// uses only to see that the call arrived.
class FakeRooms final : public VoiceRoomFactory {
public:
    explicit FakeRooms(QStringList* calls) : calls_(calls) {}
    std::unique_ptr<VoiceRoom> createRoom() override { calls_->append("room"); return nullptr; }
    void prepare() override { calls_->append("prepare"); }

private:
    QStringList* calls_;
};

// Hands out fakes; `audio` is the system it made last.
class FakeModule final : public MediaModule {
public:
    QStringList calls;
    FakeAudioSystem* audio = nullptr;
    // Keeps a raw pointer to the system it hands out; the caller owns that system, so `audio` is
    // valid only while the wrapper holding it lives.
    std::unique_ptr<AudioSystem> createAudioSystem() override {
        auto system = std::make_unique<FakeAudioSystem>();
        audio = system.get();
        return system;
    }
    std::unique_ptr<SoundPlayer> createSoundPlayer() override { return std::make_unique<FakeSoundPlayer>(&calls); }
    std::unique_ptr<VoiceRoomFactory> createVoiceRooms(Scheduler*) override { return std::make_unique<FakeRooms>(&calls); }
};

// Counts how often the loader's load function runs. working() returns the one fake module each
// time; failing() writes "gone" into the error and returns null. Both lambdas capture this, so
// Counted must outlive the loader built from them.
struct Counted {
    int loads = 0;
    FakeModule module;
    MediaLoader::Load working() {
        return [this](QString*) -> MediaModule* { ++loads; return &module; };
    }
    MediaLoader::Load failing() {
        return [this](QString* error) -> MediaModule* { ++loads; *error = "gone"; return nullptr; };
    }
};

}  // namespace

class MediaLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void nothingLoadsUntilUsed_data() {
        QTest::addColumn<QString>("use");
        QTest::newRow("sound") << "sound";
        QTest::newRow("device list") << "devices";
        QTest::newRow("microphone test") << "loopback";
        QTest::newRow("call") << "room";
    }
    // Builds all three lazy wrappers on one loader and does start-up's work without loading. It
    // then makes one real use per row and expects exactly one load, which later uses of every
    // wrapper share. Finally it checks that the device watch taken before the load is wired to the
    // real audio system.
    void nothingLoadsUntilUsed() {
        QFETCH(QString, use);
        Counted counted;
        MediaLoader loader(counted.working());
        LazyAudioSystem audio(loader);
        LazySoundPlayer sounds(loader);
        LazyVoiceRooms rooms(loader, nullptr);
        // What start-up does: watch the devices, bind the sound functions.
        int changes = 0;
        // Neither the watch nor the bind may trigger a load. The bind is held back, and the
        // "sound" row sees it reach the module just before the play.
        Subscription watch = audio.watchDevices(this, [&changes] { ++changes; });
        QCOMPARE(sounds.bind(), std::nullopt);
        QCOMPARE(counted.loads, 0);

        if (use == "sound") {
            QCOMPARE(sounds.playFile("/tmp/a.wav"), std::nullopt);
            QCOMPARE(counted.module.calls, QStringList({"bind", "play /tmp/a.wav"}));
        } else if (use == "devices") {
            audio.enumerateDevices(this, [](const DeviceEnumeration&) {});
        } else if (use == "loopback") {
            QVERIFY(audio.createLoopback());
        } else {
            rooms.createRoom();
            QCOMPARE(counted.module.calls, QStringList({"room"}));
        }
        QCOMPARE(counted.loads, 1);
        // A second use reuses the module.
        sounds.beep(800, 100);
        audio.numberedDevices();
        rooms.prepare();
        QCOMPARE(counted.loads, 1);

        // The watch made before the module reaches the real devices.
        QVERIFY(counted.module.audio);
        // plug on the fake system acts as a device change; its notice comes through the event
        // loop, so the loop is drained before counting.
        counted.module.audio->plug({});
        QVERIFY(test::drainUntilIdle());
        QCOMPARE(changes, 1);
        // After cancelling, a second change must not reach the callback.
        watch.cancel();
        counted.module.audio->plug({});
        QVERIFY(test::drainUntilIdle());
        QCOMPARE(changes, 1);
    }

    // A watch cancelled before the module exists must not be attached when the module loads later.
    void watchCancelledBeforeLoadStaysQuiet() {
        Counted counted;
        MediaLoader loader(counted.working());
        LazyAudioSystem audio(loader);
        int changes = 0;
        audio.watchDevices(this, [&changes] { ++changes; }).cancel();
        // This call forces the load, which is what makes counted.module.audio non-null on the next
        // line.
        audio.numberedDevices();
        counted.module.audio->plug({});
        QVERIFY(test::drainUntilIdle());
        QCOMPARE(changes, 0);
    }

    // With a failing loader, every wrapper answers with MediaLoader::unavailableMessage(); answers
    // given by callback are delivered through the event loop.
    void missingModuleFailsWithMessage() {
        Counted counted;
        MediaLoader loader(counted.failing());
        LazyAudioSystem audio(loader);
        LazySoundPlayer sounds(loader);
        LazyVoiceRooms rooms(loader, nullptr);
        const QString message = MediaLoader::unavailableMessage();

        std::optional<DeviceEnumeration> listed;
        audio.enumerateDevices(this, [&listed](const DeviceEnumeration& result) { listed = result; });
        QVERIFY(!listed);  // never inside the call
        QVERIFY(test::drainUntilIdle());
        QVERIFY(listed);
        QCOMPARE(listed->status, DeviceEnumeration::Status::Unavailable);
        QCOMPARE(listed->error, message);
        QCOMPARE(audio.numberedDevices().error, message);
        QString openError;
        QVERIFY(!audio.createLoopback()->open(0, kWaveMapper, &openError));
        QCOMPARE(openError, message);
        QCOMPARE(sounds.playFile("/tmp/a.wav"), std::optional<QString>(message));
        QCOMPARE(sounds.beep(800, 100), std::optional<QString>(message));

        // Even without a module, createRoom gives a room object whose calls fail with the message.
        std::unique_ptr<VoiceRoom> room = rooms.createRoom();
        QVERIFY(room);
        std::optional<std::optional<QString>> joined;
        room->connect("ws://x", "t", {}, [&joined](const std::optional<QString>& error) { joined = error; });
        QVERIFY(!joined);
        QVERIFY(test::drainUntilIdle());
        QCOMPARE(*joined, std::optional<QString>(message));
        // Dropping the room drops its pending answer.
        std::optional<std::optional<QString>> late;
        // The answer is queued; resetting the room before the loop runs must discard it.
        room->setMicrophoneEnabled(true, {}, [&late](const std::optional<QString>& error) { late = error; });
        room.reset();
        QVERIFY(test::drainUntilIdle());
        QVERIFY(!late);
        // Tried once, not on every call.
        QCOMPARE(counted.loads, 1);
        QVERIFY(message.contains("voz"));
    }

    void sharedModuleLoadsFromItsFolder() {
        QString error;
        // A folder without the library gives a null module and fills the error text.
        QVERIFY(!MediaLoader::fromLibrary(QDir::tempPath() + "/no-such-folder")(&error));
        QVERIFY(!error.isEmpty());

        error.clear();
        // KALEIDRA_MEDIA_DIR is a compile-time definition naming the built media library's folder;
        // on failure the error is printed.
        MediaModule* module = MediaLoader::fromLibrary(QStringLiteral(KALEIDRA_MEDIA_DIR))(&error);
        QVERIFY2(module, qPrintable(error));
        // Made without touching a device: GStreamer starts on the first real call.
        QVERIFY(module->createAudioSystem());
        QVERIFY(module->createSoundPlayer());
        QVERIFY(module->createVoiceRooms(nullptr));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(MediaLoaderTest)
#include "tst_media_loader.moc"
