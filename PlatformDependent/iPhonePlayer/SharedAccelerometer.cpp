/*
 * Passes accelerometer samples straight to the one registered delegate; nothing is buffered, and
 * the delegate is not owned, so it must unregister before it dies.
 */
#include "PlatformDependent/iPhonePlayer/SharedAccelerometer.h"

SharedAccelerometer& SharedAccelerometer::Get()
{
    static SharedAccelerometer accelerometer;
    return accelerometer;
}

void SharedAccelerometer::Deliver(float x, float y, float z, double timestamp)
{
    if (m_Delegate != nullptr)
        m_Delegate->accelerometerDidAccelerate(x, y, z, timestamp);
}

void SharedAccelerometer::Reset()
{
    m_Delegate = nullptr;
    m_UpdateInterval = 0.0;
}
