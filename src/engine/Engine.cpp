// Placeholder engine frame: honours the interface contracts (preparation, sanitising, published
// values, scratch buffers, tail length) and passes the input through. The full renderer
// replaces the body of Impl.
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace esp
{

struct Engine::Impl
{
    double sampleRate = 48000.0;
    int maxBlock = 512;
    EngineParams params;
    Published published;
    std::vector<float> scratch[3];

    void updateTail() noexcept
    {
        const float tail = params.preDelay / 1000.0f + 0.45f + 0.06f
                         + (params.reverbLevel > 0.0f ? 2.0f * params.decay : 0.0f);
        published.tailSeconds.store (tail);
    }
};

Engine::Engine() : impl (std::make_unique<Impl>()) {}
Engine::~Engine() = default;

void Engine::prepare (double sampleRate, int maxBlock)
{
    impl->sampleRate = sampleRate > 1000.0 ? sampleRate : 48000.0;
    impl->maxBlock = std::max (1, maxBlock);
    for (auto& s : impl->scratch)
        s.assign (scratchSize, 0.0f);
    setParams (impl->params);
    reset();
}

void Engine::setParams (const EngineParams& p) noexcept
{
    impl->params = sanitise (p);
    impl->updateTail();
}

void Engine::reset() noexcept
{
    auto& pub = impl->published;
    pub.azimuth.store (impl->params.azimuth);
    pub.elevation.store (impl->params.elevation);
    pub.distance.store (impl->params.distance);
    pub.peakLeft.store (0.0f);
    pub.peakRight.store (0.0f);
    pub.correlation.store (0.0f);
    pub.limiterDb.store (0.0f);
}

void Engine::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                      const Transport&, bool updateMeters) noexcept
{
    float peakL = 0.0f, peakR = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float l = inL[i];
        const float r = inR != nullptr ? inR[i] : l;
        outL[i] = l;
        outR[i] = r;
        peakL = std::max (peakL, std::fabs (l));
        peakR = std::max (peakR, std::fabs (r));
    }
    auto& pub = impl->published;
    pub.azimuth.store (impl->params.azimuth);
    pub.elevation.store (impl->params.elevation);
    pub.distance.store (impl->params.distance);
    pub.motionRunning.store (impl->params.motionMode != 0 && impl->params.motionDepth > 0.0f);
    if (updateMeters)
    {
        pub.peakLeft.store (peakL);
        pub.peakRight.store (peakR);
    }
}

Engine::Published& Engine::published() noexcept { return impl->published; }
const Engine::Published& Engine::published() const noexcept { return impl->published; }

float* Engine::scratch (int index) noexcept { return impl->scratch[index].data(); }

} // namespace esp
