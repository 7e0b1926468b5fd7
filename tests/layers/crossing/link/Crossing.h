// A link header that reaches up into the application shell: the layer
// check must refuse it.
#pragma once

#include "app/IniFile.h"
#include "link/CommLayer.h"
