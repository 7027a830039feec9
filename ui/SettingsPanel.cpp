/*
 * Builds the settings page, keeps its controls in step with the stored settings and the audio
 * output, and paints the texts around them. The constructor fills the controls from the settings,
 * and each user choice goes through a small handler that stores it and, for some, tells the owner
 * through a function member. refreshTexts() is the common way back: it rereads devices, folder and
 * waveform style, caches deviceNames, folderLine and isFolderFine, and asks for a repaint. paint()
 * uses the two folder members as they stand, so a change of export folder shows only after
 * refreshTexts(). Refills send no notification, so they don't come back as user choices.
 */
#include "ui/SettingsPanel.h"

#include "core/Settings.h"
#include "core/SystemWords.h"
#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Updates.h"

namespace tk
{

namespace
{
    namespace palette = space::palette;

    // Two columns of 452 with a margin of 24 on both outer sides: the left spans 24 to 476, the
    // right 504 to 956, in a panel 980 wide.
    constexpr int columnWidth = 452;
    constexpr int leftX = 24;
    constexpr int rightX = 504;
    // The two group ids must differ from each other and from 0 (JUCE's "no group"): with one
    // shared id, choosing a track option would turn off the clip start option.
    constexpr int clipStartGroup = 5001;
    constexpr int sendToGroup = 5002;

    /** The version the UPDATES line shows, the application's own. */
    constexpr const char* programVersion = TIKLO_VERSION;

