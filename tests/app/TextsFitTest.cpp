// Every window painted in every language: no text may be cut, ellipsised or run out of its box.
// Pictures of each are kept in <build>/ui-snapshots/ to look at.

#include "app/Hyperspace.h"
#include "app/MainComponent.h"
#include "app/MainLayout.h"
#include "app/UpdateNotice.h"
#include "app/VocalNotice.h"
#include "core/AudioOutput.h"
#include "core/Settings.h"
#include "core/Translation.h"
#include "support/MessageLoop.h"
#include "support/SilentDevices.h"
#include "support/BatchFixtures.h"
#include "support/MainFlowFixtures.h"
#include "support/UiSnapshots.h"
#include "ui/BatchPanel.h"
#include "ui/DrawingKit.h"
#include "ui/ExportPanel.h"
#include "ui/Fonts.h"
#include "ui/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace tk;

using tk::testing::SilentDevices;

/** Collects every text drawn that did not fit its box while it lives. */
class CutTexts
{
public:
    /** Texts are also checked against `area`, the painted component's bounds (a child's texts are
        placed in its own coordinates, which lie inside those too). */
    explicit CutTexts (juce::Rectangle<float> area)
    {
        // The lambda holds this, so a CutTexts must stay where it was made, and its destructor has
        // to take the observer out again.
        space::setTextObserver ([this, area] (const space::PlacedText& placed)
        {
            // Counts repeats too, unlike the lists below, which keep one entry per distinct
            // message.
            ++seen;
            drawn.addIfNotAlreadyThere (placed.text);
            // One pixel of slack absorbs rounding: in an area 980 wide, a box ending at 980.5
            // passes and one ending at 982 is reported.
            if (! area.expanded (1.0f).contains (placed.box))
                outside.addIfNotAlreadyThere ("\"" + placed.text + "\" in " + placed.box.toString() + ", outside " + area.toString());

            if (! placed.fits)
                cut.addIfNotAlreadyThere ("\"" + placed.text + "\" in " + placed.box.toString() + " at "
                                          + juce::String (placed.font.getHeight()) + " px");

            bool hasCjk = false;
            // The call stands left of the || on purpose: getAndAdvance() must run on each turn.
            // With hasCjk first, the first Chinese or Japanese character would stop the pointer
            // moving and the loop would never end.
            for (auto p = placed.text.getCharPointer(); ! p.isEmpty();)
                hasCjk = space::isCjkCharacter (p.getAndAdvance()) || hasCjk;

            // Typefaces are compared by pointer. A text with Chinese or Japanese characters that
            // is still set in the embedded face counts as unreadable even when it fits its box.
            if (hasCjk && placed.font.getTypefacePtr() == space::embeddedTypeface())
                boxes.addIfNotAlreadyThere ("\"" + placed.text + "\" in a font without its characters");
        });
    }

    ~CutTexts() { space::setTextObserver ({}); }

    // Tells a picture in which all texts fit from one in which none was reported; the lists are
    // empty in both cases.
    int seen = 0;
    juce::StringArray cut, boxes, outside, drawn;
};

/** The longest piece of a table text between its placeholders, trimmed. */
juce::String longestLiteralPiece (const juce::String& text)
{
    // Placeholders become line breaks and the text is split there. "%1 tracks ready, %2 to check"
    // gives "tracks ready," (13 characters) and "to check" (8), so the first is returned. On a tie
    // the earlier piece stays, and a text made of placeholders alone gives an empty string.
    juce::String longest;
    for (const auto& piece : juce::StringArray::fromTokens (text.replace ("%1", "\n").replace ("%2", "\n").replace ("%3", "\n")
                                                                .replace ("%4", "\n"),
                                                            "\n", {}))
        if (piece.trim().length() > longest.length())
            longest = piece.trim();
    return longest;
}

/** The drawn texts that still hold a piece of the language before the switch: for every table row
    whose text in the new language differs, its longest literal piece in the old one (8 characters
    at least in Latin script, 4 in Chinese or Japanese), wherever a drawn text contains it. */
