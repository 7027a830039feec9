#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tk
{

//==============================================================================
/**
    The spectral flux of a file's mono samples on one fixed grid of analysis frames, shared by
    every attack search of an analysis so that no frame is transformed twice.

    Frame k starts at sample 32 k and holds 512 samples under a Hann window; its lowest bins up
    to the frequency limit are compressed as log(1 + 100 |X|). Flux k, the rise from frame k to
    frame k + 1, lies at sample 32 (k + 1) + 435.2. Flux is computed lazily in small blocks the
    first time a search reaches it, so memory stays at one float per 32 samples.

    Not thread-safe: one analysis thread uses it. The samples must outlive the spectrum.
*/
class AttackSpectrum final
{
public:
    AttackSpectrum (std::span<const float> samples, double sampleRate, double maxFrequency = 4000.0);
    ~AttackSpectrum();

    double getSampleRate() const noexcept { return rate; }
    int64_t getNumSamples() const noexcept { return (int64_t) samples.size(); }
    /** The number of flux values (0 for fewer than two whole frames). */
    int64_t getNumFlux() const noexcept { return numFlux; }

    /** Flux between frames k and k + 1; k must lie in 0 .. getNumFlux() - 1. */
    float fluxAt (int64_t k);

    /** The time in seconds of flux k. */
    double fluxTime (int64_t k) const noexcept;

    static constexpr int frameSize = 512;
    static constexpr int hop = 32;

private:
    class Engine;
    void computeBlock (int64_t block);

    std::span<const float> samples;
    double rate = 0.0;
    int64_t numFlux = 0;
    std::vector<float> flux;
    std::vector<uint8_t> blockDone;
    std::unique_ptr<Engine> engine;

    AttackSpectrum (const AttackSpectrum&) = delete;
    AttackSpectrum& operator= (const AttackSpectrum&) = delete;
};

//==============================================================================
/** What fitting the model's beats to the attacks of the audio found. */
struct AttackFit
{
    std::vector<double> beats;      // the model's beats moved onto their attacks (s)
    std::vector<double> lineBeats;  // the beats on the straight line(s), else a copy of beats
    std::vector<bool> found;        // parallel to beats: an attack was accepted
    int32_t pieces = 0;             // straight stretches accepted (0 none)
    bool oneLine = false;           // one line holds through the whole track
    bool carried = false;           // the line was carried through a stretch without a beat
    std::string note;               // why no straight line was accepted; empty when one was
};

/** Counts of countOnTheMusic. */
struct OnTheMusic
{
    int32_t onMusic = 0;
    int32_t considered = 0;
    int32_t longestMiss = 0;
};

//==============================================================================
/** Moves each time onto the strongest attack within window seconds of it when that attack's flux
    is more than ratio times the median flux of the stretch searched. A time whose stretch
    (window plus one frame either side) leaves the file stays and is not found. found, when
    given, is resized to the times and tells which moved. */
void findAttacks (std::vector<double>& times, AttackSpectrum& spectrum, std::vector<bool>* found,
                  double window, double ratio);

/** The same on samples of their own (a spectrum is made for this one call). */
void findAttacks (std::vector<double>& times, std::span<const float> samples, double sampleRate,
                  std::vector<bool>* found, double window, double maxFrequency, double ratio);

/** The attack within 15 ms of t, or t when none is accepted. The samples must reach at least
    15 ms plus 512 samples beyond t on both sides, else nothing is found. */
double snapToAttack (std::span<const float> samples, double sampleRate, double t, bool* found = nullptr);

/** Snaps the model's beats onto their attacks, corrects a consistent lag of the model and tests
    whether the attacks lie on one or a few straight lines. Appends English notes. */
AttackFit fitToAttacks (const std::vector<double>& modelBeats, AttackSpectrum& spectrum,
                        std::vector<std::string>& notes);

//==============================================================================
// The steps of fitToAttacks, for the other repairs and for tests.

/** One line, or else straight pieces, through the found beats; replaces beats on success.
    Returns the number of straight stretches (0 none). */
int fitLines (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum,
              std::string& note, bool& oneLine);
bool fitOneLine (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum, std::string& note);
int fitPieces (std::vector<double>& beats, const std::vector<bool>& found, AttackSpectrum& spectrum, std::string& note);
OnTheMusic countOnTheMusic (const std::vector<double>& beats, const std::vector<bool>& considered, AttackSpectrum& spectrum);
double consistentOffset (const std::vector<double>& beats, AttackSpectrum& spectrum);
bool lineDrifted (const std::vector<double>& beats, AttackSpectrum& spectrum);
bool holdsAtNearbyLags (const std::vector<double>& modelBeats, double offset, AttackSpectrum& spectrum);
int countSixteenthHits (const std::vector<double>& beats, AttackSpectrum& spectrum);

/** Stretches (first and last fill time, s) where the line through the attacks was carried
    through a loss of the beat; beats and found are rebuilt with the fills. */
struct CarriedStretch
{
    double first = 0.0;
    double last = 0.0;
};
std::vector<CarriedStretch> carryLineThroughGaps (std::vector<double>& beats, std::vector<bool>& found, AttackSpectrum& spectrum);

} // namespace tk
