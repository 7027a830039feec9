#pragma once

#include "core/Analysis.h"
#include "core/DecodedAudio.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace tk
{

/** Plays the analysed file with a metronome clicking on its beat grid. */
class Player : public juce::AudioSource
{
public:
    Player();
    ~Player() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

    /** Loads the analysed file and its grid; false when the file can't be read. With `audio`, plays
        that (the decoded audio the analysis read); without, decodes the file, which blocks. */
    bool load (const Analysis& analysis, std::shared_ptr<const DecodedAudio> audio = {});
    void unload();

    /** The decoded audio being played; null when nothing is loaded. Message thread. */
    std::shared_ptr<const DecodedAudio> decodedAudio() const { return decoded; }

    void setGrid (const Grid& grid);
    void setBeatTime (int index, double time);
    void setPosition (double seconds);

    double positionSeconds() const;
    double lengthSeconds() const;
    bool isPlaying() const { return transport.isPlaying(); }
    void start();
    void stop() { transport.stop(); }

    /** The grid the metronome follows (a speech gets its own 124 BPM grid). */
    Grid currentGrid() const;
    /** The same grid itself, for drawing: only the message thread changes it. */
    const Grid& gridForDrawing() const { return grid; }

    std::atomic<bool> metronomeOn { true };
    std::atomic<float> metronomeLevel { 0.7f };
    std::atomic<float> clickBoost { 1.4125375f };
    std::atomic<float> duckDb { 0.0f };
    std::atomic<float> musicLevel { 1.0f };

    /** A pre-rendered click: a decaying sine of 50 ms. */
    static juce::AudioBuffer<float> makeClick (double rate, double frequency, float amplitude);

private:
    struct PendingClick
    {
        const juce::AudioBuffer<float>* click = nullptr;
        int32_t position = 0;
    };

    void mixClicks (double s, double e, const juce::AudioSourceChannelInfo& block);
    void resetSchedule();

    double blockTime = 0.0;
    std::atomic<bool> resync { true };
    juce::AudioBuffer<float> accentClick, beatClick;
    std::vector<PendingClick> pendingClicks;
    double scheduledUpTo = -1e9;
    juce::TimeSliceThread readAhead { "Tiklo read-ahead" };
    juce::AudioTransportSource transport;
    std::shared_ptr<const DecodedAudio> decoded;   // outlives the reader of its scratch file
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    Grid grid;
    mutable juce::SpinLock lock;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> musicGain { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
};

/** Music gain for a level slider: the square of the level, 1 for a level that is not a number. */
float musicLevelGain (float level);
/** How much the music is lowered under the metronome, as a gain. */
float duckingGain (bool metronomeOn, float metronomeLevel, float duckDb);
/** The click gain for a metronome level and a loudness boost. */
float clickGain (float metronomeLevel, float boost);

} // namespace tk
