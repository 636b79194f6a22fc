#include "Scene.h"

#include "Look.h"

namespace esp::ui
{

Scene::Scene (juce::AudioProcessorValueTreeState& s, UiHost& h, HelpTarget& ht) : state (s), host (h), help (ht)
{
    setOpaque (true);
}

Scene::~Scene() = default;

void Scene::update() {}

void Scene::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 10.0f);
}

} // namespace esp::ui
