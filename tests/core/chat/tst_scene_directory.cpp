// The scene list and members panel built from the connection's lists, the
// entorno form's rules, and which lines are the user's own.
#include "chat/ChatFixture.h"
#include "core/chat/EntornoForm.h"
#include "core/chat/SceneDirectory.h"

#include <array>

using namespace kaleidra;
using namespace kaleidra::test;
using json::Json;

namespace {
// Six users with mixed-case teams and one with no team; the stored case shows up later in the
// hover text.
QList<UserRecord> users() {
    QList<UserRecord> out;
    for (const auto& [id, name, team] : std::initializer_list<std::array<const char*, 3>>{
             {"me", "Ana", "CNP"}, {"u2", "Luis", "gc"}, {"u3", "Marta", "061"}, {"u4", "Pedro", "DT"},
             {"u5", "Sofía", "Bomberos"}, {"u6", "Nadie", ""}}) {
        out.append(*UserRecord::fromJson(Json{{"id", id}, {"username", name}, {"team", team}, {"robloxId", 7}}));
    }
    return out;
}

// memberCount is taken from the member list, and extra is merged last with update, so it can add
// locked or override memberCount.
SceneRecord scene(const char* id, const char* owner, QStringList members, Json extra = Json::object()) {
    Json j = {{"id", id}, {"ownerId", owner}, {"memberCount", members.size()}};
    Json list = Json::array();
    for (const QString& m : members) list.push_back(json::toStd(m));
    j["members"] = list;
    j.update(extra);
    return *SceneRecord::fromJson(j);
}

QList<SceneRecord> scenes() {
    // The ghost scene's owner and member are not among the users, and its memberCount is null.
    return {scene("s-me", "me", {"me"}), scene("s-dt", "u4", {"u4", "u3"}), scene("s-gc", "u2", {"u2"}),
            scene("s-bmb", "u5", {"u5", "u6"}, {{"locked", true}}),
            scene("s-ghost", "gone", {"gone"}, {{"memberCount", nullptr}})};
}

// Reducing rows to owner names lets one list comparison check both the filter and the order.
QStringList owners(const QList<SceneRow>& rows) {
    QStringList out;
    for (const SceneRow& r : rows) out.append(r.ownerName);
    return out;
}
}  // namespace

class SceneDirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void filterAndSort_data();
    void filterAndSort();
    void rowsAndChips();
    void emptyTexts_data();
    void emptyTexts();
    void members();
    void entornoForm_data();
    void entornoForm();
    void entornoFormCancelKeepsText();
    void ownLines_data();
    void ownLines();
};

void SceneDirectoryTest::filterAndSort_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QStringList>("expected");
    // Sorted by owner team: "" (unknown owner) < BOMBEROS < DT < GC.
    QTest::newRow("all but own") << "" << "" << QStringList{"Desconocido", "Sofía", "Pedro", "Luis"};
    // The search is trimmed and case-insensitive.
    QTest::newRow("owner name, any case") << "  LUI " << "" << QStringList{"Luis"};
    // A member's name also matches, listing the scene that member is in.
    QTest::newRow("member name") << "marta" << "" << QStringList{"Pedro"};
    QTest::newRow("owner team") << "bomb" << "" << QStringList{"Sofía"};
    QTest::newRow("member team") << "061" << "" << QStringList{"Pedro"};
    QTest::newRow("own scene never") << "ana" << "" << QStringList{};
    // Unknown members match by the fallback name.
    QTest::newRow("unknown member matches Desconocido") << "descon" << "" << QStringList{"Desconocido"};
    QTest::newRow("filter owner team") << "" << "GC" << QStringList{"Luis"};
    QTest::newRow("filter member team") << "" << "061" << QStringList{"Pedro"};
    // Search and team filter must both hold.
    QTest::newRow("filter and search") << "pedro" << "GC" << QStringList{};
}

void SceneDirectoryTest::filterAndSort() {
    QFETCH(QString, search);
    QFETCH(QString, team);
    QFETCH(QStringList, expected);
    const QList<UserRecord> u = users();
    QCOMPARE(owners(SceneDirectory(u).listedScenes(scenes(), "me", search, team)), expected);
}

void SceneDirectoryTest::rowsAndChips() {
    const QList<UserRecord> u = users();
    const SceneDirectory directory(u);
    const QList<SceneRow> rows = directory.listedScenes(scenes(), "me", "", "");
    // rows[0] is the ghost scene, whose unknown owner has no team.
    QCOMPARE(rows[0].ownerTeam, "");
    QCOMPARE(rows[0].memberCount, 1);  // "memberCount" null
    // rows[1] is the locked scene; its count stays 2 from the helper.
    QVERIFY(rows[1].locked);
    QCOMPARE(rows[1].memberCount, 2);
    // hoverText lists members in scene order as [team] name, with the team as stored and empty
    // brackets for a user without one.
    QCOMPARE(SceneDirectory::hoverText(rows[2]), "Miembros: [DT] Pedro, [061] Marta");
    QCOMPARE(SceneDirectory::hoverText(rows[1]), "Miembros: [Bomberos] Sofía, [] Nadie");
    // Chips from every scene (the user's own included), upper-cased, once, sorted.
    QCOMPARE(directory.teamChips(scenes()), (QStringList{"061", "BOMBEROS", "CNP", "DT", "GC"}));
}

