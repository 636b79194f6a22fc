#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace esp::render
{

/** Test signals for the renderer's --generate option. */
struct SignalRecipe
{
    juce::String kind;      // click, noise, pink, sine, sweep
    double seconds = 1.0;
    double sampleRate = 48000.0;
    double frequency = 1000.0; // sine only
};

/** Parses KIND:SECONDS[:RATE] (sine as sine@HZ). Returns an error text, empty on success. */
juce::String parseSignalRecipe (const juce::String& text, SignalRecipe& recipe);

/** Makes the signal: mono, or two channels with `stereo` (noise channels decorrelated). */
juce::AudioBuffer<float> generateSignal (const SignalRecipe& recipe, bool stereo);

} // namespace esp::render
