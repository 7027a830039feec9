/*
 * Drives the export panel the way a user does: type a tempo, click, and see what arrives at
 * onExport. A tempo near the track's own goes straight to onExport, while one further away first
 * opens a card that has to be confirmed. The fixture records each export in calls and resets the
 * settings and the language before and after each test, because both are shared by the whole
 * process. Clicks and typing take effect through the message loop, so the helpers click and
 * typeTempo run it before they return. The last two tests check the layout functions alone,
 * without a panel.
 */
#include "core/Settings.h"
#include "core/Translation.h"
#include "ui/ExportPanel.h"
#include "support/MessageLoop.h"
#include "ui/ExportTexts.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using tk::audioexport::Format;

/** A track at this tempo, beats every 60 / bpm seconds from the file start, its first 1 on beat
    index firstOne (so firstOne beats of intro), and hand-set 1s that make odd bars. */
tk::Analysis trackAt (double bpm, int beatsPerBar = 4, int firstOne = 0, std::vector<int32_t> setOnes = {})
{
    tk::Analysis a;
    a.path = "/music/track.wav";
    a.sampleRate = 44100.0;
    // At 120 BPM the beats lie at 0, 0.5, 1.0 s and so on. 200 of them leave plenty of room for
    // the intros and odd bars that the tests set by index.
    for (int i = 0; i < 200; ++i)
        a.grid.beats.push_back (i * 60.0 / bpm);
    a.grid.tempo = bpm;
    a.grid.beatsPerBar = beatsPerBar;
    a.grid.firstOne = firstOne;
    a.grid.setOnes = std::move (setOnes);
    return a;
}

// The arguments of one onExport call, kept so that a test can check them after the panel has
// closed its card.
struct ExportCall
{
    Format format;
    double bpm;
    bool keepIntro;
    int meter;
};

/** The panel's children by component ID. */
template <typename Type>
Type& child (juce::Component& parent, const juce::String& id)
{
    // Only direct children are searched, so the buttons of the card have to be looked up on the
    // card and not on the panel.
    auto* found = dynamic_cast<Type*> (parent.findChildWithID (id));
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

void settle()
{
    tk::testing::dispatchPendingMessages();
}

/** Clicks a button as the mouse would, and lets the click arrive. */
void click (juce::Button& button)
{
    button.triggerClick();
    settle();
}

void typeTempo (juce::Component& panel, const juce::String& text)
{
    // The second argument makes the editor report the change as if the user had typed it. Without
    // it the panel would not hear of the new text.
    child<juce::TextEditor> (panel, "tempo").setText (text, true);
    settle();  // the editor announces the change asynchronously
}

class ExportPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Also clears whatever was stored before this test ran, since a new panel starts from the
        // stored choices.
        tk::getSettings().clear();
        tk::setLanguage (tk::languages::english);
    }

    void TearDown() override
    {
        tk::getSettings().clear();
        tk::setLanguage (tk::languages::english);
    }

    /** Wires onExport of the panel to record its calls. */
    void record (tk::ExportPanel& panel)
    {
        // The callback adds to a member of the fixture, so one fixture can collect the exports of
        // several panels in turn.
        panel.onExport = [this] (Format format, double bpm, bool keepIntro, int meter)
        { calls.push_back ({ format, bpm, keepIntro, meter }); };
    }

    std::vector<ExportCall> calls;
};
} // namespace

//==============================================================================
TEST_F (ExportPanelTest, TempoIsAcceptedFromHalfToDoubleAndFarTemposAskFirst)
{
    struct Row { const char* typed; bool isEnabled; bool showsCard; double bpm; };
    // For a track at 120 BPM, 60 to 240 is accepted, half and double included. From 96 to 144, a
    // fifth either way, no question is asked, and 95.9 or 144.1 already brings the card. A comma
    // works as the decimal point here as well.
    const Row rows[] = {
        { "120", true, false, 120.0 }, { "96", true, false, 96.0 }, { "144", true, false, 144.0 },
        { "95.9", true, true, 95.9 }, { "144.1", true, true, 144.1 }, { "95,5", true, true, 95.5 },
        { "60", true, true, 60.0 }, { "240", true, true, 240.0 },
        { "59.99", false, false, 0.0 }, { "240.01", false, false, 0.0 }, { "", false, false, 0.0 }, { "1.2.3", false, false, 0.0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String ("typed '") + r.typed + "'");
        calls.clear();
        // Each row gets a new panel, so a card left open by one row can't block the next.
        tk::ExportPanel panel (trackAt (120.0));
        record (panel);
        typeTempo (panel, r.typed);

        auto& exportButton = child<juce::TextButton> (panel, "export");
        EXPECT_EQ (exportButton.isEnabled(), r.isEnabled);

        // Return runs the export the same way, even when the button is disabled.
        child<juce::TextEditor> (panel, "tempo").onReturnKey();

        EXPECT_EQ (panel.getCard().isVisible(), r.showsCard);

        // Three outcomes are possible: an immediate export, a card, or nothing at all. Only the
        // first may call onExport, and it must do so exactly once.
        if (r.isEnabled && ! r.showsCard)
        {
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_DOUBLE_EQ (calls[0].bpm, r.bpm);
        }
        else
        {
            EXPECT_TRUE (calls.empty());
        }
    }
}

