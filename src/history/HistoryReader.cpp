#include "history/HistoryReader.h"
