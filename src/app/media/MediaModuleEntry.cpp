// The media module's entry: the only code of the shared module kaleidra_media that
// the application module reaches, through MediaLoader.
#include "MediaModule.h"

#include "core/voice/livekit/LiveKitRoom.h"
#include "platform/PlatformFactory.h"
#include "platform/audio/AudioSystem.h"

namespace kaleidra {
namespace {

class GstMediaModule final : public MediaModule {
public:
    std::unique_ptr<AudioSystem> createAudioSystem() override {
        return std::unique_ptr<AudioSystem>(platform::createAudioSystem(nullptr));
    }
    std::unique_ptr<SoundPlayer> createSoundPlayer() override {
        return std::unique_ptr<SoundPlayer>(platform::createSoundPlayer(nullptr));
    }
    std::unique_ptr<VoiceRoomFactory> createVoiceRooms(Scheduler* scheduler) override {
        return std::make_unique<voice::LiveKitRoomFactory>(scheduler);
    }
};

}  // namespace
}  // namespace kaleidra

extern "C" Q_DECL_EXPORT kaleidra::MediaModule* kaleidra_media_module() {
    static kaleidra::GstMediaModule module;
    return &module;
}
