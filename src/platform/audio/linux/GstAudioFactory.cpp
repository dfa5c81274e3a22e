#include "platform/PlatformFactory.h"

#include "GstAudioSystem.h"
#include "GstSoundPlayer.h"

// The GStreamer half of the Linux factory. It goes with kaleidra_platform_audio, which
// the program only reaches through the media module (GStreamer is not mapped before
// the first sound, device list or call).
namespace kaleidra::platform {

AudioSystem* createAudioSystem(QObject* parent) { return new GstAudioSystem(parent); }

SoundPlayer* createSoundPlayer(QObject* parent) { return new GstSoundPlayer(parent); }

}  // namespace kaleidra::platform
