/*
 * Answers language index 0 on every call, holding no state.
 */
#include "ui/PendingServices.h"

namespace tk
{
int getLanguage() { return 0; }
}
