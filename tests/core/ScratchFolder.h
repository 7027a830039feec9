#pragma once

#include "support/ScratchFolder.h"

namespace tk::test
{
using tk::testing::ScratchFolder;
}
