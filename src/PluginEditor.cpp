// Placeholder window until the content lands.
#include "PluginEditor.h"

#include "Look.h"

namespace esp
{

Editor::Editor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState&, UiHost& h)
    : juce::AudioProcessorEditor (processor), host (h)
{
    setSize (1180, 740);
    editorReady = true;
}

Editor::~Editor()
{
    host.editorClosing();
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (ui::col::background);
}

void Editor::resized() {}

} // namespace esp
