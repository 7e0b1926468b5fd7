#include "scope/WaveFile.h"
