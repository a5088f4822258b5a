#pragma once

class LayerStack;

// Overlay handling of the photo view besides the template store.

// After the mouse has moved layer `layer` (the end of a move, not a resize):
// keep it inside the photo, left/top first, then right/bottom, so a layer
// larger than the photo ends aligned with the photo's right or bottom edge
// at a negative position. Repaints.
void clampLayerAfterMove(LayerStack &view, int layer);

// Shows (true) or hides (false) the overlay, layer 1, with its frame; the
// shown overlay becomes current, otherwise the photo. Returns false when
// there is no overlay. When showing, the caller unchecks "Schablone an/aus".
bool ShowTemplateLayer(LayerStack &view, bool value);
