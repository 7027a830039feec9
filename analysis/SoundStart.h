#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tk
{

//==============================================================================
/** Measures level, a click-proof floor level and voicing per 10-ms block of 8000-Hz audio.

    The audio goes through two fourth-order Butterworth high-passes at 80 Hz first. Everything is
    worked out lazily: the filter runs only as far as a question needs, keeping a checkpoint every
    40 samples so any window can be refiltered from close by, and every block value is cached.
    Block k is centred on sample 80 k. Blocks before the start block are never asked for.

    The samples are not copied: they must outlive the scanner. Not thread-safe (it caches).
*/
class SoundScanner final
{
public:
    /** @param samples8k   mono samples at 8000 Hz; kept by reference
        @param reference   the RMS level that counts as 0 dB (raised to at least 1e-12)
        @param startBlock  the first block that will be asked for
    */
    SoundScanner (const std::vector<float>& samples8k, double reference, int startBlock);

    //==============================================================================
    /** Filters on up to sample p (at most to the end of the audio). */
    void advanceTo (int64_t p);

    /** The energy of the filtered audio from the filter's start up to sample p (exclusive). */
    [[nodiscard]] double energyUpTo (int64_t p);

    /** The filtered energy of samples a .. b - 1, clipped to the audio; 0 for an empty range. */
    [[nodiscard]] double energyBetween (int64_t a, int64_t b);

    //==============================================================================
    /** Level in dB of the 50-ms window around block k. */
    [[nodiscard]] double levelDb (int k);

    /** Level in dB of the three quietest of five 10-ms windows around block k. */
    [[nodiscard]] double floorLevelDb (int k);

    /** How clearly the 50 ms around block k repeat at a pitch of about 79 to 533 Hz, 0 to 1. */
    [[nodiscard]] double voicing (int k);

    /** The number of blocks, ceil (samples / 80). */
    [[nodiscard]] int numBlocks() const noexcept { return blocks; }

private:
    struct Checkpoint
    {
        double energy = 0.0;
        std::array<double, 8> state {};
    };

    double filterSample (std::array<double, 8>& state, double x) const noexcept;
    double dbOf (double rms) const noexcept;
    void filteredRange (int64_t from, int64_t to, std::vector<double>& out);
    double* cacheFor (std::vector<double>& cache, int k);

    const std::vector<float>& x;
    int64_t n = 0;
    int blocks = 0;
    int start = 0;
    double ref = 1.0e-12;
    int64_t filterStart = 0;
    std::array<std::array<double, 5>, 4> coefficients {};   // b0, b1, b2, a1, a2 per section
    std::array<double, 8> state {};
    double energy = 0.0;
    int64_t position = 0;
    std::vector<Checkpoint> checkpoints;
    std::vector<double> levelCache, floorCache, voicingCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundScanner)
};

//==============================================================================
/** The block where the first real sound begins, from the first start block a0 on.

    Decides whether the stretch from a0 is only a quieter lead-in (breath, room noise, a soft count)
    before the first word and, if so, returns the block where that word begins; otherwise a0.
    @param samples8k  mono samples at 8000 Hz
    @param reference  the RMS level of 0 dB
*/
[[nodiscard]] int findFirstSound (const std::vector<float>& samples8k, double reference, int a0);

/** The times (s) where the sound rises above a threshold after at least a beat of quiet.

    The quiet needed is periodSeconds x factor. When firstSound is given it receives the time of
    the first real sound (see findFirstSound), or 0 when there is no start.
*/
[[nodiscard]] std::vector<double> findSoundStarts (const std::vector<float>& samples, double sampleRate,
                                                   double periodSeconds, double factor,
                                                   double* firstSound = nullptr);

//==============================================================================
/** The noise floor in dB below full scale: audio whose loudest 50 ms stay below it (dither,
    digital silence, the hiss of an empty channel) holds no sound to start from. */
constexpr double soundFloorDb = -60.0;

/** The level in dB below full scale of the loudest 50-ms window (RMS around the window's own
    mean, so a DC offset is no sound); -infinity for digital silence or no samples. */
[[nodiscard]] double loudestLevelDb (const std::vector<float>& samples, double sampleRate);

/** True when the loudest 50 ms of the audio stay below soundFloorDb. */
[[nodiscard]] bool isBelowSoundFloor (const std::vector<float>& samples, double sampleRate);

} // namespace tk
