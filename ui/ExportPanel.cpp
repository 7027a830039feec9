/*
 * Shows the export dialog's content: choices of format, intro and bar meter, a tempo editor, and a
 * warning card for large tempo changes. The constructor copies what it needs from the analysis,
 * restores saved choices and fixes the panel's size; after that the buttons and the editor hold
 * the state, and paint() derives its texts from them. Export and the Return key both lead to
 * exportClicked(), which checks the tempo, saves the choices and either calls confirmExport() or
 * shows the card, whose confirm button gets there through punchItClicked(). The layout functions
 * and paint() share the same vertical offsets, so they must change together.
 */
#include "ui/ExportPanel.h"

#include "core/Settings.h"
#include "core/Translation.h"
#include "ui/DrawingKit.h"
#include "ui/ExportTexts.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace tk
{

namespace
{
    namespace palette = space::palette;

    constexpr int margin = 24;
    constexpr int formatRadioGroup = 3001;
    constexpr int meterRadioGroup = 3002;

    /** Amber unless told otherwise, never focused, so Return always reaches the tempo editor. */
    void setUpButton (juce::TextButton& button, const juce::String& id, juce::Colour colour = palette::amber)
    {
        button.setComponentID (id);
        button.setColour (juce::TextButton::buttonColourId, colour);
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    // JUCE switches off the other buttons of a group when one is switched on. Format and meter
    // have different groups, so they are chosen independently.
    void setUpRadio (juce::TextButton& button, const juce::String& id, int group)
    {
        setUpButton (button, id);
        button.setClickingTogglesState (true);
        button.setRadioGroupId (group);
    }

    void drawSeparatorLine (juce::Graphics& g, int y, int width)
    {
        // At a width of 48 or less the two margins leave nothing to draw.
        if (width - margin <= margin)
            return;

        g.setColour (palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.fillRect (margin, y, width - 2 * margin, 1);
    }
}

//==============================================================================
ExportPanelLayout layoutExportPanel (int width, int height, int noteHeight, int extraHeight)
{
    // The note's height moves everything here down, while the extra height moves only the tempo
    // and action rows. Without the meter row the tempo editor takes its place at f + 256; with the
    // usual 96 extra it moves to f + 352.
    const int f = noteHeight, e = extraHeight;
    ExportPanelLayout layout;

    layout.wav = { margin, f + 160, 110, 36 };
    layout.aiff = { layout.wav.getRight() + 10, f + 160, 110, 36 };
    // The button starts at 278 and ends at the right margin, so 278 + 24 = 302 is taken off the
    // width: 198 remain at a width of 500.
    layout.keepIntro = { layout.aiff.getRight() + margin, f + 160, std::max (width - 302, 0), 36 };
    layout.fourFour = { margin, f + 256, 110, 36 };
    layout.threeFour = { layout.fourFour.getRight() + 10, f + 256, 110, 36 };
    layout.tempo = { margin, f + e + 256, 110, 40 };

    // The row is filled from the right. At a width of 500 the export button spans 306 to 476 and
    // the cancel button 176 to 296. In a narrow panel the export button takes its width first.
    juce::Rectangle<int> actionRow (margin, f + e + 326, std::max (width - 2 * margin, 0), 40);
    layout.exportButton = actionRow.removeFromRight (std::min (width - 2 * margin, 170));
    actionRow.removeFromRight (10);
    layout.cancel = actionRow.removeFromRight (std::min (actionRow.getWidth(), 120));

    layout.card = { 0, 0, width, height };
    return layout;
}

ThrottleCardLayout layoutThrottleCard (int width, int height)
{
    // The row is inset by 39 on each side, 25 inside the card drawn by cardArea(), and uses the
    // same formula for the card's top. In a 500 x 380 panel the card starts at y = 62, the buttons
    // at 257, and they span 311 to 461 and 171 to 301.
    const int buttonRowWidth = std::max (width - 78, 0);
    juce::Rectangle<int> row (39, (height - 256) / 2 + 195, buttonRowWidth, 40);

    ThrottleCardLayout layout;
    layout.punchIt = row.removeFromRight (std::min (buttonRowWidth, 150));
    row.removeFromRight (10);
    layout.backOff = row.removeFromRight (std::min (row.getWidth(), 130));
    return layout;
}

//==============================================================================
ExportPanel::ThrottleCard::ThrottleCard()
{
    setUpButton (backOffButton, "backOff");
    setUpButton (punchItButton, "punchIt", palette::red);
    backOffButton.onClick = [this] { backOffClicked(); };
    punchItButton.onClick = [this] { punchItClicked(); };
    addAndMakeVisible (backOffButton);
    addAndMakeVisible (punchItButton);
}

ExportPanel::ThrottleCard::~ThrottleCard() = default;

// Keeps both tempos for paint() and for getTargetBpm(), which punchItClicked() reads later. The
// captions are translated on each showing, not in the constructor.
void ExportPanel::ThrottleCard::show (double track, double target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    trackBpm = track;
    targetBpm = target;
    backOffButton.setButtonText (translate ("BACK OFF"));
    punchItButton.setButtonText (translate ("PUNCH IT"));
    setVisible (true);
    // The card is raised without taking the keyboard focus, which stays with the tempo editor.
    toFront (false);
    repaint();
}

juce::Rectangle<int> ExportPanel::ThrottleCard::cardArea (int width, int height) noexcept
{
    return { 14, (height - 256) / 2, std::max (width - 28, 0), 256 };
}

// Only hides the card: the panel stays open with the tempo as typed.
void ExportPanel::ThrottleCard::backOffClicked()
{
    setVisible (false);
}

void ExportPanel::ThrottleCard::punchItClicked()
{
    // Hidden before the callback, because the callback may end with the panel, and this card with
    // it, being deleted. Nothing here may touch a member after onPunchIt() returns.
    setVisible (false);

    if (onPunchIt)
        onPunchIt();
}

void ExportPanel::ThrottleCard::resized()
{
    const auto layout = layoutThrottleCard (getWidth(), getHeight());
    backOffButton.setBounds (layout.backOff);
    punchItButton.setBounds (layout.punchIt);
}

void ExportPanel::ThrottleCard::paint (juce::Graphics& g)
{
    // Dims the whole panel, since the card component covers all of it and not just the box.
    g.fillAll (palette::black.withAlpha ((juce::uint8) 0x99));

    const auto box = cardArea (getWidth(), getHeight());
    const auto x = (float) box.getX(), y = (float) box.getY(), cw = (float) box.getWidth();

    g.setColour (palette::black.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (x, y + 4.0f, cw, 256.0f, 12.0f);
    space::drawMetalPlate (g, { x, y, cw, 256.0f }, 12.0f, 1.0f);

    const juce::Rectangle<float> screen (x + 7.0f, y + 7.0f, std::max (cw - 14.0f, 0.0f), 242.0f);
    g.setColour (palette::screen);
    g.fillRoundedRectangle (screen, 8.0f);
    g.setColour (palette::red.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (screen, 8.0f, 1.0f);

    const juce::Rectangle<float> lamp (x + 25.0f, y + 26.0f, 12.0f, 12.0f);
    // The discs shrink from 32 to 17 pixels while their opacity rises from 0.08 to 0.32. Painting
    // the largest first lets them build up towards the lamp.
    for (int i = 1; i <= 4; ++i)
    {
        const auto diameter = 5.0f * (float) (5 - i) + 12.0f;
        g.setColour (palette::red.withAlpha (0.08f * (float) i));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (lamp.getCentre()));
    }
    g.setColour (palette::red);
    g.fillEllipse (lamp);

    const auto columnX = x + 51.0f;
    // The column ends 25 pixels before the card's right edge, matching the lamp's inset on the
    // left: a card 472 wide gives 396.
    const auto columnWidth = std::max (std::max (cw - 50.0f, 0.0f) - 26.0f, 0.0f);

    g.setColour (palette::red.withAlpha ((juce::uint8) 0xd9));
    g.setFont (space::uiFont (11.5f));
    space::drawFittingText (g, translate ("PROXIMITY ALERT"), juce::Rectangle<float> (columnX, y + 21.0f, columnWidth, 14.0f),
                            juce::Justification::centredLeft);

    g.setColour (palette::lightAmber);
    g.setFont (space::uiFont (20.0f));
    // The 28 pixel box holds two lines only from a font height of 14.5 down, as 2 x 14.5 = 29 is
    // within the 1 pixel of slack. Larger sizes need the headline to fit on one line.
    space::drawFittingText (g, throttleHeadline (trackBpm, targetBpm), juce::Rectangle<float> (columnX, y + 35.0f, columnWidth, 28.0f),
                            juce::Justification::centredLeft, 2);

    g.setColour (palette::cream);
    g.setFont (space::uiFont (14.0f));
    // The box ends at y + 185, 10 pixels above the buttons that layoutThrottleCard() puts at 195.
    space::drawFittingText (g, throttleMessage (trackBpm, targetBpm), juce::Rectangle<float> (columnX, y + 67.0f, columnWidth, 118.0f),
                            juce::Justification::topLeft, 7);
}

//==============================================================================
ExportPanel::ExportPanel (const Analysis& analysis)
{
    // A tempo that is not finite or not positive becomes 0, and so do the two limits. A track at
    // 120 gets limits of 60 and 240.
    trackBpm = std::isfinite (analysis.grid.tempo) && analysis.grid.tempo > 0.0 ? analysis.grid.tempo : 0.0;
    minBpm = 0.5 * trackBpm;
    maxBpm = 2.0 * trackBpm;
    // The intro is counted in both meters up front, because the user may switch meter while the
    // panel is open.
    introBars4 = analysis.introBars (4);
    introBars3 = analysis.introBars (3);
    waltz = analysis.isWaltz();
    extraHeight = waltz ? 96 : 0;
    oddBars = listOddBars (analysis, 0, 0);
    // Takes every intro length the buttons can choose: none, the 4/4 count and, for a waltz, the
    // 3/4 count. The panel's size is set once below, so the space has to suit each choice.
    noteHeight = oddBarsNoteHeight (oddBars, { 0, introBars4, waltz ? introBars3 : 0 }, waltz);

    auto& settings = getSettings();

    // Any stored format other than "aiff" selects WAV.
    setUpRadio (wavButton, "wav", formatRadioGroup);
    setUpRadio (aiffButton, "aiff", formatRadioGroup);
    (settings.getValue (settingKeys::exportFormat) == "aiff" ? aiffButton : wavButton)
        .setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (wavButton);
    addAndMakeVisible (aiffButton);

    setUpButton (keepIntroButton, "keepIntro");
    keepIntroButton.setButtonText (translate ("KEEP THE INTRO"));
    keepIntroButton.setClickingTogglesState (true);
    // Without a whole 4/4 bar of intro the button is disabled and off, whatever the settings say.
    keepIntroButton.setEnabled (introBars4 >= 1);
    keepIntroButton.setToggleState (settings.getBoolValue (settingKeys::exportIntro) && introBars4 >= 1,
                                    juce::dontSendNotification);
    // The texts in paint() depend on the chosen intro, so they need redrawing.
    keepIntroButton.onClick = [this] { repaint(); };
    addAndMakeVisible (keepIntroButton);

    setUpRadio (fourFourButton, "fourFour", meterRadioGroup);
    setUpRadio (threeFourButton, "threeFour", meterRadioGroup);
    (settings.getIntValue (settingKeys::exportWaltzMeter) == 3 ? threeFourButton : fourFourButton)
        .setToggleState (true, juce::dontSendNotification);
    fourFourButton.onClick = [this] { meterClicked(); };
    threeFourButton.onClick = [this] { meterClicked(); };
    // The meter buttons are added hidden and shown for a waltz only. Their toggle state is
    // restored either way, which is why meter() also tests waltz.
    addChildComponent (fourFourButton);
    addChildComponent (threeFourButton);
    fourFourButton.setVisible (waltz);
    threeFourButton.setVisible (waltz);

    updateIntroTooltip();

    tempoEditor.setComponentID ("tempo");
    tempoEditor.setInputRestrictions (7, "0123456789.,");
    tempoEditor.setJustification (juce::Justification::centred);
    tempoEditor.setFont (space::displayFont (22.0f));
    tempoEditor.setColour (juce::TextEditor::backgroundColourId, palette::panel);
    tempoEditor.setColour (juce::TextEditor::textColourId, palette::lightAmber);
    tempoEditor.setColour (juce::TextEditor::outlineColourId, palette::lineGrey);
    tempoEditor.setColour (juce::TextEditor::focusedOutlineColourId, palette::amber);
    tempoEditor.setColour (juce::TextEditor::highlightColourId, palette::amber.withAlpha ((juce::uint8) 0x59));
    tempoEditor.setColour (juce::CaretComponent::caretColourId, palette::amber);
    // Proposes the track's tempo as a whole number: 127.6 becomes 128. A track without a tempo
    // gets 1.
    tempoEditor.setText (formatBpm (std::max (1.0, std::round (trackBpm))), juce::dontSendNotification);
    tempoEditor.onTextChange = [this] { tempoChanged(); };
    tempoEditor.onReturnKey = [this] { exportClicked(); };
    addAndMakeVisible (tempoEditor);

    setUpButton (exportButton, "export", palette::red);
    exportButton.getProperties().set ("kind", "launch");
    exportButton.setButtonText (translate ("EXPORT"));
    exportButton.onClick = [this] { exportClicked(); };
    addAndMakeVisible (exportButton);

    setUpButton (cancelButton, "cancel");
    cancelButton.setButtonText (translate ("CANCEL"));
    cancelButton.onClick = [this] { closeWindow(); };
    addAndMakeVisible (cancelButton);

    card.setComponentID ("card");
    card.onPunchIt = [this] { punchItClicked(); };
    // Added last and hidden, so that when shown it lies over the other controls.
    addChildComponent (card);

    // setSize() calls resized(), which needs both heights, so they must be set before this. The
    // action row ends at 366 plus the two heights, which leaves 14 pixels below it.
    setSize (500, 380 + noteHeight + extraHeight);
    // No change message is sent for the initial text, so the button's state is set here by hand.
    exportButton.setEnabled (tempoInRange());
}

ExportPanel::~ExportPanel() = default;

//==============================================================================
void ExportPanel::closeWindow()
{
    // Cancelling and finishing an export both return 0, so the modal result does not tell them
    // apart; onExport does. Outside a DialogWindow this does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

double ExportPanel::targetTempo() const
{
    return parseTempoText (tempoEditor.getText());
}

int ExportPanel::meter() const
{
    // A saved 3/4 choice also switches on the hidden button of other tracks, so without the waltz
    // test they would be exported as 3/4.
    return waltz && threeFourButton.getToggleState() ? 3 : 4;
}

int ExportPanel::chosenIntroBars() const
{
    if (! keepIntroButton.getToggleState())
        return 0;

    return meter() == 3 ? introBars3 : introBars4;
}

bool ExportPanel::tempoInRange() const
{
    return isExportTempoInRange (targetTempo(), trackBpm);
}

// Asking for the intro has no effect when the track has none. Setting the state this way skips
// onClick, so the tooltip and texts are refreshed here, and nothing is saved.
void ExportPanel::setKeepIntro (bool shouldKeep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    keepIntroButton.setToggleState (shouldKeep && introBars4 > 0, juce::dontSendNotification);
    updateIntroTooltip();
    repaint();
}

// Any value other than 3 selects 4/4. On a track that is not a waltz, meter() still answers 4.
void ExportPanel::setMeter (int newMeter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    (newMeter == 3 ? threeFourButton : fourFourButton).setToggleState (true, juce::dontSendNotification);
    updateIntroTooltip();
    repaint();
}

//==============================================================================
void ExportPanel::tempoChanged()
{
    exportButton.setEnabled (tempoInRange());
    repaint();
}

void ExportPanel::exportClicked()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto tempo = targetTempo();

    // The Return key arrives here even while the export button is disabled or the card is showing,
    // so both cases are checked again.
    if (! tempoInRange() || card.isVisible())
        return;

    // Saved before the card asks, so the choices are remembered even when the user backs off. The
    // tempo is not among them.
    storeChoices();

    if (isBigTempoJump (tempo, trackBpm))
    {
        card.show (trackBpm, tempo);
        return;
    }

    confirmExport (tempo);
}

// The tempo is passed in because the editor may no longer hold the confirmed one. The other
// choices are read from the buttons at this moment.
void ExportPanel::confirmExport (double bpm)
{
    // The owner may close the dialog itself from onExport, deleting this panel.
    juce::Component::SafePointer<ExportPanel> safeThis (this);

    if (onExport)
        onExport (chosenFormat(), bpm, keepIntroButton.getToggleState(), meter());

    if (safeThis != nullptr)
        closeWindow();
}

void ExportPanel::punchItClicked()
{
    // The editor keeps the keyboard focus under the card, so its text may have changed since the
    // card was shown: the user confirmed the tempo the card named.
    const auto tempo = card.getTargetBpm();

    if (isExportTempoInRange (tempo, trackBpm))
        confirmExport (tempo);
}

void ExportPanel::meterClicked()
{
    updateIntroTooltip();
    repaint();
}

void ExportPanel::updateIntroTooltip()
{
    // Names the intro in the current meter whether or not the button is on, so each change of
    // meter must call this.
    keepIntroButton.setTooltip (introText (meter() == 3 ? introBars3 : introBars4));
}

void ExportPanel::storeChoices()
{
    auto& settings = getSettings();
    settings.setValue (settingKeys::exportFormat, aiffButton.getToggleState() ? "aiff" : "wav");

    // Without an intro the button is forced off. Storing that would erase the preference the user
    // set on another track.
    if (introBars4 > 0)
        settings.setValue (settingKeys::exportIntro, keepIntroButton.getToggleState());

    // For other tracks meter() is 4 by rule and not by choice, so storing it would overwrite a
    // saved 3/4.
    if (waltz)
        settings.setValue (settingKeys::exportWaltzMeter, meter());

    // A file that can't be written keeps the choices in memory; the export goes ahead regardless.
    saveSettingsIfNeeded (settings);
}

audioexport::Format ExportPanel::chosenFormat() const
{
    return aiffButton.getToggleState() ? audioexport::Format::aiff : audioexport::Format::wav;
}

//==============================================================================
void ExportPanel::resized()
{
    // Uses the same two heights as paint(), which keeps the controls under their captions.
    const auto layout = layoutExportPanel (getWidth(), getHeight(), noteHeight, extraHeight);
    wavButton.setBounds (layout.wav);
    aiffButton.setBounds (layout.aiff);
    keepIntroButton.setBounds (layout.keepIntro);
    fourFourButton.setBounds (layout.fourFour);
    threeFourButton.setBounds (layout.threeFour);
    tempoEditor.setBounds (layout.tempo);
    exportButton.setBounds (layout.exportButton);
    cancelButton.setBounds (layout.cancel);
    card.setBounds (layout.card);
}

// The English text is passed to translate(), so callers give it untranslated.
void ExportPanel::drawCaption (juce::Graphics& g, const juce::String& englishText, int y) const
{
    g.setColour (palette::amber);
    g.setFont (space::uiFont (13.0f));
    space::drawFittingText (g, translate (englishText), juce::Rectangle<int> (margin, y, 440, 18).toFloat(),
                            juce::Justification::centredLeft);
}

void ExportPanel::drawSeparator (juce::Graphics& g, int y) const
{
    drawSeparatorLine (g, y, getWidth());
}

void ExportPanel::paint (juce::Graphics& g)
{
    // The offsets follow layoutExportPanel(): the format caption at f + 136 is 18 high and ends 6
    // pixels above the buttons at f + 160. The tempo caption keeps the same gap.
    const int width = getWidth(), f = noteHeight, e = extraHeight;

    g.fillAll (palette::window);
    drawCaption (g, "EXPORT AUDIO FILE", 20);

    g.setColour (palette::cream);
    g.setFont (space::uiFont (14.0f));
    space::drawFittingText (g, dawText (chosenIntroBars(), meter()), juce::Rectangle<int> (margin, 44, width - 2 * margin, 64).toFloat(),
                            juce::Justification::topLeft, 4);

    if (f > 0)
    {
        const bool isWaltzInFourFour = waltz && meter() != 3;
        g.setColour (isWaltzInFourFour ? palette::dimGrey : palette::orange);
        g.setFont (space::uiFont (13.0f));
        // The permitted lines grow with the reserved height: 3 up to a height of 52, then one more
        // for each 16 pixels, so 84 gives 5. The box ends 14 pixels above the separator.
        space::drawFittingText (g, oddBarsNote (oddBars, waltz, meter(), chosenIntroBars()),
                                juce::Rectangle<int> (margin, 112, width - 2 * margin, f - 6).toFloat(),
                                juce::Justification::topLeft, std::max (f - 52, 0) / 16 + 3);
    }

    drawSeparator (g, f + 120);
    drawCaption (g, "FORMAT", f + 136);
    drawSeparator (g, f + 216);

    if (waltz)
    {
        drawCaption (g, "YOUR DAW", f + 232);
        // The explanation is aligned with the intro button above it and is 6 pixels taller than
        // the meter row at each end, which makes 48 pixels for up to three lines.
        const auto besideX = keepIntroButton.getX();
        const auto meterRow = threeFourButton.getBounds();
        g.setColour (palette::dimGrey);
        g.setFont (space::uiFont (13.0f));
        space::drawFittingText (g, meter() == 3 ? translate ("In a 3/4 project: every 1 on a bar line.")
                                                : translate ("In a 4/4 project, as most are: the song plays in time, its first 1 on a bar line."),
                                juce::Rectangle<int> (besideX, meterRow.getY() - 6, width - besideX - margin, meterRow.getHeight() + 12).toFloat(),
                                juce::Justification::centredLeft, 3);
        drawSeparator (g, f + e + 216);
    }

    drawCaption (g, "TEMPO", f + e + 232);

    const auto editor = tempoEditor.getBounds();
    g.setColour (palette::dimGrey);
    g.setFont (space::uiFont (16.0f));
    space::drawFittingText (g, "BPM", juce::Rectangle<int> (editor.getRight() + 10, editor.getY(), 60, editor.getHeight()).toFloat(),
                            juce::Justification::centredLeft);

    const auto tempo = targetTempo();
    const bool isInRange = tempoInRange();
    // The range is tested first, so a tempo that can't be exported is red even if it is also a big
    // jump.
    g.setColour (! isInRange ? palette::red : isBigTempoJump (tempo, trackBpm) ? palette::lightAmber : palette::dimGrey);
    g.setFont (space::uiFont (13.0f));
    // The width is reduced by 80, the 56 pixel offset plus the right margin of 24: at a width of
    // 500 the hint spans 190 to 476.
    space::drawFittingText (g, tempoHint (tempo, trackBpm),
                            juce::Rectangle<int> (editor.getRight() + 56, editor.getY() - 4, width - editor.getRight() - 80, editor.getHeight() + 8).toFloat(),
                            juce::Justification::centredLeft, 3);

    drawSeparator (g, f + e + 314);
}

} // namespace tk
