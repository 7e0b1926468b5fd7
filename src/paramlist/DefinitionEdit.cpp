#include "paramlist/DefinitionEdit.h"
