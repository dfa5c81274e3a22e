#pragma once

#include "core/common/Scheduler.h"
#include "core/voice/VoiceDevices.h"
#include "core/voice/VoiceRoom.h"
#include "core/voice/VoiceService.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kaleidra {

class HttpClient;
class SettingsService;
struct HttpResponse;

// Connects the player to the voice room of the scene they are in: token from the
// backend, join and leave, microphone publishing, who is present and speaking,
// reconnection with back-off. Every failure ends in a log line and a state, never
// in an error towards the caller.
class LiveKitVoiceService final : public QObject, public VoiceService, private VoiceRoomEvents {
    Q_OBJECT
public:
    struct Dependencies {
        Scheduler* scheduler = nullptr;
        HttpClient* http = nullptr;
        SettingsService* settings = nullptr;
        VoiceRoomFactory* rooms = nullptr;
        VoiceDevices* devices = nullptr;
        QString baseUrl;
        // The sign-in token of the server connection, none before authentication.
        std::function<std::optional<QString>()> signInToken;
    };

    explicit LiveKitVoiceService(Dependencies deps, QObject* parent = nullptr);
    ~LiveKitVoiceService() override;


    // VoiceService
    VoiceConnectionState state() const override { return state_; }
    bool isMuted() const override { return muted_; }
    void initialize(QObject* context, Done done) override;
    void joinRoom(const QString& sceneId, QObject* context, Done done) override;
    void leaveRoom(QObject* context, Done done) override;
    void setMuted(bool muted, QObject* context, Done done) override;
    void setPushToTalk(bool on) override;
    bool isUserInVoice(const QString& identity) const override { return inVoice_.contains(identity); }
    bool isUserSpeaking(const QString& identity) const override { return speaking_.value(identity, false); }
    double getUserVolume(const QString& identity) const override { return volumes_.value(identity, 1.0); }
    void setUserVolume(const QString& identity, double level) override;
    [[nodiscard]] Subscription listen(QObject* context, std::function<void()> listener) override;

    // Forgets the chosen devices and restarts the microphone on the system defaults.
    void emergencyAudioReset(QObject* context = nullptr, Done done = {});

    std::optional<QString> sceneId() const { return sceneId_; }
    std::optional<QString> selectedInputDeviceId() const { return selectedInput_; }
    std::optional<QString> selectedOutputDeviceId() const { return selectedOutput_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    bool shouldReconnect() const { return shouldReconnect_; }
    bool hasRoom() const { return room_ != nullptr; }

    void getInputDevices(QObject* context, VoiceDevices::Listed done) { deps_.devices->inputDevices(context, done); }
    void getOutputDevices(QObject* context, VoiceDevices::Listed done) { deps_.devices->outputDevices(context, done); }
    void runDeviceDiagnostics(std::function<void()> done = {});

private:
    using TokenDone = std::function<void(std::optional<QByteArray> body)>;

    void fetchToken(const QString& sceneId, TokenDone done);
    void failJoin(const QString& error, QObject* context, const Done& done);
    void joinPendingScene();
    void onConnected(const QString& roomName, QObject* context, const Done& done);
    void setupRoomListeners();
    void publishAudioTrack(Done done = {});
    void prepublishAudioTrack();
    void unpublishAudioTrack(Done done = {});
    void scheduleReconnect();
    void selectDefaultOutputDevice(std::function<void()> then);
    void selectOutput(const std::optional<QString>& id);
    void notify();
    void finish(QObject* context, const Done& done, const std::optional<QString>& error = std::nullopt);
    CaptureOptions captureOptions() const;

    // VoiceRoomEvents
    void participantConnected(const QString& identity) override;
    void participantDisconnected(const QString& identity) override;
    void trackPublished(const QString& identity, TrackKind kind) override;
    void trackSubscribed(const QString& identity, TrackKind kind, const QString& trackSid,
                         bool publicationMuted) override;
    void activeSpeakersChanged(const QStringList& identities) override;
    void disconnected(const QString& reason) override;
    void connectionQualityChanged(const QString& identity, ConnectionQuality quality) override;
    void localTrackPublished(TrackKind kind, bool muted, bool enabled) override;
    void trackMuted(const QString& identity, TrackKind kind) override;
    void trackUnmuted(const QString& identity) override;

    Dependencies deps_;
    std::unique_ptr<VoiceRoom> room_;
    std::vector<std::unique_ptr<VoiceRoom>> closing_;  // disconnecting after a leave
    std::optional<QString> playbackDevice_;
    std::optional<QString> sceneId_;
    std::optional<QString> pendingSceneId_;  // asked for while another join was connecting
    std::optional<QString> selectedInput_;
    std::optional<QString> selectedOutput_;
    bool muted_ = true;
    bool pushToTalk_ = false;
    VoiceConnectionState state_ = VoiceConnectionState::disconnected;
    int reconnectAttempts_ = 0;
    Scheduler::TimerId reconnectTimer_ = Scheduler::kNoTimer;
    bool shouldReconnect_ = false;
    QHash<QString, bool> speaking_;
    QHash<QString, double> volumes_;
    QSet<QString> inVoice_;
    bool listening_ = false;
    // Bumped whenever a join attempt is superseded (leave, a newer join), so late
    // answers of an abandoned attempt are dropped.
    quint64 attempt_ = 0;
    QObject callbacks_;  // context of this service's own asynchronous steps
    std::shared_ptr<ValueNotifier<int>> changes_;
};

}  // namespace kaleidra