    // Look and focus shared by the panel's text buttons. Without keyboard focus on click, pressing
    // one leaves the focus where it was.
    void setUpButton (juce::TextButton& button, const juce::String& id)
    {
        button.setComponentID (id);
        button.setColour (juce::TextButton::buttonColourId, palette::amber);
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    float textWidth (const juce::Font& font, const juce::String& text)
    {
        return font.getStringWidthFloat (text);
    }
}

//==============================================================================
juce::String shortenPathFromStart (const juce::String& path, const juce::Font& font, float maxWidth)
{
    if (textWidth (font, path) <= maxWidth)
        return path;

    const juce::String dots ("...");
    const auto fits = [&] (int removed) { return textWidth (font, dots + path.substring (removed)) <= maxWidth; };

    // Removing characters one at a time until "..." and the rest fit, but never below 4 left: the
    // rest only narrows as characters go, so the first count that fits is found by halving.
    const int mostRemoved = std::max (path.length() - 4, 0);
    // The answer stays within low..high. A 40-character path starts with 0..36 and tries 18 first:
    // if that fits, high becomes 18, else low becomes 19.
    int low = 0, high = mostRemoved;

    while (low < high)
    {
        const int middle = low + (high - low) / 2;

        if (fits (middle))
            high = middle;
        else
            low = middle + 1;
    }

    // When even the last 4 characters are too wide, the search ends at mostRemoved and the result
    // is wider than maxWidth. A path of 4 characters or fewer that doesn't fit comes back whole
    // behind the dots.
    return dots + path.substring (low);
}

//==============================================================================
SettingsPanel::SettingsPanel (AudioOutput& audioOutput, WaveformStyleAccess style)
    : output (audioOutput), waveformStyle (std::move (style))
{
    outputBox.setComponentID ("output");
    outputBox.onChange = [this] { outputChanged(); };
    addAndMakeVisible (outputBox);

    languageBox.setComponentID ("language");
    languageBox.getProperties().set ("kind", "languages");
    const auto names = languageNames();
    for (int i = 0; i < names.size(); ++i)
        languageBox.addItem (names[i], i + 1);
    // Item ids are the language number plus 1, because a JUCE combo box uses id 0 for "nothing
    // selected". languageChanged() takes the 1 off again.
    languageBox.setSelectedId (getLanguage() + 1, juce::dontSendNotification);
    languageBox.onChange = [this] { languageChanged(); };
    addAndMakeVisible (languageBox);

    waveformBox.setComponentID ("waveform");
    waveformBox.onChange = [this] { waveformChanged(); };
    addAndMakeVisible (waveformBox);

    setUpButton (checkNowButton, "checkNow");
    checkNowButton.onClick = [this] { if (onCheckNow) onCheckNow(); };
    setUpButton (chooseButton, "choose");
    chooseButton.onClick = [this] { chooseClicked(); };
    setUpButton (defaultButton, "default");
    defaultButton.onClick = [this] { defaultClicked(); };

    for (auto* button : { &checkNowButton, &chooseButton, &defaultButton })
        addAndMakeVisible (button);

    // With nothing stored yet, the automatic check counts as switched on.
    autoCheckToggle.setComponentID ("autoCheck");
    autoCheckToggle.setToggleState (getSettings().getBoolValue (settingKeys::autoUpdateCheck, true),
                                    juce::dontSendNotification);
    autoCheckToggle.onClick = [this] { autoCheckClicked(); };
    addAndMakeVisible (autoCheckToggle);

    const std::pair<juce::TextButton*, const char*> radios[] = {
        { &withIntroButton, "withIntro" }, { &onTheOneButton, "onTheOne" },
        { &newTrackButton, "newTrack" }, { &selectedTrackButton, "selectedTrack" },
    };

    for (const auto& [button, id] : radios)
    {
        setUpButton (*button, id);
        // Within a radio group a click only ever turns a button on, so clicking the lit one keeps
        // it lit; it still runs onClick and stores the same choice again.
        button->setClickingTogglesState (true);
        button->setRadioGroupId (button == &withIntroButton || button == &onTheOneButton ? clipStartGroup : sendToGroup);

        // A radio that is turned off by another gets a click message too: only the one turned on counts.
        button->onClick = [this, b = button] { if (b->getToggleState()) sendOptionsClicked(); };
        addAndMakeVisible (button);
    }

    // Comes after the loop because the radios need their group ids and their common parent before
    // JUCE can turn the partner off.
    auto& settings = getSettings();
    setSendOptions (parseSendOptions (settings.getValue (settingKeys::clipStart),
                                      settings.getValue (settingKeys::sendTo)));

    // The listener is added once all controls are set up, since a change message leads to
    // refreshTexts(). That call also fills the output and waveform boxes, which have been empty
    // until here; setSize() then runs resized() to place everything.
    output.addChangeListener (this);
    refreshTexts();
    setSize (980, 504);
}

SettingsPanel::~SettingsPanel()
{
    // The output outlives the panel and would otherwise go on calling a deleted listener.
    output.removeChangeListener (this);
}

//==============================================================================
void SettingsPanel::refreshTexts()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceNames = output.outputNames();

    // Cleared and refilled without notification: otherwise a mere refresh would run
    // outputChanged() and could replace the chosen device.
    outputBox.clear (juce::dontSendNotification);
    outputBox.addItem (translate (systemWords::followSystemOutput (thisSystem())), 1);
    outputBox.addSeparator();

    for (int i = 0; i < deviceNames.size(); ++i)
        if (deviceNames[i].isNotEmpty())   // a combo box item needs a text; the id keeps its place
            outputBox.addItem (deviceNames[i], i + 2);

    // An empty stored name means following the system, and so selects item 1. A stored name
    // missing from the list also gives index -1, but is told apart below by not being empty.
    const auto stored = output.chosenName();
    const auto index = stored.isEmpty() ? -1 : deviceNames.indexOf (stored);

    if (stored.isNotEmpty() && index >= 0)
    {
        outputBox.setSelectedId (index + 2, juce::dontSendNotification);
    }
    else
    {
        // For a device that is unplugged, setText() then replaces the shown text and leaves no
        // item selected (id 0). The stored choice is untouched, and picking item 1 afterwards
        // counts as a real change.
        outputBox.setSelectedId (1, juce::dontSendNotification);

        if (stored.isNotEmpty())
            outputBox.setText (translate ("%1 (not connected)", stored), juce::dontSendNotification);
    }

