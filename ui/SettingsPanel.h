#pragma once

#include "core/AudioOutput.h"
#include "live/ScriptInstaller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tk
{

//==============================================================================
/** How the settings panel reads and changes the process-wide waveform style (0 "3band", 1 "rgb"),
    which lives with the waveform drawing. An unset get reads the stored waveform setting; an unset
    set leaves only the setting to change. */
struct WaveformStyleAccess
{
    std::function<int()> get;
    std::function<void (int)> set;
};

/** The path as shown in a line at most maxWidth wide in this font: unchanged when it fits, else
    "..." followed by its end, with characters taken from its start while more than 4 are left and
    the text is still too wide. */
[[nodiscard]] juce::String shortenPathFromStart (const juce::String& path, const juce::Font& font, float maxWidth);

//==============================================================================
/** The settings page (980 x 504): audio output, language, waveform style, export folder and
    updates on the left; where a sent clip starts and which track it goes to on the right.

    Every choice is written to the settings file at once; there is no OK or Cancel. Choices that
    matter to the main window are announced through the function members, each skipped when unset.
    Texts are looked up in the current language whenever refreshTexts() runs or the panel paints.

    The children carry component IDs for tests: "output", "language", "waveform", "checkNow",
    "choose", "default", "autoCheck", "withIntro", "onTheOne", "newTrack" and "selectedTrack".

    Message thread only. */
class SettingsPanel final : public juce::Component,
                            private juce::ChangeListener
{
public:
    //==============================================================================
    /** Builds the panel and starts listening to the audio output, which must outlive the panel.
        The waveform style's functions are called on the message thread, the first time here. */
    explicit SettingsPanel (AudioOutput& output, WaveformStyleAccess waveformStyle = {});
    ~SettingsPanel() override;

    /** Called after the interface language changed. The panel has already set and stored it, run
        space::languageChanged() (typefaces and a repaint of every window) and retitled its window. */
    std::function<void()> onLanguageChanged;
    /** Called after the waveform style changed. */
    std::function<void()> onWaveformChanged;
    /** Called after one of the CLIP START or SEND TO choices was clicked (and stored). */
    std::function<void()> onSendOptionsChanged;
    /** Called by CHECK NOW. */
    std::function<void()> onCheckNow;

    //==============================================================================
    /** Rescans the output devices and refills every caption and choice in the current language. */
    void refreshTexts();

    /** The send choices shown: ON THE 1 on, SELECTED TRACK on. */
    [[nodiscard]] SendOptions sendOptions() const;

    /** Turns on the radios matching the options; stores nothing and calls nothing. */
    void setSendOptions (SendOptions options);

    /** Takes the result of the CHOOSE... folder chooser: an existing directory becomes the export
        folder; anything else (a cancelled chooser gives an empty file) changes nothing. */
    void folderChosen (const juce::File& result);

    /** The output device names listed after the first item; entry n has item id n + 2. */
    [[nodiscard]] const juce::StringArray& getDeviceNames() const noexcept { return deviceNames; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void outputChanged();
    void languageChanged();
    void waveformChanged();
    void sendOptionsClicked();
    void autoCheckClicked();
    void defaultClicked();
    void chooseClicked();

    [[nodiscard]] int currentWaveformStyle() const;
    static void placePair (int x, int y, juce::Component& first, juce::Component& second);

    void drawCaption (juce::Graphics&, const juce::String& englishText, juce::Rectangle<int> area) const;
    void drawNote (juce::Graphics&, const juce::String& englishText, int x, int y, int height) const;
    void drawSeparator (juce::Graphics&, int x, int y) const;

    AudioOutput& output;
    WaveformStyleAccess waveformStyle;

    juce::ComboBox outputBox;
    juce::ComboBox languageBox;
    juce::ComboBox waveformBox;
    juce::StringArray deviceNames;
    juce::String folderLine;        // the export folder as shown, made by refreshTexts()
    bool isFolderFine = true;       // it exists, or it is the default one
    juce::TextButton checkNowButton;
    juce::TextButton chooseButton;
    juce::TextButton defaultButton;
    juce::TextButton withIntroButton;
    juce::TextButton onTheOneButton;
    juce::TextButton newTrackButton;
    juce::TextButton selectedTrackButton;
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::ToggleButton autoCheckToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace tk
