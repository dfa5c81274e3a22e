// Reports from the chat page against a loopback HTTP peer: the report menu's
// guard, the user report's request and status table, the bug report, toasts
// on the manual clock, avatar lookups.
#include "chat/ChatFixture.h"
#include "core/http/LoopbackHttpPeer.h"

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;
using namespace std::chrono_literals;

namespace {
// Checks reporting and avatar lookups. Each test points the rig's backend or thumbnails URL at a
// LoopbackHttpPeer whose respond callback chooses the answer, starts the rig, then drives
// ChatReports or AvatarDirectory. Requests and toasts are awaited with QTRY because the peer
// answers asynchronously. Toast lifetimes and request timeouts run on the rig's manual clock, so
// advancing it by exact milliseconds checks each limit. The rig supplies the session token tok-123
// and server id srv-1 that the requests carry, and lineFrom builds the GC scene line that
// canReport judges.
ChatMessage lineFrom(const QString& name, std::optional<QString> id) {
    return ChatMessage::scene(name, "GC", "hola", std::move(id));
}
}  // namespace

class ChatReportsTest : public QObject {
    Q_OBJECT
private slots:
    void reportMenuGuard_data();
    void reportMenuGuard();
    void reportRequestCarriesContext_data();
    void reportRequestCarriesContext();
    void reportStatusTable_data();
    void reportStatusTable();
    void blankReasonKeepsThePopup();
    void notSignedInSendsNothing();
    void appReport_data();
    void appReport();
    void appReportNeedsTitleAndDescription();
    void toastReplacesAndRestarts();
    void avatarLookups();
    void silentBackendEndsAtTheLimit_data();
    void silentBackendEndsAtTheLimit();
};

void ChatReportsTest::reportMenuGuard_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("offered");
    // A line is offered for report only if it has a sender id and that sender is neither the
    // user's id nor the user's name.
    QTest::newRow("another player") << "Luis" << "u2" << true;
    QTest::newRow("no sender id") << "Luis" << "" << false;
    QTest::newRow("own id") << "OtroNombre" << "u1" << false;
    QTest::newRow("own Roblox name") << "Ana" << "zz" << false;
}

void ChatReportsTest::reportMenuGuard() {
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(bool, offered);
    ChatRig rig;
    rig.start("ana@correo.es");  // the login page handed over an e-mail
    // The user list maps u1 to Ana. Since the page was started with an e-mail, both the id row and
    // the name row depend on this list.
    rig.push({{"event", "user:list"}, {"users", {{{"id", "u1"}, {"username", "Ana"}}}}});
    QCOMPARE(rig.state->reports().canReport(lineFrom(name, id.isEmpty() ? std::nullopt : std::optional(id))),
             offered);
}

void ChatReportsTest::reportRequestCarriesContext_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("context");
    // The context holds the last messages of the current scene, at most five, and none when there
    // is no scene.
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("twelve") << 12 << 5;
    QTest::newRow("no scene") << -1 << 0;
}

