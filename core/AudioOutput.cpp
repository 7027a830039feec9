/*
 * Turns a stored device name into an open output. The constructor, setOutput and the manager's
 * change messages all lead to apply, which rescans, works out a target and lets switchTo open it.
 * Since opening a device itself causes change messages, apply has to settle: a repeat call stops
 * when the target is already open or listed in failedNames.
 */
#include "core/AudioOutput.h"

#include "core/Settings.h"

namespace tk
{

AudioOutput::AudioOutput (juce::AudioDeviceManager& m)
    : AudioOutput (m, getSettings())
{
}

AudioOutput::AudioOutput (juce::AudioDeviceManager& m, juce::PropertiesFile& s)
    : manager (m), settings (s)
{
    storedName = settings.getValue (settingKeys::audioOutput).trim();
    manager.addChangeListener (this);
    apply();
}

AudioOutput::~AudioOutput()
{
    manager.removeChangeListener (this);
}

//==============================================================================
void AudioOutput::setOutput (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    storedName = name;
    writeSetting (settings, settingKeys::audioOutput, name);

    failedNames.clear();
    listAtFailure.clear();
    errorText.clear();

    apply();
    sendChangeMessage();
}

void AudioOutput::apply()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr || switching)
        return;

    type->scanForDevices();
    const auto names = type->getDeviceNames (false);

    // A device that failed gets another chance only when something was plugged in or out;
    // retrying it at every change message would loop, since each failed open sends one.
    if (names != listAtFailure)
    {
        failedNames.clear();
        listAtFailure.clear();
    }

    const auto defaultIndex = type->getDefaultDeviceIndex (false);
    const auto defaultName = juce::isPositiveAndBelow (defaultIndex, names.size()) ? names[defaultIndex]
                                                                                    : juce::String();
    // The match is case-sensitive. storedName stays untouched when its device is absent, so a
    // later scan can still find it.
    const auto chosen = storedName.isNotEmpty() && names.contains (storedName, false) ? storedName
                                                                                      : defaultName;

    // With USB chosen and Speakers as default, a failing USB enters failedNames and Speakers is
    // tried next. When both are the same name, the second pass skips it.
    for (const auto& target : { chosen, defaultName })
    {
        if (target.isEmpty() || failedNames.contains (target, false))
            continue;

        if (currentDeviceName() == target || switchTo (target))
        {
            // errorText survives when the default opens in place of a failed choice.
            if (target == chosen)
                errorText.clear();

            return;
        }

        failedNames.addIfNotAlreadyThere (target);
        listAtFailure = names;
    }
}

bool AudioOutput::switchTo (const juce::String& name)
{
    // The flag resets on every return path; until then a re-entered apply returns early.
    const juce::ScopedValueSetter<bool> busy (switching, true);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.useDefaultOutputChannels = true;
    // Zero leaves rate and buffer size to JUCE instead of carrying over the previous device's
    // values.
    setup.sampleRate = 0.0;
    setup.bufferSize = 0;

    auto error = manager.setAudioDeviceSetup (setup, true);
    sendChangeMessage();

    if (error.isEmpty())
    {
        // An empty error is not enough: success also needs an open device.
        auto* device = manager.getCurrentAudioDevice();

        if (device != nullptr && device->isOpen())
            return true;

        error = "Can't open " + name;
    }

    errorText = error;
    return false;
}

juce::String AudioOutput::currentDeviceName() const
{
    if (auto* device = manager.getCurrentAudioDevice())
        return device->getName();

    return {};
}

juce::StringArray AudioOutput::outputNames() const
{
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return {};

    type->scanForDevices();
    return type->getDeviceNames (false);
}

void AudioOutput::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // During a switch apply is already running, so only the listeners are told.
    if (! switching)
        apply();

    sendChangeMessage();
}

} // namespace tk
