// The browse menu and the main menu: their items, ticks and what each choice does.
#include "test_editor_support.h"

#include "SceneActions.h"

namespace esp::test
{

namespace
{
    struct Item
    {
        juce::String text;
        int id;
        bool ticked, enabled, header, separator;
        const juce::PopupMenu* sub; // points into the menu the items were read from
    };

    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            items.push_back ({ i.text, i.itemID, i.isTicked, i.isEnabled, i.isSectionHeader, i.isSeparator, i.subMenu.get() });
        }
        return items;
    }

    const Item* find (const std::vector<Item>& items, const juce::String& text)
    {
        for (const auto& i : items)
            if (i.text == text)
                return &i;
        return nullptr;
    }

    std::vector<UiHost::PresetEntry> bank()
    {
        return { { "Booth", "Studio", "d", true }, { "Hall", "Space", "d", true }, { "Desk", "Studio", "d", true },
                 { "Orbit", "Motion", "d", true } };
    }
} // namespace

TEST_F (ContentFixture, BrowseMenuGroupsFactoryPresetsAndTicksTheCurrentOne)
{
    host.presets = bank();
    host.currentIndex = 2;
    const auto menu = content->buildPresetMenu();
    const auto items = itemsOf (menu);

    ASSERT_FALSE (items.empty());
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Factory");
    ASSERT_GE (items.size(), 4u);
    EXPECT_EQ (items[1].text, "Studio");
    EXPECT_EQ (items[2].text, "Space");
    EXPECT_EQ (items[3].text, "Motion");
    EXPECT_TRUE (items[1].ticked) << "the category holding the current preset";
    EXPECT_FALSE (items[2].ticked);

    const auto studio = itemsOf (*items[1].sub);
    ASSERT_EQ (studio.size(), 2u);
    EXPECT_EQ (studio[0].text, "Booth");
    EXPECT_EQ (studio[0].id, 1);
    EXPECT_EQ (studio[1].text, "Desk");
    EXPECT_EQ (studio[1].id, 3);
    EXPECT_TRUE (studio[1].ticked);

    const auto* none = find (items, "My presets (none yet)");
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->enabled);
    ASSERT_NE (find (items, "Save preset..."), nullptr);
    EXPECT_EQ (find (items, "Open preset folder")->id, 100003);
}

TEST_F (ContentFixture, BrowseMenuListsUserPresetsInTheirOwnSubMenu)
{
    host.presets = bank();
    host.presets.push_back ({ "Mine", "User", {}, false });
    host.currentIndex = 4;
    const auto menu = content->buildPresetMenu();
    const auto items = itemsOf (menu);
    EXPECT_EQ (find (items, "My presets (none yet)"), nullptr);
    const auto* mine = find (items, "My presets");
    ASSERT_NE (mine, nullptr);
    EXPECT_TRUE (mine->ticked);
    const auto user = itemsOf (*mine->sub);
    ASSERT_EQ (user.size(), 1u);
    EXPECT_EQ (user[0].id, 5);
    EXPECT_TRUE (user[0].ticked);

    content->handlePresetMenuResult (5);
    ASSERT_EQ (host.loaded.size(), 1u);
    EXPECT_EQ (host.loaded[0], 4);
    content->handlePresetMenuResult (100002);
    EXPECT_EQ (host.inits, 1);
    content->handlePresetMenuResult (0); // dismissed
    EXPECT_EQ (host.loaded.size(), 1u);
}

TEST_F (ContentFixture, MainMenuTicksSnapAndTheWindowSize)
{
    host.scale = 1.1f;
    host.snap = true;
    const auto menu = content->buildMainMenu();
    const auto items = itemsOf (menu);
    const auto* snap = find (items, "Snap to 15" + ui::deg + " and rings");
    ASSERT_NE (snap, nullptr);
    EXPECT_TRUE (snap->ticked);
    const auto* sizes = find (items, "Window size");
    ASSERT_NE (sizes, nullptr);
    for (const auto& size : itemsOf (*sizes->sub))
        EXPECT_EQ (size.ticked, size.text == "110 %") << size.text;
    EXPECT_FALSE (find (items, "Earshaper Pro 0.2.1  -  Tarnvik Audio")->enabled);

    content->handleMainMenuResult (4);
    EXPECT_FALSE (host.snap);
}

TEST (EditorMenus, ChoosingAWindowSizeResizesTheWindowAndStoresTheScale)
{
    Processor processor;
    FakeHost host;
    Editor editor (processor, processor.getParameterState(), host);
    editor.getContent().handleMainMenuResult (1150);
    EXPECT_EQ (editor.getWidth(), 1770);
    EXPECT_EQ (editor.getHeight(), 1110);
    EXPECT_FLOAT_EQ (host.scale, 1.5f);
    editor.getContent().handleMainMenuResult (1080);
    EXPECT_EQ (editor.getWidth(), 944);
    EXPECT_FLOAT_EQ (host.scale, 0.8f);
}

} // namespace esp::test
