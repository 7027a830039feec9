#include "analysis/Repairs.h"

#include "analysis/Attacks.h"

namespace tk
{

// Not built yet: each of these leaves the grid as it is and writes no note.

std::array<int, 4> voteArrangementChanges (const std::vector<double>&, const std::vector<float>&, double)
{
    return {};
}

} // namespace tk
