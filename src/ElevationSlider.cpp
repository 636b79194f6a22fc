#include "ElevationSlider.h"

#include "Look.h"

namespace esp::ui
{

ElevationSlider::ElevationSlider (juce::AudioProcessorValueTreeState&, HelpTarget& h) : help (h) {}
ElevationSlider::~ElevationSlider() = default;

void ElevationSlider::setLive (bool show, float elevation)
{
    showLive = show;
    liveElevation = elevation;
    repaint();
}

void ElevationSlider::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 8.0f);
}

} // namespace esp::ui
