/*
 * Drives a settings panel through its child controls, found by component ID, and checks what
 * reaches the stored settings, the hooks and the captions. The fixture registers a device type
 * whose list each test can change, so no sound card is needed. Settings and language are shared by
 * the whole process, so each test starts and ends with a reset. A test stores its settings first
 * and then makes the output and the panel, which read them. Clicks and device changes travel as
 * queued messages, so the queue is run before the result is checked. The last test measures path
 * shortening by itself, without a panel.
 */
#include "core/AudioOutput.h"
#include "core/Settings.h"
#include "core/Translation.h"
#include "support/MessageLoop.h"
#include "ui/Fonts.h"
#include "ui/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{
/** A sound system with these output devices, none of which opens: enough for the list. */
class ListedDevices final : public juce::AudioIODeviceType
{
public:
    explicit ListedDevices (juce::StringArray names) : juce::AudioIODeviceType ("Listed"), devices (std::move (names)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override  { return wantInputs ? juce::StringArray() : devices; }
    // Index 0 is the first name of the list, "Speakers" in the fixture.
    int getDefaultDeviceIndex (bool) const override                    { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override   { return -1; }
    bool hasSeparateInputsAndOutputs() const override                  { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }

    /** What the system does when a device is plugged in or out. */
    void plugInOrOut (juce::StringArray names)
    {
        // The new names must be in place before the listeners are called, because a listener may
        // ask for the list at once.
        devices = std::move (names);
        callDeviceChangeListeners();
    }

private:
    juce::StringArray devices;
};

// Runs the messages queued so far. Device changes and the output's own change message arrive this
// way, so a check made before it would still see the old state.
void settle()
{
    tk::testing::dispatchPendingMessages();
}

// triggerClick() just posts the click. Without settle() the button's handler would not have run
// when the test goes on.
void click (juce::Button& button)
{
    button.triggerClick();
    settle();
}

// Finds a direct child by ID and type. A wrong ID and a wrong type both fail the expectation,
// which prints the ID.
template <typename Type>
Type& child (juce::Component& parent, const juce::String& id)
{
    auto* found = dynamic_cast<Type*> (parent.findChildWithID (id));
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

/** Picks a combo box item as the user does: the change arrives at once. */
void pick (juce::ComboBox& box, int id)
{
    box.setSelectedId (id, juce::sendNotificationSync);
}

class SettingsPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        // The manager takes ownership of the type, so a raw pointer is kept for plugInOrOut(). It
        // is valid as long as the manager lives.
        auto type = std::make_unique<ListedDevices> (juce::StringArray { "Speakers", "Headphones" });
        devices = type.get();
        manager.addAudioDeviceType (std::move (type));
        manager.setCurrentAudioDeviceType ("Listed", true);
    }

    void TearDown() override
    {
        // The output goes before the settings are cleared, so nothing it does while closing can
        // leave a setting behind for the next test.
        output.reset();
        reset();
        scratch.deleteRecursively();
    }

    // Saving right after clearing leaves no unsaved change. The tests that check needsToBeSaved()
    // then see just the changes made by the panel.
    static void reset()
    {
        tk::getSettings().clear();
        tk::saveSettingsIfNeeded();
        tk::setLanguage (tk::languages::english);
    }

    /** The test's one audio output, made on first use after the settings are prepared. */
    tk::AudioOutput& makeOutput()
    {
        // One output serves every panel of a test, as in UpdateSwitchAndCheckNow, where two panels
        // share it. Call this after the settings are stored, or the output won't see them.
        if (output == nullptr)
            output = std::make_unique<tk::AudioOutput> (manager);

        return *output;
    }

    // The random number keeps test runs from sharing a folder. This is just a path: the folder
    // appears when a test calls createDirectory().
    juce::File scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                             .getChildFile ("settings-panel-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    juce::AudioDeviceManager manager;
    // Not owned: it points into the manager, which is declared before the output and therefore
    // outlives it.
    ListedDevices* devices = nullptr;
    std::unique_ptr<tk::AudioOutput> output;
};

// Counts calls of a hook. The callback holds this object's address, so a Counter must not be moved
// or copied away while a hook still uses it.
struct Counter
{
    std::function<void()> callback() { return [this] { ++count; }; }
    int count = 0;
};
} // namespace

//==============================================================================
TEST_F (SettingsPanelTest, ChoosingTheLanguageThatIsSetDoesNothing)
{
    tk::SettingsPanel panel (makeOutput());
    Counter changes;
    panel.onLanguageChanged = changes.callback();

    auto& box = child<juce::ComboBox> (panel, "language");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getProperties()["kind"].toString(), "languages");

