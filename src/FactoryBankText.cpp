#include "FactoryBankText.h"

namespace esp
{

const char* factoryBankText() noexcept
{
    return R"BANK(
# ---------------------------------------------------------------- Studio
[Studio] Studio Reference
> A neutral starting point: the source sits just in front of you in a small, quiet room.
azimuth=0     elevation=0   distance=1.2   width=40   inputMode=0
outputMode=0  headSize=1    pinna=70       nearField=100  distGain=2
airAbsorb=30  proximity=50  doppler=0      smoothing=40   roomSize=20
erLevel=35    reverbLevel=10  decay=0.6    damping=50     preDelay=6   reverbWidth=100
autoWet=1     motionMode=0  motionSync=1   motionRate=0.25  motionDiv=1  motionDepth=100
motionDir=0   motionPhase=0  motionTilt=0  lockLoudness=1  mix=100      outGain=2.4
)BANK";
}

} // namespace esp
