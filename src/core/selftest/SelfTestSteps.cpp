/*
 * Builds the eight steps of the connection check and wires them to one ConnectionSelfTest. Each
 * step factory returns a SelfTestStep whose run lambda captures only the services it needs. The
 * steps from backend to media share one RunFacts: earlier steps leave the backend result, the
 * scene, the voice address and token, and a sign-in connection there for later steps to read.
 * Every answer callback is tied to the step's context, so it dies with the step. The limits are
 * 3000+2000+2500+1500+1500+7000+1500+1000 = 20000 ms, equal to kWholeLimit.
 */
#include "core/selftest/SelfTestSteps.h"

#include "core/account/LaLigaBlockService.h"
#include "core/common/JsonRead.h"
#include "core/http/HttpClient.h"
#include "core/http/HttpFailureText.h"
#include "core/net/NetworkController.h"
#include "core/selftest/SelfTestWording.h"
#include "core/voice/DeviceResolution.h"
#include "core/voice/MicrophoneMonitor.h"
#include "core/voice/VoiceRoom.h"
#include "platform/audio/AudioSystem.h"

#include <QPointer>
#include <QUrl>

#include <memory>

namespace kaleidra {

namespace {

using namespace std::chrono_literals;
using Done = SelfTestStep::Done;

// What one step finds and a later one needs; overwritten on every run.
struct RunFacts {
    // Set by the backend step, and lets the block step pass at once.
    bool backendUp = false;
    QString sceneId;
    QString voiceUrl;
    QString voiceToken;
    // The realtime sign-in stays until the voice token is in: the backend grants
    // voice only to members of a scene, and a scene forgets whoever disconnects.
    std::unique_ptr<NetworkController> network;
    // Does nothing when no connection is held, so each step and the end of the run can call it.
    // The controller is released and deleted later from the event loop, because this also runs
    // inside the controller's own authenticate callback.
    void closeNetwork() {
        if (!network) return;
        network->disconnect();
        network.release()->deleteLater();
    }
};

// Keeps a room alive for as long as its step, and closes it after.
class RoomHolder final : public QObject {
public:
    // Parented to the step's context, so the room is closed when the context goes, even if connect
    // never answers.
    RoomHolder(std::unique_ptr<VoiceRoom> room, QObject* parent) : QObject(parent), room(std::move(room)) {}
    ~RoomHolder() override {
        if (room) room->disconnect({});
    }
    std::unique_ptr<VoiceRoom> room;
};

// Host, plus ":port" only when the address names one (QUrl gives -1 otherwise). Details therefore
// name the voice server without its path or query.
QString hostOf(const QString& address) {
    const QUrl url(address);
    return url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
}

SelfTestStep backendStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts) {
    SelfTestStep step{QStringLiteral("Servidor de Kaleidra accesible"),
                      QStringLiteral("Comprueba tu conexión a internet y vuelve a intentarlo."), 3000ms, true, {}};
    step.run = [block = s.block, facts](QObject* context, Done done) {
        // Cleared first, so a failed or timed-out check never leaves the previous run's true for
        // the block step.
        facts->backendUp = false;
        if (!block) return done(SelfTestOutcome::fail(QStringLiteral("no disponible")));
        block->checkApiHealth(context, [block, facts, done](bool healthy) {
            facts->backendUp = healthy;
            if (healthy) return done(SelfTestOutcome::pass());
            done(SelfTestOutcome::fail(selftestwording::backendFailure(block->failureDetail())));
        });
    };
    return step;
}

SelfTestStep blockStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts) {
    SelfTestStep step{QStringLiteral("Bloqueo de red"),
                      QStringLiteral("Tu proveedor de internet bloquea el servidor: prueba con otra red o una VPN."),
                      2000ms, false, {}};
    step.run = [block = s.block, facts](QObject* context, Done done) {
        // needsChain is false, so this step runs even after the backend step failed. A reachable
        // backend means there is no block to look for.
        if (facts->backendUp) return done(SelfTestOutcome::pass(QStringLiteral("sin bloqueo")));
        if (!block) return done(SelfTestOutcome::fail(QStringLiteral("no disponible")));
        block->isLikelyLaLigaBlock(context, [done](bool likely) {
            // When no block is likely, the step still passes, and its detail points the player at
            // having no internet instead.
            done(likely ? SelfTestOutcome::fail(QStringLiteral("la red bloquea el servidor (bloqueo de LaLiga)"))
                        : SelfTestOutcome::pass(QStringLiteral("sin bloqueo; no hay conexión a internet")));
        });
    };
    return step;
}

