#include "analysis/Repairs.h"

#include "analysis/Attacks.h"

namespace tk
{

// Not built yet: each of these leaves the grid as it is and writes no note.

std::vector<double> followDriftingClock (const std::vector<double>& beats, AttackSpectrum&, std::vector<std::string>&)
{
    return beats;
}

std::vector<double> straightenIntroOutro (const std::vector<double>& beats, const std::vector<float>&,
                                          std::vector<std::string>&, bool)
{
    return beats;
}

PastedStart findPastedStart (std::vector<double>&, AttackSpectrum&, std::vector<std::string>&)
{
    return {};
}

double findMusicStart (const std::vector<float>&, double)
{
    return 0.0;
}

int carryBackToMusic (std::vector<double>&, double, int, int)
{
    return 0;
}

std::array<int, 4> voteArrangementChanges (const std::vector<double>&, const std::vector<float>&, double)
{
    return {};
}

} // namespace tk
