#pragma once
// The device's accelerometer as the shell sees it: one shared object with a
// delegate and an update interval. The platform's sample sources (tilt keys,
// a game controller, an input script) hand their samples to Deliver, which
// passes them on only while a delegate is registered. Main thread only.

class AccelerometerDelegate
{
public:
    virtual ~AccelerometerDelegate() = default;
    // x, y, z in g in the device's frame; the time stamp in seconds.
    virtual void accelerometerDidAccelerate(float x, float y, float z, double timestamp) = 0;
};

class SharedAccelerometer
{
public:
    static SharedAccelerometer& Get();

    void SetDelegate(AccelerometerDelegate* delegate) { m_Delegate = delegate; }
    AccelerometerDelegate* GetDelegate() const { return m_Delegate; }
    // Seconds between samples the delegate asked for.
    void SetUpdateInterval(double seconds) { m_UpdateInterval = seconds; }
    double GetUpdateInterval() const { return m_UpdateInterval; }

    // One sample from a source; dropped while no delegate is registered.
    void Deliver(float x, float y, float z, double timestamp);

    // No delegate, no interval (tests).
    void Reset();

private:
    AccelerometerDelegate* m_Delegate = nullptr;
    double m_UpdateInterval = 0.0;
};
