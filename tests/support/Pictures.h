// Pictures the tests write for a visual check, next to the test binaries' folder.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace esp::test::support
{

/** The build folder (the parent of the folder holding the test binary). */
inline juce::File buildDirectory()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
}

/** Writes the image as a PNG of that name into the build folder, replacing an older one; false
    when it could not be written. */
inline bool writePicture (const juce::Image& image, const juce::String& fileName)
{
    const auto file = buildDirectory().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace esp::test::support
