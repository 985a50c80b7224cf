// high_score.cpp: seam until its module exists; see high_score.h.
#include "runtime/high_score.h"

void HighScore_Load()
{
}
