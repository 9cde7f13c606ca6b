#pragma once
// The touch record scripts read (the layout of the managed Touch) and its
// phases. The platform's touch layer fills it; the managed API reads it
// through PlatformServices.

#include "Runtime/Math/Vector2.h"

enum TouchPhase
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4,
};

struct Touch
{
    int fingerId = 0;
    Vector2f position;      // pixels, origin at the bottom left
    Vector2f deltaPosition; // movement in this frame
    float deltaTime = 0.0f; // seconds since the touch's previous update
    int tapCount = 0;
    int phase = kTouchCanceled;
};
