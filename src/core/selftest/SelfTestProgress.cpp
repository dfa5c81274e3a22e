/*
 * Turns a check's step lines into the text the player sees, and carries the whole check's state
 * between windows as one JSON object. encodeSelfTest reads any SelfTestProgress through its
 * virtual getters. decodeSelfTest rebuilds a plain SelfTestSnapshot from that text, so the
 * receiving window needs no running check of its own. State names travel as lowercase words,
 * looked up in one table in both directions.
 */
#include "core/selftest/SelfTestProgress.h"

#include "core/common/JsonRead.h"

#include <array>

namespace kaleidra {

namespace {
// Indexed by the enum's value, so this order must match SelfTestState: Waiting is 0 and Skipped is
// 4.
constexpr std::array<const char*, 5> kStateNames{"waiting", "running", "passed", "failed", "skipped"};

const char* nameOf(SelfTestState state) { return kStateNames[size_t(state)]; }

// Reverse lookup by exact, case-sensitive match. An unknown word gives none, which makes decoding
// fail.
std::optional<SelfTestState> stateNamed(const QString& name) {
    for (size_t i = 0; i < kStateNames.size(); ++i) {
        if (name == QLatin1String(kStateNames[i])) return SelfTestState(i);
    }
    return std::nullopt;
}
}  // namespace

QString SelfTestProgress::lineText(const SelfTestLine& line) {
    switch (line.state) {
    case SelfTestState::Waiting: return QStringLiteral("· ") + line.title;
    case SelfTestState::Running: return QStringLiteral("… ") + line.title;
    // Only a passed line shows its time. A "sin bloqueo" detail after 120 ms gives "✔ title: sin
    // bloqueo (120 ms)", and an empty detail drops the colon part.
    case SelfTestState::Passed: {
        QString text = QStringLiteral("✔ ") + line.title;
        if (!line.detail.isEmpty()) text += QStringLiteral(": ") + line.detail;
        return text + QStringLiteral(" (%1 ms)").arg(line.took.count());
    }
    // Failed and skipped lines always carry the colon, even when the detail is empty.
    case SelfTestState::Failed: return QStringLiteral("✘ ") + line.title + QStringLiteral(": ") + line.detail;
    case SelfTestState::Skipped: return QStringLiteral("– ") + line.title + QStringLiteral(": ") + line.detail;
    }
    // Reached only for a state value outside the enum.
    return line.title;
}

QStringList SelfTestProgress::lineTexts() const {
    QStringList texts;
    for (const SelfTestLine& line : lines()) texts.append(lineText(line));
    return texts;
}

QString encodeSelfTest(const SelfTestProgress& test) {
    json::OrderedJson lines = json::OrderedJson::array();
    for (const SelfTestLine& line : test.lines()) {
        json::OrderedJson entry;
        entry["title"] = json::toStd(line.title);
        entry["state"] = nameOf(line.state);
        entry["detail"] = json::toStd(line.detail);
        entry["tookMs"] = qint64(line.took.count());
        lines.push_back(std::move(entry));
    }
    json::OrderedJson object;
    object["lines"] = std::move(lines);
    object["running"] = test.running();
    object["finished"] = test.finished();
    object["allPassed"] = test.allPassed();
    object["verdict"] = json::toStd(test.verdict());
    // The report is already free of tokens and queries; only a finished run has one worth copying.
    object["report"] = test.finished() ? json::toStd(test.report()) : std::string();
    return QString::fromStdString(json::dump(object));
}

std::optional<SelfTestSnapshot> decodeSelfTest(const QString& text) {
    const auto object = json::parseObject(json::toStd(text));
    if (!object) return std::nullopt;
    const json::Json* lines = json::member(*object, {"lines"});
    // More than 64 lines, a missing member or a non-array rejects the whole text rather than
    // truncating it.
    if (!lines || !lines->is_array() || lines->size() > 64) return std::nullopt;
    SelfTestSnapshot snapshot;
    for (const json::Json& entry : *lines) {
        if (!entry.is_object()) return std::nullopt;
        // One entry with an unknown or missing state makes the whole snapshot none, not just that
        // line.
        const auto state = stateNamed(json::readString(entry, {"state"}));
        if (!state) return std::nullopt;
        // A negative tookMs is clamped to 0, so a decoded line never has a negative time.
        snapshot.lines.append(SelfTestLine{json::readString(entry, {"title"}), *state,
                                           json::readString(entry, {"detail"}),
                                           Scheduler::Duration(qMax<qint64>(0, json::readInt(entry, {"tookMs"})))});
    }
    snapshot.running = json::readBool(*object, {"running"});
    snapshot.finished = json::readBool(*object, {"finished"});
    snapshot.allPassed = json::readBool(*object, {"allPassed"});
    snapshot.verdict = json::readString(*object, {"verdict"});
    snapshot.report = json::readString(*object, {"report"});
    return snapshot;
}

}  // namespace kaleidra
