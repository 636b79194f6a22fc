#pragma once

#include <cstddef>
#include <vector>

namespace esp::dsp
{

/** A power-of-two ring buffer with fractional reads by third-order Lagrange interpolation.

    Threads: prepare() allocates (message thread, under the render lock); clear(), push() and the
    reads run on the audio thread and never allocate. Copying is a compile error so that a line is
    never duplicated by accident. */
class DelayLine
{
public:
    DelayLine() = default;
    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;

    /** Sizes the line to the smallest power of two (at least 16) not below `count`, zeroed. */
    void prepare (int count)
    {
        int size = 16;
        while (size < count)
            size *= 2;
        buffer.assign (static_cast<std::size_t> (size), 0.0f);
        mask = size - 1;
        writeIndex = 0;
        maxDelay = static_cast<float> (size - 8);
    }

    void clear() noexcept
    {
        for (auto& s : buffer)
            s = 0.0f;
        writeIndex = 0;
    }

    /** The index advances before the write, so a read at delay 0 returns this sample. */
    void push (float x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[static_cast<std::size_t> (writeIndex)] = x;
    }

    /** The sample `delay` whole samples behind the newest one. */
    float at (int delay) const noexcept { return buffer[static_cast<std::size_t> ((writeIndex - delay) & mask)]; }

    /** Reads `delay` samples behind the newest sample. The four taps sit at i .. i + 3 with
        i = int(delay) - 1, so the fraction t = delay - i stays in [1, 2) where the cubic is best
        behaved; only delays below 1 use the taps 0 .. 3 with t in [0, 1). Negative or NaN delays
        read as 0; delays beyond maximumDelay() read as that. */
    float read (float delay) const noexcept { return readBack (delay, 0); }

    /** As read(), for a sample `back` whole samples before the newest one: lets a block of
        samples be written first and then read sample by sample with the same interpolation. */
    float readBack (float delay, int back) const noexcept
    {
        delay = delay > 0.0f ? delay : 0.0f;
        delay = delay < maxDelay ? delay : maxDelay;
        int i = static_cast<int> (delay) - 1;
        i = i > 0 ? i : 0;
        const float t = delay - static_cast<float> (i);
        const float a = t - 1.0f, b = t - 2.0f, c = t - 3.0f;
        const float ab = a * b, tc = t * c;
        const float w0 = -ab * c * (1.0f / 6.0f);
        const float w1 = tc * b * 0.5f;
        const float w2 = -tc * a * 0.5f;
        const float w3 = ab * t * (1.0f / 6.0f);
        const float* data = buffer.data();
        const int base = writeIndex - back - i;
        return w0 * data[base & mask] + w1 * data[(base - 1) & mask]
             + w2 * data[(base - 2) & mask] + w3 * data[(base - 3) & mask];
    }

    /** The largest delay a caller may ask for (size - 8), leaving room for the taps. */
    float maximumDelay() const noexcept { return maxDelay; }
    int size() const noexcept { return mask + 1; }

private:
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
    float maxDelay = 0.0f;
};

} // namespace esp::dsp
