#include "analysis/Repairs.h"

#include "analysis/Attacks.h"

namespace tk
{

// Not built yet: each of these leaves the grid as it is and writes no note.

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
