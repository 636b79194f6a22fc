// The save flow: the name dialog, the result messages and how dialogs close.
#include "test_editor_support.h"

namespace esp::test
{

namespace
{
    void press (ui::PlainButton& button) { click (button, { 20.0f, 16.0f }); }
} // namespace

TEST_F (ContentFixture, SaveDialogProposesANameAndReportsAFailedWrite)
{
    content->askForPresetName ({});
    auto* dialog = content->getDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (dialog->getTitle(), "SAVE PRESET");
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1180, 740));
    ASSERT_NE (dialog->getTextField(), nullptr);
    EXPECT_EQ (dialog->getTextField()->getText(), "My Preset");
    EXPECT_TRUE (dialog->getCancelButton().isVisible());

    content->askForPresetName ("Other");
    EXPECT_EQ (content->getDialog(), dialog) << "no second dialog while one is open";

    host.saveResult = 2;
    dialog->getTextField()->setText ("Mine", juce::dontSendNotification);
    press (dialog->getOkButton());
    EXPECT_FALSE (dialog->isVisible()) << "closes before saving";
    pumpMessages();
    ASSERT_EQ (host.saves.size(), 1u);
    EXPECT_EQ (host.saves[0].first, "Mine");
    EXPECT_FALSE (host.saves[0].second);

    auto* message = content->getDialog();
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->isVisible());
    EXPECT_EQ (message->getTitle(), "NOT SAVED");
    EXPECT_EQ (message->getTextField(), nullptr);
    EXPECT_FALSE (message->getCancelButton().isVisible()) << "a plain message has one button";

    message->mouseDown (mouseAt (*message, { 5.0f, 5.0f })); // the dimmed area outside the card
    EXPECT_FALSE (message->isVisible());
    pumpMessages();
    EXPECT_EQ (content->getDialog(), nullptr);
}

TEST_F (ContentFixture, SavingAnExistingNameAsksBeforeReplacing)
{
    host.saveResult = 1;
    content->askForPresetName ("Song");
    content->getDialog()->getTextField()->setText ("  Song  ", juce::dontSendNotification);
    content->getDialog()->getTextField()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();

    auto* ask = content->getDialog();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->getTitle(), "REPLACE PRESET?");
    EXPECT_EQ (ask->getMessage(), "A preset named \"Song\" already exists.");
    EXPECT_TRUE (ask->getCancelButton().isVisible());
    EXPECT_EQ (ask->getOkButton().getName(), "REPLACE");

    press (ask->getOkButton());
    pumpMessages();
    ASSERT_EQ (host.saves.size(), 2u);
    EXPECT_TRUE (host.saves[1].second) << "REPLACE overwrites";
    EXPECT_EQ (content->getDialog(), nullptr);
}

TEST_F (ContentFixture, EscapeAndCancelCloseTheSaveDialogWithoutSaving)
{
    content->askForPresetName ("A");
    content->getDialog()->getTextField()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages();
    EXPECT_EQ (content->getDialog(), nullptr);

    content->askForPresetName ("B");
    press (content->getDialog()->getCancelButton());
    pumpMessages();
    EXPECT_EQ (content->getDialog(), nullptr);
    EXPECT_TRUE (host.saves.empty());

    host.saveResult = 3;
    content->savePreset ("", false);
    pumpMessages();
    ASSERT_NE (content->getDialog(), nullptr);
    EXPECT_EQ (content->getDialog()->getTitle(), "NAME MISSING");
    EXPECT_EQ (content->getDialog()->getMessage(), "Please enter a name for the preset.");
}

TEST_F (ContentFixture, AnOlderCloseNeverDeletesANewerDialog)
{
    content->showMessage ("FIRST", "one", "OK", {});
    content->closeDialog();
    content->showMessage ("SECOND", "two", "OK", {}); // replaces the hidden first one at once
    pumpMessages();
    ASSERT_NE (content->getDialog(), nullptr);
    EXPECT_EQ (content->getDialog()->getTitle(), "SECOND");
    EXPECT_TRUE (content->getDialog()->isVisible());
}

} // namespace esp::test
