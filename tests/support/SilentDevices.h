#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tk::testing
{

/** Output devices that are listed but never open, so the program sees "no output" whatever the
    machine has. */
class SilentDevices final : public juce::AudioIODeviceType
{
public:
    SilentDevices() : juce::AudioIODeviceType ("Silent") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override  { return wantInputs ? juce::StringArray() : juce::StringArray { "Speakers" }; }
    int getDefaultDeviceIndex (bool) const override                    { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override   { return -1; }
    bool hasSeparateInputsAndOutputs() const override                  { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

} // namespace tk::testing