TEST_F (ExportPanelTest, TheEditorStartsAtTheWholeTrackTempo)
{
    struct Row { double bpm; const char* text; };
    // The tempo is rounded to a whole number, so 127.6 gives 128. 0.3 would round to 0, which is
    // no tempo, so the editor starts at 1.
    const Row rows[] = { { 120.0, "120" }, { 127.6, "128" }, { 0.3, "1" } };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.bpm);
        tk::ExportPanel panel (trackAt (r.bpm));
        EXPECT_EQ (child<juce::TextEditor> (panel, "tempo").getText(), r.text);
    }
}

TEST_F (ExportPanelTest, ATrackWithoutATempoNeverExports)
{
    auto broken = trackAt (120.0);
    // With tempo 0, half and double are 0 too, so a typed "0" would lie exactly inside the range.
    // The panel has to refuse such a track whatever is typed.
    broken.grid.tempo = 0.0;
    broken.error = "Couldn't read the file";

    tk::ExportPanel panel (broken);
    record (panel);

    for (const auto* typed : { "0", "1", "120" })
    {
        SCOPED_TRACE (typed);
        typeTempo (panel, typed);
        EXPECT_FALSE (panel.tempoInRange());
        // Return must be as powerless as the button. It may neither export nor open the card.
        child<juce::TextEditor> (panel, "tempo").onReturnKey();
    }

    EXPECT_TRUE (calls.empty());
    EXPECT_FALSE (panel.getCard().isVisible());
}

TEST_F (ExportPanelTest, PunchItExportsAtTheTypedTempoAndBackOffDoesNothing)
{
    tk::ExportPanel panel (trackAt (120.0));
    record (panel);
    // 150 is a quarter above 120 and so beyond the fifth that passes without a question.
    typeTempo (panel, "150");
    click (child<juce::TextButton> (panel, "export"));

    auto& card = panel.getCard();
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (child<juce::TextButton> (card, "punchIt").getButtonText(), "PUNCH IT");
    EXPECT_EQ (child<juce::TextButton> (card, "backOff").getButtonText(), "BACK OFF");

    // While the card shows, EXPORT and Return do nothing.
    child<juce::TextEditor> (panel, "tempo").onReturnKey();
    EXPECT_TRUE (calls.empty());

    // Backing off only closes the card. The typed tempo stays, so the next click on the export
    // button brings the same question again.
    click (child<juce::TextButton> (card, "backOff"));
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (calls.empty());

    click (child<juce::TextButton> (panel, "export"));
    ASSERT_TRUE (card.isVisible());
    click (child<juce::TextButton> (card, "punchIt"));

    EXPECT_FALSE (card.isVisible());
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_DOUBLE_EQ (calls[0].bpm, 150.0);
    EXPECT_EQ (calls[0].format, Format::wav);
    EXPECT_EQ (calls[0].meter, 4);
}

TEST_F (ExportPanelTest, PunchItExportsTheTempoTheCardNamedEvenAfterTypingUnderIt)
{
    tk::ExportPanel panel (trackAt (120.0));
    record (panel);
    typeTempo (panel, "150");
    click (child<juce::TextButton> (panel, "export"));
    ASSERT_TRUE (panel.getCard().isVisible());

    // The editor still has the keyboard focus under the card.
    typeTempo (panel, "15");
    click (child<juce::TextButton> (panel.getCard(), "punchIt"));

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_DOUBLE_EQ (calls[0].bpm, 150.0);
}

TEST_F (ExportPanelTest, TheCardTalksAboutTheRightDirection)
{
    EXPECT_EQ (tk::throttleHeadline (120.0, 150.0), "Easy on the throttle!");
    // A slower target needs its own headline. The tempo of the track comes first, the chosen one
    // second.
    EXPECT_EQ (tk::throttleHeadline (120.0, 80.0), "Easy on the brakes!");

    const auto message = tk::throttleMessage (120.0, 150.0);
    EXPECT_TRUE (message.startsWith ("Heads up, pilot: going from 120 to 150 BPM is a big jump."));
    EXPECT_TRUE (message.contains ("stay closer to 120 BPM"));
}