juce::StringArray leftoversOf (int oldLanguage, int newLanguage, const juce::StringArray& drawn)
{
    // The English text is the table's key itself; the other three languages sit in the array one
    // place below their number, so language 1 reads slot 0 and language 3 slot 2.
    const auto column = [] (const juce::String& key, const std::array<juce::String, 3>& texts, int language)
    { return language == languages::english ? key : texts[(size_t) (language - 1)]; };

    juce::StringArray found;
    for (const auto& [key, texts] : translationTable())
    {
        const auto before = longestLiteralPiece (column (key, texts, oldLanguage));
        // The old language sets the minimum, because the piece searched for is written in it.
        const bool cjk = oldLanguage == languages::chinese || oldLanguage == languages::japanese;
        // Shorter pieces could turn up by chance inside unrelated texts: seven English letters are
        // skipped, four Japanese characters are searched for. A piece that the new translation
        // also contains proves nothing when drawn, so that row is skipped too.
        if (before.length() < (cjk ? 4 : 8) || column (key, texts, newLanguage).contains (before))
            continue;
        // Searches by containment, since a drawn text has its placeholders filled in and rarely
        // equals the table row.
        for (const auto& text : drawn)
            if (text.contains (before))
                found.addIfNotAlreadyThere ("\"" + text + "\" holds \"" + before + "\"");
    }
    return found;
}

// The parameter is the language number. Language, settings and default look are shared by the
// whole process, so SetUp puts them in a known state and TearDown puts them back for the next
// test.
class TextsFit : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        getSettings().clear();
        // The stored language and the running one are made to agree before a test creates its
        // first window.
        getSettings().setValue (settingKeys::language, languageCode (GetParam()));
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        setLanguage (GetParam());
        space::languageChanged();
    }

    // Runs after the test's own windows are gone, and also when an ASSERT ended the test early.
    void TearDown() override
    {
        setLanguage (languages::english);
        space::languageChanged();
        // JUCE keeps a pointer to the default look, so it has to be withdrawn before the member
        // look is destroyed with the fixture.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        // Cleared before the save, so that none of the test's keys are left in what gets saved.
        getSettings().clear();
        saveSettingsIfNeeded();
    }

    /** Paints the component at its size, keeps the picture and checks every text it drew. */
    void expectNothingCut (juce::Component& component, const juce::String& name)
    {
        SCOPED_TRACE (name.toStdString());
        // Must exist before the snapshot, because texts are reported while the component paints.
        CutTexts texts (component.getLocalBounds().toFloat());
        // Paints the component and its children at once, at scale 1, without a window on the
        // desktop.
        const auto picture = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        // Written before the checks, so a failing run leaves its picture too. The language code in
        // the name keeps the runs from overwriting each other.
        tk::uitest::writePng (picture, tk::uitest::actualFile ("texts-" + name + "-" + languageCode (GetParam())));

        // Without this, a component that drew nothing would pass the three checks below.
        EXPECT_GT (texts.seen, 0) << "no text was reported";
        EXPECT_TRUE (texts.cut.isEmpty()) << texts.cut.joinIntoString ("\n");
        EXPECT_TRUE (texts.boxes.isEmpty()) << texts.boxes.joinIntoString ("\n");
        EXPECT_TRUE (texts.outside.isEmpty()) << texts.outside.joinIntoString ("\n");
    }

    space::LookAndFeel look;
    tk::testing::ScratchFolder scratch { "texts-fit" };
};
} // namespace

