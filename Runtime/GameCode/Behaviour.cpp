/*
 * Keeps a behaviour's membership in its update managers in step with its enabled flag and its game
 * object's active state. Awaken, Deactivate and SetEnabled go through UpdateEnabledState, which
 * calls AddToManager or RemoveFromManager when the membership has to change.
 */
#include "Runtime/GameCode/Behaviour.h"

#include "Runtime/Serialize/SerializeUtility.h"

Behaviour::Behaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

void Behaviour::UpdateEnabledState(bool active)
{
    const bool should = active && m_Enabled != 0;
    if (should == m_IsAdded)
        return;
    // Stored before the call, so a nested call with the same state returns at once.
    m_IsAdded = should;
    if (should)
        AddToManager();
    else
        RemoveFromManager();
}

void Behaviour::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    UpdateEnabledState(IsActive());
}

void Behaviour::Deactivate(DeactivateMode mode)
{
    UpdateEnabledState(false);
}

void Behaviour::SetEnabled(bool enabled)
{
    const std::uint8_t value = enabled ? 1 : 0;
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    UpdateEnabledState(IsActive());
    SetDirty();
}

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kTransferToggleMark | kTransferInternalField);
    transfer.Align();
}

IMPLEMENT_CLASS(Behaviour)
IMPLEMENT_OBJECT_SERIALIZE(Behaviour)