TEST_F (ExportPanelTest, TempoHintShowsTheRangeWhenOutOfIt)
{
    EXPECT_EQ (tk::tempoHint (100.0, 120.0), "The track runs at 120 BPM: the closer you stay, the cleaner it sounds.");
    EXPECT_EQ (tk::tempoHint (0.0, 120.0), "Choose a tempo between 60 and 240 BPM.");
    // The limits are half and double the track's tempo, 59.75 and 239 for 119.5, and are shown
    // without needless zeros.
    EXPECT_EQ (tk::tempoHint (300.0, 119.5), "Choose a tempo between 59.75 and 239 BPM.");
}

TEST_F (ExportPanelTest, ChoicesAreStoredOnExportEvenWhenTheUserBacksOff)
{
    // A waltz with two beats of intro before its 1: one bar of 4/4, one of 3/4.
    tk::ExportPanel panel (trackAt (120.0, 3, 2));
    record (panel);

    click (child<juce::TextButton> (panel, "aiff"));
    click (child<juce::TextButton> (panel, "keepIntro"));
    click (child<juce::TextButton> (panel, "threeFour"));
    // The two beats of intro fill less than one bar of 3/4, but a part of a bar still counts as a
    // bar.
    EXPECT_EQ (panel.meter(), 3);
    EXPECT_EQ (panel.chosenIntroBars(), 1);

    // 200 is far enough from 120 to bring the card, though still within double the tempo.
    typeTempo (panel, "200");
    click (child<juce::TextButton> (panel, "export"));
    ASSERT_TRUE (panel.getCard().isVisible());
    click (child<juce::TextButton> (panel.getCard(), "backOff"));

    auto& settings = tk::getSettings();
    // The choices are stored as soon as the export is asked for, before the card is answered.
    EXPECT_EQ (settings.getValue (tk::settingKeys::exportFormat), "aiff");
    EXPECT_TRUE (settings.getBoolValue (tk::settingKeys::exportIntro));
    EXPECT_EQ (settings.getIntValue (tk::settingKeys::exportWaltzMeter), 3);
    // Nothing is left to save, so the choices have been written out already and don't wait for the
    // program to end.
    EXPECT_FALSE (settings.needsToBeSaved());

    // The next panel starts from them.
    tk::ExportPanel next (trackAt (120.0, 3, 2));
    record (next);
    EXPECT_TRUE (child<juce::TextButton> (next, "aiff").getToggleState());
    EXPECT_FALSE (child<juce::TextButton> (next, "wav").getToggleState());
    EXPECT_TRUE (child<juce::TextButton> (next, "keepIntro").getToggleState());
    EXPECT_EQ (next.meter(), 3);

    // The new panel starts at the track's own tempo of 120, so this exports without a card. The
    // first panel added nothing to calls because the user backed off.
    click (child<juce::TextButton> (next, "export"));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].format, Format::aiff);
    EXPECT_TRUE (calls[0].keepIntro);
    EXPECT_EQ (calls[0].meter, 3);
}

TEST_F (ExportPanelTest, ATrackWithoutAnIntroNeitherKeepsNorStoresIt)
{
    // The stored choice says to keep the intro, but the first 1 of this track is its first beat
    // and there is nothing to keep. The button must be off as well as disabled.
    tk::getSettings().setValue (tk::settingKeys::exportIntro, true);
    tk::ExportPanel panel (trackAt (120.0));
    record (panel);

    auto& keepIntro = child<juce::TextButton> (panel, "keepIntro");
    EXPECT_FALSE (keepIntro.isEnabled());
    EXPECT_FALSE (keepIntro.getToggleState());

    // The setter has to obey the same rule as the button, since a disabled button stops only
    // clicks.
    panel.setKeepIntro (true);
    EXPECT_FALSE (keepIntro.getToggleState());

    // Empties the settings again so that the checks below see only what this export writes. The
    // intro choice must not be stored as false, which would overwrite what the user chose for
    // other tracks.
    tk::getSettings().clear();
    click (child<juce::TextButton> (panel, "export"));

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_FALSE (calls[0].keepIntro);
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::exportIntro));
    EXPECT_FALSE (tk::getSettings().containsKey (tk::settingKeys::exportWaltzMeter));  // not a waltz
    EXPECT_EQ (tk::getSettings().getValue (tk::settingKeys::exportFormat), "wav");
}