    // Moves the box to item 2 silently, so that choosing item 1 is a real change for the box and
    // its handler runs. Choosing the item already shown would send nothing, and the test would
    // prove nothing.
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSelectedId (1, juce::sendNotificationSync);

    EXPECT_EQ (changes.count, 0);
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::language));
}

TEST_F (SettingsPanelTest, AnotherLanguageIsStoredRetitlesTheWindowAndIsAnnouncedOnce)
{
    // The panel needs a window around it for the title to change. setContentOwned() takes the
    // panel over, so the bare new is deleted with the window.
    juce::DialogWindow window ("Tiklo Settings", juce::Colour (0xff111316), true, false);
    auto* panel = new tk::SettingsPanel (makeOutput());
    window.setContentOwned (panel, true);

    Counter changes;
    panel->onLanguageChanged = changes.callback();

    pick (child<juce::ComboBox> (*panel, "language"), 2);

    EXPECT_EQ (tk::getLanguage(), tk::languages::spanish);
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::language), "es");
    // Nothing is waiting to be saved, so the choice has already been written out and not just set
    // in memory.
    EXPECT_FALSE (tk::getSettings().needsToBeSaved());
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (window.getName(), tk::translate ("Tiklo Settings"));
    // The comparison with translate() would also hold if the text had no translation and stayed
    // English. This line rules that out, and the same pair checks the button below.
    EXPECT_NE (window.getName(), "Tiklo Settings");
    EXPECT_EQ (child<juce::TextButton> (*panel, "checkNow").getButtonText(), tk::translate ("CHECK NOW"));
    EXPECT_NE (child<juce::TextButton> (*panel, "checkNow").getButtonText(), "CHECK NOW");

    // Language names stay in their own scripts.
    EXPECT_EQ (child<juce::ComboBox> (*panel, "language").getItemText (0), "English");

    struct Row { int id; const char* code; };
    // Box IDs are the language number plus one: item 3 stores "zh" and gives language 2. Going
    // back to item 1 stores "en" rather than removing the key.
    for (const auto& r : { Row { 3, "zh" }, Row { 4, "ja" }, Row { 1, "en" } })
    {
        SCOPED_TRACE (r.code);
        pick (child<juce::ComboBox> (*panel, "language"), r.id);
        EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::language), r.code);
        EXPECT_EQ (tk::getLanguage(), r.id - 1);
    }

    // One change to Spanish and three in the loop make four, so each choice was announced once.
    EXPECT_EQ (changes.count, 4);
}

TEST_F (SettingsPanelTest, PickingTheSameWaveformStyleWritesNothing)
{
    int style = 0, sets = 0;
    // The two functions are the waveform hook: the first reads the style, the second sets it.
    // Styles count from 0 and box IDs from 1, so item 2 sets style 1.
    tk::SettingsPanel panel (makeOutput(), { [&] { return style; }, [&] (int s) { style = s; ++sets; } });
    Counter changes;
    panel.onWaveformChanged = changes.callback();

    auto& box = child<juce::ComboBox> (panel, "waveform");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getItemText (1), "RGB");

    // The silent step away and back again makes the handler run with the style that is already
    // set. It must then call neither the hook nor the callback, and store nothing.
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (sets, 0);
    EXPECT_EQ (changes.count, 0);
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::waveform));

    pick (box, 2);
    EXPECT_EQ (style, 1);
    EXPECT_EQ (sets, 1);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::waveform), "rgb");

    pick (box, 1);
    EXPECT_EQ (style, 0);
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::waveform), "3band");
    EXPECT_EQ (changes.count, 2);
}

TEST_F (SettingsPanelTest, WithoutAWaveformHookTheStoredStyleIsShownAndChanged)
{
    // Spaces and capitals in the stored style are accepted: " RGB " selects item 2, just as "rgb"
    // would.
    tk::getSettings().setValue (tk::settingKeys::waveform, " RGB ");
    tk::SettingsPanel panel (makeOutput());
    Counter changes;
    panel.onWaveformChanged = changes.callback();

    auto& box = child<juce::ComboBox> (panel, "waveform");
    EXPECT_EQ (box.getSelectedId(), 2);

    pick (box, 1);
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::waveform), "3band");
    EXPECT_EQ (changes.count, 1);
}

