#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where everything of the main window goes, as pure functions of its size. */
namespace tk
{

/** Every rectangle of the main window for one size. Child bounds are whole pixels. */
struct MainLayout
{
    juce::Rectangle<float> headerArea, waveArea, deckArea;
    juce::Rectangle<float> flightArea, driveArea, launchArea, musicLabelArea;

    juce::Rectangle<int> settingsButton, openButton, originalButton, warpedButton;
    juce::Rectangle<int> warpView, overview, zoomOutButton, zoomInButton, fitButton, clearButton, batchButton;
    juce::Rectangle<int> hyperspace, vocalNotice, updateNotice;

    juce::Rectangle<int> meterButton, markersButton, nextButton;
    juce::Rectangle<int> playButton, metronomeSwitch, metronomeLevel, musicLevel;
    juce::Rectangle<int> sendButton, saveLiveSetButton, exportButton;
};

/** The deck's height for a window height: 0.32 of it, kept within 234..270. */
[[nodiscard]] float deckHeight (int windowHeight) noexcept;

/** The whole layout of a window of this size; the BATCH button takes 92 px from the overview only
    while the batch window is open. */
[[nodiscard]] MainLayout layoutMainWindow (int width, int height, bool batchWindowOpen);

/** A section's content: inset by 24 px left and right, 20 px top and bottom (LAUNCH 18), never negative. */
[[nodiscard]] juce::Rectangle<float> sectionContent (juce::Rectangle<float> section, bool isLaunch) noexcept;

/** One of the five FLIGHT DATA rows (0..4) inside the section's content. */
[[nodiscard]] juce::Rectangle<float> flightRowArea (juce::Rectangle<float> flightContent, int row) noexcept;

/** The status box at the bottom of the LAUNCH section, whole pixels. */
[[nodiscard]] juce::Rectangle<float> statusBox (juce::Rectangle<float> launchArea) noexcept;

} // namespace tk
