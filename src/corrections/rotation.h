#pragma once

#include "platform/quarterturn.h"

class LayerStack;

// The template picker's turn: turns the view's current layer by `angle`
// (a multiple of 90). Turning the photo records an undo step first (when
// the view records them). The caller fits the view afterwards.
void SchabloneFmRotateImage(LayerStack &view, int angle);
