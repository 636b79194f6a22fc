// Every factory preset rendered through the real processor with stereo pink noise at -18 dBFS
// RMS: the output is finite, audible, under the limiter's ceiling and at a loudness close to the
// others, so stepping through the bank never jumps in level.
#include "PluginProcessor.h"
#include "Presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double settleSeconds = 0.5;  // the room fills up before the level is measured
constexpr double measureSeconds = 2.0;
constexpr float ceiling = 0.98846f;     // the limiter's output ceiling, -0.1 dBFS

// Two independent channels of pink noise (Kellett's three-pole filter on white noise), each
// scaled to exactly -18 dBFS RMS. Fixed seeds: every run hears the same signal.
juce::AudioBuffer<float> pinkNoise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::Random random (1234 + ch);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        auto* x = buffer.getWritePointer (ch);
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            x[i] = b0 + b1 + b2 + white * 0.1848f;
            sum += (double) x[i] * x[i];
        }
        const auto gain = (float) (std::pow (10.0, -18.0 / 20.0) / std::sqrt (sum / numSamples));
        buffer.applyGain (ch, 0, numSamples, gain);
    }
    return buffer;
}

struct Measurement
{
    bool finite = true;
    double rmsDb = -200.0; // both channels together, after the settling time
    float peak = 0.0f;     // whole render
};

// Loads factory preset `index` into a fresh processor, prepares it and plays the input through.
Measurement render (int index, const juce::AudioBuffer<float>& input)
{
    esp::Processor processor;
    EXPECT_TRUE (processor.loadPreset (index));
    EXPECT_EQ (processor.getCurrentPresetName(), esp::PresetManager::factoryBank()[(size_t) index].name);
    processor.prepareToPlay (sampleRate, blockSize);

    const int settle = (int) (settleSeconds * sampleRate);
    Measurement m;
    double sum = 0.0;
    long count = 0;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, input.getNumSamples() - start);
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* y = block.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (y[i]))
                {
                    m.finite = false;
                    continue;
                }
                m.peak = std::max (m.peak, std::abs (y[i]));
                if (start + i >= settle)
                {
                    sum += (double) y[i] * y[i];
                    ++count;
                }
            }
        }
    }
    if (count > 0 && sum > 0.0)
        m.rmsDb = 10.0 * std::log10 (sum / (double) count);
    return m;
}

TEST (FactoryLoudness, EveryPresetRendersAudiblyUnderTheCeilingAndCloseToTheOthers)
{
    const auto& bank = esp::PresetManager::factoryBank();
    ASSERT_EQ (bank.size(), 64u);
    const auto input = pinkNoise ((int) ((settleSeconds + measureSeconds) * sampleRate));

    std::map<juce::String, Measurement> results;
    for (size_t i = 0; i < bank.size(); ++i)
        results[bank[i].name] = render ((int) i, input);

    // Still presets are measured in full; moving ones only over part of their path, where the
    // level follows the distance, so they get more room.
    const double reference = results.at ("Studio Reference").rmsDb;
    for (auto& preset : bank)
    {
        const auto& m = results.at (preset.name);
        SCOPED_TRACE (preset.name.toStdString() + ": " + juce::String (m.rmsDb, 1).toStdString() + " dBFS RMS");
        bool moving = false;
        for (auto& [id, value] : preset.values)
            if (id == "motionMode" && value != 0.0f)
                moving = true;

        EXPECT_TRUE (m.finite);
        EXPECT_LE (m.peak, ceiling);
        EXPECT_GT (m.rmsDb, -40.0) << "silent";
        EXPECT_NEAR (m.rmsDb, reference, moving ? 5.0 : 1.5);
    }
}

} // namespace
