// anim_curve_properties.h: the script classes of curves, channels and points
// ("AnimationCurve", "AnimationCurveChannel", "CurvePoint") with their accessors.
#pragma once

class CAnimCurve;
class CAnimCurveChannel;
class CCurvePoint;

void AnimCurve_InitScriptObject(CAnimCurve* curve);
void AnimCurveChannel_InitScriptObject(CAnimCurveChannel* channel);
void CurvePoint_InitScriptObject(CCurvePoint* point);
