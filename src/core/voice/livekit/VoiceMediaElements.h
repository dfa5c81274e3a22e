#pragma once

#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <optional>

typedef struct _GstElement GstElement;

namespace kaleidra::voice {

// The first of these element factories that opens (reaches READY), with `device` set
// where the element has such a property; none when none opens.
GstElement* firstWorking(std::initializer_list<const char*> factories, const std::optional<QString>& device);
// The audio device buffers (µs) of an element that has them (PulseAudio's); 0 keeps one.
void setDeviceBuffers(GstElement* element, qint64 bufferUs, qint64 segmentUs);
// A bin from a gst-launch description with its unlinked pads ghosted; none on error.
GstElement* parseBin(const QString& description, QString* error);
// A sink (or each sink of a bin) that pauses and starts without waiting for a block
// (async off): waiting, it would tell the pipeline it lost its state, and the whole
// call (connections, microphone) would pause with it.
void setWaitsForBlock(GstElement* device, bool waits);

}  // namespace kaleidra::voice
