// The kit object: parameters, scenes, cooking, meshes and CCD skeletons; the
// validity tests of the descriptions.

#include "Runtime/Dynamics/BulletKit/BulletKitTypes.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Bullet's memory goes through the allocator of the first of the kits that
// live at once (the allocators outlive every kit).
KitAllocator* gBulletAllocator = nullptr;
// Counts the kits alive: the first constructor installs the Bullet hooks and the last destructor
// removes them. It is a plain int without a lock, so kits must not be created or destroyed on two
// threads at once.
int gLiveKits = 0;

// Bullet's hook signature carries no context pointer, so the allocator has to be found through the
// global. It may run only while gBulletAllocator is set.
void* AllocateForBullet(size_t size)
{
    return gBulletAllocator->Allocate(size);
}
void FreeForBullet(void* memory)
{
    gBulletAllocator->Free(memory);
}

struct ParameterRange
{
    int parameter;
    float defaultValue;
    float minimum;
    float maximum;
};
// The largest finite float. SetParameter compares inclusively, so a bound of this size lets every
// finite value through on that side.
constexpr float kUnbounded = std::numeric_limits<float>::max();
// The one source for both the defaults the constructor loads and the limits SetParameter enforces.
// The sleep entries hold squared speeds, so 0.15 becomes 0.0225. The bounce threshold is the one
// entry whose range lies at or below zero.
const ParameterRange kParameters[] = {
    {kKitParamSkinWidth, 0.025f, 0.0f, kUnbounded},
    {kKitParamSleepLinearVelocitySquared, 0.15f * 0.15f, 0.0f, kUnbounded},
    {kKitParamSleepAngularVelocitySquared, 0.14f * 0.14f, 0.0f, kUnbounded},
    {kKitParamBounceThreshold, -2.0f, -kUnbounded, 0.0f},
    {kKitParamMaxAngularVelocity, 7.0f, 0.0f, kUnbounded},
    {kKitParamContinuousCD, 0.0f, 0.0f, 1.0f},
    {kKitParamCCDEpsilon, 0.01f, 0.0f, kUnbounded},
    {kKitParamAdaptiveForce, 1.0f, 0.0f, 1.0f},
};

const ParameterRange* FindParameter(int parameter)
{
    for (const ParameterRange& range : kParameters)
        if (range.parameter == parameter)
            return &range;
    return nullptr;
}

// The finite test also turns away NaN and infinity, so callers need no check of their own.
bool IsNonNegative(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// Finds the item by address and erases its owner, which destroys the object: after true the
// caller's reference dangles. On false nothing was touched.
template <class Owned, class Interface>
bool ReleaseOwned(std::vector<std::unique_ptr<Owned>>& list, Interface& item)
{
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::unique_ptr<Owned>& p) { return p.get() == &item; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

template <class Owned, class Interface>
bool Contains(const std::vector<std::unique_ptr<Owned>>& list, const Interface* item)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::unique_ptr<Owned>& p) { return p.get() == item; });
}

// Writes 12 bytes per point without padding, the layout that ReadPoints takes back as one block.
void StorePoints(KitStream& out, const std::vector<Vector3f>& points)
{
    for (const Vector3f& p : points)
    {
        out.StoreFloat(p.x);
        out.StoreFloat(p.y);
        out.StoreFloat(p.z);
    }
}

// Reads a tagged header and count; false when it does not hold.
bool ReadCount(KitStream& in, std::uint32_t tag, std::uint32_t& count, std::uint32_t maximum,
               const char*& fault)
{
    // The dwords are consumed in the order the cooking methods store them: tag, version, count. A
    // refusal leaves the stream advanced past what was read.
    if (in.ReadDword() != tag)
    {
        fault = "the stream holds no cooked mesh of this kind";
        return false;
    }
    if (in.ReadDword() != kitcooking::kVersion)
    {
        fault = "unknown cooked mesh version";
        return false;
    }
    count = in.ReadDword();
    // The upper limit also keeps the byte count in ReadPoints within 32 bits: 4194304 vertices *
    // 12 = 50331648 bytes.
    if (count == 0 || count > maximum)
    {
        fault = "vertex count out of range";
        return false;
    }
    return true;
}

