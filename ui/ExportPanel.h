#pragma once

#include "core/Analysis.h"
#include "export/AudioExport.h"
#include "export/ExportRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tk
{

//==============================================================================
/** Where the export panel's children go. */
struct ExportPanelLayout
{
    juce::Rectangle<int> wav, aiff, keepIntro, fourFour, threeFour, tempo, exportButton, cancel, card;
};

/** The export panel's layout for its size and the heights of its note (f) and waltz rows (e). */
[[nodiscard]] ExportPanelLayout layoutExportPanel (int width, int height, int noteHeight, int extraHeight);

/** Where the throttle card's buttons go. */
struct ThrottleCardLayout
{
    juce::Rectangle<int> backOff, punchIt;
};

/** The throttle card's layout for its size (the panel's). */
[[nodiscard]] ThrottleCardLayout layoutThrottleCard (int width, int height);

//==============================================================================
/** The page of the "Export audio file" dialog: format, intro, project meter for a song in 3, and
    the export tempo, with the texts that tell where the file lands in another DAW.

    Tempos outside half to double the track's are refused; one more than 20 % away from it first
    covers the panel with the ThrottleCard, to be confirmed with PUNCH IT; what PUNCH IT exports is
    the tempo the card named, even when the editor under it was typed into meanwhile. The choices are written to
    the settings (exportFormat, exportIntro, exportWaltzMeter) when EXPORT is clicked, even when the
    user then backs off; the export itself is the owner's, through onExport.

    The children carry component IDs for the owner's tests: "wav", "aiff", "keepIntro", "fourFour",
    "threeFour", "tempo", "export", "cancel" and "card"; the card's buttons "backOff" and "punchIt".

    Message thread only. Sized 500 wide, 380 high plus the note and waltz rows. */
class ExportPanel final : public juce::Component
{
public:
    //==============================================================================
    /** The warning that covers the panel before a big tempo change. Hidden until show(). */
    class ThrottleCard final : public juce::Component
    {
    public:
        ThrottleCard();
        ~ThrottleCard() override;

        /** Called by PUNCH IT, after the card hid itself; unset: skipped. */
        std::function<void()> onPunchIt;

        /** Shows the card for a change from trackBpm to targetBpm, in front, without taking the
            keyboard focus. */
        void show (double trackBpm, double targetBpm);

        /** The tempo the card asks about, in BPM; 0 before the first show(). */
        [[nodiscard]] double getTargetBpm() const noexcept { return targetBpm; }

        /** The card box inside a card of this size: 256 high, centred vertically, 14 in from each side. */
        [[nodiscard]] static juce::Rectangle<int> cardArea (int width, int height) noexcept;

        /** @internal */
        void paint (juce::Graphics&) override;
        /** @internal */
        void resized() override;

    private:
        void backOffClicked();
        void punchItClicked();

        double trackBpm = 0.0;
        double targetBpm = 0.0;
        juce::TextButton backOffButton;
        juce::TextButton punchItButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThrottleCard)
    };

    //==============================================================================
    /** Builds the panel for a track. The analysis may be a copy without sample buffers; only its
        grid and error are read, here, and nothing of it is kept. */
    explicit ExportPanel (const Analysis& analysis);
    ~ExportPanel() override;

    /** Called when an export is confirmed, with the format, the tempo in BPM, whether the intro
        comes along, and the project meter (3 or 4); the panel then closes its window. Unset: skipped. */
    std::function<void (audioexport::Format, double, bool, int)> onExport;

    //==============================================================================
    /** Ends the modal state of the nearest parent DialogWindow with result 0; nothing without one. */
    void closeWindow();

    /** The tempo typed in the editor, "," read as "."; 0 when it is not a number. */
    [[nodiscard]] double targetTempo() const;

    /** 3 for a waltz going into a 3/4 project, else 4. */
    [[nodiscard]] int meter() const;

    /** The intro bars the export keeps: 0 with KEEP THE INTRO off, else those of meter(). */
    [[nodiscard]] int chosenIntroBars() const;

    /** Whether targetTempo() may be exported: half to double the track's tempo. */
    [[nodiscard]] bool tempoInRange() const;

    /** Sets KEEP THE INTRO (only ever on when the track has an intro) and repaints. */
    void setKeepIntro (bool shouldKeep);

    /** Chooses the 3/4 project for 3, else the 4/4 one, and repaints. */
    void setMeter (int meter);

    /** The height of the odd-bars note area (0 without odd bars). */
    [[nodiscard]] int getNoteHeight() const noexcept { return noteHeight; }

    /** The card that covers the panel before a big tempo change. */
    [[nodiscard]] ThrottleCard& getCard() noexcept { return card; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    //==============================================================================
    void tempoChanged();
    void exportClicked();
    void confirmExport (double bpm);
    void punchItClicked();
    void meterClicked();
    void updateIntroTooltip();
    void storeChoices();
    [[nodiscard]] audioexport::Format chosenFormat() const;

    void drawCaption (juce::Graphics&, const juce::String& englishText, int y) const;
    void drawSeparator (juce::Graphics&, int y) const;

    double trackBpm = 0.0;
    double minBpm = 0.0;
    double maxBpm = 0.0;
    int introBars4 = 0;
    int introBars3 = 0;
    bool waltz = false;
    int extraHeight = 0;
    std::vector<OddBarEntry> oddBars;
    int noteHeight = 0;

    juce::TextButton wavButton { "WAV" };
    juce::TextButton aiffButton { "AIFF" };
    juce::TextButton keepIntroButton;
    juce::TextButton fourFourButton { "4/4" };
    juce::TextButton threeFourButton { "3/4" };
    juce::TextButton exportButton;
    juce::TextButton cancelButton;
    juce::TextEditor tempoEditor;
    ThrottleCard card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportPanel)
};

} // namespace tk
