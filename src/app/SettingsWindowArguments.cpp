/*
 * Recognises and decodes the command line of a settings-window process: "multi_window", then a
 * numeric window id, then the text of a JSON object. isSettingsWindowLaunch looks only at the
 * first argument. parse then checks the id and the JSON and fills the struct. Each failure is
 * reported through the optional error string as a "FormatException: …" message.
 */
#include "SettingsWindowArguments.h"

namespace kaleidra {

bool SettingsWindowArguments::isSettingsWindowLaunch(const QStringList& args) {
    // Only the first argument decides, so a bare "multi_window" with nothing after it still counts
    // as a launch, and parse rejects it afterwards.
    return !args.isEmpty() && args.first() == QLatin1String("multi_window");
}

std::optional<SettingsWindowArguments> SettingsWindowArguments::parse(const QStringList& args, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<SettingsWindowArguments> {
        if (error) *error = why;
        return std::nullopt;
    };
    // The marker takes index 0, so at least three entries are needed; entries after the third are
    // ignored.
    if (args.size() < 3) return fail(QStringLiteral("FormatException: multi_window needs a window id and a JSON argument"));

    SettingsWindowArguments out;
    bool ok = false;
    // Whitespace is trimmed first, so " 42 " gives 42; an empty or non-numeric id fails here.
    out.windowId = args.at(1).trimmed().toLongLong(&ok);
    if (!ok) return fail(QStringLiteral("FormatException: invalid window id"));

    const QString text = args.at(2);
    json::Json object = json::Json::object();
    // An empty third argument counts as an empty object, so every field below falls back to its
    // default.
    if (!text.isEmpty()) {
        auto parsed = json::parseObject(text.toStdString());
        if (!parsed) return fail(QStringLiteral("FormatException: window argument is not a JSON object"));
        object = std::move(*parsed);
    }
    out.type = json::readString(object, {"type"});
    out.inputDevices = audioDevicesFromJson(json::member(object, {"inputDevices"}));
    out.outputDevices = audioDevicesFromJson(json::member(object, {"outputDevices"}));
    out.savedInputId = json::readOptionalString(object, {"savedInputId"});
    out.savedOutputId = json::readOptionalString(object, {"savedOutputId"});
    // When the "globalShortcuts" key is missing, the fallback true keeps shortcuts supported.
    out.shortcutsSupported = json::readBool(object, {"globalShortcuts"}, true);
    return out;
}

}  // namespace kaleidra