SelfTestStep realtimeStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts) {
    SelfTestStep step{QStringLiteral("Conexión en tiempo real"),
                      QStringLiteral("Vuelve a iniciar sesión; si sigue igual, el servidor puede estar caído."), 2500ms,
                      true, {}};
    step.run = [s, facts](QObject* context, Done done) {
        facts->sceneId.clear();
        // Drops any connection left from a previous run before deciding how to sign in.
        facts->closeNetwork();
        // A signed-in live session is reused as it is and no own connection is opened, so the
        // window's session is not pushed out.
        if (s.liveNetwork && s.liveNetwork->isConnected() && s.liveNetwork->isAuthenticated()) {
            facts->sceneId = s.liveNetwork->sceneId().value_or(QString());
            return done(SelfTestOutcome::pass(QStringLiteral("sesión abierta")));
        }
        const auto credentials = s.credentials ? s.credentials() : std::nullopt;
        if (!credentials || credentials->token.isEmpty()) {
            return done(SelfTestOutcome::fail(QStringLiteral("no has iniciado sesión")));
        }
        // A connection of its own, closed once the voice token step is over.
        facts->network = std::make_unique<NetworkController>(*s.scheduler, s.backendUrl);
        NetworkController* network = facts->network.get();
        network->connect();
        network->authenticate(credentials->serverId, credentials->team, credentials->token, context,
                              [network, facts, done](bool ok) {
                                  // The error text is taken before closeNetwork gives up the
                                  // controller. On success, the scene id is kept for the token
                                  // request.
                                  const QString error = selftestwording::realtimeFailure(network->lastError());
                                  if (ok) facts->sceneId = network->sceneId().value_or(QString());
                                  if (!ok) facts->closeNetwork();
                                  done(ok ? SelfTestOutcome::pass() : SelfTestOutcome::fail(error));
                              });
    };
    return step;
}

