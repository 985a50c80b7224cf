// high_score.h: the high-score table (hiscore.dat). Start-up calls this; its own module fills it in.
#pragma once

void HighScore_Load();
