/*
 * Defines the single, zero-initialised record that the extraction code shares.
 */
#include "extract/extraction_state.h"

ExtractionState extractionState;