TEST_F (ExportPanelTest, HeightFollowsTheOddBarsAndTheWaltzRows)
{
    struct Row { int beatsPerBar; std::vector<int32_t> setOnes; bool hasNote; int extra; const char* what; };
    // The set 1s leave a short bar: in 4/4 a 1 on beat 6 ends the second bar after two beats, and
    // in 3/4 a 1 on beat 5 does the same. A waltz adds 96 for its rows, and the note adds its own
    // height on top.
    const Row rows[] = {
        { 4, {}, false, 0, "4/4 without odd bars" },
        { 3, {}, false, 96, "waltz without odd bars" },
        { 4, { 6 }, true, 0, "4/4 with an odd bar" },
        { 3, { 5 }, true, 96, "waltz with an odd bar" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        tk::ExportPanel panel (trackAt (120.0, r.beatsPerBar, 0, r.setOnes));
        EXPECT_EQ (panel.getWidth(), 500);
        EXPECT_EQ (panel.getNoteHeight() > 0, r.hasNote);
        EXPECT_EQ (panel.getHeight(), 380 + panel.getNoteHeight() + r.extra);
        EXPECT_EQ (child<juce::TextButton> (panel, "threeFour").isVisible(), r.beatsPerBar == 3);

        if (r.hasNote)
        {
            // The height of the note depends on its text, so only its limits are checked here.
            EXPECT_GE (panel.getNoteHeight(), 52);
            EXPECT_LE (panel.getNoteHeight(), 196);
        }
    }
}

TEST_F (ExportPanelTest, AWaltzInFourFourHasNoOddBarsToSetAndInThreeFourTheyMoveWithTheIntro)
{
    // 3/4 with 3 beats of intro (one bar either way) and a 1 set five beats after the first: a bar of 2.
    const auto analysis = trackAt (120.0, 3, 3, { 3 + 5 });
    tk::ExportPanel panel (analysis);
    const auto oddBars = tk::listOddBars (analysis, 0, 0);
    ASSERT_EQ (oddBars.size(), 1u);

    panel.setMeter (4);
    panel.setKeepIntro (true);
    EXPECT_EQ (panel.meter(), 4);
    // In 4/4 the bars of a waltz don't match the grid, so one general text takes the place of the
    // list of odd bars.
    EXPECT_EQ (tk::oddBarsNote (oddBars, true, panel.meter(), panel.chosenIntroBars()), tk::waltzInFourFourText());

    panel.setMeter (3);
    EXPECT_EQ (panel.chosenIntroBars(), 1);
    const auto note = tk::oddBarsNote (oddBars, true, panel.meter(), panel.chosenIntroBars());
    // A kept intro puts one bar in front of the first 1, so each bar number in the advice has to
    // grow by one.
    EXPECT_EQ (note, tk::oddBarsAdvice (tk::shiftOddBars (oddBars, 1)));
    EXPECT_TRUE (note.contains ("bar " + juce::String (oddBars[0].bar + 1) + " in 2/4")) << note;

    panel.setKeepIntro (false);
    // Without the intro there is no bar to shift by, whatever the meter is.
    EXPECT_EQ (panel.chosenIntroBars(), 0);
}

TEST_F (ExportPanelTest, TheIntroTooltipFollowsTheMeter)
{
    // Four beats of intro: one bar of 4/4, two of 3/4.
    tk::ExportPanel panel (trackAt (120.0, 3, 4));
    auto& keepIntro = child<juce::TextButton> (panel, "keepIntro");

    panel.setMeter (4);
    // The number of bars is rounded up: 4 / 4 gives 1, and 4 / 3 gives 2. The tooltip has to
    // change with the meter even if the intro button isn't touched.
    EXPECT_EQ (keepIntro.getTooltip(), tk::introText (1));

    click (child<juce::TextButton> (panel, "threeFour"));
    EXPECT_EQ (keepIntro.getTooltip(), tk::introText (2));
}

TEST_F (ExportPanelTest, ExportingClosesItsDialogAndNothingHappensWithoutOne)
{
    {
        // This panel sits in no dialog at all. Closing and cancelling must cope with that, and
        // neither counts as an export.
        tk::ExportPanel loose (trackAt (120.0));
        record (loose);
        loose.closeWindow();
        click (child<juce::TextButton> (loose, "cancel"));
        EXPECT_TRUE (calls.empty());
    }

    juce::DialogWindow window ("Export audio file", juce::Colour (0xff111316), true, false);
    // The window takes ownership through setContentOwned, so the panel is not deleted here. The
    // plain pointer stays valid because the window outlives the checks.
    auto* panel = new tk::ExportPanel (trackAt (120.0));
    record (*panel);
    window.setContentOwned (panel, true);

    // The optional tells a callback that never came from one that came with 0.
    std::optional<int> result;
    // The last argument keeps JUCE from deleting the window when it is dismissed, which would be
    // fatal for a window on the stack.
    window.enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
    ASSERT_TRUE (window.isCurrentlyModal());

    click (child<juce::TextButton> (*panel, "export"));
    // Leaving the modal state reports its result in a later message, so the loop runs once more
    // before the result is checked.
    settle();

    EXPECT_EQ (calls.size(), 1u);
    EXPECT_FALSE (window.isCurrentlyModal());
    EXPECT_EQ (result, 0);
}

TEST_F (ExportPanelTest, AnOwnerThatDeletesThePanelFromOnExportIsSafe)
{
    auto panel = std::make_unique<tk::ExportPanel> (trackAt (120.0));
    int exports = 0;
    // The count goes first because the reset destroys the panel, and the callback belongs to it.
    // After onExport returns, the panel must not touch any of its members.
    panel->onExport = [&] (Format, double, bool, int) { ++exports; panel.reset(); };
    click (child<juce::TextButton> (*panel, "export"));
    EXPECT_EQ (exports, 1);
    EXPECT_EQ (panel, nullptr);
}

//==============================================================================
TEST (ExportPanelLayout, ButtonsStayInsideTheMarginsAtEveryWidth)
{
    // The narrow widths leave no room for both buttons. At 30 the export button's right edge is
    // held at 24, so both buttons shrink to nothing there and must not get a negative width.
    for (const int width : { 500, 300, 100, 30 })
    {
        SCOPED_TRACE (width);
        const auto layout = tk::layoutExportPanel (width, 600, 52, 96);

        EXPECT_EQ (layout.exportButton.getRight(), std::max (width - 24, 24));
        EXPECT_LE (layout.exportButton.getWidth(), 170);
        EXPECT_GE (layout.cancel.getX(), 24);
        EXPECT_LE (layout.cancel.getRight(), layout.exportButton.getX());
        EXPECT_LE (layout.cancel.getWidth(), 120);
        // The note and the waltz rows push the buttons down by their heights: 52 + 96 + 326 = 474.
        EXPECT_EQ (layout.exportButton.getY(), 52 + 96 + 326);
        EXPECT_GE (layout.keepIntro.getWidth(), 0);
        EXPECT_EQ (layout.card, juce::Rectangle<int> (0, 0, width, 600));
    }

    // At full width the export button runs from 306 to 476 and the cancel button from 176 to 296,
    // with a gap of 10 between them.
    const auto full = tk::layoutExportPanel (500, 380, 0, 0);
    EXPECT_EQ (full.keepIntro.getRight(), 500 - 24);
    EXPECT_EQ (full.cancel.getRight() + 10, full.exportButton.getX());
    EXPECT_EQ (full.exportButton.getWidth(), 170);
    EXPECT_EQ (full.cancel.getWidth(), 120);
}

TEST (ExportPanelLayout, CardButtonsSitOnTheCardAtTheRight)
{
    // The first two sizes have room for the whole card, and the last is smaller than the buttons
    // themselves. In a panel 40 wide the right edge is held at 39, the same as the left margin.
    for (const auto& size : { juce::Point<int> (500, 380), juce::Point<int> (500, 700), juce::Point<int> (200, 300),
                              juce::Point<int> (40, 100) })
    {
        SCOPED_TRACE (size.toString());
        const auto layout = tk::layoutThrottleCard (size.x, size.y);
        // The buttons are placed relative to this box, so they have to move with it when the
        // height of the panel changes.
        const auto box = tk::ExportPanel::ThrottleCard::cardArea (size.x, size.y);

        EXPECT_EQ (layout.punchIt.getY(), box.getY() + 195);
        EXPECT_EQ (layout.punchIt.getRight(), std::max (size.x - 39, 39));
        EXPECT_LE (layout.punchIt.getWidth(), 150);
        EXPECT_LE (layout.backOff.getWidth(), 130);
        EXPECT_GE (layout.backOff.getX(), 39);
        EXPECT_LE (layout.backOff.getRight(), layout.punchIt.getX());
        // The box must stay tall enough for its buttons even when the panel is only 100 high.
        EXPECT_LE (layout.punchIt.getBottom(), box.getBottom());
    }
}
