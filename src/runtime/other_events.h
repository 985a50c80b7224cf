// other_events.h: the step's pass of the other events that rooms and views raise: outside
// room (once per excursion), intersect boundary, outside view n and intersect view
// boundary n (every step while it holds).
#pragma once

void HandleOther();