TEST_P (TextsFit, MainWindowEmptyAndWithATrackAtTheSmallestAndTheFirstSize)
{
    MainComponent main;

    for (const auto& [w, h] : { std::pair { 1180, 780 }, std::pair { 980, 640 } })
    {
        main.setSize (w, h);
        expectNothingCut (main, "main-empty-" + juce::String (w));
    }

    auto analysis = tk::testing::clickAnalysis (scratch, 20.0);
    const auto longName = scratch.file ("machine funk session take 12 final mix.wav");
    // The file is renamed on disk and in the analysis alike, and before the move below, after
    // which analysis no longer owns anything.
    ASSERT_TRUE (juce::File (analysis->path).moveFileTo (longName));
    analysis->path = longName.getFullPathName();
    main.installAnalysis (std::move (analysis), nullptr);

    // The same window grows back to 1180 and shrinks again, so its layout is tested in both
    // directions with the track in place.
    for (const auto& [w, h] : { std::pair { 1180, 780 }, std::pair { 980, 640 } })
    {
        main.setSize (w, h);
        expectNothingCut (main, "main-track-" + juce::String (w));
    }
}

TEST_P (TextsFit, MainWindowReportsAnEmptyFileInItsStatusLine)
{
    MainComponent main;
    main.setSize (980, 640);
    const auto empty = scratch.file ("in the cloud.wav");
    ASSERT_TRUE (empty.replaceWithText ({}));

    const auto idle = main.getStatusText();
    main.startAnalysis (empty);
    // Both conditions are needed: not analysing could also hold before the work begins, and the
    // status may change while it is still running.
    ASSERT_TRUE (tk::testing::runUntil ([&] { return ! main.isAnalysing() && main.getStatusText() != idle; }));
    EXPECT_TRUE (main.getStatusText().startsWith ("in the cloud.wav")) << main.getStatusText();
    expectNothingCut (main, "main-empty-file");
}

TEST_P (TextsFit, SettingsWindow)
{
    juce::AudioDeviceManager manager;
    // Added before the manager is asked for its types: JUCE creates the platform's own only while
    // its list is empty, so the test doesn't depend on the machine's sound hardware.
    manager.addAudioDeviceType (std::make_unique<SilentDevices>());
    manager.setCurrentAudioDeviceType ("Silent", true);
    ASSERT_TRUE (setExportFolder (scratch.folder.getFullPathName()));

    // Declared after the manager and before the panel, so destruction runs panel, output, manager.
    AudioOutput output (manager);
    SettingsPanel panel (output);
    expectNothingCut (panel, "settings");
}

TEST_P (TextsFit, SettingsWindowAfterTheLanguageChangedInIt)
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<SilentDevices>());
    manager.setCurrentAudioDeviceType ("Silent", true);

    setLanguage (languages::english);
    space::languageChanged();
    AudioOutput output (manager);
    SettingsPanel panel (output);

    // Chosen in the panel's own drop-down: the other drop-downs then draw in the new language's font.
    auto* languageBox = dynamic_cast<juce::ComboBox*> (panel.findChildWithID ("language"));
    ASSERT_NE (languageBox, nullptr);
    // Item ids are the language number plus one, since JUCE keeps id 0 for "nothing selected". The
    // synchronous notification runs the panel's handler before this call returns, which the next
    // check relies on.
    languageBox->setSelectedId (GetParam() + 1, juce::sendNotificationSync);
    ASSERT_EQ (getLanguage(), GetParam());
    expectNothingCut (panel, "settings-switched");
}

TEST_P (TextsFit, BatchWindowWithWarpedCheckedAndUnreadTracks)
{
    tk::testing::FakeAnalyser analyser;
    auto checked = tk::testing::warpedAnalysis ("/music/a waltz to check.wav", 96.0, 3);
    checked.grid.spots.push_back ({ 4.0, 8.0, 2, false });
    analyser.set ("/music/a waltz to check.wav", checked);
    // The answers are set before addFiles() hands the paths to the panel.
    analyser.set ("/music/broken.wav", tk::testing::failedAnalysis ("/music/broken.wav", "Tiklo can't read this file."));

    BatchPanel panel (analyser.function());
    panel.addFiles ({ "/music/first track.wav", "/music/a waltz to check.wav", "/music/broken.wav" }, 0);
    ASSERT_TRUE (tk::testing::runUntil ([&] { return ! panel.isWorking(); }));
    expectNothingCut (panel, "batch");
}

