#include "Signals.h"

#include <cmath>

namespace esp::render
{

juce::String parseSignalRecipe (const juce::String& text, SignalRecipe& recipe)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", "");
    const juce::String usage = "expected KIND:SECONDS[:RATE] with KIND one of click, noise, pink, sine@HZ, sweep";
    if (parts.size() < 2 || parts.size() > 3)
        return usage;

    auto kind = parts[0].trim().toLowerCase();
    if (kind.startsWith ("sine@"))
    {
        recipe.frequency = kind.fromFirstOccurrenceOf ("@", false, false).getDoubleValue();
        kind = "sine";
        if (! (recipe.frequency > 0.0 && recipe.frequency < 100000.0))
            return "sine needs a frequency in Hz, for example sine@440";
    }
    if (! juce::StringArray { "click", "noise", "pink", "sine", "sweep" }.contains (kind))
        return "unknown signal '" + parts[0] + "': " + usage;
    recipe.kind = kind;

    recipe.seconds = parts[1].getDoubleValue();
    if (! parts[1].containsOnly ("0123456789.") || ! (recipe.seconds > 0.0 && recipe.seconds <= 3600.0))
        return "the length must be a number of seconds between 0 and 3600, not '" + parts[1] + "'";

    if (parts.size() == 3)
    {
        recipe.sampleRate = parts[2].getDoubleValue();
        if (! parts[2].containsOnly ("0123456789.") || ! (recipe.sampleRate >= 8000.0 && recipe.sampleRate <= 384000.0))
            return "the sample rate must be between 8000 and 384000 Hz, not '" + parts[2] + "'";
    }
    return {};
}

juce::AudioBuffer<float> generateSignal (const SignalRecipe& recipe, bool stereo)
{
    const int channels = stereo ? 2 : 1;
    const int n = juce::jmax (1, (int) std::llround (recipe.seconds * recipe.sampleRate));
    juce::AudioBuffer<float> buffer (channels, n);
    buffer.clear();

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        juce::Random random (0x5eed + ch); // fixed seeds: renders are repeatable
        if (recipe.kind == "click")
        {
            const int at = (int) std::llround (0.1 * recipe.sampleRate);
            if (at < n)
                out[at] = 1.0f;
        }
        else if (recipe.kind == "noise")
        {
            for (int i = 0; i < n; ++i)
                out[i] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
        }
        else if (recipe.kind == "pink")
        {
            // Paul Kellett's economy pink filter on white noise, scaled to about -18 dBFS RMS.
            float b0 = 0, b1 = 0, b2 = 0;
            for (int i = 0; i < n; ++i)
            {
                const float white = 2.0f * random.nextFloat() - 1.0f;
                b0 = 0.99765f * b0 + white * 0.0990460f;
                b1 = 0.96300f * b1 + white * 0.2965164f;
                b2 = 0.57000f * b2 + white * 1.0526913f;
                out[i] = 0.11f * (b0 + b1 + b2 + white * 0.1848f);
            }
        }
        else if (recipe.kind == "sine")
        {
            const double step = juce::MathConstants<double>::twoPi * recipe.frequency / recipe.sampleRate;
            for (int i = 0; i < n; ++i)
                out[i] = (float) (0.5 * std::sin (step * i));
        }
        else if (recipe.kind == "sweep")
        {
            // Exponential sine sweep from 20 Hz to 20 kHz over the whole length.
            const double f0 = 20.0, f1 = 20000.0, length = n / recipe.sampleRate;
            const double k = std::log (f1 / f0);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / recipe.sampleRate;
                const double phase = juce::MathConstants<double>::twoPi * f0 * length / k * (std::exp (t / length * k) - 1.0);
                out[i] = (float) (0.5 * std::sin (phase));
            }
        }
    }
    return buffer;
}

} // namespace esp::render
