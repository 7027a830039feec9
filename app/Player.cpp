/*
 * Plays decoded audio through a transport and mixes metronome clicks onto it at the beats of a
 * grid. The message thread loads audio, moves the position and edits the grid. The audio thread
 * pulls blocks, applies the music gain, adds the clicks and limits the sum, in that order. The
 * spin lock guards the grid and the click schedule, and the audio thread only tries it. A jump is
 * announced through the resync flag, which makes the next block take its time from the transport
 * again.
 */
#include "app/Player.h"

#include "analysis/AnalyseFile.h"

#include <cmath>
#include <numbers>

namespace tk
{

float musicLevelGain (float level)
{
    // Tested before the clamp because jlimit hands a NaN straight through. A level of 0.7 gives a
    // gain of 0.49.
    if (std::isnan (level))
        return 1.0f;
    const float l = juce::jlimit (0.0f, 1.0f, level);
    return l * l;
}

float duckingGain (bool metronomeOn, float metronomeLevel, float duckDb)
{
    if (! metronomeOn || ! std::isfinite (metronomeLevel) || ! (duckDb > 0.0f))
        return 1.0f;
    // At level 0.7 the whole duckDb applies, at 0.35 half of it. Above 0.7 the cap of 3 dB holds:
    // level 1 with duckDb 3 would otherwise give about 4.3 dB.
    const float x = std::min (3.0f, juce::jlimit (0.0f, 1.0f, metronomeLevel) * duckDb / 0.7f);
    return juce::Decibels::decibelsToGain (-x, -100.0f);
}

float clickGain (float metronomeLevel, float boost)
{
    const float g = metronomeLevel * boost;
    // Written as a negated comparison so that a NaN product gives silence as well as a negative
    // one.
    if (! std::isfinite (metronomeLevel) || ! (g >= 0.0f))
        return 0.0f;
    return std::min (1.8f, g);
}

juce::AudioBuffer<float> Player::makeClick (double rate, double frequency, float amplitude)
{
    // 2205 samples at 44100 Hz. Below 40 Hz the length is 1, which mixClicks takes as no click.
    const int length = std::max (1, (int) (0.05 * rate));
    juce::AudioBuffer<float> click (1, length);
    for (int i = 0; i < length; ++i)
        click.setSample (0, i, (float) (std::sin (2.0 * std::numbers::pi * frequency * i / rate) * std::exp (-90.0 * i / rate))
                                   * amplitude);
    return click;
}

Player::Player()
{
    readAhead.startThread();
}

Player::~Player()
{
    // The transport must let go of the source and of the read-ahead thread before either of them
    // ends.
    transport.setSource (nullptr);
    readAhead.signalThreadShouldExit();
    readAhead.waitForThreadToExit (2000);
    readerSource.reset();
}

void Player::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    sampleRate = rate;
    transport.prepareToPlay (samplesPerBlockExpected, rate);
    musicGain.reset (rate, std::floor (0.05 * rate) / rate);
    musicGain.setCurrentAndTargetValue (1.0f);
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        accentClick = makeClick (rate, 1600.0, 0.5f);
        beatClick = makeClick (rate, 1000.0, 0.33f);
        // Pending clicks hold positions in the buffers just replaced. The reserve matches the
        // limit of 16 in mixClicks, so adding a click doesn't allocate on the audio thread.
        pendingClicks.clear();
        pendingClicks.reserve (16);
    }
    resync = true;
}

void Player::releaseResources()
{
    transport.releaseResources();
}

// The caller holds the lock. Clicks still ringing are cut, and beats may be scheduled again from
// the current position on.
void Player::resetSchedule()
{
    scheduledUpTo = -1e9;
    pendingClicks.clear();
}

bool Player::load (const Analysis& analysis, std::shared_ptr<const DecodedAudio> audio)
{
    // Taken apart from the outside in: transport, reader source, then the audio it reads. A load
    // that fails after this leaves nothing to play.
    transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
    decoded.reset();

    // The decoded audio, never the file itself: a seek can't reach a decoder's fault.
    if (audio == nullptr)
        audio = openDecodedAudio (analysis.path).audio;
    auto reader = audio != nullptr ? audio->createReader() : nullptr;
    if (reader == nullptr)
        return false;

    decoded = std::move (audio);
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    transport.setSource (readerSource.get(), 65536, &readAhead, decoded->sampleRate);

    const float loudness = analysis.loudness;
    // Louder music gets louder clicks and more ducking. At -16 or below t is 0: 3 dB of boost, no
    // ducking. At -13 it is 0.5: 4.5 dB and 1.5 dB. From -10 up it is 1: 6 dB and 3 dB.
    const float t = std::isfinite (loudness) ? juce::jlimit (0.0f, 1.0f, (loudness + 16.0f) / 6.0f) : 0.0f;
    clickBoost = std::pow (10.0f, (3.0f + 3.0f * t) / 20.0f);
    duckDb = 3.0f * t;

    Grid copy = analysis.grid;
    if (copy.type == 2)
    {
        const double p = 60.0 / 124.0;
        const double length = analysis.sampleRate > 0.0 ? (double) analysis.lengthInSamples / analysis.sampleRate : 0.0;
        // The speech grid is placed so that a bar starts on the first sound. With firstSound 1.2
        // and p about 0.484, g0 is 0.232, one is 2 and beat 2 falls on 1.2 again.
        const double g0 = std::fmod (copy.firstSound, p);
        copy.beats.clear();
        for (double b = g0; b < length; b += p)
            copy.beats.push_back (b);
        const auto one = (int) std::lround ((copy.firstSound - g0) / p);
        copy.firstOne = ((one % 4) + 4) % 4;
        copy.tempo = 124.0;
    }

    const juce::SpinLock::ScopedLockType hold (lock);
    grid = std::move (copy);
    resetSchedule();
    return true;
}

