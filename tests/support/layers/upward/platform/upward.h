// Reaches up from the bottom layer: the build must refuse it.
#include "app/tdata.h"