    checkNowButton.setButtonText (translate ("CHECK NOW"));
    chooseButton.setButtonText (translate ("CHOOSE..."));
    defaultButton.setButtonText (translate ("DEFAULT"));
    autoCheckToggle.setButtonText (translate ("Check for updates automatically"));
    withIntroButton.setButtonText (translate ("WITH THE INTRO"));
    onTheOneButton.setButtonText (translate ("ON THE 1"));
    newTrackButton.setButtonText (translate ("NEW TRACK"));
    selectedTrackButton.setButtonText (translate ("SELECTED TRACK"));

    const auto folder = getExportFolder();
    const auto defaultPath = defaultExportFolder().getFullPathName();
    defaultButton.setEnabled (folder.getFullPathName() != defaultPath);
    // The default folder counts as fine even when it isn't on disk; only a folder the user chose
    // is shown in red as not found.
    isFolderFine = folder.isDirectory() || folder.getFullPathName() == defaultPath;
    // Measured in the same font size, 13.5, that paint() draws the line with; change both together
    // or the shortening no longer matches the column.
    folderLine = shortenPathFromStart (folder.getFullPathName(), space::uiFont (13.5f), (float) columnWidth);

    waveformBox.clear (juce::dontSendNotification);
    waveformBox.addItem (translate ("3 BAND"), 1);
    waveformBox.addItem ("RGB", 2);
    // Item id 2 is style 1; any other style value shows as 3 BAND.
    waveformBox.setSelectedId (currentWaveformStyle() == 1 ? 2 : 1, juce::dontSendNotification);

    // The folder line, the device name and the captions are painted rather than being child
    // components, so they need this to change on screen.
    repaint();
}

SendOptions SettingsPanel::sendOptions() const
{
    // One radio of each pair is enough to read, as its group keeps the partner in the opposite
    // state.
    return { onTheOneButton.getToggleState(), selectedTrackButton.getToggleState() };
}

void SettingsPanel::setSendOptions (SendOptions options)
{
    JUCE_ASSERT_MESSAGE_THREAD
    (options.startOnTheOne ? onTheOneButton : withIntroButton).setToggleState (true, juce::dontSendNotification);
    (options.ontoSelectedTrack ? selectedTrackButton : newTrackButton).setToggleState (true, juce::dontSendNotification);
}

void SettingsPanel::folderChosen (const juce::File& result)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (result == juce::File() || ! result.isDirectory())
        return;

    setExportFolder (result.getFullPathName());
    refreshTexts();
}

//==============================================================================
void SettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshTexts();
}

void SettingsPanel::outputChanged()
{
    // Id n + 2 maps back to entry n, so id 4 is deviceNames[2]. Id 0, left by the "not connected"
    // text, matches neither branch and changes nothing.
    const auto id = outputBox.getSelectedId();

    if (id == 1)
        output.setOutput ({});
    else if (id >= 2)
        output.setOutput (deviceNames[id - 2]);   // out of range gives an empty name: follow the system
}

void SettingsPanel::languageChanged()
{
    const auto id = languageBox.getSelectedId();

    // Choosing the language already in use stops here, so nothing is stored or announced again.
    if (id < 1 || id > languages::count || id == getLanguage() + 1)
        return;

    const auto language = id - 1;
    // The order matters: translate() needs the new language, and refreshTexts() measures the
    // folder path with the UI font, so the typefaces must have been switched before it runs.
    setLanguage (language);
    writeSetting (settingKeys::language, languageCode (language));
    space::languageChanged();
    refreshTexts();

    // Null when the panel isn't inside a dialog window; there is then no title to change.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->setName (translate ("Tiklo Settings"));

    // Called last, so the owner finds the setting, the fonts and this panel already changed.
    if (onLanguageChanged)
        onLanguageChanged();
}

