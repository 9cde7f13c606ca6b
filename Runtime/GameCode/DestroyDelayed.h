#pragma once
// Destroys an object after a delay through the delayed-call manager. A delay
// of 0 or below destroys it at the manager's next pass. The call is bound to
// the object, so it is dropped if the object is destroyed some other way first.

class Object;

void DestroyObjectDelayed(Object* object, float delaySeconds);
