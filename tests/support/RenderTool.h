#pragma once

#include <juce_core/juce_core.h>

namespace esp::test
{

/** What one run of the renderer (ESP_RENDER_TOOL) returned: its exit code and all its output. */
struct ToolResult
{
    int exitCode = -1;
    juce::String output;
};

inline ToolResult runTool (const juce::StringArray& args)
{
    juce::StringArray command { ESP_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess child;
    ToolResult r;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    r.exitCode = (int) child.getExitCode();
    return r;
}

} // namespace esp::test
