#!/usr/bin/env python3
"""Writes the new-mail sound: a short two-note chime, 16-bit mono PCM WAV."""
import math
import struct
import sys
import wave

RATE = 22050


def note(frequency, seconds, volume):
    count = int(RATE * seconds)
    samples = []
    for i in range(count):
        t = i / RATE
        envelope = math.exp(-5.0 * t) * min(1.0, i / 200.0)
        value = envelope * (math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t))
        samples.append(int(max(-1.0, min(1.0, volume * value)) * 32767))
    return samples


def main():
    samples = note(880.0, 0.18, 0.5) + note(1318.5, 0.45, 0.5)
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))


if __name__ == "__main__":
    main()
