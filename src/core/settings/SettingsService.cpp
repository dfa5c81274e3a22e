/*
 * Maps each setting to its key in a PreferencesStore and converts it between the stored form and
 * the type callers use. Almost every method reloads the store's cached view before reading or
 * writing, so one window sees what another wrote; the device getters read the cache as it stands.
 * Values are checked on the way out: doubles must be finite, tail times are clamped, action lists
 * must parse as JSON arrays and hotkeys as a KeybindMap, and anything else falls back to a
 * default. With no store, every method returns its default or does nothing.
 */
#include "SettingsService.h"

#include <algorithm>
#include <cmath>

#include "PreferenceKeys.h"
#include "core/common/JsonRead.h"
#include "core/common/Logger.h"

namespace kaleidra {

SettingsService::SettingsService(PreferencesStore* store) : store_(store) {}

bool SettingsService::getForceRelay() {
    if (!store_) return false;
    // Reloading first means a flag set by another window is seen; an absent or non-boolean value
    // gives false.
    store_->reload();
    return store_->getBool(prefkeys::kForceRelay).value_or(false);
}

std::optional<QString> SettingsService::getLastSeenVersion() {
    if (!store_) return std::nullopt;
    store_->reload();
    return store_->getString(prefkeys::kLastSeenVersion);
}

void SettingsService::setLastSeenVersion(const QString& version) {
    if (!store_) return;
    // Reloading before writing keeps the cached view current with other windows' writes.
    store_->reload();
    store_->setString(prefkeys::kLastSeenVersion, version);
}

VoiceMode SettingsService::getVoiceMode() {
    if (!store_) return VoiceMode::Open;
    store_->reload();
    // An absent value compares unequal to the string, so only an exact "push_to_talk" selects
    // push-to-talk; "open", any other text, or a value of another type gives Open.
    return store_->getString(prefkeys::kVoiceMode) == QStringLiteral("push_to_talk") ? VoiceMode::PushToTalk
                                                                                       : VoiceMode::Open;
}

void SettingsService::setVoiceMode(VoiceMode mode) {
    if (!store_) return;
    store_->reload();
    store_->setString(prefkeys::kVoiceMode,
                      mode == VoiceMode::PushToTalk ? QStringLiteral("push_to_talk") : QStringLiteral("open"));
}

double SettingsService::getPushToTalkTailMs() {
    if (!store_) return kDefaultPushToTalkTailMs;
    store_->reload();
    const auto ms = store_->getDouble(prefkeys::kPushToTalkTailMs);
    // An absent, non-double, NaN or infinite value gives 250.
    if (!ms || !std::isfinite(*ms)) return kDefaultPushToTalkTailMs;
    // A stored 5000 reads as 2000, and a stored -30 reads as 0.
    return std::clamp(*ms, 0.0, kMaxPushToTalkTailMs);
}

void SettingsService::setPushToTalkTailMs(double ms) {
    // A non-finite value writes nothing and keeps what is stored; finite values are clamped the
    // same way the getter clamps them.
    if (!store_ || !std::isfinite(ms)) return;
    store_->reload();
    store_->setDouble(prefkeys::kPushToTalkTailMs, std::clamp(ms, 0.0, kMaxPushToTalkTailMs));
}

QStringList SettingsService::storedKeys() {
    if (!store_) return {};
    store_->reload();
    return store_->keys();
}

// No reload: the answer is what this window last loaded, reloaded or wrote, and it may lag behind
// another window's writes.
std::optional<QString> SettingsService::immediateString(const QString& key) const {
    if (!store_) return std::nullopt;
    return store_->getString(key);
}

std::optional<QString> SettingsService::getSelectedMicDeviceId() const {
    return immediateString(prefkeys::kSelectedMicDeviceId);
}
std::optional<QString> SettingsService::getSelectedMicDeviceName() const {
    return immediateString(prefkeys::kSelectedMicDeviceName);
}
std::optional<QString> SettingsService::getSelectedOutputDeviceId() const {
    return immediateString(prefkeys::kSelectedOutputDeviceId);
}
std::optional<QString> SettingsService::getSelectedOutputDeviceName() const {
    return immediateString(prefkeys::kSelectedOutputDeviceName);
}

void SettingsService::setOptionalString(const QString& key, const std::optional<QString>& value) {
    if (!store_) return;
    store_->reload();
    if (value) {
        store_->setString(key, *value);
    } else {
        // No value removes the key, so a later get gives none rather than an empty string.
        store_->remove(key);
    }
}

void SettingsService::setSelectedMicDeviceId(const std::optional<QString>& id) {
    setOptionalString(prefkeys::kSelectedMicDeviceId, id);
}
void SettingsService::setSelectedMicDeviceName(const std::optional<QString>& name) {
    setOptionalString(prefkeys::kSelectedMicDeviceName, name);
}
void SettingsService::setSelectedOutputDeviceId(const std::optional<QString>& id) {
    setOptionalString(prefkeys::kSelectedOutputDeviceId, id);
}
void SettingsService::setSelectedOutputDeviceName(const std::optional<QString>& name) {
    setOptionalString(prefkeys::kSelectedOutputDeviceName, name);
}

void SettingsService::setOverlayPosition(double x, double y) {
    if (!store_) return;
    store_->reload();
    // Two separate writes follow one reload, and x lands before y.
    store_->setDouble(prefkeys::kOverlayPositionX, x);
    store_->setDouble(prefkeys::kOverlayPositionY, y);
}

std::optional<QPointF> SettingsService::getOverlayPosition() {
    if (!store_) return std::nullopt;
    store_->reload();
    const auto x = store_->getDouble(prefkeys::kOverlayPositionX);
    const auto y = store_->getDouble(prefkeys::kOverlayPositionY);
    // One missing or non-finite coordinate discards both, so a half-stored position is never used.
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    return QPointF(*x, *y);
}

QStringList SettingsService::defaultMeActions() {
    return {QStringLiteral("se levanta"), QStringLiteral("se acuesta"), QStringLiteral("mira alrededor")};
}

QStringList SettingsService::defaultDoActions() {
    return {QStringLiteral("se vería un charco de sangre"), QStringLiteral("se escucharía ruido"),
            QStringLiteral("se podría notar un olor extraño")};
}

QStringList SettingsService::readActions(const QString& key, const QStringList& defaults) {
    if (!store_) return defaults;
    store_->reload();
    const std::optional<QString> text = store_->getString(key);
    // Absent text and empty text both give the defaults, while "[]" parses and gives an empty
    // list.
    if (!text || text->isEmpty()) return defaults;
    const auto parsed = json::parse(*text);
    // Text that fails to parse, or that parses to something other than an array, such as an
    // object, also gives the defaults.
    if (!parsed || !parsed->is_array()) return defaults;
    QStringList actions;
    actions.reserve(qsizetype(parsed->size()));
    // Each array element becomes text through json::textOf, whatever its JSON type, and the stored
    // order is kept.
    for (const auto& element : *parsed) actions.append(json::textOf(element));
    return actions;
}

void SettingsService::writeActions(const QString& key, const QStringList& actions) {
    if (!store_) return;
    store_->reload();
    json::OrderedJson list = json::OrderedJson::array();
    // The list is stored as JSON array text, the form readActions parses back.
    for (const QString& action : actions) list.push_back(json::toStd(action));
    store_->setString(key, json::fromStd(json::dump(list)));
}

QStringList SettingsService::getMeActions() { return readActions(prefkeys::kCustomMeActions, defaultMeActions()); }
QStringList SettingsService::getDoActions() { return readActions(prefkeys::kCustomDoActions, defaultDoActions()); }
void SettingsService::setMeActions(const QStringList& actions) { writeActions(prefkeys::kCustomMeActions, actions); }
void SettingsService::setDoActions(const QStringList& actions) { writeActions(prefkeys::kCustomDoActions, actions); }

KeybindMap SettingsService::getKeybinds() {
    if (!store_) return {};
    store_->reload();
    const std::optional<QString> text = store_->getString(prefkeys::kCustomKeybinds);
    // When nothing is stored, the result is the empty map and nothing is logged; only unreadable
    // text is logged.
    if (!text) return {};
    QString error;
    std::optional<KeybindMap> map = KeybindMap::fromJsonText(*text, &error);
    if (!map) {
        klog(QStringLiteral("[Settings] Stored hotkeys cannot be read, using none: ") + error);
        return {};
    }
    return *map;
}

void SettingsService::setKeybind(const QString& action, const std::optional<HotkeyRecord>& record) {
    if (!store_) return;
    store_->reload();
    // getKeybinds reloads again and parses the whole stored map. The change is applied to that map
    // and the whole map is written back, so other actions' entries are kept. If the stored text
    // cannot be read, the map starts empty and the written text holds only this action.
    KeybindMap map = getKeybinds();
    if (record) {
        map.set(action, record);
    } else {
        map.remove(action);
    }
    store_->setString(prefkeys::kCustomKeybinds, map.toJsonText());
}

}  // namespace kaleidra
