#pragma once

#include <QString>

#include <array>

// The chat's small vocabularies. Each value prints as "<Type>.<value>"
// (for example "ChatTab.escenas"), as log lines and debugging expect.
namespace kaleidra {

enum class ChatTab { escenas, entornos, radio };
enum class RadioChannel { policia, bmb061pc, dt };
enum class VoiceConnectionState { disconnected, connecting, connected, error };

inline constexpr std::array<ChatTab, 3> kAllChatTabs{ChatTab::escenas, ChatTab::entornos, ChatTab::radio};
inline constexpr std::array<RadioChannel, 3> kAllRadioChannels{RadioChannel::policia, RadioChannel::bmb061pc,
                                                               RadioChannel::dt};

// The message kind of a tab's lines: "escenas", "entornos" or "radio".
inline QString kindOf(ChatTab tab) {
    switch (tab) {
    case ChatTab::escenas: return QStringLiteral("escenas");
    case ChatTab::entornos: return QStringLiteral("entornos");
    case ChatTab::radio: return QStringLiteral("radio");
    }
    return {};
}

inline QString labelOf(ChatTab tab) {
    switch (tab) {
    case ChatTab::escenas: return QStringLiteral("Escenas");
    case ChatTab::entornos: return QStringLiteral("Entornos");
    case ChatTab::radio: return QStringLiteral("Radio");
    }
    return {};
}

inline QString printName(ChatTab tab) { return QStringLiteral("ChatTab.") + kindOf(tab); }

// The channel's wire name, which is also its value name.
inline QString wireName(RadioChannel channel) {
    switch (channel) {
    case RadioChannel::policia: return QStringLiteral("policia");
    case RadioChannel::bmb061pc: return QStringLiteral("bmb061pc");
    case RadioChannel::dt: return QStringLiteral("dt");
    }
    return {};
}

inline QString labelOf(RadioChannel channel) {
    switch (channel) {
    case RadioChannel::policia: return QStringLiteral("Policía");
    case RadioChannel::bmb061pc: return QStringLiteral("BMB/061/PC");
    case RadioChannel::dt: return QStringLiteral("DT");
    }
    return {};
}

inline QString printName(RadioChannel channel) { return QStringLiteral("RadioChannel.") + wireName(channel); }

// The channel a received channel text names: any text other than "policia" or
// "bmb061pc" counts as DT.
inline RadioChannel radioChannelFromText(const QString& text) {
    if (text == QLatin1String("policia")) return RadioChannel::policia;
    if (text == QLatin1String("bmb061pc")) return RadioChannel::bmb061pc;
    return RadioChannel::dt;
}

inline QString printName(VoiceConnectionState state) {
    switch (state) {
    case VoiceConnectionState::disconnected: return QStringLiteral("VoiceConnectionState.disconnected");
    case VoiceConnectionState::connecting: return QStringLiteral("VoiceConnectionState.connecting");
    case VoiceConnectionState::connected: return QStringLiteral("VoiceConnectionState.connected");
    case VoiceConnectionState::error: return QStringLiteral("VoiceConnectionState.error");
    }
    return {};
}

}  // namespace kaleidra
