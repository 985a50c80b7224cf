// sprite_sequence.h: sprites whose frames are timed by a sequence of their own: the head in
// that sequence moves by the sprite's speed and wraps by the sequence's playback mode, the
// sprite-frames track heading the sequence gives the image index, and the message keyframes
// the head crossed are queued as sprite messages. Instances (Sequence_AdvanceSpriteFrames,
// sequence_lifecycle.h) and sprite elements of layers animate this way.
#pragma once

class CLayerSpriteElement;
class CSequence;

// The image index of the frames keyframe that holds the position in the sprite's own
// sequence; -1 when none does or the sequence does not start with a sprite-frames track.
float SpriteSequence_ImageAt(const CSequence* sequence, float position);
// One step of a sequence-timed sprite element at the game speed `fps`.
void SpriteSequence_AdvanceElement(CLayerSpriteElement* element, double fps);