void ChatReportsTest::reportRequestCarriesContext() {
    QFETCH(int, lines);
    QFETCH(int, context);
    LoopbackHttpPeer peer;
    // Every request is answered with 201 and an empty object.
    peer.respond = [](const PeerRequest&) { return httpAnswer(201, "{}"); };
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    if (lines < 0) {
        // Started with a user record that has no scene.
        rig.start("Ana", "CNP", {{"id", "u1"}, {"username", "Ana"}});
    } else {
        rig.start();
        QList<Json> events;
        // Bodies are "0" up to "lines-1", so with twelve lines the context runs from "7" to "11".
        for (int i = 0; i < lines; ++i) events.append(sceneMessage("Luis", std::to_string(i).c_str()));
        rig.pushAll(events);
    }
    ChatReports& reports = rig.state->reports();
    reports.showReportDialog("u2", "Luis");
    // Surrounding spaces are trimmed before sending, giving "insultos".
    reports.setReason("  insultos  ");
    reports.confirmReport();
    // The popup closes on confirm, before any answer arrives.
    QVERIFY(!reports.reportPopup().shown);
    QTRY_COMPARE(peer.requests.size(), 1);
    const PeerRequest& request = peer.requests[0];
    QCOMPARE(request.target, QByteArray("/api/reports"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const Json body = *json::parse(QString::fromUtf8(request.body));
    QCOMPARE(body["serverId"], Json("srv-1"));
    QCOMPARE(body["reportedUserId"], Json("u2"));
    QCOMPARE(body["reason"], Json("insultos"));
    QCOMPARE(static_cast<int>(body["messageContext"].size()), context);
    if (context == 5) {
        QCOMPARE(body["messageContext"][0]["text"], Json("7"));
        QCOMPARE(body["messageContext"][4]["text"], Json("11"));
        QCOMPARE(body["messageContext"][4]["author"], Json("Luis"));
        QVERIFY(body["messageContext"][4]["timestamp"].is_string());
    }
    QTRY_COMPARE(rig.state->toasts().text(), "Reporte enviado correctamente");
    QCOMPARE(rig.state->toasts().color(), ChatToasts::kGreen);
}

void ChatReportsTest::reportStatusTable_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<quint32>("color");
    // 429 with a JSON body gives the orange wait notice, while a 429 with plain text falls to the
    // generic red "Error: 429". A 400 shows its error text verbatim, markup included, or "Error
    // desconocido" when none is given.
    QTest::newRow("201") << 201 << QByteArray("{}") << "Reporte enviado correctamente" << ChatToasts::kGreen;
    QTest::newRow("429 JSON") << 429 << QByteArray(R"({"error":"lento"})") << "Espera antes de reportar de nuevo"
                              << ChatToasts::kOrange;
    QTest::newRow("429 text") << 429 << QByteArray("Too Many Requests") << "Error: 429" << ChatToasts::kRed;
    QTest::newRow("400 with error") << 400 << QByteArray(R"({"error":"<b>motivo</b> corto"})")
                                    << "Error al reportar: <b>motivo</b> corto" << ChatToasts::kRed;
    QTest::newRow("400 empty object") << 400 << QByteArray("{}") << "Error al reportar: Error desconocido"
                                      << ChatToasts::kRed;
}

void ChatReportsTest::reportStatusTable() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    QFETCH(quint32, color);
    LoopbackHttpPeer peer;
    // status and body are captured by copy into the responder.
    peer.respond = [=](const PeerRequest&) { return httpAnswer(status, body); };
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    rig.start();
    // Submitting directly skips the popup and reason check.
    rig.state->reports().submitReport("u2", "spam");
    QTRY_VERIFY(rig.state->toasts().shown());
    QCOMPARE(rig.state->toasts().text(), toast);
    QCOMPARE(rig.state->toasts().color(), color);
}

void ChatReportsTest::blankReasonKeepsThePopup() {
    LoopbackHttpPeer peer;
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    rig.start();
    ChatReports& reports = rig.state->reports();
    reports.showReportDialog("u2", "Luis");
    // A reason of only whitespace is rejected and the popup stays open.
    reports.setReason("   \n ");
    reports.confirmReport();
    QVERIFY(reports.reportPopup().shown);
    reports.cancelReport();
    QVERIFY(!reports.reportPopup().shown);
    // After all queued work runs, the peer must still have seen no connection.
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(peer.connections, 0);
}

void ChatReportsTest::notSignedInSendsNothing() {
    LoopbackHttpPeer peer;
    ChatFixture fixture;
    fixture.backendUrl = peer.url("").toString();
    // The socket is open but no sign-in happens, so the page has no token.
    fixture.net.open();  // connected, never signed in
    OverlayChatState state(fixture.stateServices(), {"Ana", "CNP", {}, kThemeTeams});
    state.reports().submitReport("u2", "spam");
    // The error toast is shown at once, with no request and no waiting.
    QCOMPARE(state.toasts().text(), "Error: No autenticado");
    QCOMPARE(state.toasts().color(), ChatToasts::kRed);
    drainUntilIdle(&fixture.net.clock);
    QCOMPARE(peer.connections, 0);
}

