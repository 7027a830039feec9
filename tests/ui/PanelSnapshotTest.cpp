// Golden pictures of the settings and export panels, painted headless in English.

#include "core/AudioOutput.h"
#include "core/Settings.h"
#include "core/Translation.h"
#include "support/MessageLoop.h"
#include "support/SilentDevices.h"
#include "support/UiSnapshots.h"
#include "ui/ExportPanel.h"
#include "ui/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace tk::uitest;

using tk::testing::SilentDevices;

/** A 120 BPM track in 3 with six and a half beats before its first 1 (three bars of 3/4 when kept)
    and a hand-set 1 that makes bar 3 two beats long. */
tk::Analysis waltzWithAnOddBar()
{
    tk::Analysis a;
    a.path = "/music/waltz.wav";
    for (int i = 0; i < 120; ++i)
        a.grid.beats.push_back (0.25 + i * 0.5);
    a.grid.tempo = 120.0;
    a.grid.beatsPerBar = 3;
    a.grid.firstOne = 6;
    a.grid.setOnes = { 6 + 8 };
    return a;
}

class PanelSnapshots : public testing::Test
{
protected:
    void SetUp() override    { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        tk::getSettings().clear();
        tk::saveSettingsIfNeeded();
        tk::setLanguage (tk::languages::english);
    }
};
} // namespace

TEST_F (PanelSnapshots, SettingsPanel)
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<SilentDevices>());
    manager.setCurrentAudioDeviceType ("Silent", true);

    // A folder that exists nowhere, so the picture is the same in every home and shows the red line.
    ASSERT_TRUE (tk::setExportFolder ("/nonexistent/Tiklo exports/for the golden picture"));
    tk::getSettings().setValue (tk::settingKeys::clipStart, "one");

    tk::AudioOutput output (manager);
    tk::SettingsPanel panel (output);
    expectMatchesGolden (snapshot (panel, panel.getWidth(), panel.getHeight()), "settings_panel");
}

TEST_F (PanelSnapshots, ExportPanelForAWaltzWithAnOddBar)
{
    tk::getSettings().setValue (tk::settingKeys::exportIntro, true);
    tk::getSettings().setValue (tk::settingKeys::exportWaltzMeter, 3);

    tk::ExportPanel panel (waltzWithAnOddBar());
    expectMatchesGolden (snapshot (panel, panel.getWidth(), panel.getHeight()), "export_panel_waltz");
}

TEST_F (PanelSnapshots, ExportPanelOutOfRangeAndTheThrottleCard)
{
    tk::Analysis plain;
    for (int i = 0; i < 100; ++i)
        plain.grid.beats.push_back (i * 0.5);
    plain.grid.tempo = 120.0;

    tk::ExportPanel panel (plain);
    auto& editor = *dynamic_cast<juce::TextEditor*> (panel.findChildWithID ("tempo"));

    editor.setText ("300", true);
    tk::testing::dispatchPendingMessages();
    expectMatchesGolden (snapshot (panel, panel.getWidth(), panel.getHeight()), "export_panel_out_of_range");

    editor.setText ("150", true);
    tk::testing::dispatchPendingMessages();
    editor.onReturnKey();
    ASSERT_TRUE (panel.getCard().isVisible());
    expectMatchesGolden (snapshot (panel, panel.getWidth(), panel.getHeight()), "throttle_card");
}