void Player::unload()
{
    transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
    decoded.reset();
    const juce::SpinLock::ScopedLockType hold (lock);
    grid = Grid();
    pendingClicks.clear();
}

void Player::setGrid (const Grid& newGrid)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    // A speech keeps the grid that load() built for it, so edits from either side are ignored.
    if (grid.type == 2 || newGrid.type == 2)
        return;
    grid = newGrid;
    resetSchedule();
}

void Player::setBeatTime (int index, double time)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    if (index < 0 || index >= grid.numBeats() || grid.type == 2)
        return;
    grid.beats[(size_t) index] = time;
    resetSchedule();
}

void Player::setPosition (double seconds)
{
    // The transport counts in device samples and ignores a move before it knows its rate.
    const double limit = std::max (0.0, lengthSeconds() - 0.01);
    transport.setPosition (juce::jlimit (0.0, limit, seconds));
    // Set after the transport has moved. Set earlier, a block in between could use up the flag and
    // read the old position.
    resync = true;
    const juce::SpinLock::ScopedLockType hold (lock);
    resetSchedule();
}

double Player::positionSeconds() const
{
    return transport.getCurrentPosition();
}

double Player::lengthSeconds() const
{
    return transport.getLengthInSeconds();
}

void Player::start()
{
    resync = true;
    transport.start();
}

Grid Player::currentGrid() const
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return grid;
}

void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    const bool jump = resync.exchange (false);
    // Read before the transport delivers the block, which moves its position on to the block's
    // end.
    if (jump)
        blockTime = transport.getCurrentPosition();

    const bool playing = transport.isPlaying();
    transport.getNextAudioBlock (block);

    const bool metronome = metronomeOn.load();
    const float target = musicLevelGain (musicLevel.load()) * duckingGain (metronome, metronomeLevel.load(), duckDb.load());
    if (jump)
        musicGain.setCurrentAndTargetValue (target);
    else
        musicGain.setTargetValue (target);

    auto* buffer = block.buffer;
    const int channels = buffer->getNumChannels();
    if (musicGain.isSmoothing())
    {
        for (int i = 0; i < block.numSamples; ++i)
        {
            // One step of the ramp per sample, shared by all channels; a step per channel would
            // run the ramp too fast.
            const float g = musicGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                buffer->getWritePointer (c, block.startSample)[i] *= g;
        }
    }
    else if (musicGain.getCurrentValue() != 1.0f)
    {
        for (int c = 0; c < channels; ++c)
            buffer->applyGain (c, block.startSample, block.numSamples, musicGain.getCurrentValue());
    }

    if (playing)
    {
        const double s = blockTime;
        const double e = s + block.numSamples / sampleRate;
        blockTime = e;
        mixClicks (s, e, block);
    }
    else if (const juce::SpinLock::ScopedTryLockType held (lock); held.isLocked())
    {
        // Clicks cut off by a stop must not ring on at the next start.
        pendingClicks.clear();
    }

    for (int c = 0; c < channels; ++c)
    {
        float* data = buffer->getWritePointer (c, block.startSample);
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float v = data[i];
            if (! std::isfinite (v))
                data[i] = 0.0f;
            else if (const float m = std::abs (v); m > 0.9f)
                data[i] = std::copysign (0.9f + 0.1f * std::tanh ((m - 0.9f) / 0.1f), v);
        }
    }
}

void Player::mixClicks (double s, double e, const juce::AudioSourceChannelInfo& block)
{
    // The audio thread never waits for the message thread: a held lock means no clicks this block.
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (! held.isLocked())
        return;

    if (grid.numBeats() < 2 || accentClick.getNumSamples() <= 1 || beatClick.getNumSamples() <= 1)
        return;

    const double a = grid.timeToBeat (s), b = grid.timeToBeat (e);
    if (metronomeOn.load() && a < b && b - a < 8.0)
    {
        for (auto k = (int64_t) std::ceil (a); (double) k < b; ++k)
        {
            // Beats below this mark were handled by an earlier block.
            if ((double) k < scheduledUpTo)
                continue;
            const double time = grid.beatToTime ((double) k);
            // A beat just before the block's end can round to numSamples, so it is held at the
            // last sample. The negated offset is stored as a position: -100 means the click starts
            // 100 samples into the block.
            const auto offset = juce::jlimit<long> (0, block.numSamples - 1, std::lround ((time - s) * sampleRate));
            const auto* click = grid.barAndBeat (k).beat == 0 ? &accentClick : &beatClick;
            if (pendingClicks.size() < 16)
                pendingClicks.push_back ({ click, (int32_t) -offset });
        }
    }
    scheduledUpTo = b;

    const float g = clickGain (metronomeLevel.load(), clickBoost.load());
    auto* buffer = block.buffer;
    for (auto& pending : pendingClicks)
    {
        const int q = pending.position;
        const float* click = pending.click->getReadPointer (0);
        const int length = pending.click->getNumSamples();
        // Starts at the click's first sample inside this block. What doesn't fit is carried on by
        // the position added below.
        for (int i = std::max (0, -q); i < block.numSamples && q + i < length; ++i)
            for (int c = 0; c < buffer->getNumChannels(); ++c)
                buffer->getWritePointer (c, block.startSample)[i] += g * click[q + i];
        pending.position += block.numSamples;
    }
    pendingClicks.erase (std::remove_if (pendingClicks.begin(), pendingClicks.end(),
                                         [] (const PendingClick& p) { return p.position >= p.click->getNumSamples(); }),
                         pendingClicks.end());
}

} // namespace tk
