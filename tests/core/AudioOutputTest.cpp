/*
 * Drives tk::AudioOutput through a real juce::AudioDeviceManager on top of a fake device type, so
 * no sound hardware is involved. A FakeRig holds the device list, the default and the failures.
 * The tests edit it, announce a change, and see which device ends up open. News of a change
 * travels as messages, so a test has to run the dispatch loop with settle() before it checks the
 * outcome of a change in the list. The rig also counts open attempts, which is how needless
 * reopening and endless retries are caught.
 */
#include "core/AudioOutput.h"
#include "core/Settings.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace
{
    /** What the fake sound system offers, shared by the fake device type and its devices. */
    struct FakeRig
    {
        // The fake type and its devices keep a reference to the rig, so an edit here takes effect
        // at their next call, without creating anything anew.
        juce::StringArray devices;
        // An index into devices. A test that reorders or shortens the list has to keep it in
        // range.
        int defaultIndex = 0;
        juce::StringArray failing;   // these devices refuse to open
        int opens = 0;
    };

    class FakeDevice final : public juce::AudioIODevice
    {
    public:
        FakeDevice (const juce::String& deviceName, FakeRig& r) : juce::AudioIODevice (deviceName, "Fake"), rig (r) {}
        // Closing here also stops, so a callback that is still attached hears audioDeviceStopped
        // before the device goes.
        ~FakeDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override        { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override         { return {}; }
        juce::Array<double> getAvailableSampleRates() override    { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override       { return { 512 }; }
        int getDefaultBufferSize() override                       { return 512; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int) override
        {
            // Counted before the failure check, so refused attempts count too. The retry tests
            // depend on that.
            ++rig.opens;

            // JUCE takes a non-empty result as the error text and an empty one as success. A
            // refusal returns before any state changes, so isOpen() stays false.
            if (rig.failing.contains (getName()))
                return "The fake device " + getName() + " is busy";

            activeOutputs = outputs;
            sampleRate = rate;
            isOpenNow = true;
            return {};
        }

        void close() override                                     { stop(); isOpenNow = false; }
        bool isOpen() override                                    { return isOpenNow; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            callback = newCallback;

            // The callback is told about the start but is never asked for audio, so these tests
            // cover the choice of device and not the sound.
            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);
        }

        void stop() override
        {
            // The callback is cleared before it is told, so stop(), then close(), then the
            // destructor send audioDeviceStopped once and not three times.
            if (auto* old = std::exchange (callback, nullptr))
                old->audioDeviceStopped();
        }

        bool isPlaying() override                                 { return callback != nullptr; }
        juce::String getLastError() override                      { return {}; }
        int getCurrentBufferSizeSamples() override                { return 512; }
        double getCurrentSampleRate() override                    { return sampleRate; }
        int getCurrentBitDepth() override                         { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override  { return {}; }
        int getOutputLatencyInSamples() override                  { return 0; }
        int getInputLatencyInSamples() override                   { return 0; }

    private:
        FakeRig& rig;
        juce::AudioIODeviceCallback* callback = nullptr;
        juce::BigInteger activeOutputs;
        double sampleRate = 44100.0;
        bool isOpenNow = false;
    };

    class FakeDeviceType final : public juce::AudioIODeviceType
    {
    public:
        explicit FakeDeviceType (FakeRig& r) : juce::AudioIODeviceType ("Fake"), rig (r) {}

        // Nothing to scan: the names are read from the rig at each call.
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputs) const override  { return wantInputs ? juce::StringArray() : rig.devices; }
        int getDefaultDeviceIndex (bool forInput) const override           { return forInput ? -1 : rig.defaultIndex; }
        bool hasSeparateInputsAndOutputs() const override                  { return true; }

        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
        {
            // -1 stands for no device, for any input, and for an open device whose name has left
            // the list, as after unplugging.
            return device != nullptr && ! asInput ? rig.devices.indexOf (device->getName()) : -1;
        }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
        {
            // The caller owns the new device. A name that is not plugged in gives nullptr, so an
            // unplugged device cannot be opened by its old name.
            return rig.devices.contains (outputName) ? new FakeDevice (outputName, rig) : nullptr;
        }

        /** What the system does when a device is plugged in or out. */
        void announceDeviceChange() { callDeviceChangeListeners(); }

    private:
        FakeRig& rig;
    };

    class AudioOutputTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            settings = tk::openSettingsFile (scratch.folder.getChildFile ("Tiklo.settings"));

            rig.devices = { "Speakers", "Headphones" };
            auto type = std::make_unique<FakeDeviceType> (rig);
            // The manager takes ownership in the next step, so this plain pointer is kept to
            // announce changes later. It is valid as long as the manager lives.
            fakeType = type.get();
            manager.addAudioDeviceType (std::move (type));
            manager.setCurrentAudioDeviceType ("Fake", true);
            settle();
        }

        // An AudioOutput is a local of the test body, so it is already gone when the settings it
        // was given are destroyed here.
        void TearDown() override { settings.reset(); }

        /** Lets every pending change message arrive. */
        static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (150); }

        void plugInOrOut (const juce::StringArray& devices)
        {
            // The list has to change before the announcement, since listeners read the names when
            // they are told.
            rig.devices = devices;
            fakeType->announceDeviceChange();
            settle();
        }

        tk::testing::ScratchFolder scratch { "tiklo-audio-output-test" };
        std::unique_ptr<juce::PropertiesFile> settings;
        // Declared before the manager so that it is destroyed after it: the manager's device type
        // and devices refer to the rig until they go.
        FakeRig rig;
        juce::AudioDeviceManager manager;
        FakeDeviceType* fakeType = nullptr;
    };

    struct ChangeCounter final : public juce::ChangeListener
    {
        // A ChangeBroadcaster can merge several changes into one message, so the count shows that
        // something changed, not how often.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

//==============================================================================
TEST_F (AudioOutputTest, AnEmptyChoicePlaysTheDefaultAndFollowsIt)
{
    tk::AudioOutput output (manager, *settings);
    ChangeCounter changes;
    output.addChangeListener (&changes);

    EXPECT_EQ (output.currentDeviceName(), "Speakers");
    EXPECT_EQ (output.outputNames(), juce::StringArray ({ "Speakers", "Headphones" }));

    rig.defaultIndex = 1;
    // The list stays the same and only the default has moved, which must be enough to switch when
    // no device was chosen.
    plugInOrOut (rig.devices);

    EXPECT_EQ (output.currentDeviceName(), "Headphones");
    EXPECT_GT (changes.count, 0);
    EXPECT_TRUE (output.lastError().isEmpty());
    // The counter is destroyed before the output, so it has to be removed first or the output
    // would keep a pointer to a dead listener.
    output.removeChangeListener (&changes);
}

TEST_F (AudioOutputTest, AChosenDeviceComesBackWhenItIsPluggedInAgain)
{
    tk::AudioOutput output (manager, *settings);
    output.setOutput ("Headphones");

    EXPECT_EQ (output.currentDeviceName(), "Headphones");
    // A second PropertiesFile reads the file itself, so this passes only if setOutput has already
    // written the choice to disk.
    EXPECT_EQ (tk::openSettingsFile (settings->getFile())->getValue (tk::settingKeys::audioOutput), "Headphones");

    plugInOrOut ({ "Speakers" });
    EXPECT_EQ (output.currentDeviceName(), "Speakers");
    // The fallback must not overwrite the choice, or nothing would be left to return to when the
    // headphones come back.
    EXPECT_EQ (output.chosenName(), "Headphones");

    plugInOrOut ({ "Speakers", "Headphones" });
    EXPECT_EQ (output.currentDeviceName(), "Headphones");
}

TEST_F (AudioOutputTest, TheStoredChoiceIsOpenedAtStart)
{
    // The spaces around the stored name must be ignored when it is matched against the device
    // list.
    settings->setValue (tk::settingKeys::audioOutput, "  Headphones ");
    tk::AudioOutput output (manager, *settings);

    EXPECT_EQ (output.currentDeviceName(), "Headphones");
}

TEST_F (AudioOutputTest, ChoosingTheOpenDeviceReopensNothing)
{
    tk::AudioOutput output (manager, *settings);
    output.setOutput ("Speakers");
    settle();
    // Taken after the first setOutput has settled, so only opens caused by the repeated choice and
    // by apply() would show up.
    const auto opensBefore = rig.opens;

    output.setOutput ("Speakers");
    output.apply();
    settle();

    EXPECT_EQ (rig.opens, opensBefore);
    EXPECT_EQ (output.currentDeviceName(), "Speakers");
}

TEST_F (AudioOutputTest, ANameInOtherLetterCaseFallsBackToTheDefault)
{
    settings->setValue (tk::settingKeys::audioOutput, "headphones");
    tk::AudioOutput output (manager, *settings);

    EXPECT_EQ (output.currentDeviceName(), "Speakers");
    // Device names match by exact case, and the stored text is kept as it was even though no
    // device fits it.
    EXPECT_EQ (output.chosenName(), "headphones");
}

TEST_F (AudioOutputTest, ADeviceThatFailsIsNotRetriedUntilTheDeviceListChanges)
{
    rig.failing = { "Headphones" };
    tk::AudioOutput output (manager, *settings);
    output.setOutput ("Headphones");
    settle();

    EXPECT_EQ (output.currentDeviceName(), "Speakers") << "the default plays instead";
    EXPECT_TRUE (output.lastError().contains ("busy")) << output.lastError();

    const auto opensAfterFailure = rig.opens;
    // Falling back to the default sends change messages of its own. Two more rounds of dispatching
    // would reveal an output that answers them by trying the failed device again.
    settle();
    settle();
    EXPECT_EQ (rig.opens, opensAfterFailure) << "no endless retry";
    EXPECT_EQ (output.currentDeviceName(), "Speakers");
    EXPECT_TRUE (output.lastError().isNotEmpty());

    rig.failing.clear();
    // The failure is lifted first, then the list changes by one new name. That change is what
    // permits another try at the chosen device, and its success clears the error.
    plugInOrOut ({ "Speakers", "Headphones", "USB Interface" });

    EXPECT_EQ (output.currentDeviceName(), "Headphones");
    EXPECT_TRUE (output.lastError().isEmpty());
}

TEST_F (AudioOutputTest, WhenEveryDeviceFailsNothingLoops)
{
    rig.failing = { "Speakers", "Headphones" };
    // SetUp may have left a device open, and an open one would hide the failures. From here each
    // attempt has to go through open() and be refused.
    manager.closeAudioDevice();
    tk::AudioOutput output (manager, *settings);
    settle();

    const auto opens = rig.opens;
    settle();
    settle();

    EXPECT_EQ (rig.opens, opens);
    EXPECT_TRUE (output.currentDeviceName().isEmpty());
    EXPECT_TRUE (output.lastError().isNotEmpty());
}

TEST (AudioOutput, WithoutADeviceTypeThereIsNothingToOpen)
{
    const tk::testing::ScratchFolder scratch ("tiklo-audio-output-test");
    {
        auto settings = tk::openSettingsFile (scratch.folder.getChildFile ("Tiklo.settings"));
        // No device type is added to this manager, so the output has to cope with empty answers
        // from its constructor onwards.
        juce::AudioDeviceManager manager;
        tk::AudioOutput output (manager, *settings);

        EXPECT_TRUE (output.outputNames().isEmpty());
        EXPECT_TRUE (output.currentDeviceName().isEmpty());
    }
}