bool ReadPoints(KitStream& in, std::uint32_t count, std::vector<float>& points, const char*& fault)
{
    // A negative result is taken as an unknown length, and the size test is then skipped.
    // Otherwise 100 vertices need 1200 bytes, and 1199 are refused before the vector grows.
    const std::int64_t remaining = in.RemainingBytes();
    if (remaining >= 0 && static_cast<std::int64_t>(count) * 12 > remaining)
    {
        fault = "the stream ends before its vertices";
        return false;
    }
    points.resize(static_cast<size_t>(count) * 3);
    in.ReadBuffer(points.data(), count * 12);
    // Stream contents are tested after the block read, so no NaN, infinity or huge coordinate gets
    // into a Bullet shape or its bounds.
    if (!std::all_of(points.begin(), points.end(),
                     [](float f) { return std::isfinite(f) && std::fabs(f) <= kitcooking::kMaxCoordinate; }))
    {
        fault = "a vertex is not finite or out of range";
        return false;
    }
    return true;
}
} // namespace

bool KitMaterialDesc::IsValid() const
{
    if (!IsNonNegative(dynamicFriction) || !IsNonNegative(staticFriction) ||
        !IsNonNegative(dynamicFrictionV) || !IsNonNegative(staticFrictionV))
        return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(restitution >= 0.0f && restitution <= 1.0f))
        return false;
    if (frictionCombineMode < kKitCombineAverage || frictionCombineMode > kKitCombineMax ||
        restitutionCombineMode < kKitCombineAverage || restitutionCombineMode > kKitCombineMax)
        return false;
    // The direction matters only with the anisotropic flag; without it any value passes. With it
    // the length must be within 0.001 of one: 1.0005 passes, 1.002 does not.
    if (flags & kKitMaterialAnisotropic)
        return IsFinite(dirOfAnisotropy) && std::fabs(Magnitude(dirOfAnisotropy) - 1.0f) < 1e-3f;
    return true;
}

bool KitShapeDesc::IsValid() const
{
    // Groups stop at 31 because a scene keeps them as bits of 32-bit masks.
    if (group < 0 || group > 31 || materialIndex < 0 || materialIndex > 0xFFFE || !IsFinitePose(localPose))
        return false;
    switch (type)
    {
    case kKitShapeBox:
        // A zero extent is accepted here, so a box may be flat, while spheres and capsules need a
        // radius above zero.
        return IsNonNegative(dimensions.x) && IsNonNegative(dimensions.y) && IsNonNegative(dimensions.z);
    case kKitShapeSphere:
        return std::isfinite(radius) && radius > 0.0f;
    case kKitShapeConvex:
        // Only the presence of the mesh is tested. Whether it belongs to a given kit is a question
        // for BulletKit::Owns.
        return convexMesh != nullptr;
    case kKitShapeCapsule:
        return std::isfinite(radius) && radius > 0.0f && IsNonNegative(height);
    case kKitShapeMesh:
        return triangleMesh != nullptr;
    }
    // Reached when the type holds a value outside the listed kinds.
    return false;
}

bool KitBodyDesc::IsValid() const
{
    // The sleep velocities and the maximum angular velocity need only be finite: negative values
    // are allowed, and BulletActor itself starts these fields at -1. Mass and inertia may be zero.
    return IsNonNegative(mass) && IsFinite(massSpaceInertia) && massSpaceInertia.x >= 0.0f &&
           massSpaceInertia.y >= 0.0f && massSpaceInertia.z >= 0.0f && IsFinite(massLocalPosition) &&
           IsFinite(linearVelocity) && IsFinite(angularVelocity) && IsNonNegative(linearDamping) &&
           IsNonNegative(angularDamping) && std::isfinite(sleepLinearVelocity) &&
           std::isfinite(sleepAngularVelocity) && std::isfinite(maxAngularVelocity) &&
           solverIterationCount >= 1 && solverIterationCount <= 255 && IsNonNegative(ccdMotionThreshold);
}