TEST_F (SettingsPanelTest, AnUnpluggedDeviceShowsAsNotConnectedAndTheFirstItemFollowsTheSystem)
{
    // A stored name that is not in the device list. The box shows it as text without an item, so
    // the selected ID is 0, and the choice is kept.
    tk::getSettings().setValue (tk::settingKeys::audioOutput, "USB DAC");
    auto& audioOutput = makeOutput();
    tk::SettingsPanel panel (audioOutput);

    auto& box = child<juce::ComboBox> (panel, "output");
    EXPECT_EQ (panel.getDeviceNames(), juce::StringArray ({ "Speakers", "Headphones" }));
    EXPECT_EQ (box.getText(), "USB DAC (not connected)");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getItemText (0), "Same as Windows (follows its sound settings)");

    // Item 1 follows the system and is stored as an empty name. Devices begin at ID 2, so
    // "Speakers" is 2 and "Headphones" is 3.
    pick (box, 1);
    EXPECT_TRUE (audioOutput.chosenName().isEmpty());
    EXPECT_TRUE (tk::getSettings().getValue (tk::settingKeys::audioOutput).isEmpty());

    pick (box, 3);
    EXPECT_EQ (audioOutput.chosenName(), "Headphones");
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::audioOutput), "Headphones");

    // The output's change message refreshes the box with the stored choice selected.
    settle();
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (box.getText(), "Headphones");
}

TEST_F (SettingsPanelTest, PluggingDevicesInOrOutRefreshesTheList)
{
    tk::getSettings().setValue (tk::settingKeys::audioOutput, "Headphones");
    tk::SettingsPanel panel (makeOutput());
    auto& box = child<juce::ComboBox> (panel, "output");
    EXPECT_EQ (box.getSelectedId(), 3);

    devices->plugInOrOut ({ "Speakers" });
    settle();
    EXPECT_EQ (panel.getDeviceNames(), juce::StringArray ({ "Speakers" }));
    EXPECT_EQ (box.getText(), "Headphones (not connected)");

    // The stored name is matched again, not the old position: "Headphones" comes back as the first
    // device, so its ID is now 0 + 2 = 2 instead of 3.
    devices->plugInOrOut ({ "Headphones", "Speakers" });
    settle();
    EXPECT_EQ (box.getSelectedId(), 2);
}

TEST_F (SettingsPanelTest, SendOptionsAreReadStoredAndAnnouncedOncePerClick)
{
    tk::getSettings().setValue (tk::settingKeys::clipStart, "one");
    tk::SettingsPanel panel (makeOutput());
    Counter changes;
    panel.onSendOptionsChanged = changes.callback();

    // The first value is starting on the one, the second is sending to the selected track. With
    // nothing stored for sendTo, the second reads as false and "newTrack" is on.
    EXPECT_EQ (panel.sendOptions(), (tk::SendOptions { true, false }));
    EXPECT_TRUE (child<juce::TextButton> (panel, "onTheOne").getToggleState());
    EXPECT_TRUE (child<juce::TextButton> (panel, "newTrack").getToggleState());

    click (child<juce::TextButton> (panel, "selectedTrack"));
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (panel.sendOptions(), (tk::SendOptions { true, true }));
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::sendTo), "selected");
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::clipStart), "one");
    EXPECT_FALSE (child<juce::TextButton> (panel, "newTrack").getToggleState());

    click (child<juce::TextButton> (panel, "withIntro"));
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::clipStart), "intro");

    // A radio that is already on stays on, and so does what is stored.
    click (child<juce::TextButton> (panel, "withIntro"));
    EXPECT_TRUE (child<juce::TextButton> (panel, "withIntro").getToggleState());
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::clipStart), "intro");

    // With the settings emptied, setSendOptions() must move the buttons without writing: the key
    // is still missing afterwards.
    tk::getSettings().clear();
    panel.setSendOptions ({ true, false });
    EXPECT_EQ (panel.sendOptions(), (tk::SendOptions { true, false }));
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::clipStart));
}

TEST_F (SettingsPanelTest, UnknownStoredSendOptionsReadAsTheDefaults)
{
    // Unlike the waveform style, these texts are compared exactly: "ONE" is not "one" and reads as
    // the default, as the empty text does.
    tk::getSettings().setValue (tk::settingKeys::clipStart, "ONE");
    tk::getSettings().setValue (tk::settingKeys::sendTo, "");
    tk::SettingsPanel panel (makeOutput());
    EXPECT_EQ (panel.sendOptions(), (tk::SendOptions { false, false }));
    EXPECT_TRUE (child<juce::TextButton> (panel, "withIntro").getToggleState());
    EXPECT_TRUE (child<juce::TextButton> (panel, "newTrack").getToggleState());
}