TEST_P (TextsFit, ExportDialogForAWaltzWithItsIntroAndTheThrottleCard)
{
    // A waltz with an intro and a hand-set 1 that makes one bar short: every note of the dialog shows.
    Analysis waltz;
    waltz.path = "/music/waltz.wav";
    for (int i = 0; i < 120; ++i)
        waltz.grid.beats.push_back (0.25 + i * 0.5);
    waltz.grid.tempo = 120.0;
    waltz.grid.beatsPerBar = 3;
    // Ones fall on beats 6, 9 and 12; the hand-set one at 14 then cuts the bar begun at 12 to two
    // beats. Beats 0 to 5 come before the first 1 and form the intro.
    waltz.grid.firstOne = 6;
    waltz.grid.setOnes = { 14 };
    getSettings().setValue (settingKeys::exportIntro, true);

    for (const int meter : { 4, 3 })
    {
        // A new panel for each meter, so the tempo typed in the first round doesn't carry over.
        ExportPanel panel (waltz);
        panel.setMeter (meter);
        auto& editor = *dynamic_cast<juce::TextEditor*> (panel.findChildWithID ("tempo"));

        editor.setText ("300", true);
        // JUCE's TextEditor posts its change message instead of calling the handler directly, so
        // the queue has to be emptied before the panel is painted.
        tk::testing::dispatchPendingMessages();
        expectNothingCut (panel, "export-out-of-range-" + juce::String (meter));

        editor.setText ("150", true);
        tk::testing::dispatchPendingMessages();
        expectNothingCut (panel, "export-big-jump-" + juce::String (meter));

        // Stands in for the Return key, with 150 still in the field against the track's 120.
        editor.onReturnKey();
        ASSERT_TRUE (panel.getCard().isVisible());
        expectNothingCut (panel, "export-throttle-" + juce::String (meter));
    }
}

TEST_P (TextsFit, NoticesAndTheAnalysisCoverAtTheirPlacesInTheWindow)
{
    for (const auto& [w, h] : { std::pair { 1180, 780 }, std::pair { 980, 640 } })
    {
        // The boxes come from the main window's own layout function, so each notice is tested at
        // the size it has there.
        const auto layout = layoutMainWindow (w, h, false);
        const auto size = juce::String (w);

        VocalNotice vocal;
        vocal.refreshTexts();
        vocal.setBounds (layout.vocalNotice);
        expectNothingCut (vocal, "vocal-notice-" + size);

        UpdateNotice update;
        update.setRelease ({ "12.10.3", "https://example.invalid/release", {}, {} });
        update.refreshTexts();
        update.setBounds (layout.updateNotice);
        expectNothingCut (update, "update-notice-" + size);

        Hyperspace cover;
        cover.setBounds (layout.hyperspace);
        cover.setFile ("machine funk session take 12 final mix.wav");

        for (const char* stage : { "Reading", "Listening for the beat", "Finding the 1" })
        {
            // The stage is translated for the drawing, while the picture's name keeps the English
            // words without spaces, as in "hyperspace-980-Findingthe1".
            cover.setProgress (0.4, translate (stage));
            expectNothingCut (cover, "hyperspace-" + size + "-" + juce::String (stage).removeCharacters (" "));
        }
    }
}

TEST_P (TextsFit, WarpViewCheckTagsAcrossTheView)
{
    // Spots to check from the start to the very end of the view, so a tag also lands at its right edge.
    MainComponent main;
    main.setSize (980, 640);
    auto analysis = tk::testing::clickAnalysis (scratch, 20.0);
    // The track lasts 20 seconds, so the last spot, from 19.6 to 21.6, runs past its end.
    for (double start : { 1.0, 9.0, 17.0, 19.6 })
        analysis->grid.spots.push_back ({ start, start + 2.0, 2, false });
    main.installAnalysis (std::move (analysis), nullptr);
    expectNothingCut (main, "main-check-tags");
}