bool KitActorDesc::IsValid() const
{
    if (!IsFinitePose(globalPose) || !IsNonNegative(density))
        return false;
    // A null body is valid, as is an empty shape list, for which all_of gives true. A null entry
    // inside the list is not.
    if (body != nullptr && !body->IsValid())
        return false;
    return std::all_of(shapes.begin(), shapes.end(),
                       [](const KitShapeDesc* shape) { return shape != nullptr && shape->IsValid(); });
}

void BulletMaterial::LoadFromDesc(const KitMaterialDesc& desc)
{
    // An invalid description is dropped without a report and the previous values stay in force.
    // The material index never changes.
    if (desc.IsValid())
        m_Desc = desc;
}

BulletTriangleMesh::BulletTriangleMesh(std::vector<float> vertices, std::vector<int> indices)
    : m_Vertices(std::move(vertices)), m_Indices(std::move(indices))
{
    // Bullet keeps these pointers and does not copy the data, so the two vectors must not be
    // resized or reassigned while the shape lives. They are declared before m_Array and m_Shape,
    // hence destroyed after them.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(m_Indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_Indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(m_Vertices.size() / 3);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m_Vertices.data());
    part.m_vertexStride = 3 * sizeof(float);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    m_Array = std::make_unique<btTriangleIndexVertexArray>();
    m_Array->addIndexedMesh(part, PHY_INTEGER);
    // The flags ask for quantized bounds and for the tree to be built at once. The build reads the
    // vertices and indices, so the array must be complete by now.
    m_Shape = std::make_unique<btBvhTriangleMeshShape>(m_Array.get(), true, true);
}

bool BulletTriangleMesh::GetTriangle(int index, btVector3 corners[3]) const
{
    // Out of range leaves the corners untouched.
    if (index < 0 || index >= GetTriangleCount())
        return false;
    for (int i = 0; i < 3; ++i)
    {
        // Two lookups, from triangle corner to vertex to float. Triangle 2, corner 1 reads
        // m_Indices[7]; if that holds 5, the corner is floats 15, 16 and 17. The index needs no
        // check here because CreateTriangleMesh refuses any outside the vertices.
        const size_t v = static_cast<size_t>(m_Indices[static_cast<size_t>(index) * 3 + i]) * 3;
        corners[i] = btVector3(m_Vertices[v], m_Vertices[v + 1], m_Vertices[v + 2]);
    }
    return true;
}

BulletKit::BulletKit(KitAllocator* allocator, KitOutputStream* output)
    : m_Allocator(allocator), m_Output(output)
{
    // Fills the map with every known parameter, so GetParameter misses only unknown ones.
    for (const ParameterRange& range : kParameters)
        m_Parameters[range.parameter] = range.defaultValue;
    if (gLiveKits++ == 0)
    {
        // Set before the hooks go in, since the hooks dereference it on the first allocation.
        gBulletAllocator = allocator;
        btAlignedAllocSetCustom(&AllocateForBullet, &FreeForBullet);
    }
}

BulletKit::~BulletKit()
{
    // The lists are emptied here and not left to the member destructors, which run after this
    // body: Bullet memory must go back through the hooks that supplied it, before they are reset
    // below. Scenes go first because their shapes hold plain pointers to the meshes and skeletons.
    m_Scenes.clear();
    m_TriangleMeshes.clear();
    m_ConvexMeshes.clear();
    m_Skeletons.clear();
    if (--gLiveKits == 0)
    {
        // Null functions bring back Bullet's default allocator. The global is cleared only
        // afterwards, so no installed hook ever sees it null.
        btAlignedAllocSetCustom(nullptr, nullptr);
        gBulletAllocator = nullptr;
    }
}

void BulletKit::ReportError(int code, const char* message, const char* file, int line) const
{
    // The output stream is optional; without one, errors show only in the return values.
    if (m_Output != nullptr)
        m_Output->ReportError(code, message, file, line);
}

bool BulletKit::SetParameter(int parameter, float value)
{
    const ParameterRange* range = FindParameter(parameter);
    // The finite test is needed because NaN would slip past both comparisons. The limits
    // themselves are allowed: kKitParamContinuousCD takes 1.0 but refuses 1.5. A refused value
    // leaves the old one in place.
    if (range == nullptr || !std::isfinite(value) || value < range->minimum || value > range->maximum)
    {
        ReportError(kKitErrorInvalidParameter, "Physics kit parameter or value out of range", __FILE__,
                    __LINE__);
        return false;
    }
    m_Parameters[parameter] = value;
    return true;
}

