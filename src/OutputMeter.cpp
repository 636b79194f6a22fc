#include "OutputMeter.h"

namespace esp::ui
{

OutputMeter::OutputMeter (HelpTarget& h) : help (h) {}
OutputMeter::~OutputMeter() = default;

void OutputMeter::refreshStep (const UiHost::Status&, int, float) {}

void OutputMeter::paint (juce::Graphics&) {}

} // namespace esp::ui