SelfTestStep tokenStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts,
                       std::function<void(const QString&)> secret) {
    SelfTestStep step{QStringLiteral("Permiso de voz"),
                      QStringLiteral("El servidor no concede la voz: vuelve a entrar en la escena."), 1500ms, true, {}};
    step.run = [s, facts, secret](QObject* context, Done done) {
        facts->voiceUrl.clear();
        facts->voiceToken.clear();
        const auto credentials = s.credentials ? s.credentials() : std::nullopt;
        if (!credentials) return done(SelfTestOutcome::fail(QStringLiteral("no has iniciado sesión")));
        // The scene id is percent-encoded so any character stays inside the query value. An empty
        // id is sent as an empty value.
        const QUrl url(s.backendUrl + QStringLiteral("/api/livekit/token?sceneId=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(facts->sceneId)));
        HttpOptions options;
        options.headers = {{"Authorization", "Bearer " + credentials->token.toUtf8()}};
        options.maxBodyBytes = 64 * 1024;
        s.http->get(url, options, context, [facts, secret, done](const HttpResponse& response) {
            // The own sign-in is closed as soon as the token request answers, passed or failed,
            // because scene membership was needed only for this request.
            facts->closeNetwork();
            if (response.status != 200) return done(SelfTestOutcome::fail(describeHttpFailure(response)));
            const auto object = json::parseObject(std::string_view(response.body.constData(), size_t(response.body.size())));
            const json::Json* url = object ? json::member(*object, {"wsUrl"}) : nullptr;
            const json::Json* token = object ? json::member(*object, {"token"}) : nullptr;
            // Both members must be present and be strings. Anything else, including a body that is
            // not an object, fails as an invalid answer.
            if (!url || !token || !url->is_string() || !token->is_string()) {
                return done(SelfTestOutcome::fail(QStringLiteral("respuesta no válida")));
            }
            facts->voiceUrl = json::fromStd(url->get<std::string>());
            facts->voiceToken = json::fromStd(token->get<std::string>());
            // Registers the voice token with the runner, so the report replaces it.
            secret(facts->voiceToken);
            done(SelfTestOutcome::pass());
        });
    };
    return step;
}

SelfTestStep signallingStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts) {
    SelfTestStep step{QStringLiteral("Servidor de voz accesible"),
                      QStringLiteral("Tu red o un cortafuegos impide llegar al servidor de voz."), 1500ms, true, {}};
    step.run = [http = s.http, facts](QObject* context, Done done) {
        // The room server's own check of the token, on its HTTP side ("/rtc/validate").
        QString base = facts->voiceUrl;
        // Turns the websocket address into its HTTP one: the three letters "wss" become "https"
        // and the two letters "ws" become "http". Trailing slashes are then dropped, so the path
        // joins with exactly one slash.
        if (base.startsWith(QStringLiteral("wss://"))) base.replace(0, 3, QStringLiteral("https"));
        else if (base.startsWith(QStringLiteral("ws://"))) base.replace(0, 2, QStringLiteral("http"));
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        HttpOptions options;
        options.headers = {{"Authorization", "Bearer " + facts->voiceToken.toUtf8()}};
        options.maxBodyBytes = 4096;
        // The detail names only host and port, never the token or a query.
        const QString host = hostOf(facts->voiceUrl);
        http->get(QUrl(base + QStringLiteral("/rtc/validate")), options, context,
                  [host, done](const HttpResponse& response) {
                      if (response.status != 200) {
                          return done(SelfTestOutcome::fail(host + QStringLiteral(": ") + describeHttpFailure(response)));
                      }
                      done(SelfTestOutcome::pass(host));
                  });
    };
    return step;
}

SelfTestStep mediaStep(const SelfTestServices& s, std::shared_ptr<RunFacts> facts) {
    SelfTestStep step{QStringLiteral("Conexión de audio (ICE)"),
                      QStringLiteral("La red bloquea el audio: prueba otra red o activa el relé."), 7000ms, true, {}};
    step.run = [rooms = s.rooms, forceRelay = s.forceRelay, live = s.liveVoiceConnected, facts](QObject* context,
                                                                                                 Done done) {
        // A voice room already up proves the media path, and a second join as the same user would
        // push it out.
        if (live && live()) return done(SelfTestOutcome::pass(QStringLiteral("conectada (sala de voz en uso)")));
        if (!rooms) return done(SelfTestOutcome::fail(QStringLiteral("no disponible")));
        // Direct first; when the relay is forced, the relayed path must work as well.
        auto attempt = std::make_shared<std::function<void(bool relay)>>();
        // Lets the callback tell whether the step's context still exists when the room answers.
        QPointer<QObject> guard(context);
        *attempt = [rooms, forceRelay, facts, context, guard, done, attempt](bool relay) {
            auto* holder = new RoomHolder(rooms->createRoom(), context);
            VoiceConnectOptions options;
            options.relayOnly = relay;
            // Both paths share the step's time when the relay is forced.
            options.phaseTimeout = forceRelay ? 3300ms : 6600ms;
            holder->room->connect(facts->voiceUrl, facts->voiceToken, options,
                                  [guard, holder, relay, forceRelay, done, attempt](const std::optional<QString>& error) {
                                      // After the step ends, the context and the RoomHolder under
                                      // it are gone, so nothing here may touch them.
                                      if (!guard) return;
                                      // The room is closed through RoomHolder's destructor once
                                      // the event loop gets to it, after this callback returns.
                                      holder->deleteLater();
                                      const QString path = relay ? QStringLiteral("por relé") : QStringLiteral("directa");
                                      if (error) {
                                          done(SelfTestOutcome::fail(path + QStringLiteral(": ") +
                                                                     selftestwording::voiceRoomFailure(*error)));
                                      } else if (!relay && forceRelay) {
                                          (*attempt)(true);
                                      } else {
                                          // With the relay forced, reaching here means both paths
                                          // worked, so the detail names both.
                                          done(SelfTestOutcome::pass(forceRelay ? QStringLiteral("directa y por relé") : path));
                                      }
                                      // Clears the self-reference once no retry follows, breaking
                                      // the cycle between the function and its own copy. After the
                                      // direct success that starts the relay attempt, the
                                      // reference stays for that attempt.
                                      if (relay || !forceRelay || error) attempt->operator=(nullptr);
                                  });
        };
        (*attempt)(false);
    };
    return step;
}

SelfTestStep microphoneStep(const SelfTestServices& s) {
    SelfTestStep step{QStringLiteral("Micrófono (habla ahora)"),
                      QStringLiteral("Elige otro micrófono en Audio o revisa que no esté silenciado."), 1500ms, false, {}};
    step.run = [audio = s.audio, scheduler = s.scheduler, saved = s.savedMicName](QObject* context, Done done) {
        if (!audio) return done(SelfTestOutcome::fail(QStringLiteral("no disponible")));
        // Parented to the context, so the monitor is destroyed when the step ends, whether it
        // passed or ran out of time.
        auto* monitor = new MicrophoneMonitor(*audio, *scheduler, context);
        // Inputs are numbered (there is no default number for them); the chosen one, else the first.
        const std::uint32_t input =
            devices::numberedInput(audio->numberedDevices().inputs, saved ? saved() : std::nullopt);
        // Several loud buffers can arrive before stop takes effect, and the flag lets only the
        // first one report.
        auto answered = std::make_shared<bool>(false);
        const bool started = monitor->start(input, kWaveMapper, [monitor, answered, done](double level) {
            // Levels under 0.02 count as silence. A level of 0.37 passes with "nivel 37 %".
            if (*answered || level < 0.02) return;
            *answered = true;
            monitor->stop();
            done(SelfTestOutcome::pass(QStringLiteral("nivel %1 %").arg(qRound(level * 100))));
        });
        // A microphone that cannot be opened fails at once instead of waiting out the 1500 ms
        // limit.
        if (!started) done(SelfTestOutcome::fail(QStringLiteral("no se puede abrir el micrófono")));
        // No level before the limit: the step's limit reports it.
    };
    return step;
}

SelfTestStep outputStep(const SelfTestServices& s) {
    SelfTestStep step{QStringLiteral("Salida de audio"),
                      QStringLiteral("Elige otra salida en Audio o sube el volumen del sistema."), 1000ms, false, {}};
    // The step has no answer to wait for, so the context is not used.
    step.run = [sounds = s.sounds](QObject*, Done done) {
        if (!sounds) return done(SelfTestOutcome::fail(QStringLiteral("no disponible")));
        if (sounds->beep(660, 250)) return done(SelfTestOutcome::fail(QStringLiteral("no se puede reproducir sonido")));
        done(SelfTestOutcome::pass(QStringLiteral("pitido reproducido")));
    };
    return step;
}

}  // namespace

