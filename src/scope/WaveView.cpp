#include "scope/WaveView.h"
