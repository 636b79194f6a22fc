// The spatial engine frame: preparation, parameter targets, the 16-sample control step, the
// per-sample chain (two direct-path sources, the room, the output stage), sleep and the fault
// guard. Everything expensive runs in the control step; the sample loop only adds ramp
// increments, reads delay lines and runs one-pole and state-variable filters.
#include "engine/Engine.h"

#include "engine/DelayLine.h"
#include "engine/DirectCues.h"
#include "engine/Fdn.h"
#include "engine/Geometry.h"
#include "engine/Limiter.h"
#include "engine/MotionClock.h"
#include "engine/Room.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace esp
{

namespace
{
    constexpr int controlPeriod = 16;          // samples between control steps
    constexpr float rampScale = 1.0f / 16.0f;  // a ramp covers one control period
    constexpr float silence = 1e-9f;           // below this a signal counts as silent
    constexpr float speedOfSound = 343.0f;
    constexpr double twoPi = 6.283185307179586;
    // 20 m at 343 m/s plus 2.5 ms, in single precision: the longest propagation delay.
    constexpr double propagationSeconds = static_cast<double> (0.060809037238359454f);

    float dbToGain (float db) noexcept { return std::exp (db * 0.115129254758358f); }

    float conditionInput (float x) noexcept
    {
        if (x != x)
            return 0.0f;
        return std::clamp (x, -8.0f, 8.0f);
    }

    Vec3 cross (const Vec3& a, const Vec3& b) noexcept
    {
        return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
    }
    float dot (const Vec3& a, const Vec3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
    float length (const Vec3& a) noexcept { return std::sqrt (dot (a, a)); }

    Vec3 normalisedOrFront (const Vec3& v) noexcept
    {
        const float l = length (v);
        if (! (l >= 1e-12f) || ! std::isfinite (l))
            return { 0.0f, 1.0f, 0.0f };
        return { v.x / l, v.y / l, v.z / l };
    }

    Vec3 unitDirection (const Position& p) noexcept
    {
        return normalisedOrFront (toVector ({ p.azimuth, p.elevation, 1.0f }));
    }

    /** Moves `current` toward `target` along the great circle by the fraction c of the angle.
        Returns true when it arrived. Opposite directions turn about a vertical axis (or a lateral
        one for a source near the poles), so the source swings around the head, never through it. */
    bool rotateToward (Vec3& current, const Vec3& target, float c) noexcept
    {
        const Vec3 axis = cross (current, target);
        const float axisLength = length (axis);
        const float angle = std::atan2 (axisLength, dot (current, target));
        if (c >= 1.0f || angle < 1e-6f)
        {
            current = target;
            return true;
        }
        Vec3 k;
        if (axisLength < 1e-6f)
        {
            const Vec3 ref = std::fabs (current.z) >= 0.9f ? Vec3 { 1.0f, 0.0f, 0.0f } : Vec3 { 0.0f, 0.0f, 1.0f };
            const float along = dot (ref, current);
            k = normalisedOrFront ({ ref.x - along * current.x, ref.y - along * current.y, ref.z - along * current.z });
        }
        else
        {
            k = { axis.x / axisLength, axis.y / axisLength, axis.z / axisLength };
        }
        const float phi = c * angle;
        const float cp = std::cos (phi), sp = std::sin (phi);
        const Vec3 side = cross (k, current);
        current = normalisedOrFront ({ current.x * cp + side.x * sp, current.y * cp + side.y * sp,
                                       current.z * cp + side.z * sp });
        return false;
    }

    // ---- The ramped control block -------------------------------------------------------------
    // Common values, in the order the sample loop reads them.
    enum Common : int
    {
        headSplit, mixAmount, outputGain, reverbSend, preDelaySamples, reverbOutLevel, reverbWidth,
        roomSplit, sendDelay, sendPartner, crossfadeAmount, reverbInputGain, numCommon
    };
    // Per source (A = left or mono, B = right).
    enum Slot : int
    {
        gainFromLeft, gainFromRight, proximityBoost, airCoefficient, rearGain, shoulderDelay, shoulderGain,
        delayLeft, delayRight, lowLeft, lowRight, highLeft, highRight,
        notch1A1, notch1A2, notch1A3, notch2A1, notch2A2, notch2A3,
        notch1DepthLeft, notch1DepthRight, notch2DepthLeft, notch2DepthRight,
        partnerLeft, partnerRight, numSlots
    };
    constexpr int sourceBase[2] { numCommon, numCommon + numSlots };
    constexpr int reflectionBase = numCommon + 2 * numSlots;  // 18 x (delay L, delay R, gain L, gain R)
    constexpr int numRamped = reflectionBase + 4 * dsp::numReflections;
    static_assert (numRamped == 134, "12 common, 25 per source, 72 for the reflections");
    constexpr int numRampedPadded = 136;

    // ---- Smoothed parameters ------------------------------------------------------------------
    enum Smoothed : int
    {
        smWidth, smSpeaker, smItd, smHeadRadius, smPinna, smNearField, smDistExponent, smAir, smProximity,
        smEarly, smReverb, smDecay, smDamping, smReverbWidth, smLock, smMono, smAutoWet, smMix, smOutGain,
        numSmoothed
    };

    constexpr int numBands = 160;

    /** One direct-path source: its lines and filter states. */
    struct Source
    {
        dsp::DelayLine propagation, shoulder;
        float prox = 0.0f, air = 0.0f, rear = 0.0f, shoulderLp = 0.0f;
        float shadow[2] {};
        float ic1[2][2] {}, ic2[2][2] {};  // [ear][notch]

        void clear() noexcept
        {
            propagation.clear();
            shoulder.clear();
            prox = air = rear = shoulderLp = 0.0f;
            for (int e = 0; e < 2; ++e)
            {
                shadow[e] = 0.0f;
                for (int k = 0; k < 2; ++k)
                    ic1[e][k] = ic2[e][k] = 0.0f;
            }
        }
    };
} // namespace

struct Engine::Impl
{
    // ---- Rate and size
    double sampleRate = 48000.0;
    int maxBlock = 512;
    bool prepared = false;

    EngineParams params;

    bool firstStep = true;
    bool wakeFlag = false;
    bool asleep = false;
    bool fault = false;
    bool faultInjection = false;
    int countdown = 0;  // samples to the next control step

    MotionClock motion;

    // ---- Smoothed position: unit directions of the centre, left and right source, log distance
    Vec3 dirCentre { 0.0f, 1.0f, 0.0f }, dirLeft { 0.0f, 1.0f, 0.0f }, dirRight { 0.0f, 1.0f, 0.0f };
    float logDistance = 0.0f;
    bool positionSettled = false;
    Position lastTargetSet {};  // inputs of the last target, to skip recomputing a settled position
    float lastTargetSpread = -1.0f;

    // ---- Smoothed parameters
    std::array<float, numSmoothed> smCurrent {}, smTarget {};
    bool smoothingSettled = false;
    float coefFast = 0.1f, coefMedium = 0.05f, coefSlow = 0.03f, coefPosition = 0.1f;

    // ---- Ramped control block
    alignas (32) float rampCurrent[numRampedPadded] {};
    alignas (32) float rampIncrement[numRampedPadded] {};
    alignas (32) float rampTarget[numRampedPadded] {};

    // ---- Signal state
    Source sources[2];
    dsp::DelayLine roomSendLine, dryLeft, dryRight, earlyA, earlyB, preDelayLine;
    float early1 = 0.0f, early2 = 0.0f;
    dsp::Fdn fdn;
    dsp::Limiter limiter;

    // ---- Delay crossfades (Doppler changes and source jumps)
    int crossfadeLength = 1920;
    float dopplerInUse = 0.0f, dopplerTarget = 0.0f;
    float crossfadeProgress = 0.0f;
    bool crossfadeActive = false, tapCrossfade = false;

    // ---- Early reflections and their fades
    bool earlyActive = false;
    float roomSizeInUse = 0.35f, earlyFade = 1.0f, earlyFadePrevious = 1.0f;
    bool earlyFadeActive = false, earlyFrozen = false;
    float preDelayInUse = 10.0f, preDelayFade = 1.0f;
    bool preDelayFadeActive = false;
    float fadeStep = 1.0f / 30.0f;

    // ---- Fixed coefficients
    float coef180 = 0.0f, coef3k = 0.0f;
    float rearLowShare = 0.5f, rearHighShare = 0.5f;
    float shadowLowShare = 0.5f, shadowHighShare = 0.5f;
    float cachedHeadRadius = -1.0f;
    std::array<double, numBands> bandFrequency {}, bandWeight {};

    // ---- Sleep
    int64_t silenceCount = 0;
    int64_t tailSamples = 0;
    bool reverbIdle = true;
    int64_t reverbSilenceCount = 0;
    int64_t reverbIdleLimit = 0;
    float inputPeak = 0.0f, wetPeak = 0.0f, reverbPeak = 0.0f;

    // ---- Output meters of the current call
    float sliceMinGain = 1.0f, callMinGain = 1.0f;
    float peakLeft = 0.0f, peakRight = 0.0f;
    double sumLeft = 0.0, sumRight = 0.0, sumCross = 0.0;

    Published published;
    std::vector<float> scratch[3];

    // =============================================================================================
    void prepare (double rate, int block)
    {
        sampleRate = rate > 1000.0 ? rate : 48000.0;  // also catches NaN
        maxBlock = std::max (1, block);
        const double s = sampleRate;

        const int propagationCount = static_cast<int> (std::ceil (s * propagationSeconds)) + 16;
        for (auto& src : sources)
        {
            src.propagation.prepare (propagationCount);
            src.shoulder.prepare (static_cast<int> (std::ceil (s * 0.0015)) + 16);
        }
        roomSendLine.prepare (propagationCount);
        dryLeft.prepare (propagationCount);
        dryRight.prepare (propagationCount);
        earlyA.prepare (static_cast<int> (std::ceil (s * 0.45)) + 8);
        earlyB.prepare (static_cast<int> (std::ceil (s * 0.45)) + 8);
        preDelayLine.prepare (static_cast<int> (std::ceil (s * 0.105)) + 16);

        crossfadeLength = std::max (controlPeriod, static_cast<int> (std::lround (0.04 * s)));
        fadeStep = static_cast<float> (std::min (1.0, controlPeriod / (0.01 * s)));

        fdn.prepare (s);
        reverbIdleLimit = 3 * (static_cast<int64_t> (fdn.memoryLength()) + 4);

        limiter.prepare (s);

        coef180 = static_cast<float> (1.0 - std::exp (-1130.9733552923256 / s));
        coef3k = static_cast<float> (1.0 - std::exp (-18849.55592153876 / s));

        // 160 logarithmic bands from 20 Hz to 20 kHz, weighted towards the ear's sensitive range.
        for (int b = 0; b < numBands; ++b)
        {
            const double f = std::exp ((b + 0.5) * std::log (1000.0) / numBands + std::log (20.0));
            bandFrequency[static_cast<size_t> (b)] = f;
            bandWeight[static_cast<size_t> (b)] = 1.0 / (1.0 + f / 2000.0);
        }
        rearLowShare = lowShareOfSplit (3000.0);
        rearHighShare = 1.0f - rearLowShare;

        coefFast = static_cast<float> (1.0 - std::exp (-controlPeriod / (0.02 * s)));
        coefMedium = static_cast<float> (1.0 - std::exp (-controlPeriod / (0.06 * s)));
        coefSlow = static_cast<float> (1.0 - std::exp (-controlPeriod / (0.1 * s)));
        cachedHeadRadius = -1.0f;

        tailSamples = static_cast<int64_t> (earlyA.maximumDelay())
                    + 2 * static_cast<int64_t> (std::ceil (s * propagationSeconds)) + 80;

        for (auto& buffer : scratch)
            buffer.assign (scratchSize, 0.0f);

        prepared = true;
        setParams (params);
        motion.phase = 0.0;
        reset();
    }

    /** Share of the loudness below a one-pole split at `split` Hz, over the 160 weighted bands. */
    float lowShareOfSplit (double split) const noexcept
    {
        double low = 0.0, high = 0.0;
        for (size_t b = 0; b < numBands; ++b)
        {
            const double r = bandFrequency[b] / split;
            const double r2 = r * r;
            low += bandWeight[b] / (1.0 + r2);
            high += bandWeight[b] * r2 / (1.0 + r2);
        }
        return static_cast<float> (low / (low + high));
    }

    // =============================================================================================
    void setParams (const EngineParams& p) noexcept
    {
        params = sanitise (p);
        const auto& q = params;

        float itd = 0.0f;
        switch (q.outputMode)
        {
            case 0: itd = 1.0f; break;
            case 2: itd = 0.35f; break;
            default: itd = 0.0f; break;
        }
        float radius = 0.0875f;
        if (q.headSize == 0)
            radius = 0.080f;
        else if (q.headSize == 2)
            radius = 0.095f;
        float exponent = 1.0f;
        if (q.distGain == 0)
            exponent = 0.0f;
        else if (q.distGain == 1)
            exponent = 0.5f;

        const std::array<float, numSmoothed> targets {
            q.width, q.outputMode == 1 ? 1.0f : 0.0f, itd, radius, q.pinna, q.nearField, exponent,
            q.airAbsorb, q.proximity, q.erLevel, q.reverbLevel, q.decay, q.damping, q.reverbWidth,
            q.lockLoudness ? 1.0f : 0.0f, q.inputMode == 1 ? 1.0f : 0.0f, q.autoWet ? 1.0f : 0.0f,
            q.mix, q.outGain
        };
        if (targets != smTarget)
        {
            smTarget = targets;
            smoothingSettled = false;
        }

        const double t = q.smoothing / 1000.0;
        coefPosition = t > 0.0 ? static_cast<float> (1.0 - std::exp (-controlPeriod / (t * sampleRate))) : 1.0f;

        const float tail = q.preDelay / 1000.0f + 0.45f + 0.06f + (q.reverbLevel > 0.0f ? 2.0f * q.decay : 0.0f);
        published.tailSeconds.store (tail);
    }

    // =============================================================================================
    void clearBuffers() noexcept
    {
        for (auto& src : sources)
            src.clear();
        roomSendLine.clear();
        dryLeft.clear();
        dryRight.clear();
        earlyA.clear();
        earlyB.clear();
        preDelayLine.clear();
        early1 = early2 = 0.0f;

        dopplerInUse = dopplerTarget = params.doppler;
        crossfadeProgress = 0.0f;
        crossfadeActive = tapCrossfade = false;
        roomSizeInUse = params.roomSize;
        preDelayInUse = params.preDelay;
        earlyFade = earlyFadePrevious = preDelayFade = 1.0f;
        earlyFadeActive = earlyFrozen = preDelayFadeActive = false;

        fdn.clear();
        limiter.gain = 1.0;
        sliceMinGain = 1.0f;

        reverbIdle = true;
        reverbSilenceCount = 0;
        silenceCount = tailSamples;  // the engine may sleep at once
        inputPeak = wetPeak = reverbPeak = 0.0f;
        wakeFlag = true;
        motion.jump = false;
        fault = false;
    }

    void reset() noexcept
    {
        clearBuffers();
        firstStep = true;
        countdown = 0;
        asleep = false;
        smCurrent = smTarget;
        smoothingSettled = true;

        motion.lastMode = params.motionMode;
        Position pos { params.azimuth, params.elevation, params.distance };
        if (params.motionMode != 0)
        {
            const double u = MotionClock::pathPosition (params, motion.phase);
            pos = motionPosition (params, u);
            motion.lastPathPosition = static_cast<float> (u);
        }
        else
        {
            motion.lastPathPosition = 0.0f;
        }
        dirCentre = unitDirection (pos);
        logDistance = std::log (pos.distance);
        Position left, right;
        stereoPositions (pos, smTarget[smWidth] * (1.0f - smTarget[smMono]), left, right);
        dirLeft = unitDirection (left);
        dirRight = unitDirection (right);
        positionSettled = false;

        publishPosition();
        published.peakLeft.store (0.0f);
        published.peakRight.store (0.0f);
        published.correlation.store (0.0f);
        published.limiterDb.store (0.0f);
    }

    void publishPosition() noexcept
    {
        const Position live = toPosition (dirCentre);
        published.azimuth.store (live.azimuth);
        published.elevation.store (live.elevation);
        published.distance.store (std::clamp (std::exp (logDistance), 0.2f, 20.0f));
    }

    // =============================================================================================
    float smoothingCoefficient (int k) const noexcept
    {
        if (k == smHeadRadius || k == smDamping)
            return coefMedium;
        if (k == smDecay)
            return coefSlow;
        return coefFast;
    }

    void smoothParameters() noexcept
    {
        if (smoothingSettled)
            return;
        bool settled = true;
        for (int k = 0; k < numSmoothed; ++k)
        {
            float& cur = smCurrent[static_cast<size_t> (k)];
            const float tgt = smTarget[static_cast<size_t> (k)];
            const float diff = tgt - cur;
            if (std::fabs (diff) <= 1e-6f * std::max (std::fabs (tgt), 1.0f))
            {
                cur = tgt;
            }
            else
            {
                cur += diff * smoothingCoefficient (k);
                settled = false;
            }
        }
        smoothingSettled = settled;
    }

    /** Steps 4 and 5 of the control step: the target position and the smoothed directions. */
    void updatePosition (double phase, bool snap) noexcept
    {
        const float spread = smCurrent[smWidth] * (1.0f - smCurrent[smMono]);
        const bool staticTarget = params.motionMode == 0;
        if (! snap && staticTarget && positionSettled && spread == lastTargetSpread
            && params.azimuth == lastTargetSet.azimuth && params.elevation == lastTargetSet.elevation
            && params.distance == lastTargetSet.distance)
            return;  // same target as last step and already there: nothing would change

        Position target { params.azimuth, params.elevation, params.distance };
        if (! staticTarget)
            target = motionPosition (params, MotionClock::pathPosition (params, phase));
        lastTargetSet = { params.azimuth, params.elevation, params.distance };
        lastTargetSpread = spread;

        const float targetLog = std::log (std::max (0.2f, target.distance));
        Position left, right;
        stereoPositions (target, spread, left, right);
        const Vec3 tc = unitDirection (target), tl = unitDirection (left), tr = unitDirection (right);

        if (snap)
        {
            dirCentre = tc;
            dirLeft = tl;
            dirRight = tr;
            logDistance = targetLog;
            positionSettled = staticTarget;
            return;
        }
        const float c = coefPosition;
        bool arrived = true;
        const float diff = targetLog - logDistance;
        if (std::fabs (diff) < 1e-6f || c >= 1.0f)
        {
            logDistance = targetLog;
        }
        else
        {
            logDistance += diff * c;
            arrived = false;
        }
        arrived = rotateToward (dirCentre, tc, c) && arrived;
        arrived = rotateToward (dirLeft, tl, c) && arrived;
        arrived = rotateToward (dirRight, tr, c) && arrived;
        positionSettled = staticTarget && arrived;
    }

    void setRamp (int index, float value) noexcept { rampTarget[index] = value; }
    void jumpRamp (int index) noexcept
    {
        rampCurrent[index] = rampTarget[index];
        rampIncrement[index] = 0.0f;
    }

    void startCrossfade (bool tap) noexcept
    {
        crossfadeActive = true;
        tapCrossfade = tap;
        dopplerTarget = params.doppler;
        crossfadeProgress = 0.0f;
        if (tap && earlyActive)
        {
            // The old reflection pattern fades out and the one of the new position fades in.
            earlyFadeActive = true;
            earlyFrozen = true;
        }
    }

    void endCrossfade() noexcept
    {
        dopplerInUse = dopplerTarget;
        for (int s = 0; s < 2; ++s)
        {
            const int b = sourceBase[s];
            rampCurrent[b + delayLeft] = rampCurrent[b + partnerLeft];
            rampTarget[b + delayLeft] = rampTarget[b + partnerLeft];
            rampCurrent[b + delayRight] = rampCurrent[b + partnerRight];
            rampTarget[b + delayRight] = rampTarget[b + partnerRight];
        }
        rampCurrent[sendDelay] = rampCurrent[sendPartner];
        rampTarget[sendDelay] = rampTarget[sendPartner];
        rampCurrent[crossfadeAmount] = rampTarget[crossfadeAmount] = 0.0f;
        crossfadeActive = tapCrossfade = false;
        crossfadeProgress = 0.0f;
    }

    /** The room-size and pre-delay fades: large changes fade through silence, small ones glide. */
    void updateRoomFades (bool& roomSizeJumped, bool& preDelayJumped) noexcept
    {
        earlyFadePrevious = earlyFade;
        if (! earlyFadeActive && std::fabs (params.roomSize - roomSizeInUse) > 0.02f)
            earlyFadeActive = true;
        if (earlyFadeActive)
        {
            earlyFade -= fadeStep;
            if (earlyFade <= 0.0f)
            {
                earlyFade = 0.0f;
                roomSizeInUse = params.roomSize;
                earlyFadeActive = false;
                earlyFrozen = false;
                roomSizeJumped = true;
            }
        }
        else
        {
            const float diff = params.roomSize - roomSizeInUse;
            roomSizeInUse = std::fabs (diff) <= 1e-6f ? params.roomSize : roomSizeInUse + diff * coefSlow;
            earlyFade = std::min (1.0f, earlyFade + fadeStep);
        }

        if (! preDelayFadeActive && std::fabs (params.preDelay - preDelayInUse) > 2.0f)
            preDelayFadeActive = true;
        if (preDelayFadeActive)
        {
            preDelayFade -= fadeStep;
            if (preDelayFade <= 0.0f)
            {
                preDelayFade = 0.0f;
                preDelayInUse = params.preDelay;
                preDelayFadeActive = false;
                preDelayJumped = true;
            }
        }
        else
        {
            const float diff = params.preDelay - preDelayInUse;
            preDelayInUse = std::fabs (diff) <= 1e-4f ? params.preDelay : preDelayInUse + diff * coefSlow;
            preDelayFade = std::min (1.0f, preDelayFade + fadeStep);
        }
    }

    // =============================================================================================
    void controlStep (double phase, bool sleepAllowed) noexcept
    {
        // 1. Silence tracking.
        if (inputPeak < silence && wetPeak < silence)
            silenceCount += controlPeriod;
        else
            silenceCount = 0;
        if (reverbPeak < silence)
            reverbSilenceCount += controlPeriod;
        else
            reverbSilenceCount = 0;
        if (reverbSilenceCount > reverbIdleLimit)
            reverbIdle = true;
        inputPeak = wetPeak = reverbPeak = 0.0f;

        // 2. Parameter smoothing.
        if (firstStep)
        {
            smCurrent = smTarget;
            smoothingSettled = true;
            motion.jump = false;
        }
        else
        {
            smoothParameters();
        }

        // 3. Motion jumps: move without smoothing, crossfading the delays when audible.
        bool jumpNow = false, crossfadeRequested = false;
        if (motion.jump)
        {
            if (sleepAllowed || wakeFlag)
            {
                motion.jump = false;
                jumpNow = true;
            }
            else if (! crossfadeActive)
            {
                motion.jump = false;
                jumpNow = true;
                crossfadeRequested = true;
            }
        }

        // 4, 5. Target and smoothed position.
        updatePosition (phase, firstStep || jumpNow);

        // 6. Sleep.
        firstStep = false;
        fdn.finishRamp();
        if (sleepAllowed)
        {
            asleep = true;
            wakeFlag = true;
            rampCurrent[mixAmount] = smCurrent[smMix];
            rampIncrement[mixAmount] = 0.0f;
            rampCurrent[outputGain] = dbToGain (smCurrent[smOutGain]);
            rampIncrement[outputGain] = 0.0f;
            return;
        }

        // 7. Every ramp ends exactly on its target.
        asleep = false;
        const bool woke = wakeFlag;
        wakeFlag = false;
        std::copy (rampTarget, rampTarget + numRamped, rampCurrent);
        if (woke)
        {
            dopplerInUse = dopplerTarget = params.doppler;
            crossfadeProgress = 0.0f;
            crossfadeActive = tapCrossfade = false;
            roomSizeInUse = params.roomSize;
            preDelayInUse = params.preDelay;
            earlyFade = earlyFadePrevious = preDelayFade = 1.0f;
            earlyFadeActive = earlyFrozen = preDelayFadeActive = false;
        }

        // 8. Doppler and delay crossfade.
        const float step = static_cast<float> (controlPeriod) / static_cast<float> (crossfadeLength);
        if (crossfadeActive && crossfadeProgress >= 1.0f)
            endCrossfade();
        bool crossfadeStarted = false;
        if (crossfadeRequested)
        {
            startCrossfade (true);
            crossfadeStarted = true;
        }
        else if (! crossfadeActive)
        {
            const float diff = params.doppler - dopplerInUse;
            if (std::fabs (diff) > 0.05f)
            {
                startCrossfade (false);
                crossfadeStarted = true;
            }
            else
            {
                dopplerInUse = std::fabs (diff) < 1e-6f ? params.doppler : dopplerInUse + diff * coefSlow;
                dopplerTarget = dopplerInUse;
            }
        }
        float tapFraction = 1.0f;
        if (crossfadeActive)
        {
            const float previous = crossfadeProgress;
            crossfadeProgress = std::min (1.0f, crossfadeProgress + step);
            if (tapCrossfade)
                tapFraction = std::min (1.0f, step / std::max (1.0f - previous, step));
        }

        // 9. Room-size and pre-delay fades.
        bool roomSizeJumped = false, preDelayJumped = false;
        updateRoomFades (roomSizeJumped, preDelayJumped);

        // 10. Common source terms.
        const float s = static_cast<float> (sampleRate);
        const float d = std::clamp (std::exp (logDistance), 0.2f, 20.0f);
        const float radius = smCurrent[smHeadRadius];
        if (radius != cachedHeadRadius)
        {
            cachedHeadRadius = radius;
            // Twice the speed of sound over the radius, scaled by the shadow factor at 90 degrees.
            const double f = 686.0 / (0.75643 * static_cast<double> (radius)) / twoPi;
            setRamp (headSplit, static_cast<float> (1.0 - std::exp (-twoPi * f / sampleRate)));
            shadowLowShare = lowShareOfSplit (f);
            shadowHighShare = 1.0f - shadowLowShare;
        }
        dsp::CueSettings cue;
        cue.headRadius = radius;
        cue.pinna = smCurrent[smPinna];
        cue.nearField = smCurrent[smNearField];
        cue.speakerAmount = smCurrent[smSpeaker];
        cue.itdAmount = smCurrent[smItd];
        cue.shadowLowShare = shadowLowShare;
        cue.shadowHighShare = shadowHighShare;
        cue.rearLowShare = rearLowShare;
        cue.rearHighShare = rearHighShare;

        const float mono = smCurrent[smMono];
        const float spread = smCurrent[smWidth] * (1.0f - mono);
        const float widthComp = dbToGain (1.5f * std::min (90.0f, spread) / 90.0f);
        const float distanceGain = std::pow (d, -smCurrent[smDistExponent]);
        const float travel = d / speedOfSound * s;  // samples of the full travel time
        const float propagationMain = dopplerInUse * travel;
        const float propagationPartner = dopplerTarget * travel;
        const float proximity = d < 1.0f
                              ? dbToGain (std::min (9.0f, 6.0f * std::log2 (1.0f / d)) * smCurrent[smProximity]) - 1.0f
                              : 0.0f;
        float airCoef = 1.0f;
        const float absorption = 0.6f * smCurrent[smAir] * d;  // dB at 10 kHz
        if (absorption > 0.001f)
        {
            const float f = std::min (1e6f, 10000.0f / std::sqrt (std::pow (10.0f, absorption / 10.0f) - 1.0f));
            airCoef = static_cast<float> (1.0 - std::exp (-twoPi * f / sampleRate));
        }

        // 11. Per source.
        const float lock = smCurrent[smLock];
        const float propagationMax = sources[0].propagation.maximumDelay();
        for (int src = 0; src < 2; ++src)
        {
            const int b = sourceBase[src];
            const dsp::DirectCues cues = dsp::computeDirectCues (src == 0 ? dirLeft : dirRight, d, cue);
            float values[numSlots] {};
            const float own = 0.5f * widthComp * (1.0f - 0.5f * mono);
            const float other = 0.25f * widthComp * mono;
            values[gainFromLeft] = src == 0 ? own : other;
            values[gainFromRight] = src == 0 ? other : own;
            values[proximityBoost] = proximity;
            values[airCoefficient] = airCoef;
            values[rearGain] = cues.rearGain;
            values[shoulderDelay] = std::min (cues.shoulderDelay * s, sources[src].shoulder.maximumDelay());
            values[shoulderGain] = cues.shoulderGain;
            const float g = (1.0f + lock * (std::sqrt (2.0f / cues.power) - 1.0f)) * distanceGain;
            values[lowLeft] = cues.lowGainLeft * g;
            values[lowRight] = cues.lowGainRight * g;
            values[highLeft] = cues.highGainLeft * g;
            values[highRight] = cues.highGainRight * g;
            const float nyquistGuard = 0.48f * s;
            const float k1 = 1.0f / 2.2f, k2 = 1.0f / 3.0f;
            const float g1 = std::tan (3.1415927f * std::min (cues.notch1Freq, nyquistGuard) / s);
            const float g2 = std::tan (3.1415927f * std::min (cues.notch2Freq, nyquistGuard) / s);
            values[notch1A1] = 1.0f / (1.0f + g1 * (g1 + k1));
            values[notch1A2] = g1 * values[notch1A1];
            values[notch1A3] = g1 * values[notch1A2];
            values[notch2A1] = 1.0f / (1.0f + g2 * (g2 + k2));
            values[notch2A2] = g2 * values[notch2A1];
            values[notch2A3] = g2 * values[notch2A2];
            values[notch1DepthLeft] = cues.notch1DepthLeft * k1;
            values[notch1DepthRight] = cues.notch1DepthRight * k1;
            values[notch2DepthLeft] = cues.notch2DepthLeft * k2;
            values[notch2DepthRight] = cues.notch2DepthRight * k2;

            const float itdL = cues.itdLeft * s, itdR = cues.itdRight * s;
            values[partnerLeft] = std::min (itdL + propagationPartner, propagationMax);
            values[partnerRight] = std::min (itdR + propagationPartner, propagationMax);
            if (tapCrossfade)
            {
                // The main taps stay where they were; the partner taps already hear the new place.
                values[delayLeft] = rampCurrent[b + delayLeft];
                values[delayRight] = rampCurrent[b + delayRight];
            }
            else
            {
                values[delayLeft] = std::min (itdL + propagationMain, propagationMax);
                values[delayRight] = std::min (itdR + propagationMain, propagationMax);
            }

            for (int k = 0; k < numSlots; ++k)
            {
                float v = values[k];
                const bool isDelay = k == delayLeft || k == delayRight || k == partnerLeft || k == partnerRight;
                if (tapCrossfade && ! isDelay)
                    v = rampCurrent[b + k] + tapFraction * (v - rampCurrent[b + k]);
                setRamp (b + k, v);
            }
        }

        // 12. Room and output targets.
        const float sendMax = roomSendLine.maximumDelay();
        setRamp (sendPartner, std::min (propagationPartner, sendMax));
        setRamp (sendDelay, tapCrossfade ? rampCurrent[sendDelay] : std::min (propagationMain, sendMax));
        setRamp (crossfadeAmount, crossfadeActive ? crossfadeProgress : 0.0f);
        const float damping = smCurrent[smDamping];
        setRamp (roomSplit, static_cast<float> (1.0 - std::exp (-twoPi * 14000.0 * std::pow (0.2, static_cast<double> (damping)) / sampleRate)));
        const float autoWet = smCurrent[smAutoWet];
        setRamp (reverbSend, (distanceGain + (1.0f - distanceGain) * autoWet) * smCurrent[smReverb] * 1.6f);
        setRamp (preDelaySamples, std::min (preDelayInUse / 1000.0f * s, preDelayLine.maximumDelay()));
        setRamp (reverbInputGain, preDelayFade);
        const float decay = smCurrent[smDecay];
        setRamp (reverbOutLevel, std::pow (1.4f / decay, 0.25f));
        setRamp (reverbWidth, smCurrent[smReverbWidth]);
        fdn.updateDecay (decay, damping, woke);
        fdn.renormalise();

        const bool wasActive = earlyActive;
        earlyActive = smCurrent[smEarly] > 0.0f || smTarget[smEarly] > 0.0f;
        const bool earlySwitchedOn = earlyActive && ! wasActive;
        if (! earlyActive)
        {
            for (int k = 0; k < dsp::numReflections; ++k)
            {
                const int b = reflectionBase + 4 * k;
                rampCurrent[b + 2] = rampTarget[b + 2] = 0.0f;
                rampCurrent[b + 3] = rampTarget[b + 3] = 0.0f;
            }
        }
        else if (earlyFrozen)
        {
            // Frozen pattern: delays stay, gains follow the fade only.
            const float ratio = earlyFadePrevious > 0.0f ? earlyFade / earlyFadePrevious : 0.0f;
            for (int k = 0; k < dsp::numReflections; ++k)
            {
                const int b = reflectionBase + 4 * k;
                setRamp (b + 2, rampCurrent[b + 2] * ratio);
                setRamp (b + 3, rampCurrent[b + 3] * ratio);
            }
        }
        else
        {
            dsp::RoomSettings room;
            room.roomSize = roomSizeInUse;
            room.damping = damping;
            room.headRadius = radius;
            room.itdAmount = smCurrent[smItd];
            room.speakerAmount = smCurrent[smSpeaker];
            room.level = earlyFade * smCurrent[smEarly];
            room.distanceGain = distanceGain;
            room.sampleRate = sampleRate;
            room.maxDelay = earlyA.maximumDelay();
            const auto reflections = dsp::computeReflections (dirCentre, d, room);
            for (int k = 0; k < dsp::numReflections; ++k)
            {
                const int b = reflectionBase + 4 * k;
                const auto& r = reflections[static_cast<size_t> (k)];
                setRamp (b + 0, r.delayLeft);
                setRamp (b + 1, r.delayRight);
                setRamp (b + 2, r.gainLeft);
                setRamp (b + 3, r.gainRight);
            }
        }

        setRamp (mixAmount, smCurrent[smMix]);
        setRamp (outputGain, dbToGain (smCurrent[smOutGain]));

        // 13. Ramps, with the jumps that are inaudible at this moment.
        if (woke)
        {
            std::copy (rampTarget, rampTarget + numRamped, rampCurrent);
            std::fill (rampIncrement, rampIncrement + numRampedPadded, 0.0f);
            return;
        }
        for (int k = 0; k < numRamped; ++k)
            rampIncrement[k] = (rampTarget[k] - rampCurrent[k]) * rampScale;
        if (crossfadeStarted)
        {
            for (int src = 0; src < 2; ++src)
            {
                jumpRamp (sourceBase[src] + partnerLeft);
                jumpRamp (sourceBase[src] + partnerRight);
            }
            jumpRamp (sendPartner);
        }
        if (earlyActive && (earlySwitchedOn || roomSizeJumped))
        {
            for (int k = 0; k < dsp::numReflections; ++k)
            {
                const int b = reflectionBase + 4 * k;
                jumpRamp (b + 0);
                jumpRamp (b + 1);
                if (earlySwitchedOn)
                {
                    jumpRamp (b + 2);
                    jumpRamp (b + 3);
                }
            }
        }
        if (preDelayJumped)
            jumpRamp (preDelaySamples);
    }

    // =============================================================================================
    /** A ramped value of the control block, advanced locally over a slice. */
    struct Ramped
    {
        float* slot;
        float value, step;
        Ramped (float* current, const float* increment, int index) noexcept
            : slot (current + index), value (current[index]), step (increment[index]) {}
        float next() noexcept { return value += step; }
        void store() const noexcept { *slot = value; }
    };

    /** Reads a line, just written with a block of len samples, at a ramped delay for each of
        them. A delay that holds still (the usual case) needs one tap for the whole block. */
    static void readRamped (const dsp::DelayLine& line, Ramped& delay, int len, float* out) noexcept
    {
        if (delay.step == 0.0f)
        {
            line.readBlock (line.tap (delay.value), len, out);
            return;
        }
        for (int j = 0; j < len; ++j)
            out[j] = line.readBack (delay.next(), len - 1 - j);
    }

    /** The awake sample chain for samples [start, end) of the call, at most one control period.
        It runs in stages over the slice (direct path, room send, reflections, reverb and output)
        so that each stage keeps its state in registers and reads delay lines block-wise; every
        ramped value still advances by its increment once per sample, and every line is read
        exactly where a sample-by-sample pass would read it. */
    void renderSlice (const float* inL, const float* inR, float* outL, float* outR, int start, int end) noexcept
    {
        const int len = end - start;
        float xl[controlPeriod] {}, xr[controlPeriod] {};
        float wetL[controlPeriod] {}, wetR[controlPeriod] {}, send[controlPeriod] {}, room[controlPeriod];
        float tmp[controlPeriod], tmp2[controlPeriod], amounts[controlPeriod] {};

        // Input conditioning.
        float inPeak = inputPeak;
        for (int j = 0; j < len; ++j)
        {
            xl[j] = conditionInput (inL[start + j]);
            xr[j] = inR != nullptr ? conditionInput (inR[start + j]) : xl[j];
            inPeak = std::max (inPeak, std::max (std::fabs (xl[j]), std::fabs (xr[j])));
        }
        inputPeak = inPeak;

        // The crossfade amount of every sample; the partner taps are read only where it is above 0.
        bool crossfading = false;
        {
            Ramped amount (rampCurrent, rampIncrement, crossfadeAmount);
            for (int j = 0; j < len; ++j)
            {
                amounts[j] = amount.next();
                crossfading |= amounts[j] > 0.0f;
            }
        }

        // The two direct-path sources.
        for (int src = 0; src < 2; ++src)
            renderSource (sources[src], sourceBase[src], len, xl, xr, amounts, crossfading, send, wetL, wetR);

        // Room send, delayed by the source distance, and the two reflection feeds.
        {
            for (int j = 0; j < len; ++j)
                roomSendLine.push (send[j]);
            Ramped delay (rampCurrent, rampIncrement, sendDelay), partner (rampCurrent, rampIncrement, sendPartner);
            readRamped (roomSendLine, delay, len, room);
            if (crossfading)
            {
                readRamped (roomSendLine, partner, len, tmp);
                for (int j = 0; j < len; ++j)
                    if (amounts[j] > 0.0f)
                        room[j] += amounts[j] * (tmp[j] - room[j]);
            }
            Ramped split (rampCurrent, rampIncrement, roomSplit);
            float e1 = early1, e2 = early2;
            for (int j = 0; j < len; ++j)
            {
                const float c = split.next();
                e1 += (room[j] - e1) * c;
                earlyA.push (e1);
                e2 += (e1 - e2) * c;
                earlyB.push (e2);
            }
            early1 = e1;
            early2 = e2;
        }

        // Early reflections: line A (first order) and the darker line B (second order).
        if (earlyActive)
        {
            for (int k = 0; k < dsp::numReflections; ++k)
            {
                const dsp::DelayLine& line = k < dsp::numFirstOrder ? earlyA : earlyB;
                const int b = reflectionBase + 4 * k;
                Ramped dl (rampCurrent, rampIncrement, b), dr (rampCurrent, rampIncrement, b + 1);
                Ramped gl (rampCurrent, rampIncrement, b + 2), gr (rampCurrent, rampIncrement, b + 3);
                readRamped (line, dl, len, tmp);
                readRamped (line, dr, len, tmp2);
                for (int j = 0; j < len; ++j)
                {
                    wetL[j] += gl.next() * tmp[j];
                    wetR[j] += gr.next() * tmp2[j];
                }
                if (dl.step == 0.0f && dr.step == 0.0f && gl.step == 0.0f && gr.step == 0.0f)
                    continue;  // nothing moved
                dl.store();
                dr.store();
                gl.store();
                gr.store();
            }
        }

        // Reverb input through the pre-delay.
        float reverbIn[controlPeriod];
        {
            Ramped sendGain (rampCurrent, rampIncrement, reverbSend);
            for (int j = 0; j < len; ++j)
                preDelayLine.push (room[j] * sendGain.next());
            Ramped delay (rampCurrent, rampIncrement, preDelaySamples);
            readRamped (preDelayLine, delay, len, reverbIn);
            Ramped inputGain (rampCurrent, rampIncrement, reverbInputGain);
            for (int j = 0; j < len; ++j)
                reverbIn[j] *= inputGain.next();
        }

        // Dry path aligned with the direct sound's propagation delay (read only while it is heard).
        float dryL[controlPeriod] {}, dryR[controlPeriod] {};
        {
            for (int j = 0; j < len; ++j)
            {
                dryLeft.push (xl[j]);
                dryRight.push (xr[j]);
            }
            Ramped mix (rampCurrent, rampIncrement, mixAmount);
            bool dryHeard = false;
            for (int j = 0; j < len; ++j)
                dryHeard |= 1.0f - mix.next() > 0.0f;
            if (dryHeard)
            {
                Ramped delay (rampCurrent, rampIncrement, sendDelay);
                readRamped (dryLeft, delay, len, dryL);
                Ramped delayR (rampCurrent, rampIncrement, sendDelay);
                readRamped (dryRight, delayR, len, dryR);
                if (crossfading)
                {
                    Ramped partner (rampCurrent, rampIncrement, sendPartner);
                    readRamped (dryLeft, partner, len, tmp);
                    Ramped partnerR (rampCurrent, rampIncrement, sendPartner);
                    readRamped (dryRight, partnerR, len, tmp2);
                    for (int j = 0; j < len; ++j)
                    {
                        if (amounts[j] > 0.0f)
                        {
                            dryL[j] += amounts[j] * (tmp[j] - dryL[j]);
                            dryR[j] += amounts[j] * (tmp2[j] - dryR[j]);
                        }
                    }
                }
            }
        }

        // Reverb and output stage.
        float c[numCommon];
        std::copy (rampCurrent, rampCurrent + numCommon, c);
        const float* dc = rampIncrement;
        float pkL = peakLeft, pkR = peakRight, wetPk = wetPeak, revPk = reverbPeak, minGain = sliceMinGain;
        double sLL = sumLeft, sRR = sumRight, sLR = sumCross;
        bool faulted = fault;
        for (int j = 0; j < len; ++j)
        {
            for (int k = 0; k < numCommon; ++k)
                c[k] += dc[k];

            const float P = reverbIn[j];
            bool runReverb = true;
            if (reverbIdle)
            {
                if (std::fabs (P) > silence)
                {
                    reverbIdle = false;
                    reverbSilenceCount = 0;
                }
                else
                {
                    runReverb = false;
                }
            }
            float wl = wetL[j], wr = wetR[j];
            if (runReverb)
            {
                float rl = 0.0f, rr = 0.0f;
                fdn.process (P, rl, rr);
                const float mid = (rl + rr) * 0.5f;
                const float side = (rl - rr) * 0.5f * c[reverbWidth];
                const float level = c[reverbOutLevel];
                wl += level * (mid + side);
                wr += level * (mid - side);
                revPk = std::max (revPk, std::fabs (P) + std::max (std::fabs (rl), std::fabs (rr)));
            }
            wetPk = std::max (wetPk, std::max (std::fabs (wl), std::fabs (wr)));

            const float mix = c[mixAmount];
            const float gain = c[outputGain];
            float oL = gain * ((1.0f - mix) * dryL[j] + mix * wl);
            float oR = gain * ((1.0f - mix) * dryR[j] + mix * wr);

            if (! (std::fabs (oL) + std::fabs (oR) <= 1e6f))
            {
                faulted = true;
                oL = oR = 0.0f;
            }
            float z = std::max (std::fabs (oL), std::fabs (oR));
            if (! (z <= 1e30f))
            {
                oL = oR = 0.0f;
                z = 0.0f;
            }
            const float applied = limiter.step (z);
            minGain = std::min (minGain, applied);
            // The clamp only absorbs the rounding of (ceiling / z) * z.
            oL = std::clamp (oL * applied, -dsp::Limiter::ceiling, dsp::Limiter::ceiling);
            oR = std::clamp (oR * applied, -dsp::Limiter::ceiling, dsp::Limiter::ceiling);
            outL[start + j] = oL;
            outR[start + j] = oR;

            pkL = std::max (pkL, std::fabs (oL));
            pkR = std::max (pkR, std::fabs (oR));
            sLL += static_cast<double> (oL) * oL;
            sRR += static_cast<double> (oR) * oR;
            sLR += static_cast<double> (oL) * oR;
        }
        std::copy (c, c + numCommon, rampCurrent);
        peakLeft = pkL;
        peakRight = pkR;
        wetPeak = wetPk;
        reverbPeak = revPk;
        sliceMinGain = minGain;
        sumLeft = sLL;
        sumRight = sRR;
        sumCross = sLR;
        fault = faulted;
    }

    /** One direct-path source over the slice: gains, proximity, air, rear shelf and shoulder
        reflection into the propagation line; then per ear the tap, head shadow and two notches. */
    void renderSource (Source& S, int base, int len, const float* xl, const float* xr, const float* amounts,
                       bool crossfading, float* send, float* wetL, float* wetR) noexcept
    {
        float* const cur = rampCurrent + base;
        const float* const inc = rampIncrement + base;
        const float c180 = coef180, c3k = coef3k;

        {
            Ramped fromLeft (cur, inc, gainFromLeft), fromRight (cur, inc, gainFromRight);
            Ramped boost (cur, inc, proximityBoost), airCoef (cur, inc, airCoefficient), rearShelf (cur, inc, rearGain);
            Ramped shDelay (cur, inc, shoulderDelay), shGain (cur, inc, shoulderGain);
            float prox = S.prox, air = S.air, rear = S.rear, shoulderLp = S.shoulderLp;
            const bool fixedShoulder = shDelay.step == 0.0f;
            const dsp::DelayLine::Tap shoulderTap = S.shoulder.tap (shDelay.value);
            for (int j = 0; j < len; ++j)
            {
                const float w = fromLeft.next() * xl[j] + fromRight.next() * xr[j];
                send[j] += w;
                prox += (w - prox) * c180;
                air += (w + boost.next() * prox - air) * airCoef.next();
                rear += (air - rear) * c3k;
                const float y = rear + rearShelf.next() * (air - rear);
                S.shoulder.push (y);
                const float delay = shDelay.next();
                const float r = fixedShoulder ? S.shoulder.read (shoulderTap) : S.shoulder.read (delay);
                shoulderLp += (r - shoulderLp) * c3k;
                S.propagation.push (y + shGain.next() * shoulderLp);
            }
            S.prox = prox;
            S.air = air;
            S.rear = rear;
            S.shoulderLp = shoulderLp;
            for (const Ramped* r : { &fromLeft, &fromRight, &boost, &airCoef, &rearShelf, &shDelay, &shGain })
                r->store();
        }

        float e[controlPeriod], partner[controlPeriod];
        for (int ear = 0; ear < 2; ++ear)
        {
            Ramped delay (cur, inc, delayLeft + ear), partnerDelay (cur, inc, partnerLeft + ear);
            readRamped (S.propagation, delay, len, e);
            if (crossfading)
            {
                readRamped (S.propagation, partnerDelay, len, partner);
                for (int j = 0; j < len; ++j)
                    if (amounts[j] > 0.0f)
                        e[j] += amounts[j] * (partner[j] - e[j]);
            }
            else
            {
                for (int j = 0; j < len; ++j)
                    partnerDelay.next();
            }
            delay.store();
            partnerDelay.store();

            Ramped split (rampCurrent, rampIncrement, headSplit);
            Ramped low (cur, inc, lowLeft + ear), high (cur, inc, highLeft + ear);
            Ramped n1a1 (cur, inc, notch1A1), n1a2 (cur, inc, notch1A2), n1a3 (cur, inc, notch1A3);
            Ramped n2a1 (cur, inc, notch2A1), n2a2 (cur, inc, notch2A2), n2a3 (cur, inc, notch2A3);
            Ramped depth1 (cur, inc, notch1DepthLeft + ear), depth2 (cur, inc, notch2DepthLeft + ear);
            float shadow = S.shadow[ear];
            float s1 = S.ic1[ear][0], s2 = S.ic2[ear][0], t1 = S.ic1[ear][1], t2 = S.ic2[ear][1];
            float* wet = ear == 0 ? wetL : wetR;
            for (int j = 0; j < len; ++j)
            {
                float x = e[j];
                shadow += (x - shadow) * split.next();
                x = shadow * low.next() + (x - shadow) * high.next();

                // Two zero-delay state-variable notches in series.
                {
                    const float a1 = n1a1.next(), a2 = n1a2.next(), a3 = n1a3.next();
                    const float dif = x - s2;
                    const float band = a1 * s1 + a2 * dif;
                    const float lowPass = s2 + a2 * s1 + a3 * dif;
                    s1 = 2.0f * band - s1;
                    s2 = 2.0f * lowPass - s2;
                    x -= depth1.next() * band;
                }
                {
                    const float a1 = n2a1.next(), a2 = n2a2.next(), a3 = n2a3.next();
                    const float dif = x - t2;
                    const float band = a1 * t1 + a2 * dif;
                    const float lowPass = t2 + a2 * t1 + a3 * dif;
                    t1 = 2.0f * band - t1;
                    t2 = 2.0f * lowPass - t2;
                    x -= depth2.next() * band;
                }
                wet[j] += x;
            }
            S.shadow[ear] = shadow;
            S.ic1[ear][0] = s1;
            S.ic2[ear][0] = s2;
            S.ic1[ear][1] = t1;
            S.ic2[ear][1] = t2;
            for (const Ramped* r : { &low, &high, &depth1, &depth2 })
                r->store();
            if (ear == 1)
                for (const Ramped* r : { &n1a1, &n1a2, &n1a3, &n2a1, &n2a2, &n2a3 })
                    r->store();
        }
    }

    /** True when every input sample of the slice is at most 1e-9 in magnitude. */
    static bool sliceIsSilent (const float* inL, const float* inR, int start, int end) noexcept
    {
        bool quiet = true;
        for (int i = start; i < end; ++i)
            quiet &= std::fabs (inL[i]) <= silence;
        if (inR != nullptr)
            for (int i = start; i < end; ++i)
                quiet &= std::fabs (inR[i]) <= silence;
        return quiet;
    }

    /** Asleep: only the dry share passes, at the gain in use when the engine fell asleep. The
        output is below -180 dBFS, so the meters skip it. */
    void passDry (const float* inL, const float* inR, float* outL, float* outR, int start, int end) noexcept
    {
        const float g = (1.0f - rampCurrent[mixAmount]) * rampCurrent[outputGain];
        for (int i = start; i < end; ++i)
        {
            const float l = inL[i];
            const float r = inR != nullptr ? inR[i] : l;
            outL[i] = l * g;
            outR[i] = r * g;
        }
    }

    // =============================================================================================
    void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                  const Transport& transport, bool updateMeters) noexcept
    {
        if (n <= 0)
            return;
        if (! prepared)
        {
            std::fill (outL, outL + n, 0.0f);
            std::fill (outR, outR + n, 0.0f);
            return;
        }

        smTarget[smMono] = (params.inputMode == 1 || inR == nullptr) ? 1.0f : 0.0f;
        if (smTarget[smMono] != smCurrent[smMono])
            smoothingSettled = false;

        motion.advance (params, transport, sampleRate);
        if (faultInjection)
        {
            // Test hook: a head-shadow state that has run away, as a numerical blow-up would leave it.
            faultInjection = false;
            sources[0].shadow[0] = 1e30f;
        }

        peakLeft = peakRight = 0.0f;
        sumLeft = sumRight = sumCross = 0.0;
        callMinGain = 1.0f;

        int pos = 0;
        while (pos < n)
        {
            if (countdown == 0)
            {
                controlStep (motion.phaseAfter (pos + controlPeriod), silenceCount >= tailSamples && reverbIdle);
                countdown = controlPeriod;
            }
            const int len = std::min (n - pos, countdown);
            bool done = false;
            if (asleep)
            {
                if (sliceIsSilent (inL, inR, pos, pos + len))
                {
                    passDry (inL, inR, outL, outR, pos, pos + len);
                    done = true;
                }
                else
                {
                    // Wake within this slice, evaluated at the end of the current control period.
                    silenceCount = 0;
                    wakeFlag = true;
                    controlStep (motion.phaseAfter (pos + countdown), false);
                }
            }
            if (! done)
                renderSlice (inL, inR, outL, outR, pos, pos + len);
            countdown -= len;
            pos += len;
            callMinGain = std::min (callMinGain, sliceMinGain);
            sliceMinGain = static_cast<float> (limiter.gain);
        }

        motion.finish (params, n);
        publishPosition();
        published.motionPhase.store (motion.lastPathPosition);
        published.motionRunning.store (params.motionMode != 0 && params.motionDepth > 0.0f);

        if (fault || ! std::isfinite (limiter.gain))
        {
            // A blow-up: silence the whole call and start the next one from cleared state.
            clearBuffers();
            countdown = 0;
            std::fill (outL, outL + n, 0.0f);
            std::fill (outR, outR + n, 0.0f);
            peakLeft = peakRight = 0.0f;
            sumLeft = sumRight = sumCross = 0.0;
            callMinGain = 1.0f;
        }

        if (updateMeters)
        {
            published.peakLeft.store (peakLeft);
            published.peakRight.store (peakRight);
            const double energy = sumLeft * sumRight;
            published.correlation.store (energy > 1e-20 ? static_cast<float> (std::clamp (sumCross / std::sqrt (energy), -1.0, 1.0)) : 0.0f);
            published.limiterDb.store (callMinGain < 1.0f
                                           ? static_cast<float> (-20.0 * std::log10 (std::max (1e-12, static_cast<double> (callMinGain))))
                                           : 0.0f);
        }
    }
};

// ================================================================================================
Engine::Engine() : impl (std::make_unique<Impl>()) {}
Engine::~Engine() = default;

void Engine::prepare (double sampleRate, int maxBlock) { impl->prepare (sampleRate, maxBlock); }
void Engine::setParams (const EngineParams& params) noexcept { impl->setParams (params); }
void Engine::reset() noexcept { impl->reset(); }

void Engine::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                      const Transport& transport, bool updateMeters) noexcept
{
    impl->process (inL, inR, outL, outR, n, transport, updateMeters);
}

Engine::Published& Engine::published() noexcept { return impl->published; }
const Engine::Published& Engine::published() const noexcept { return impl->published; }

float* Engine::scratch (int index) noexcept { return impl->scratch[index].data(); }

void Engine::injectFaultForTesting() noexcept { impl->faultInjection = true; }

} // namespace esp