ConnectionSelfTest* createConnectionSelfTest(const SelfTestServices& services, QObject* parent) {
    auto facts = std::make_shared<RunFacts>();
    // The secret callback is built before the runner exists, so it reaches the runner through a
    // shared QPointer filled in below. Once the runner is destroyed, the pointer is null and the
    // callback does nothing.
    auto test = std::make_shared<QPointer<ConnectionSelfTest>>();
    auto secret = [test](const QString& value) {
        if (*test) (*test)->addSecret(value);
    };
    QList<SelfTestStep> steps{backendStep(services, facts),   blockStep(services, facts),
                              realtimeStep(services, facts),  tokenStep(services, facts, secret),
                              signallingStep(services, facts), mediaStep(services, facts),
                              microphoneStep(services),        outputStep(services)};
    auto* runner = new ConnectionSelfTest(*services.scheduler, std::move(steps), parent);
    *test = runner;
    // The realtime connection is closed at the end of a run, and also if the runner is destroyed
    // mid-run.
    QObject::connect(runner, &ConnectionSelfTest::done, runner, [facts] { facts->closeNetwork(); });
    QObject::connect(runner, &QObject::destroyed, [facts] { facts->closeNetwork(); });
    // The sign-in token is known before any step runs.
    QObject::connect(runner, &ConnectionSelfTest::progress, runner, [runner, services] {
        // Read again on every progress signal, so a token that changes between runs is registered
        // too.
        if (const auto c = services.credentials ? services.credentials() : std::nullopt) runner->addSecret(c->token);
    });
    return runner;
}

}  // namespace kaleidra
