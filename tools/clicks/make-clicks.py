#!/usr/bin/env python3
"""Writes the metronome's two click sounds, Resources/audio/downbeat.wav and Resources/audio/beat.wav.

Run once from the checkout when the sounds should change; the WAV files are committed, so builds never
need Python. Each click is a short sine burst with a 1 ms attack and an exponential decay that is faded
to exactly zero at its end, so it starts at the first sample of a block without a pop and leaves no
tail. The downbeat is higher and louder than the beat, so the bar's first beat stands out.
"""

import math
import pathlib
import struct
import wave

SAMPLE_RATE = 48000
FULL_SCALE = 32767

# name: (frequency in Hz, peak level 0..1, length in ms, decay time constant in ms)
CLICKS = {
    "downbeat": (1760.0, 0.9, 45.0, 9.0),
    "beat": (1175.0, 0.5, 35.0, 7.0),
}
ATTACK_MS = 1.0
END_FADE_MS = 3.0


def click_samples(frequency, peak, length_ms, decay_ms):
    count = int(SAMPLE_RATE * length_ms / 1000.0)
    attack = SAMPLE_RATE * ATTACK_MS / 1000.0
    fade = SAMPLE_RATE * END_FADE_MS / 1000.0
    decay = SAMPLE_RATE * decay_ms / 1000.0
    samples = []
    for i in range(count):
        # The attack ramp starts one step above zero, so the click's first sample is already audible.
        envelope = min(1.0, (i + 1) / attack) * math.exp(-max(0.0, i - attack) / decay)
        envelope *= min(1.0, (count - 1 - i) / fade)
        # Cosine phase: the burst begins at its crest instead of a zero crossing.
        value = peak * envelope * math.cos(2.0 * math.pi * frequency * i / SAMPLE_RATE)
        samples.append(int(round(value * FULL_SCALE)))
    return samples


def write_wav(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    folder = pathlib.Path(__file__).resolve().parents[2] / "Resources" / "audio"
    folder.mkdir(parents=True, exist_ok=True)
    for name, shape in CLICKS.items():
        write_wav(folder / (name + ".wav"), click_samples(*shape))
        print("wrote", folder / (name + ".wav"))


if __name__ == "__main__":
    main()