TEST_P (TextsFit, EveryWindowSpeaksTheNewLanguageAfterASwitchInTheSettings)
{
    // Everything is made and shown in another language first; the switch comes from the settings
    // panel's own drop-down, wired as the main window wires it.
    const int before = GetParam() == languages::english ? languages::japanese : languages::english;
    getSettings().setValue (settingKeys::language, languageCode (before));
    setLanguage (before);
    space::languageChanged();

    MainComponent main;
    main.setSize (1180, 780);
    main.installAnalysis (tk::testing::clickAnalysis (scratch, 20.0), nullptr);

    tk::testing::FakeAnalyser analyser;
    auto checked = tk::testing::warpedAnalysis ("/music/a waltz to check.wav", 96.0, 3);
    checked.grid.spots.push_back ({ 4.0, 8.0, 2, false });
    checked.grid.oneVote = 0.4;
    analyser.set ("/music/a waltz to check.wav", checked);
    analyser.set ("/music/interview.wav", tk::testing::warpedAnalysis ("/music/interview.wav", 124.0, 4, 2));
    auto vocal = tk::testing::warpedAnalysis ("/music/acapella.wav", 90.0, 4, 1);
    vocal.grid.looseTiming = true;
    analyser.set ("/music/acapella.wav", vocal);
    analyser.set ("/music/broken.wav", tk::testing::failedAnalysis ("/music/broken.wav", "Tiklo can't read this file."));
    analyser.set ("/music/in the cloud.wav",
                  tk::testing::failedAnalysis ("/music/in the cloud.wav",
                                               "This file is empty on this computer (0 bytes). If it's in Dropbox it's probably "
                                               "online-only: right-click it in Finder > Make available offline, then drop it in again."));

    BatchPanel batch (analyser.function());
    batch.addFiles ({ "/music/first track.wav", "/music/a waltz to check.wav", "/music/interview.wav", "/music/acapella.wav",
                      "/music/broken.wav", "/music/in the cloud.wav" },
                    0);
    // The rows must hold their results before the switch, or there would be no texts in the old
    // language to replace.
    ASSERT_TRUE (tk::testing::runUntil ([&] { return ! batch.isWorking(); }));

    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<SilentDevices>());
    manager.setCurrentAudioDeviceType ("Silent", true);
    AudioOutput output (manager);
    SettingsPanel settings (output);
    // Set before the selection below, which triggers it. It refers to main and batch, both
    // declared earlier and so destroyed after the panel.
    settings.onLanguageChanged = [&] { main.retranslate(); batch.retranslate(); };

    auto* languageBox = dynamic_cast<juce::ComboBox*> (settings.findChildWithID ("language"));
    ASSERT_NE (languageBox, nullptr);
    languageBox->setSelectedId (GetParam() + 1, juce::sendNotificationSync);
    ASSERT_EQ (getLanguage(), GetParam());

    // Made after the switch, so unlike the other three it shows that a new window starts in the
    // new language.
    ExportPanel exportPanel (*main.getAnalysis());

    const std::pair<juce::Component*, const char*> windows[] = {
        { &main, "switched-main" }, { &batch, "switched-batch" }, { &settings, "switched-settings" },
        { &exportPanel, "switched-export" }
    };
    for (const auto& [component, name] : windows)
    {
        SCOPED_TRACE (name);
        expectNothingCut (*component, name);
        // A second painting, for its list of drawn texts; the observer of expectNothingCut() is
        // gone by now, so the two don't overlap.
        CutTexts texts (component->getLocalBounds().toFloat());
        (void) component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
        const auto leftovers = leftoversOf (before, GetParam(), texts.drawn);
        EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString ("\n");
    }
}

// The language code ends each test's name. GoogleTest accepts only letters, digits and underscores
// there and needs the names to differ, so the codes must keep to that.
INSTANTIATE_TEST_SUITE_P (EveryLanguage, TextsFit,
                          ::testing::Values (languages::english, languages::spanish, languages::chinese, languages::japanese),
                          [] (const ::testing::TestParamInfo<int>& param) { return languageCode (param.param).toStdString(); });
