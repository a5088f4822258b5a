// Logic that includes a window: the build must refuse it.
#include "template/ui/tschablonefm.h"
