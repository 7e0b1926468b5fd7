#include "scope/ChannelDefs.h"