float BulletKit::GetParameter(int parameter) const
{
    auto it = m_Parameters.find(parameter);
    // An unknown parameter gives 0 without a report, which the caller cannot tell from a stored
    // zero.
    return it != m_Parameters.end() ? it->second : 0.0f;
}

PhysicsKitScene* BulletKit::CreateScene(const KitSceneDesc& desc)
{
    if (!IsFinite(desc.gravity) || !(desc.maxTimestep > 0.0f) || desc.maxIterations < 1)
    {
        ReportError(kKitErrorInvalidParameter, "Invalid scene description", __FILE__, __LINE__);
        return nullptr;
    }
    // The kit owns the scene. The list holds pointers, so the address handed out stays valid as
    // more scenes are added.
    m_Scenes.push_back(std::make_unique<BulletScene>(*this, desc));
    return m_Scenes.back().get();
}

void BulletKit::ReleaseScene(PhysicsKitScene& scene)
{
    if (!ReleaseOwned(m_Scenes, scene))
        ReportError(kKitErrorInvalidOperation, "Released a scene the kit does not own", __FILE__, __LINE__);
}

bool BulletKit::CookTriangleMesh(const KitTriangleMeshDesc& desc, KitStream& out)
{
    const std::uint32_t vertexCount = static_cast<std::uint32_t>(desc.points.size());
    const std::uint32_t triangleCount = static_cast<std::uint32_t>(desc.triangles.size() / 3);
    // Every check comes before the first store, so a refused mesh writes nothing. The division
    // above rounds down, hence the separate remainder test: 10 indices would count as 3 triangles.
    // InitCooking must have been called.
    if (!m_CookingReady || vertexCount == 0 || triangleCount == 0 || desc.triangles.size() % 3 != 0 ||
        vertexCount > kitcooking::kMaxVertices || triangleCount > kitcooking::kMaxTriangles ||
        !std::all_of(desc.triangles.begin(), desc.triangles.end(),
                     [&](std::uint32_t i) { return i < vertexCount; }) ||
        !std::all_of(desc.points.begin(), desc.points.end(), [](const Vector3f& p) { return IsFinite(p); }))
    {
        ReportError(kKitErrorInvalidParameter, "Cannot cook this triangle mesh", __FILE__, __LINE__);
        return false;
    }
    // Both counts precede the data so that CreateTriangleMesh can check the size before reading
    // it. A cube of 8 vertices and 12 triangles takes 16 + 96 + 144 = 256 bytes.
    out.StoreDword(kitcooking::kTriangleMeshTag);
    out.StoreDword(kitcooking::kVersion);
    out.StoreDword(vertexCount);
    out.StoreDword(triangleCount);
    StorePoints(out, desc.points);
    for (std::uint32_t index : desc.triangles)
        out.StoreDword(index);
    return true;
}

bool BulletKit::CookConvexMesh(const KitTriangleMeshDesc& desc, KitStream& out)
{
    // Only the points are used; the triangles of the description are ignored.
    if (!m_CookingReady || desc.points.size() < 4 ||
        !std::all_of(desc.points.begin(), desc.points.end(), [](const Vector3f& p) { return IsFinite(p); }))
    {
        ReportError(kKitErrorInvalidParameter, "Cannot cook this convex mesh", __FILE__, __LINE__);
        return false;
    }
    // The hull of the points, at most the kit's vertex count.
    btConvexHullShape hull;
    // False puts off the bounds update for each point; the single recalcLocalAabb after the loop
    // does it once for all.
    for (const Vector3f& p : desc.points)
        hull.addPoint(ToBullet(p), false);
    hull.recalcLocalAabb();
    // With a margin, the supporting points that btShapeHull samples would be pushed outwards and
    // the cooked hull would grow.
    hull.setMargin(0.0f);
    btShapeHull reduced(&hull);
    reduced.buildHull(0.0f);
    std::vector<Vector3f> points;
    // Fewer than four vertices enclose no volume, and a failed build leaves none at all. In both
    // cases the source points are stored instead.
    if (reduced.numVertices() >= 4)
        for (int i = 0; i < reduced.numVertices(); ++i)
            points.push_back(FromBullet(reduced.getVertexPointer()[i]));
    else
        points = desc.points;
    // Keeps the count within the limit ReadCount applies when CreateConvexMesh loads the mesh.
    if (points.size() > kitcooking::kMaxConvexVertices)
        points.resize(kitcooking::kMaxConvexVertices);
    out.StoreDword(kitcooking::kConvexMeshTag);
    out.StoreDword(kitcooking::kVersion);
    out.StoreDword(static_cast<std::uint32_t>(points.size()));
    StorePoints(out, points);
    return true;
}

