#pragma once

#include "HelpTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace esp::ui
{

/** The tall elevation control beside the scene. Message thread only.
    (Placeholder shape: the full slider replaces this class.) */
class ElevationSlider : public juce::Component
{
public:
    ElevationSlider (juce::AudioProcessorValueTreeState& state, HelpTarget& help);
    ~ElevationSlider() override;

    /** Live marker state, set by the content's refresh. */
    bool isShowingLive() const noexcept { return showLive; }
    float getLiveElevation() const noexcept { return liveElevation; }
    void setLive (bool show, float elevation);

    void paint (juce::Graphics& g) override;

private:
    HelpTarget& help;
    float liveElevation = 0.0f;
    bool showLive = false;
};

} // namespace esp::ui
