#pragma once
// Native bodies of the QueltEngine.Time internal calls: the time manager's
// clock (slot 7). Without a time manager every reading is 0 and the scale
// cannot be set.

// Seconds of game time: the fixed time inside a fixed step, the frame's time
// otherwise.
float Time_get_time();
// The same since the last level load.
float Time_get_timeSinceLevelLoad();
float Time_get_deltaTime();
float Time_get_timeScale();
// 0 (paused) up to below 100; anything else is refused with the error and the
// scale stays.
void Time_set_timeScale(float scale);
// Seconds on the platform's clock since start-up, whatever the scale.
float Time_get_realtimeSinceStartup();
