#include "Look.h"

namespace esp::ui
{

juce::Font font (float size, Weight weight, float tracking)
{
    const char* style = weight == Weight::medium ? "Medium" : (weight == Weight::demiBold ? "Demi Bold" : "Bold");
    juce::Font f ("Avenir Next", style, size);
    f.setExtraKerningFactor (tracking);
    return f;
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Colour colour, float size, juce::Justification justification, float tracking)
{
    g.setColour (colour);
    g.setFont (font (size, Weight::demiBold, tracking));
    g.drawText (text, area, justification, false);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setGradientFill (juce::ColourGradient (col::panel.brighter (0.035f), area.getX(), area.getY(),
                                             col::panel.darker (0.12f), area.getX(), area.getBottom(), false));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (col::border);
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                            juce::jmax (0.0f, area.getHeight() - 1.0f), cornerRadius, 1.0f);
}

} // namespace esp::ui
