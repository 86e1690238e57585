/*
 * Extras are made and updated in this order and retired in reverse.
 */
#include "extras.h"

namespace sceneview {

const Extra* const EXTRAS[] = {
    &BEAM_EXTRA,
    &WALKER_EXTRA,
    &SOUND_EXTRA,
};

const int NUM_EXTRAS = sizeof EXTRAS / sizeof EXTRAS[0];

} // namespace sceneview
