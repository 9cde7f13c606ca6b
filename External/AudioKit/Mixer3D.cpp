/*
 * Turns listener and channel positions into a distance gain, a pan and a doppler factor, stored in
 * each slot for ChannelSlot::Mix to apply. The setters only store values; these are heard after
 * the next System::update, or when a 3-D channel starts or is unpaused. The level functions take
 * no lock themselves and expect the caller to hold m_Lock.
 */
#include "External/AudioKit/MixerObjects.h"

#include <algorithm>
#include <cmath>

namespace AudioMixing
{
FMOD_RESULT MixerSystem::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(dopplerscale >= 0.0f) || !(distancefactor > 0.0f) || !(rolloffscale >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    m_DopplerScale = dopplerscale;
    m_DistanceFactor = distancefactor;
    m_RolloffScale = rolloffscale;
    return FMOD_OK;
}

FMOD_RESULT MixerSystem::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                                 const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    Mutex::AutoLock lock(m_Lock);
    // A null pointer leaves that part of the listener as it was.
    if (pos)
        m_ListenerPosition = *pos;
    if (vel)
        m_ListenerVelocity = *vel;
    if (forward)
        m_ListenerForward = *forward;
    if (up)
        m_ListenerUp = *up;
    return FMOD_OK;
}

void MixerSystem::UpdateAll3DLevels()
{
    for (auto& reverb : m_Reverbs)
    {
        const FMOD_VECTOR& p = reverb->m_Position;
        const float dx = p.x - m_ListenerPosition.x, dy = p.y - m_ListenerPosition.y,
                    dz = p.z - m_ListenerPosition.z;
        reverb->m_Weight = reverb->WeightAt(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    for (ChannelSlot& slot : m_Slots)
        if (slot.m_Active && slot.Is3D())
            Update3DLevels(slot);
}

void MixerSystem::Update3DLevels(ChannelSlot& c)
{
    const FMOD_VECTOR& up = m_ListenerUp;
    const FMOD_VECTOR& fwd = m_ListenerForward;
    // Left-handed: right = up x forward.
    FMOD_VECTOR right{up.y * fwd.z - up.z * fwd.y, up.z * fwd.x - up.x * fwd.z, up.x * fwd.y - up.y * fwd.x};
    const float rightLength = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    // When up and forward are parallel the product is zero; it then stays zero and the pan comes
    // out centred.
    if (rightLength > 0.0f)
        right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
    const FMOD_VECTOR d{c.m_Position3D.x - m_ListenerPosition.x, c.m_Position3D.y - m_ListenerPosition.y,
                        c.m_Position3D.z - m_ListenerPosition.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (m_RolloffCallback != nullptr)
        c.m_DistanceGain = m_RolloffCallback(c.m_Handle, distance);
    else
    {
        // With a minimum of 1, a rolloff scale of 1 and a distance of 4, beyond is 3 and the gain
        // is 1 / (1 + 3) = 0.25. Past the maximum distance the gain stops falling.
        const float beyond = std::min(distance, c.m_MaxDistance) - c.m_MinDistance;
        c.m_DistanceGain =
            beyond > 0.0f ? c.m_MinDistance / (c.m_MinDistance + m_RolloffScale * beyond) : 1.0f;
    }
    c.m_Pan3D = 0.0f;
    c.m_Doppler = 1.0f;
    // At distance 0 there is no direction to divide out, so pan 0 and doppler 1 stand.
    if (distance > 0.0f)
    {
        const FMOD_VECTOR u{d.x / distance, d.y / distance, d.z / distance};
        c.m_Pan3D = u.x * right.x + u.y * right.y + u.z * right.z;
        const float speedOfSound = kSpeedOfSound * m_DistanceFactor;
        const float k = m_DopplerScale * c.m_DopplerLevel;
        const float sourceAway = c.m_Velocity3D.x * u.x + c.m_Velocity3D.y * u.y + c.m_Velocity3D.z * u.z;
        const float listenerToward =
            m_ListenerVelocity.x * u.x + m_ListenerVelocity.y * u.y + m_ListenerVelocity.z * u.z;
        // With k at 1, a source receding at a tenth of the speed of sound gives 1 / 1.1, about
        // 0.91. The floor keeps the divisor positive for a source approaching faster than sound,
        // and the clamp then limits the result to 10.
        const float shift =
            (speedOfSound + k * listenerToward) / std::max(speedOfSound + k * sourceAway, 0.001f);
        c.m_Doppler = shift == shift ? std::clamp(shift, 0.1f, 10.0f) : 1.0f;
    }
}
} // namespace AudioMixing
