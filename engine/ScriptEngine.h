#pragma once

// The script engine as a whole: replacing in lines (Substitution.h) and making scripts (Generation.h).

#include "Generation.h"
#include "Substitution.h"