PhysicsKitTriangleMesh* BulletKit::CreateTriangleMesh(KitStream& in)
{
    const char* fault = nullptr;
    std::uint32_t vertexCount = 0;
    std::vector<float> vertices;
    std::vector<int> indices;
    if (ReadCount(in, kitcooking::kTriangleMeshTag, vertexCount, kitcooking::kMaxVertices, fault))
    {
        const std::uint32_t triangleCount = in.ReadDword();
        // Taken after both counts, so it covers just the data: 8 vertices and 12 triangles need 96
        // + 144 = 240 bytes. As in ReadPoints, a negative value skips the test.
        const std::int64_t remaining = in.RemainingBytes();
        if (triangleCount == 0 || triangleCount > kitcooking::kMaxTriangles)
            fault = "triangle count out of range";
        else if (remaining >= 0 &&
                 static_cast<std::int64_t>(vertexCount) * 12 + static_cast<std::int64_t>(triangleCount) * 12 >
                     remaining)
            fault = "the stream ends before its triangles";
        else if (ReadPoints(in, vertexCount, vertices, fault))
        {
            indices.resize(static_cast<size_t>(triangleCount) * 3);
            for (int& index : indices)
            {
                const std::uint32_t value = in.ReadDword();
                // GetTriangle and Bullet index the vertices with these values directly, so a bad
                // one must be stopped here.
                if (value >= vertexCount)
                {
                    fault = "a triangle names a vertex the mesh lacks";
                    // Leaves only the index loop; the fault set above then makes the method return
                    // null.
                    break;
                }
                index = static_cast<int>(value);
            }
        }
    }
    // The fault pointer is the one sign of failure for all the steps above. A refused mesh never
    // enters the list, and its vectors are freed on return.
    if (fault != nullptr)
    {
        ReportError(kKitErrorInvalidParameter,
                    (std::string("Cooked triangle mesh refused: ") + fault).c_str(), __FILE__, __LINE__);
        return nullptr;
    }
    m_TriangleMeshes.push_back(std::make_unique<BulletTriangleMesh>(std::move(vertices), std::move(indices)));
    return m_TriangleMeshes.back().get();
}

PhysicsKitConvexMesh* BulletKit::CreateConvexMesh(KitStream& in)
{
    const char* fault = nullptr;
    std::uint32_t count = 0;
    std::vector<float> points;
    // The result of ReadPoints can be ignored because each of its failures also sets the fault.
    if (ReadCount(in, kitcooking::kConvexMeshTag, count, kitcooking::kMaxConvexVertices, fault))
        ReadPoints(in, count, points, fault);
    if (fault != nullptr)
    {
        ReportError(kKitErrorInvalidParameter, (std::string("Cooked convex mesh refused: ") + fault).c_str(),
                    __FILE__, __LINE__);
        return nullptr;
    }
    m_ConvexMeshes.push_back(std::make_unique<BulletConvexMesh>(std::move(points)));
    return m_ConvexMeshes.back().get();
}

void BulletKit::ReleaseTriangleMesh(PhysicsKitTriangleMesh& mesh)
{
    // The count is tested first, so a mesh still in use is never erased. It is read from the mesh
    // itself, which must therefore be a live object even when another kit owns it.
    if (mesh.GetReferenceCount() > 0 || !ReleaseOwned(m_TriangleMeshes, mesh))
        ReportError(kKitErrorInvalidOperation, "Cannot release a triangle mesh in use or not of this kit",
                    __FILE__, __LINE__);
}

