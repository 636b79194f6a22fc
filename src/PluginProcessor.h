#pragma once

#include "Parameters.h"
#include "UiHost.h"
#include "engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace esp
{

/** The object the host talks to: parameters, engine and the per-block glue between them.

    Threads: render() (via processBlock / processBlockBypassed) runs on the audio thread and only
    try-locks renderLock; prepareToPlay() and releaseResources() run on the message thread and
    take it with a blocking spin. Everything the render path uses is changed only under it. */
class Processor : public juce::AudioProcessor,
                  public UiHost,
                  public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr const char* pluginName = "Earshaper Pro";
    static constexpr const char* pluginVersion = "0.2.1";
    static constexpr const char* makerName = "Tarnvik Audio";

    Processor();
    ~Processor() override;

    // juce::AudioProcessor ---------------------------------------------------------------------
    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // esp::UiHost (message thread) ---------------------------------------------------------------
    int getNumPresets() override;
    PresetEntry getPreset (int index) override;
    int getCurrentPresetIndex() override;
    juce::String getCurrentPresetName() override;
    juce::String getCurrentPresetCategory() override;
    bool isPresetDirty() override;
    bool loadPreset (int index) override;
    void stepPreset (int delta) override;
    void loadInit() override;
    int saveUserPreset (const juce::String& name, bool overwrite) override;
    void rescanUserPresets() override;
    juce::File getUserPresetFolder() override;
    void undo() override;
    void redo() override;
    bool canUndo() override;
    bool canRedo() override;
    void beginCompoundEdit() override;
    void endCompoundEdit() override;
    void switchAB (int slot) override;
    void copyAB() override;
    int getABSlot() override;
    void editorClosing() override;
    Status getStatus() override;
    double getHostBpm() override { return lastBpm.load(); }
    bool isHostPlaying() override { return hostPlaying.load(); }
    int getInputChannelCount() override { return getTotalNumInputChannels() < 2 ? 1 : 2; }
    float getUiScale() override { return uiScale.load(); }
    void setUiScale (float scale) override;
    bool getSnap() override { return snap.load(); }
    void setSnap (bool on) override { snap.store (on); }

    // juce::AudioProcessorParameter::Listener ---------------------------------------------------
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Access for the editor, the tools and the tests ----------------------------------------------
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return apvts; }
    const Engine& getEngine() const noexcept { return engine; }
    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlock() const noexcept { return maxBlock; }

private:
    void render (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    Transport readTransport() noexcept;
    void keepEngineAliveOnSilence (int numSamples, const Transport& transport) noexcept;

    juce::AudioProcessorValueTreeState apvts;
    param::Reader reader;
    Engine engine;
    EngineParams params;

    // Render state: changed only under renderLock (or on the audio thread while holding it).
    juce::SpinLock renderLock;
    bool prepared = false;
    int maxBlock = 512;
    double sampleRate = 48000.0;
    float wetGain = 1.0f;          // 1 fully processed, 0 fully bypassed
    float rampStep = 1.0f / 480.0f; // a full crossfade takes 10 ms
    juce::AudioBuffer<float> dryBuffer;
    std::atomic<bool> resetRequested { false };
    std::atomic<double> lastBpm { 120.0 };   // written by the audio thread, read by the editor
    std::atomic<bool> hostPlaying { false };

    // Editor settings, saved with the state.
    std::atomic<float> uiScale { 1.0f };
    std::atomic<bool> snap { false };

    juce::AudioProcessorParameter* bypassParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace esp