TEST_F (SettingsPanelTest, UpdateSwitchAndCheckNow)
{
    tk::SettingsPanel panel (makeOutput());
    auto& toggle = child<juce::ToggleButton> (panel, "autoCheck");
    EXPECT_TRUE (toggle.getToggleState());

    click (toggle);
    // The fallback here is true, so false can only come from a stored value. The switch starts on
    // when nothing is stored.
    EXPECT_FALSE (tk::getSettings().getBoolValue (tk::settingKeys::autoUpdateCheck, true));
    EXPECT_TRUE (tk::getSettings().containsKey (tk::settingKeys::autoUpdateCheck));

    click (child<juce::TextButton> (panel, "checkNow"));  // unset: skipped

    Counter checks;
    panel.onCheckNow = checks.callback();
    click (child<juce::TextButton> (panel, "checkNow"));
    EXPECT_EQ (checks.count, 1);

    tk::SettingsPanel next (makeOutput());
    EXPECT_FALSE (child<juce::ToggleButton> (next, "autoCheck").getToggleState());
}

TEST_F (SettingsPanelTest, TheExportFolderTakesOnlyExistingFoldersAndDefaultIsOffForTheDefault)
{
    tk::SettingsPanel panel (makeOutput());
    auto& defaultButton = child<juce::TextButton> (panel, "default");
    EXPECT_FALSE (defaultButton.isEnabled());

    const auto missing = scratch.getChildFile ("not there");
    const auto file = scratch.getChildFile ("a file.txt");
    ASSERT_TRUE (scratch.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Three kinds of wrong choice: no file at all, a folder that doesn't exist and a plain file.
    // Each must leave both the setting and the button as they were.
    for (const auto& wrong : { juce::File(), missing, file })
    {
        SCOPED_TRACE (wrong.getFullPathName());
        panel.folderChosen (wrong);
        EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::exportFolder));
        EXPECT_FALSE (defaultButton.isEnabled());
    }

    panel.folderChosen (scratch);
    EXPECT_EQ (tk::getExportFolder(), scratch);
    EXPECT_FALSE (tk::getSettings().needsToBeSaved());
    EXPECT_TRUE (defaultButton.isEnabled());

    // Going back to the default removes the key rather than storing the default folder's path.
    click (defaultButton);
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::exportFolder));
    EXPECT_EQ (tk::getExportFolder(), tk::defaultExportFolder());
    EXPECT_FALSE (defaultButton.isEnabled());
}

//==============================================================================
TEST (FolderLine, ALongPathKeepsItsEndAndAtLeastFourCharacters)
{
    const auto font = tk::space::uiFont (13.5f);
    const juce::String shortPath ("/home/user/Music/Tiklo");
    EXPECT_EQ (tk::shortenPathFromStart (shortPath, font, 452.0f), shortPath);

    juce::String longPath;
    // Builds "/folder 0" to "/folder 39": 10 x 9 + 30 x 10 = 390 characters, too long for the
    // line.
    for (int i = 0; i < 40; ++i)
        longPath << "/folder " << i;

    const auto shown = tk::shortenPathFromStart (longPath, font, 452.0f);
    ASSERT_TRUE (shown.startsWith ("..."));
    const auto kept = shown.substring (3);
    EXPECT_TRUE (longPath.endsWith (kept));
    EXPECT_LE (font.getStringWidthFloat (shown), 452.0f);

    // One more character from the path would no longer fit.
    const auto oneMore = "..." + longPath.substring (longPath.length() - kept.length() - 1);
    EXPECT_GT (font.getStringWidthFloat (oneMore), 452.0f);

    // However narrow the line, four characters stay.
    EXPECT_EQ (tk::shortenPathFromStart (longPath, font, 5.0f), "..." + longPath.getLastCharacters (4));
    // At the minimum the dots are added even though nothing was cut: four letters stay whole, and
    // so does a path of just two.
    EXPECT_EQ (tk::shortenPathFromStart ("WWWW", font, 5.0f), "...WWWW");
    EXPECT_EQ (tk::shortenPathFromStart ("WW", font, 5.0f), "...WW");
}
