#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tk
{

/** Keeps the player's audio device manager on the output the user chose.

    The choice is an output device name, stored in the settings (audioOutput); an empty name
    follows the device type's default output. A chosen device that is not connected stays
    chosen: the default output plays meanwhile, and the chosen one is opened again as soon as it
    shows up (the manager's change message after a device change re-applies the choice).

    A device that fails to open is not tried again until the device list changes; the default
    output plays instead, and the error text stays readable through lastError().

    Sends a change message (asynchronous) whenever it switched, and after every change message of
    the manager, so a settings panel can refresh itself. Message thread only. */
class AudioOutput final : public juce::ChangeBroadcaster,
                          private juce::ChangeListener
{
public:
    //==============================================================================
    /** Reads the choice from the settings, starts listening to the manager and applies the
        choice. Both references must outlive this object. */
    explicit AudioOutput (juce::AudioDeviceManager& manager);
    AudioOutput (juce::AudioDeviceManager& manager, juce::PropertiesFile& settings);
    ~AudioOutput() override;

    //==============================================================================
    /** Chooses an output by name (empty: follow the default), stores it and saves the settings,
        then opens it. A new choice is tried even if it failed before. */
    void setOutput (const juce::String& name);

    /** The stored choice; empty means the default output. */
    [[nodiscard]] juce::String chosenName() const { return storedName; }

    /** Opens the device the choice means now; does nothing when it is already open. */
    void apply();

    /** The name of the device the manager has open, empty when none. */
    [[nodiscard]] juce::String currentDeviceName() const;

    /** The output device names of the manager's current device type after a scan; empty without
        a device type. */
    [[nodiscard]] juce::StringArray outputNames() const;

    /** The message of the last device that failed to open; empty once the choice opened. */
    [[nodiscard]] juce::String lastError() const { return errorText; }

private:
    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Opens a device by name; false with errorText set when it failed. */
    bool switchTo (const juce::String& name);

    juce::AudioDeviceManager& manager;
    juce::PropertiesFile& settings;
    juce::String storedName;
    bool switching = false;

    juce::StringArray failedNames;        // devices that failed with the list below
    juce::StringArray listAtFailure;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutput)
};

} // namespace tk
