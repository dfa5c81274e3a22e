#pragma once

#include <QLatin1String>

// Every key of the persisted settings (docs/preferences.md). No other key is
// read or written.
namespace kaleidra::prefkeys {

inline constexpr QLatin1String kAuthToken{"better_auth_token"};  // encrypted by its owner, never clear text
inline constexpr QLatin1String kAgeVerified{"age_verified_dev"};
inline constexpr QLatin1String kLastSeenVersion{"last_seen_version"};
inline constexpr QLatin1String kForceRelay{"livekit_force_relay"};
inline constexpr QLatin1String kSelectedMicDeviceId{"selected_mic_device_id"};
inline constexpr QLatin1String kSelectedMicDeviceName{"selected_mic_device_name"};
inline constexpr QLatin1String kSelectedOutputDeviceId{"selected_output_device_id"};
inline constexpr QLatin1String kSelectedOutputDeviceName{"selected_output_device_name"};
inline constexpr QLatin1String kOverlayPositionX{"overlay_position_x"};
inline constexpr QLatin1String kOverlayPositionY{"overlay_position_y"};
inline constexpr QLatin1String kCustomMeActions{"custom_me_actions"};
inline constexpr QLatin1String kCustomDoActions{"custom_do_actions"};
inline constexpr QLatin1String kCustomKeybinds{"custom_keybinds"};
inline constexpr QLatin1String kSelectedThemeId{"selected_theme_id"};
inline constexpr QLatin1String kCustomThemesJson{"custom_themes_json"};
// Push-to-talk: "open" (the microphone follows the mute button) or "push_to_talk".
inline constexpr QLatin1String kVoiceMode{"voice_mode"};
// Milliseconds the microphone stays published after the push-to-talk key is released.
inline constexpr QLatin1String kPushToTalkTailMs{"push_to_talk_tail_ms"};

}  // namespace kaleidra::prefkeys

namespace kaleidra::keybindactions {

// Hotkey actions, in the order the settings window lists them.
inline constexpr QLatin1String kMute{"mute"};
inline constexpr QLatin1String kLeave{"leave"};
inline constexpr QLatin1String kLock{"lock"};
inline constexpr QLatin1String kHide{"hide"};
// Held, not pressed: the microphone is published while it is down.
inline constexpr QLatin1String kPushToTalk{"ptt"};

}  // namespace kaleidra::keybindactions
