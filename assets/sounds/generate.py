#!/usr/bin/env python3
"""Writes the program's two notification sounds (16-bit PCM mono WAV, 22050 Hz).

notification.wav      a soft two-note chime (~0.25 s)
solicitar_escena.wav  three rising notes, a little longer, for a join request (~0.45 s)

Run it from anywhere; it writes beside itself. The output is deterministic, so
the committed files only change when this script does.
"""
import math
import os
import struct
import wave

RATE = 22050


def note(freq, seconds, volume=0.35):
    count = int(RATE * seconds)
    attack = int(RATE * 0.005)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / attack) if attack else 1.0
        envelope *= math.exp(-4.0 * i / count)  # a bell-like decay
        value = math.sin(2 * math.pi * freq * i / RATE) + 0.25 * math.sin(4 * math.pi * freq * i / RATE)
        samples.append(volume * envelope * value / 1.25)
    return samples


def write(name, samples):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


write("notification.wav", note(880.0, 0.11) + note(1318.5, 0.14))
write("solicitar_escena.wav", note(659.3, 0.12) + note(784.0, 0.12) + note(1046.5, 0.2))
