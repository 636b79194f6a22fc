// Preset, history, A/B and state operations of the processor. Placeholders until the preset
// manager, the edit history and the state format land: they keep every contract harmless.
#include "PluginProcessor.h"

namespace esp
{

int Processor::getNumPresets() { return 0; }
UiHost::PresetEntry Processor::getPreset (int) { return {}; }
int Processor::getCurrentPresetIndex() { return -1; }
juce::String Processor::getCurrentPresetName() { return "Init"; }
juce::String Processor::getCurrentPresetCategory() { return "Init"; }
bool Processor::isPresetDirty() { return false; }
bool Processor::loadPreset (int) { return false; }
void Processor::stepPreset (int) {}
void Processor::loadInit() {}
int Processor::saveUserPreset (const juce::String&, bool) { return 2; }
void Processor::rescanUserPresets() {}
juce::File Processor::getUserPresetFolder() { return {}; }
void Processor::undo() {}
void Processor::redo() {}
bool Processor::canUndo() { return false; }
bool Processor::canRedo() { return false; }
void Processor::beginCompoundEdit() {}
void Processor::endCompoundEdit() {}
void Processor::switchAB (int) {}
void Processor::copyAB() {}
int Processor::getABSlot() { return 0; }
void Processor::editorClosing() {}
void Processor::parameterGestureChanged (int, bool) {}

void Processor::getStateInformation (juce::MemoryBlock& dest)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, dest);
}

void Processor::setStateInformation (const void* data, int size)
{
    if (auto xml = getXmlFromBinary (data, size))
        if (xml->hasTagName (apvts.state.getType()))
            apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

} // namespace esp
