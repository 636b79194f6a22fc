#pragma once

#include "HelpTarget.h"
#include "UiHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace esp::ui
{

/** Output level with peak hold, correlation and limiter activity. Message thread only.
    (Placeholder shape: the full meter replaces this class.) */
class OutputMeter : public juce::Component
{
public:
    explicit OutputMeter (HelpTarget& help);
    ~OutputMeter() override;

    /** Called when the Speakers hint is clicked; set by the content. */
    std::function<void()> onSwitchToSpeakers;

    /** One refresh tick (33 ms): ballistics, hold, correlation, hint timing; repaints on change. */
    void refreshStep (const UiHost::Status& status, int outputMode, float bypass);

    void paint (juce::Graphics& g) override;

private:
    HelpTarget& help;
};

} // namespace esp::ui
