#pragma once

#include "UiHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace esp
{

/** The plug-in window: a fixed 1180 x 740 design scaled as a whole. It reaches the processor
    only through the parameter tree and the UiHost interface. Message thread only. */
class Editor : public juce::AudioProcessorEditor
{
public:
    Editor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, UiHost& host);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    UiHost& host;
    bool editorReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace esp