void BulletKit::ReleaseConvexMesh(PhysicsKitConvexMesh& mesh)
{
    if (mesh.GetReferenceCount() > 0 || !ReleaseOwned(m_ConvexMeshes, mesh))
        ReportError(kKitErrorInvalidOperation, "Cannot release a convex mesh in use or not of this kit",
                    __FILE__, __LINE__);
}

PhysicsKitCCDSkeleton* BulletKit::CreateCCDSkeleton(const KitTriangleMeshDesc& desc)
{
    const size_t count = desc.points.size();
    if (count < 4 || desc.triangles.empty() || desc.triangles.size() % 3 != 0 ||
        !std::all_of(desc.triangles.begin(), desc.triangles.end(),
                     [&](std::uint32_t i) { return i < count; }) ||
        !std::all_of(desc.points.begin(), desc.points.end(), [](const Vector3f& p) { return IsFinite(p); }))
    {
        ReportError(kKitErrorInvalidParameter, "Invalid CCD skeleton", __FILE__, __LINE__);
        return nullptr;
    }
    // The centre is the plain average of the points, not the centroid of the volume: densely
    // placed points pull it towards them, and points no triangle uses count as well.
    Vector3f center = Vector3f::zero;
    for (const Vector3f& p : desc.points)
        center += p;
    center /= static_cast<float>(count);
    // The largest sphere about the centre inside every face plane.
    float radius = std::numeric_limits<float>::max();
    for (size_t t = 0; t < desc.triangles.size(); t += 3)
    {
        const Vector3f& a = desc.points[desc.triangles[t]];
        // Not normalised: the distance to the face plane is the dot product divided by this
        // length. For a cube from -1 to 1, a face at x = 1 gives the normal (4, 0, 0), so 4 / 4 =
        // 1. The absolute value makes the winding irrelevant.
        const Vector3f normal =
            Cross(desc.points[desc.triangles[t + 1]] - a, desc.points[desc.triangles[t + 2]] - a);
        const float length = Magnitude(normal);
        // Triangles with almost no area have no usable plane and would divide by nearly zero.
        if (length > 1e-12f)
            radius = std::min(radius, std::fabs(Dot(a - center, normal)) / length);
    }
    // Still at its starting value when every triangle was skipped; such a skeleton gets a radius
    // of zero.
    if (!(radius < std::numeric_limits<float>::max()))
        radius = 0.0f;
    m_Skeletons.push_back(std::make_unique<BulletCCDSkeleton>(center, radius));
    return m_Skeletons.back().get();
}

void BulletKit::ReleaseCCDSkeleton(PhysicsKitCCDSkeleton& skeleton)
{
    if (skeleton.GetReferenceCount() > 0 || !ReleaseOwned(m_Skeletons, skeleton))
        ReportError(kKitErrorInvalidOperation, "Cannot release a CCD skeleton in use or not of this kit",
                    __FILE__, __LINE__);
}

// Like its two overloads below, compares addresses without touching the object. Null gives false,
// since the lists hold no null entries.
bool BulletKit::Owns(const PhysicsKitTriangleMesh* mesh) const
{
    return Contains(m_TriangleMeshes, mesh);
}
bool BulletKit::Owns(const PhysicsKitConvexMesh* mesh) const
{
    return Contains(m_ConvexMeshes, mesh);
}
bool BulletKit::Owns(const PhysicsKitCCDSkeleton* skeleton) const
{
    return Contains(m_Skeletons, skeleton);
}

PhysicsKit* CreatePhysicsKit(std::uint32_t version, KitAllocator* allocator, KitOutputStream* output,
                             const std::uint32_t sdkDesc[7])
{
    // The caller reports the failure.
    if (version != kPhysicsKitVersion || allocator == nullptr || sdkDesc == nullptr)
        return nullptr;
    // The caller owns the kit and hands it back through ReleasePhysicsKit. The output may be null,
    // and sdkDesc is tested for null but its contents are not read.
    return new BulletKit(allocator, output);
}

void ReleasePhysicsKit(PhysicsKit* kit)
{
    // Null is harmless here. Otherwise the kit's scenes, meshes and skeletons die with it, so
    // pointers to them must not be used afterwards.
    delete kit;
}