void SettingsPanel::waveformChanged()
{
    const auto id = waveformBox.getSelectedId();

    if (id < 1)
        return;

    const int style = id == 2 ? 1 : 0;

    // Must come before the write below: with no get function the current style is read from that
    // same setting, and would then always look unchanged.
    if (currentWaveformStyle() == style)
        return;

    if (waveformStyle.set)
        waveformStyle.set (style);

    writeSetting (settingKeys::waveform, style == 1 ? "rgb" : "3band");

    if (onWaveformChanged)
        onWaveformChanged();
}

void SettingsPanel::sendOptionsClicked()
{
    // Both choices are stored whichever pair was clicked, followed by a single save.
    const auto options = sendOptions();
    auto& settings = getSettings();
    settings.setValue (settingKeys::clipStart, clipStartValue (options.startOnTheOne));
    settings.setValue (settingKeys::sendTo, sendToValue (options.ontoSelectedTrack));
    saveSettingsIfNeeded (settings);

    if (onSendOptionsChanged)
        onSendOptionsChanged();
}

void SettingsPanel::autoCheckClicked()
{
    writeSetting (settingKeys::autoUpdateCheck, autoCheckToggle.getToggleState());
}

void SettingsPanel::defaultClicked()
{
    setExportFolder (juce::String());
    refreshTexts();
}

void SettingsPanel::chooseClicked()
{
    const auto folder = getExportFolder();
    // A folder that no longer exists can't be opened, so the chooser starts in the default one
    // instead.
    const auto start = folder.isDirectory() ? folder : defaultExportFolder();

    // Releasing an open chooser closes it without calling back.
    folderChooser = std::make_unique<juce::FileChooser> (translate ("Choose the export folder"), start, juce::String());
    // The chooser is a member because it has to stay alive while its dialog is open, long after
    // this method has returned. The safe pointer turns null if the panel is deleted first.
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis = juce::Component::SafePointer<SettingsPanel> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->folderChosen (chooser.getResult());
                                });
}

int SettingsPanel::currentWaveformStyle() const
{
    if (waveformStyle.get)
        return waveformStyle.get();

    // Spaces around the value and its case don't matter: " RGB " gives 1. A missing or unknown
    // value gives 0.
    return getSettings().getValue (settingKeys::waveform).trim().equalsIgnoreCase ("rgb") ? 1 : 0;
}

//==============================================================================
void SettingsPanel::placePair (int x, int y, juce::Component& first, juce::Component& second)
{
    // Two controls of 221 with a gap of 10 fill a column exactly: from x = 24 the second starts at
    // 255 and ends at 476.
    first.setBounds (x, y, 221, 34);
    second.setBounds (x + 231, y, 221, 34);
}

void SettingsPanel::resized()
{
    // These positions interlock with the fixed ones in paint(): a caption at y = 20 is 18 high and
    // ends just above the box at 44. Moving a row means changing both methods.
    outputBox.setBounds (leftX, 44, columnWidth, 34);
    placePair (leftX, 190, languageBox, waveformBox);
    placePair (leftX, 306, chooseButton, defaultButton);
    autoCheckToggle.setBounds (leftX, 420, 312, 34);
    // The right edge, 346 + 130 = 476, lines up with the column's end.
    checkNowButton.setBounds (346, 420, 130, 34);
    placePair (rightX, 44, withIntroButton, onTheOneButton);
    placePair (rightX, 170, newTrackButton, selectedTrackButton);
}

void SettingsPanel::drawCaption (juce::Graphics& g, const juce::String& englishText, juce::Rectangle<int> area) const
{
    g.setColour (palette::amber);
    g.setFont (space::uiFont (13.0f));
    space::drawFittingText (g, translate (englishText), area.toFloat(), juce::Justification::centredLeft);
}

void SettingsPanel::drawNote (juce::Graphics& g, const juce::String& englishText, int x, int y, int height) const
{
    g.setColour (palette::dimGrey);
    g.setFont (space::uiFont (12.5f));
    // The line limit follows from the height by whole-number division: 34 allows 2 lines, 44
    // allows 3. A height under 13 would give 0.
    space::drawFittingText (g, translate (englishText), juce::Rectangle<int> (x, y, columnWidth, height).toFloat(),
                            juce::Justification::centredLeft, height / 13);
}

