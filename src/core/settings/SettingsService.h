#pragma once

#include "KeybindMap.h"
#include "PreferencesStore.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// Typed access to the device choices, the chat panel position, the /me and /do
// lists, the hotkeys and the relay flag. One per window.
//
// Reload rule: every operation that reads or writes through the store first
// reloads the whole cached view (another window may have written), except the
// immediate device getters, which serve this window's last load, reload or write.
// Without a store, getters give none or their defaults and setters do nothing.
enum class VoiceMode { Open, PushToTalk };

class SettingsService {
public:
    static constexpr double kDefaultPushToTalkTailMs = 250;
    static constexpr double kMaxPushToTalkTailMs = 2000;

    explicit SettingsService(PreferencesStore* store);

    PreferencesStore* store() const { return store_; }

    bool getForceRelay();

    // Immediate: no reload.
    std::optional<QString> getSelectedMicDeviceId() const;
    std::optional<QString> getSelectedMicDeviceName() const;
    std::optional<QString> getSelectedOutputDeviceId() const;
    std::optional<QString> getSelectedOutputDeviceName() const;

    // No value removes the key.
    void setSelectedMicDeviceId(const std::optional<QString>& id);
    void setSelectedMicDeviceName(const std::optional<QString>& name);
    void setSelectedOutputDeviceId(const std::optional<QString>& id);
    void setSelectedOutputDeviceName(const std::optional<QString>& name);

    // Writes x, then y.
    void setOverlayPosition(double x, double y);
    // The stored panel position; none unless both values are stored and finite.
    std::optional<QPointF> getOverlayPosition();

    // A missing or empty value, or one that is not a JSON array, gives the defaults;
    // a stored "[]" gives an empty list.
    QStringList getMeActions();
    QStringList getDoActions();
    void setMeActions(const QStringList& actions);
    void setDoActions(const QStringList& actions);
    static QStringList defaultMeActions();
    static QStringList defaultDoActions();

    // The version whose changelog was last shown; reloads first. None without a value.
    std::optional<QString> getLastSeenVersion();
    void setLastSeenVersion(const QString& version);
    // Every stored key, after a reload.
    QStringList storedKeys();

    // Empty when nothing is stored or anything stored cannot be read.
    KeybindMap getKeybinds();
    // No record removes the action's entry.
    void setKeybind(const QString& action, const std::optional<HotkeyRecord>& record);

    // "open" unless "push_to_talk" is stored; reloads first.
    VoiceMode getVoiceMode();
    void setVoiceMode(VoiceMode mode);
    // 250 ms when absent; clamped to [0, 2000].
    double getPushToTalkTailMs();
    void setPushToTalkTailMs(double ms);

private:
    std::optional<QString> immediateString(const QString& key) const;
    void setOptionalString(const QString& key, const std::optional<QString>& value);
    QStringList readActions(const QString& key, const QStringList& defaults);
    void writeActions(const QString& key, const QStringList& actions);

    PreferencesStore* store_;
};

}  // namespace kaleidra
