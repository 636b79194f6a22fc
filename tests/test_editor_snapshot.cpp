// Renders the whole editor headless and checks the pictures are the right size and not blank.
#include "test_editor_support.h"

namespace esp::test
{

namespace
{
    juce::Image renderEditor (Processor& processor, float scale)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setSize (juce::roundToInt (1180.0f * scale), juce::roundToInt (740.0f * scale));
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        processor.editorBeingDeleted (editor.get());
        return image;
    }

    int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return (int) colours.size();
    }
} // namespace

TEST (EditorSnapshot, RendersAtScaleOneAndOneAndAHalf)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        Processor processor;
        processor.getParameterState().getParameter ("motionMode")->setValueNotifyingHost (0.2f); // Orbit
        const auto image = renderEditor (processor, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1180 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (740 * scale));
        EXPECT_GT (distinctColours (image), 200) << "the editor rendered (nearly) blank at scale " << scale;

        const auto file = buildDirectory().getChildFile ("editor-snapshot-" + juce::String (scale, 1) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

// Writes magnified details of the design (header, knobs, pads) for a visual check.
TEST (EditorSnapshot, WritesDetailCrops)
{
    Processor processor;
    const auto image = renderEditor (processor, 1.5f);
    const struct { const char* name; juce::Rectangle<int> area; } crops[] = {
        { "header", { 0, 0, 900, 90 } }, { "header-right", { 880, 0, 890, 90 } },
        { "knobs", { 1090, 90, 680, 330 } }, { "pads", { 0, 950, 980, 160 } },
    };
    for (const auto& crop : crops)
    {
        const auto file = buildDirectory().getChildFile (juce::String ("editor-detail-") + crop.name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image.getClippedImage (crop.area), out));
    }
}

} // namespace esp::test

namespace esp::test
{

// A busier state for a visual check: dimmed room knobs, bypass, a changed factory preset,
// undo available, B selected, hovered help and the save dialog open.
TEST (EditorSnapshot, RendersStatesAndTheSaveDialog)
{
    Processor processor;
    auto& state = processor.getParameterState();
    const auto set = [&state] (const char* id, float v) { state.getParameter (id)->setValueNotifyingHost (state.getParameter (id)->convertTo0to1 (v)); };
    set ("reverbLevel", 0.0f);
    set ("motionMode", 4.0f);
    set ("motionSync", 0.0f);
    set ("bypass", 1.0f);
    set ("azimuth", -90.0f);
    set ("distance", 0.6f);

    FakeHost host;
    host.presets = { { "Wide Hall", "Space", "A large hall that keeps the voice in front.", true } };
    host.currentIndex = 0;
    host.name = "Wide Hall";
    host.category = "Space";
    host.dirty = true;
    host.undoable = true;
    host.slot = 1;

    Editor editor (processor, state, host);
    auto& content = editor.getContent();
    content.refreshNow();
    const auto plain = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    content.askForPresetName (host.name);
    const auto withDialog = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    for (const auto& [name, image] : { std::pair<const char*, juce::Image> { "states", plain }, { "dialog", withDialog } })
    {
        EXPECT_EQ (image.getWidth(), 1180);
        const auto file = buildDirectory().getChildFile (juce::String ("editor-snapshot-") + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    content.closeDialog();
    pumpMessages();
}

} // namespace esp::test