void SettingsPanel::drawSeparator (juce::Graphics& g, int x, int y) const
{
    g.setColour (palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.fillRect (x, y, columnWidth, 1);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette::window);

    const auto caption = [&] (const char* text, int x, int y) { drawCaption (g, text, { x, y, columnWidth, 18 }); };

    caption ("AUDIO OUTPUT", leftX, 20);

    const auto lineFont = space::uiFont (13.5f);
    g.setFont (lineFont);
    const auto playingOn = translate ("Playing on:");
    // The label's width depends on the language, so it is measured, and the device name starts 10
    // after it. A label 70.6 wide gives 80: the name starts at 104 and has 372 left.
    const auto labelWidth = (int) (textWidth (lineFont, playingOn) + 10.0f);
    g.setColour (palette::dimGrey);
    space::drawFittingText (g, playingOn, juce::Rectangle<int> (leftX, 92, labelWidth, 20).toFloat(), juce::Justification::centredLeft);

    // The device actually playing, which can differ from the chosen one; the sentence below it
    // goes by the choice.
    const auto deviceName = output.currentDeviceName();
    g.setColour (deviceName.isNotEmpty() ? palette::green : palette::red);
    space::drawFittingText (g, deviceName.isNotEmpty() ? deviceName : translate ("no output"),
                            juce::Rectangle<int> (leftX + labelWidth, 92, columnWidth - labelWidth, 20).toFloat(),
                            juce::Justification::centredLeft, 1, 9.0f, true);

    g.setColour (palette::dimGrey);
    space::drawFittingText (g, output.chosenName().isEmpty() ? translate (systemWords::outputSwitchesWithSystem (thisSystem()))
                                                          : translate ("Always this device while it's connected."),
                            juce::Rectangle<int> (leftX, 112, columnWidth, 34).toFloat(), juce::Justification::centredLeft, 2);

    drawSeparator (g, leftX, 150);
    caption ("LANGUAGE", leftX, 166);
    // Takes its x and width from the waveform box, so it follows the box when placePair() changes.
    drawCaption (g, "WAVEFORM", { waveformBox.getX(), 166, waveformBox.getWidth(), 18 });
    drawSeparator (g, leftX, 240);

    caption ("EXPORT FOLDER", leftX, 256);
    // Set again because each caption leaves its own smaller font behind.
    g.setFont (lineFont);
    g.setColour (isFolderFine ? palette::cream : palette::red);
    space::drawFittingText (g, isFolderFine ? folderLine : translate ("%1 (not found)", folderLine),
                            juce::Rectangle<int> (leftX, 280, columnWidth, 20).toFloat(), juce::Justification::centredLeft, 1, 9.0f, true);
    drawNote (g, "EXPORT AUDIO saves here straight away. SAVE LIVE SET starts here.", leftX, 345, 34);
    drawSeparator (g, leftX, 380);

    caption ("UPDATES", leftX, 396);
    g.setColour (palette::dimGrey);
    g.setFont (space::uiFont (12.5f));
    space::drawFittingText (g, "Tiklo " + juce::String (programVersion) + juce::String::fromUTF8 ("  \xc2\xb7  ") + updates::makerDomain(),
                            juce::Rectangle<int> (leftX, 468, columnWidth, 18).toFloat(), juce::Justification::centredLeft);

    caption ("CLIP START IN LIVE", rightX, 20);
    drawNote (g, "ON THE 1: the clip starts right on the 1, so it snaps to Live's grid. Drag its left edge out for the intro.",
              rightX, 84, 44);
    drawSeparator (g, rightX, 130);

    caption ("SEND TO ABLETON", rightX, 146);
    drawNote (g, "SELECTED TRACK: onto the audio track selected in Live, its 1 on the bar at the playhead (Live stopped). "
                 "A clip in the way: a new track below.",
              rightX, 210, 44);
    drawSeparator (g, rightX, 256);
}

} // namespace tk