void ChatReportsTest::appReport_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("images");
    QTest::addColumn<QString>("toast");
    // A blank image field sends an empty images array; a URL is sent as a one-element array.
    QTest::newRow("no image, 200") << "  " << 200 << Json::array() << "Reporte enviado correctamente";
    QTest::newRow("image, 500") << "https://i.example/a.png" << 500 << Json::array({"https://i.example/a.png"})
                                << "Error al enviar el reporte";
}

void ChatReportsTest::appReport() {
    QFETCH(QString, image);
    QFETCH(int, status);
    QFETCH(Json, images);
    QFETCH(QString, toast);
    LoopbackHttpPeer peer;
    peer.respond = [=](const PeerRequest&) { return httpAnswer(status, "{}"); };
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    rig.start();
    LogRecorder log;
    ChatReports& reports = rig.state->reports();
    reports.openAppReport();
    reports.setAppReportFields(" Fallo ", " Se cierra el panel ", image);
    reports.submitAppReport();
    // The popup closes when submitting, before the answer arrives.
    QVERIFY(!reports.appReportPopup().shown);
    QTRY_COMPARE(peer.requests.size(), 1);
    const PeerRequest& request = peer.requests[0];
    QCOMPARE(request.target, QByteArray("/api/app-reports"));
    // The token is sent both as a session cookie and as a bearer header.
    QCOMPARE(request.header("Cookie"), QByteArray("better-auth.session_token=tok-123"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-123"));
    // Title and description are trimmed.
    QCOMPARE(*json::parse(QString::fromUtf8(request.body)),
             (Json{{"title", "Fallo"}, {"description", "Se cierra el panel"}, {"images", images}}));
    QTRY_COMPARE(rig.state->toasts().text(), toast);
    // The title is cleared only after a 200; after a 500 it is kept.
    QCOMPARE(reports.appReportPopup().title.isEmpty(), status == 200);
    QCOMPARE(log.all.contains("[APP REPORT] Status code: 500"), status == 500);
}

void ChatReportsTest::appReportNeedsTitleAndDescription() {
    LoopbackHttpPeer peer;
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    rig.start();
    ChatReports& reports = rig.state->reports();
    reports.openAppReport();
    // A description of only whitespace counts as missing.
    reports.setAppReportFields("Fallo", "   ", "");
    reports.submitAppReport();
    QVERIFY(reports.appReportPopup().shown);
    QCOMPARE(rig.state->toasts().text(), "Por favor completa el título y la descripción");
    drainUntilIdle(&rig.net.clock);
    QCOMPARE(peer.connections, 0);
}

void ChatReportsTest::toastReplacesAndRestarts() {
    ChatRig rig;
    rig.start();
    ChatToasts& toasts = rig.state->toasts();
    // A toast lasts 4 s. The second toast at 3 s replaces the first and restarts the timer, so it
    // shows until 7,000 ms.
    toasts.showToast("uno", ChatToasts::kRed);
    rig.net.clock.advance(3s);
    toasts.showToast("dos", ChatToasts::kGreen);
    rig.net.clock.advance(3999ms);
    QVERIFY(toasts.shown());
    QCOMPARE(toasts.text(), "dos");
    rig.net.clock.advance(1ms);
    QVERIFY(!toasts.shown());
}

void ChatReportsTest::avatarLookups() {
    LoopbackHttpPeer peer;
    int status = 500;
    // Requests for id 9 get no answer; all others get the current status with an entry for id 7.
    peer.respond = [&](const PeerRequest& r) {
        if (r.target.contains("userIds=9")) return QByteArray();  // never answers: fails later
        return httpAnswer(status, R"({"data":[{"targetId":7,"imageUrl":"http://img/7.png"}]})");
    };
    ChatRig rig;
    rig.thumbnailsUrl = peer.url("/thumbs/").toString();
    rig.start();
    AvatarDirectory& avatars = rig.state->avatars();
    // An empty id starts no lookup.
    QVERIFY(!avatars.getRobloxAvatarUrl(""));
    // The first call returns nothing yet and starts the lookup.
    QVERIFY(!avatars.getRobloxAvatarUrl("7"));
    QVERIFY(avatars.isInFlight("7"));
    // A second call while the lookup is running adds no request, which the count of one confirms.
    QVERIFY(!avatars.getRobloxAvatarUrl("7"));  // one lookup at a time
    QTRY_VERIFY(!avatars.isInFlight("7"));
    QCOMPARE(peer.requests.size(), 1);
    QCOMPARE(peer.requests[0].target, QByteArray("/thumbs/v1/users/avatar-headshot?userIds=7&size=150x150&format=Png&isCircular=false"));
    // A failed answer is not cached, so the next call asks again.
    QVERIFY(!avatars.isCached("7"));  // a 500 is asked again
    status = 200;
    avatars.getRobloxAvatarUrl("7");
    // Polls until the 200 answer is cached; exactly two requests show that reading the cached
    // value sends none.
    QTRY_COMPARE(avatars.getRobloxAvatarUrl("7"), std::optional<QString>("http://img/7.png"));
    QCOMPARE(peer.requests.size(), 2);
}

// A backend that accepts and never answers: the report ends in its connection
// failure toast and the avatar lookup in a cached absence, at the limit.
void ChatReportsTest::silentBackendEndsAtTheLimit_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("toast");
    // The user report's toast has text after this prefix, so the body compares with startsWith.
    QTest::newRow("user report") << "report" << "Error de conexión: ";
    QTest::newRow("app report") << "app" << "Error de conexión";
    QTest::newRow("avatar") << "avatar" << "";
}

void ChatReportsTest::silentBackendEndsAtTheLimit() {
    QFETCH(QString, what);
    QFETCH(QString, toast);
    LoopbackHttpPeer peer;
    // An empty answer means the peer accepts but never replies.
    peer.respond = [](const PeerRequest&) { return QByteArray(); };
    ChatRig rig;
    rig.backendUrl = peer.url("").toString();
    rig.thumbnailsUrl = peer.url("/thumbs").toString();
    rig.start();
    if (what == "report") {
        rig.state->reports().submitReport("u2", "spam");
    } else if (what == "app") {
        rig.state->reports().openAppReport();
        rig.state->reports().setAppReportFields("Fallo", "Se cierra", "");
        rig.state->reports().submitAppReport();
    } else {
        rig.state->avatars().getRobloxAvatarUrl("9");
    }
    QTRY_COMPARE(peer.requests.size(), 1);
    // At 14,999 ms nothing has ended; the limit is 15,000 ms.
    rig.net.clock.advance(14999ms);
    // Lets any timer callback already due run before checking that none fired.
    QCoreApplication::processEvents();
    QVERIFY(!rig.state->toasts().shown());
    QVERIFY(!rig.state->avatars().isCached("9"));
    rig.net.clock.advance(1ms);
    if (toast.isEmpty()) {
        // When the lookup times out, the missing avatar is cached and the lookup no longer counts
        // as in flight.
        QTRY_VERIFY(rig.state->avatars().isCached("9"));
        QVERIFY(!rig.state->avatars().isInFlight("9"));
    } else {
        QTRY_VERIFY(rig.state->toasts().shown());
        QVERIFY2(rig.state->toasts().text().startsWith(toast), qPrintable(rig.state->toasts().text()));
        QCOMPARE(rig.state->toasts().color(), ChatToasts::kRed);
    }
}

QTEST_GUILESS_MAIN(ChatReportsTest)
#include "tst_chat_reports.moc"
