#pragma once
// A component that can be enabled and disabled and that takes part in the
// per-frame updates. A behaviour is in its update managers' lists exactly
// while it is enabled and its game object is active. Each concrete class
// holds one list node per manager it joins and enters them in AddToManager:
//
//   class Spinner : public Behaviour
//   {
//       REGISTER_DERIVED_CLASS(Spinner, Behaviour)
//   public:
//       Spinner(BaseAllocator* a, ObjectCreationMode m) : Behaviour(a, m) {}
//       void Update() override { ... }
//   private:
//       void AddToManager() override { GetBehaviourManager().AddBehaviour(m_UpdateNode, 0); }
//       void RemoveFromManager() override { m_UpdateNode.RemoveFromList(); }
//       BehaviourListNode m_UpdateNode{this};
//   };
//
// The nodes unlink themselves when the behaviour is destroyed.

#include "Runtime/BaseClasses/GameObject.h"

#include <cstdint>

class Behaviour;
using BehaviourListNode = ListNode<Behaviour>;

class Behaviour : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Behaviour, Component)
    DECLARE_OBJECT_SERIALIZE(Behaviour)
public:
    Behaviour(BaseAllocator* allocator, ObjectCreationMode mode);

    // The operations the update passes call.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}

    // Nothing when unchanged; else stores the flag, joins or leaves the
    // managers and sets the dirty bit.
    virtual void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled != 0; }
    // Entered in its managers' lists.
    bool IsAddedToManager() const { return m_IsAdded; }

    // Joins the managers when enabled and its game object is active.
    void Awaken(AwakenMode mode) override;
    // Leaves the managers.
    void Deactivate(DeactivateMode mode) override;

    // Joins (should = active and enabled) or leaves the managers when that
    // differs from the current membership.
    void UpdateEnabledState(bool active);

protected:
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

private:
    std::uint8_t m_Enabled = 1;
    bool m_IsAdded = false;
};
