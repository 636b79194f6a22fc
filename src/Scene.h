#pragma once

#include "HelpTarget.h"
#include "UiHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace esp::ui
{

/** The top view of the listener in which the source is placed. Message thread only.
    (Placeholder shape: the interactive scene replaces this class.) */
class Scene : public juce::Component, private juce::Timer
{
public:
    Scene (juce::AudioProcessorValueTreeState& state, UiHost& host, HelpTarget& help);
    ~Scene() override;

    /** Polls parameters and the engine status; repaints only when something visible changed. */
    void update();

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override {}

    juce::AudioProcessorValueTreeState& state;
    UiHost& host;
    HelpTarget& help;
};

} // namespace esp::ui
