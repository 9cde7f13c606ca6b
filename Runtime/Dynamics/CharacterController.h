#pragma once
// The character controller (class 143): a capsule that code moves instead of
// the simulation. Its controller is a kit capsule controller made by the
// controller manager (GetControllerManager), placed where the Transform puts
// m_Center; its actor is a kinematic kit actor holding one capsule shape
// (user data: this component) and attaches to no rigid body. Move sweeps the
// capsule through the scene (sliding, climbing steps up to m_StepOffset,
// stopping at slopes steeper than m_SlopeLimit, m_SkinWidth away from what
// it meets; a move shorter than m_MinMoveDistance is not made), and the kit
// reports each shape it meets to OnShapeHit and each controller to
// OnControllerHit. No managed call moves a controller: Move is for engine
// code. Once per frame the manager brings every controller's actor up to
// date and their Transforms follow them (SyncAllTransforms). As a kinematic
// actor the capsule meets bodies only: two controllers, or a controller and
// a static collider, make no contacts.
//
// The kit's capsule is the cylinder between the half-spheres: radius =
// m_Radius x the larger of |scale.x| and |scale.z|, height = |m_Height x
// scale.y| - 2 radius, each at least 1e-5.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LinkedList.h"

class CharacterController : public Collider
{
    REGISTER_DERIVED_CLASS(CharacterController, Collider)
    DECLARE_OBJECT_SERIALIZE(CharacterController)
public:
    CharacterController(BaseAllocator* allocator, ObjectCreationMode mode);
    ~CharacterController() override;

    // Registers the controller's own "OnTransformChanged" handler.
    static void PostInitializeClass();

    void SetDefaultValues() override;
    // Radius and height from the game object's bounds, else 0.5 and 2.
    void Reset() override;

    void CreateShape() override;
    void ReleaseShape() override;
    void UpdateShapeSize() override;

    void ComputeKitRadiusAndHeight(float& radius, float& height) const;
    // The kit's slope limit: the cosine of the angle, 0 when negative.
    static float KitSlopeLimit(float degrees);

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees) { m_SlopeLimit = degrees; }
    // The controller's collision switch: off, its capsule meets no other
    // shape (rays still find it). Kept for controllers made later.
    bool GetCollisionEnabled() const { return m_CollisionEnabled; }
    void SetCollisionEnabled(bool enabled);

    // Mask 8: the kit size again; mask 1: the controller to the new center.
    void TransformChanged(int changeMask);
    // Every controller's Transform follows it (controllers deaf meanwhile).
    static void SyncAllTransforms();

    PhysicsKitController* GetController() const { return m_Controller; }
    // Sweeps the controller by the motion; answers the kit's collision flags
    // (kKitControllerCollisionSides, Up, Down). The Transform follows at the
    // next SyncAllTransforms.
    std::uint32_t Move(const Vector3f& motion);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetMinMoveDistance(float distance) { m_MinMoveDistance = distance; }
    // The controller's position (double precision).
    void GetControllerPosition(double position[3]) const;

    // A moving controller hit a shape: "OnControllerColliderHit" with a
    // managed record to the game object when one of its scripts has it.
    // Answers 1 when a script asks to push the shape, else 0.
    struct ShapeHit
    {
        CharacterController* controller = nullptr;
        PhysicsKitShape* shape = nullptr;
        double worldPosition[3] = {0.0, 0.0, 0.0};
        Vector3f worldNormal = Vector3f::zero;
        Vector3f direction = Vector3f::zero;
        float length = 0.0f;
    };
    static int OnShapeHit(const ShapeHit& hit);
    // A moving controller met another controller: nothing is sent and the
    // other is not pushed (answers 0).
    static int OnControllerHit(CharacterController& controller, CharacterController& other);

protected:
    Vector3f GetWorldCenter() const override;

private:
    void PlaceController();
    void ApplyCollisionSwitch();

    // The kit's filter mode of controller interaction.
    static constexpr int kControllerInteractionFilter = 2;

    PhysicsKitController* m_Controller = nullptr;
    double m_Position[3] = {0.0, 0.0, 0.0};
    float m_MinMoveDistance = 0.0f;
    float m_SkinWidth = 0.08f;
    float m_SlopeLimit = 45.0f;
    float m_StepOffset = 0.3f;
    float m_Height = 2.0f;
    float m_Radius = 0.3f;
    Vector3f m_Center = Vector3f::zero;
    bool m_CollisionEnabled = true;
    ListNode<CharacterController> m_ListNode{this};
};
