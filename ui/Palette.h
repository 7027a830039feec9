#pragma once

#include <juce_graphics/juce_graphics.h>

/** The named colours of the cockpit look. Panels, the main window and the look-and-feel all take
    their colours from here, so one value changes everywhere at once. */
namespace tk::space::palette
{

inline const juce::Colour window      { 0xff111316 };  ///< window backgrounds, caption of a lit text button
inline const juce::Colour panel       { 0xcc1d2024 };  ///< a text button's default colour: "no accent chosen"
inline const juce::Colour amber       { 0xffffb347 };  ///< the accent
inline const juce::Colour lightAmber  { 0xffffc65c };  ///< slider thumb, bright end of the value bar, hazard stripes
inline const juce::Colour orange      { 0xffff8c1a };  ///< slider track, the fader cap's centre line
inline const juce::Colour cream       { 0xffece6da };  ///< text of labels, toggles, alerts, menus and combo boxes
inline const juce::Colour green       { 0xff8fe07a };  ///< an "on" state
inline const juce::Colour red         { 0xffff3b30 };  ///< failures; accent of the EXPORT and PUNCH IT buttons
inline const juce::Colour blue        { 0xff4a8fe0 };  ///< lower colour of the ring emblem
inline const juce::Colour yellow      { 0xfff7c824 };  ///< upper colour of the ring emblem
inline const juce::Colour dimGrey     { 0xff8f939a };  ///< slider ticks, secondary texts
inline const juce::Colour grooveGrey  { 0xff34383e };  ///< slider background
inline const juce::Colour lineGrey    { 0xff4a4f55 };  ///< outlines of boxes and editors, panel separators
inline const juce::Colour screen      { 0xf80d0e10 };  ///< the dark screen of a warning card
inline const juce::Colour white       { 0xffffffff };  ///< highlights and brushed lines, always faint
inline const juce::Colour black       { 0xff000000 };  ///< shadows, always faint

} // namespace tk::space::palette
