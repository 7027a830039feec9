#include "analysis/Attacks.h"

namespace tk
{

class AttackSpectrum::Engine {};

AttackSpectrum::AttackSpectrum (std::span<const float> s, double sampleRate, double)
    : samples (s), rate (sampleRate) {}
AttackSpectrum::~AttackSpectrum() = default;
float AttackSpectrum::fluxAt (int64_t) { return 0.0f; }
double AttackSpectrum::fluxTime (int64_t k) const noexcept { return ((double) hop * (double) (k + 1) + 435.2) / rate; }
void AttackSpectrum::computeBlock (int64_t) {}

void findAttacks (std::vector<double>& times, AttackSpectrum&, std::vector<bool>* found, double, double)
{
    if (found != nullptr)
        found->assign (times.size(), false);
}

void findAttacks (std::vector<double>& times, std::span<const float> samples, double sampleRate,
                  std::vector<bool>* found, double window, double maxFrequency, double ratio)
{
    AttackSpectrum spectrum (samples, sampleRate, maxFrequency);
    findAttacks (times, spectrum, found, window, ratio);
}

double snapToAttack (std::span<const float> samples, double sampleRate, double t, bool* found)
{
    std::vector<double> times { t };
    std::vector<bool> flags;
    findAttacks (times, samples, sampleRate, &flags, 0.015, 4000.0, 3.0);
    if (found != nullptr)
        *found = flags[0];
    return times[0];
}

AttackFit fitToAttacks (const std::vector<double>& modelBeats, AttackSpectrum&, std::vector<std::string>&)
{
    AttackFit fit;
    fit.beats = modelBeats;
    fit.lineBeats = modelBeats;
    fit.found.assign (modelBeats.size(), false);
    return fit;
}

} // namespace tk
