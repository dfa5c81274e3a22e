/*
 * Hands out one process-wide notifier, created on first use and kept until exit.
 */
#include "core/chat/SettingsChangedNotifier.h"

namespace kaleidra {

ValueNotifier<SettingsChangedValue>& settingsChangedNotifier() {
    static ValueNotifier<SettingsChangedValue> notifier;
    return notifier;
}

}  // namespace kaleidra
