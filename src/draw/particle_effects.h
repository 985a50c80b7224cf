// particle_effects.h: the twelve built-in effects of effect_create_above and _below: two
// persistent particle systems of their own (one drawn in front of the room, one behind it)
// and 35 particle types, made on first use, tuned for 30 steps per second and scaled to the
// step rate. The effects keep their own records: a system or type of theirs that the game
// destroyed (or whose slot it reused) is made anew rather than taken over.
#pragma once

#include <cstdint>

// Kinds 0 explosion, 1 ring, 2 ellipse, 3 firework, 4 smoke, 5 rising smoke, 6 star, 7 spark,
// 8 flare, 9 cloud, 10 rain, 11 snow (any other: nothing after the preparation); size 0
// small, 2 large, anything else medium; colour 24 bits.
void Effect_Create(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The two systems and the 35 types, each made when the effects hold none of their own.
void Effect_Prepare();
// What speeds, increments and gravity are multiplied by (lives divided by): 30 / R when the
// step rate R and the frame rate F both exceed 30 and R / F < 1.2, 30 / F when R / F is more,
// 1 otherwise.
double Effect_SpeedFactorFor(double stepRate, double frameRate);
// The same for the running game: room_speed and fps; 1 without a current room.
double Effect_SpeedFactor();
