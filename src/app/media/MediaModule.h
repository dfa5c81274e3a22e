#pragma once

#include <memory>

namespace kaleidra {

class AudioSystem;
class Scheduler;
class SoundPlayer;
class VoiceRoomFactory;

// What the media module makes: GStreamer, WebRTC and everything they map are built
// into a shared module of their own (kaleidra_media), loaded the first time a sound
// plays, the device list or the microphone test is opened, or a call is joined.
// Objects it makes stay valid for the life of the process: the module is never
// unloaded.
class MediaModule {
public:
    virtual ~MediaModule() = default;
    virtual std::unique_ptr<AudioSystem> createAudioSystem() = 0;
    virtual std::unique_ptr<SoundPlayer> createSoundPlayer() = 0;
    virtual std::unique_ptr<VoiceRoomFactory> createVoiceRooms(Scheduler* scheduler) = 0;
};

// The module's one exported function: extern "C" MediaModule* kaleidra_media_module();
// it returns the same object on every call.
inline constexpr char kMediaModuleEntry[] = "kaleidra_media_module";
using MediaModuleEntry = MediaModule* (*)();

}  // namespace kaleidra