void SceneDirectoryTest::emptyTexts_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QString>("text");
    // The text depends only on whether a search or a team filter is active.
    QTest::newRow("nothing active") << "" << "" << "No hay otras escenas";
    QTest::newRow("search") << "zz" << "" << "No se encontraron escenas";
    QTest::newRow("team") << "" << "PL" << "No se encontraron escenas";
}

void SceneDirectoryTest::emptyTexts() {
    QFETCH(QString, search);
    QFETCH(QString, team);
    QFETCH(QString, text);
    QCOMPARE(SceneDirectory::emptyText(search, team), text);
}

void SceneDirectoryTest::members() {
    const QList<UserRecord> u = users();
    const SceneDirectory directory(u);
    // The row for the given user is marked isMe; the member without a team is still listed.
    const QList<MemberRow> rows = directory.members(scenes(), "s-bmb", "u5");
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0].isMe);
    QCOMPARE(rows[1].username, "Nadie");
    // An unknown scene id gives no rows.
    QVERIFY(directory.members(scenes(), "s-none", "me").isEmpty());
    // A member with no user record falls back to Desconocido with an empty team.
    const QList<MemberRow> ghost = directory.members(scenes(), "s-ghost", "me");
    QCOMPARE(ghost[0].username, "Desconocido");
    QCOMPARE(ghost[0].team, "");
}

void SceneDirectoryTest::entornoForm_data() {
    QTest::addColumn<QString>("audience");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("audienceError");
    QTest::addColumn<bool>("postalError");
    QTest::addColumn<QString>("postal");
    // The postal code is found regardless of case and spacing, and the sent body is the trimmed
    // text.
    QTest::newRow("ok, capitals and spaces") << "Todos" << "  humo en POSTAL   456 " << false << false << "456";
    QTest::newRow("no postal") << "DT" << "accidente en la N-4" << false << true << "";
    QTest::newRow("no audience") << "" << "postal 12" << true << false << "";
    QTest::newRow("both") << "" << "nada" << true << true << "";
    QTest::newRow("postal without digits") << "Policia" << "postal abc" << false << true << "";
}

void SceneDirectoryTest::entornoForm() {
    QFETCH(QString, audience);
    QFETCH(QString, text);
    QFETCH(bool, audienceError);
    QFETCH(bool, postalError);
    QFETCH(QString, postal);
    EntornoForm form;
    form.open();
    form.setText(text);
    // An empty audience column means no choice is made.
    if (!audience.isEmpty()) form.chooseAudience(audience);
    const std::optional<EntornoMessage> sent = form.enviar();
    QCOMPARE(form.audienceError(), audienceError);
    QCOMPARE(form.postalError(), postalError);
    QCOMPARE(sent.has_value(), !audienceError && !postalError);
    // The form stays open only when sending fails.
    QCOMPARE(form.isOpen(), !sent);
    if (!sent) return;
    QCOMPARE(sent->postalCode, postal);
    QCOMPARE(sent->body, text.trimmed());
    // The sent teams must match what audienceFor gives for the chosen audience.
    QCOMPARE(sent->targetTeams, EntornoMessage::audienceFor(audience)->teams);
    // A successful send clears both the text and the audience.
    QCOMPARE(form.text(), "");
    QVERIFY(!form.audience());
}

void SceneDirectoryTest::entornoFormCancelKeepsText() {
    EntornoForm form;
    form.open();
    form.setText(QString(400, 'x'));
    // setText truncates longer text to kMaxLength.
    QCOMPARE(form.text().size(), EntornoForm::kMaxLength);
    form.chooseAudience("DT");
    // An audience outside the choices is ignored, leaving DT selected.
    form.chooseAudience("Marte");  // not a choice
    form.cancel();
    QVERIFY(!form.isOpen());
    // Reopening after cancel keeps the chosen audience and the truncated text.
    form.open();
    QCOMPARE(form.audience(), std::optional<QString>("DT"));
    QCOMPARE(form.text().size(), EntornoForm::kMaxLength);
}

void SceneDirectoryTest::ownLines_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<bool>("own");
    // A line is own when its sender id equals the signed-in id, whatever the name.
    QTest::newRow("same id, other name") << "ana@correo.es" << "AnaRP" << "u1" << true;
    // With no id, a sender name equal to the signed-in username still counts.
    QTest::newRow("Roblox name of auth") << "ana@correo.es" << "Ana" << "" << true;
    // A sender name equal to the display name counts as well.
    QTest::newRow("display name") << "Ana" << "Ana" << "x9" << true;
    // A different id and a name matching neither the username nor the display name is not own.
    QTest::newRow("e-mail does not match server name") << "ana@correo.es" << "Luis" << "u2" << false;
    QTest::newRow("no id, other name") << "ana@correo.es" << "Luis" << "" << false;
}

void SceneDirectoryTest::ownLines() {
    QFETCH(QString, displayName);
    QFETCH(QString, senderName);
    QFETCH(QString, senderId);
    QFETCH(bool, own);
    ChatFixture fixture;
    // Signs in as u1 and pushes a user list, so the connection holds both before OwnLines is
    // built.
    fixture.net.signIn({{"id", "u1"}, {"username", "Ana"}, {"sceneId", "s-u1"}});
    fixture.push({{"event", "user:list"}, {"users", {{{"id", "u2"}, {"username", "Luis"}}, {{"id", "u1"}, {"username", "Ana"}}}}});
    const OwnLines lines(displayName, fixture.net.net);
    QCOMPARE(lines.isOwn(senderName, senderId), own);
}

QTEST_GUILESS_MAIN(SceneDirectoryTest)
#include "tst_scene_directory.moc"
