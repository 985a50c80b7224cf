// sequence_view.h: the script view of sequences ("Sequence") and sequence instances
// ("SequenceInstance").
#pragma once

#include "sequence/sequence_accessors.h"
#include "sequence/sequence_classes.h"

SClassRows SequenceView_Rows(ESequenceClass scriptClass);
