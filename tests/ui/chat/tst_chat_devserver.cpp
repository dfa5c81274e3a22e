// Two players in one scene on kaleidra-devserver: the chat page of one (the real
// page over the real connection) and a scripted WebSocket client for the other.
// Each sees the other's lines; /me and /do lines arrive as typed.
//
// With KALEIDRA_CHAT_SHOTS set to a folder, the panel is also saved there as
// PNG pictures: the Escenas tab with lines, the suggestions open, the
// placeholder form.
#include "DevServerProcess.h"
#include "WsTestClient.h"
#include "core/chat/SettingsChangedNotifier.h"
#include "core/common/Logger.h"
#include "core/common/QtScheduler.h"
#include "core/net/NetworkController.h"
#include "core/settings/MemoryPreferencesStore.h"
#include "core/settings/SettingsService.h"
#include "core/theme/ThemeService.h"
#include "ui/chat/ChatInputRow.h"
#include "ui/chat/CommandSuggestions.h"
#include "ui/chat/MessageList.h"
#include "ui/chat/MessageListModel.h"
#include "ui/chat/OverlayChatPage.h"
#include "ui/chat/PlaceholderForm.h"
#include "ui/style/Fonts.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaleidra;
using namespace kaleidra::testing;
using json::Json;

namespace {
const QString kServer = QStringLiteral("sierrazul-principal");
const QString kOwner = QStringLiteral("AlvaroGarcia_RP");
}  // namespace

class ChatDevServerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoPlayersSeeEachOther();

private:
    void shoot(QWidget* widget, const QString& name);
    QTemporaryDir logDir_;
    QString shots_;
};

void ChatDevServerTest::initTestCase() {
    Logger::setLogFilePath(logDir_.filePath("logs.txt"));
    Logger::setPrintToStderr(false);
    Fonts::applyToApplication();
    shots_ = qEnvironmentVariable("KALEIDRA_CHAT_SHOTS");
    if (!shots_.isEmpty()) QDir().mkpath(shots_);
}

void ChatDevServerTest::shoot(QWidget* widget, const QString& name) {
    if (shots_.isEmpty()) return;
    QCoreApplication::processEvents();
    QVERIFY(widget->grab().save(QDir(shots_).filePath(name)));
}

void ChatDevServerTest::twoPlayersSeeEachOther() {
    DevServerProcess devserver;
    QVERIFY2(devserver.start(), qPrintable(devserver.output()));

    QtScheduler scheduler;
    NetworkController net(scheduler, devserver.baseUrl().toString());
    net.connect();
    bool signedIn = false;
    QObject context;
    net.authenticate(kServer, "CNP", "kdev-alvaro-5f1c9a2e7b", &context, [&](bool ok) { signedIn = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, 10000);
    QVERIFY(net.sceneId());

    MemoryPreferencesStore prefs;
    SettingsService settings(&prefs);
    settings.setMeActions({"saluda con la mano", "mira alrededor", "apunta a %persona% con %arma%"});
    ThemeService themes(nullptr, scheduler);
    themes.initialize();
    QWidget window;
    window.resize(460, 560);
    QPalette backdrop = window.palette();  // stands in for the game behind the overlay
    backdrop.setColor(QPalette::Window, QColor(0x10, 0x14, 0x18));
    window.setPalette(backdrop);
    window.setAutoFillBackground(true);
    auto* page = new OverlayChatPage({{scheduler, net, &settings}, themes}, {kOwner, "CNP", {}}, nullptr, {},
                                     &window);
    page->resize(window.size());
    page->setHovered(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The second player joins the first one's scene.
    WsTestClient peer;
    QVERIFY(peer.open(devserver.webSocketUrl()));
    const auto peerAuth = peer.auth("kdev-lucia-8d3e6f0a41", kServer, "GC");
    QVERIFY(peerAuth && json::readBool(*peerAuth, {"ok"}));
    const auto joined = peer.call("scene:join", {{"ownerUsername", json::toStd(kOwner)}});
    QVERIFY(joined && json::readBool(*joined, {"ok"}));
    QCOMPARE(json::readString(*joined, {"sceneId"}), *net.sceneId());
    MessageList* list = page->sceneList();
    QTRY_COMPARE(list->messageModel()->rowCount(), 1);  // "... entró a la escena."
    QCOMPARE(list->messageModel()->messageAt(0)->body, "LuciaMartinez09 entró a la escena.");

    // The page's player writes; the peer receives it.
    QLineEdit* field = page->inputRow()->field();
    QTest::keyClicks(field, "Buenas, ¿me copias?");
    QTest::keyClick(field, Qt::Key_Return);
    const auto first = peer.take("message:received");
    QVERIFY(first);
    QCOMPARE(json::readString(*first, {"fromUsername"}), kOwner);
    QCOMPARE(json::readString(*first, {"text"}), "Buenas, ¿me copias?");

    // The peer answers with plain, /me and /do lines; the page lists each once.
    for (const char* text : {"Te copio alto y claro.", "/me saluda con la mano desde el coche patrulla",
                             "/do Se vería un charco de aceite junto a la rueda delantera"}) {
        peer.send("message:send", {{"scope", "scene"}, {"text", text}, {"meta", Json::object()}});
    }
    QTRY_COMPARE_WITH_TIMEOUT(list->messageModel()->rowCount(), 5, 10000);
    QCOMPARE(list->messageModel()->messageAt(1)->senderName, kOwner);
    QCOMPARE(list->messageModel()->messageAt(3)->senderTeam, "GC");
    QCOMPARE(list->messageModel()->messageAt(3)->body, "/me saluda con la mano desde el coche patrulla");

    QTest::keyClicks(field, "/me asiente y arranca el motor");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(list->messageModel()->rowCount(), 6, 10000);
    const auto second = peer.take("message:received", [](const Json& f) {
        return json::readString(f, {"text"}).startsWith("/me asiente");
    });
    QVERIFY(second);
    shoot(page->panel(), "chat-escenas.png");

    // Suggestions while typing a /me command.
    field->setFocus();
    QTest::keyClicks(field, "/me ");
    QCoreApplication::processEvents();
    QVERIFY(page->suggestionList()->isVisible());
    QCOMPARE(page->suggestionList()->entries().size(), 3);
    shoot(page->panel(), "chat-suggestions.png");

    // An action with placeholders asks for them before sending.
    page->suggestionList()->rowButtons().at(2)->click();
    QCoreApplication::processEvents();
    PlaceholderForm* form = page->placeholderForm();
    QVERIFY(form->isVisible());
    QTest::keyClicks(form->fields().at(0), "el sospechoso");
    QTest::keyClicks(form->fields().at(1), "la linterna");
    shoot(page->panel(), "chat-placeholder-form.png");
    QTest::keyClick(form->fields().at(1), Qt::Key_Return);
    const auto third = peer.take("message:received", [](const Json& f) {
        return json::readString(f, {"text"}) == "/me apunta a el sospechoso con la linterna";
    });
    QVERIFY(third);
    QTRY_COMPARE_WITH_TIMEOUT(list->messageModel()->rowCount(), 7, 10000);
}

QTEST_MAIN(ChatDevServerTest)
#include "tst_chat_devserver.moc"
