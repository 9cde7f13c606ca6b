// Binding curves to their targets and sampling the blend of the states.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Runtime/Animation/AnimationFixture.h"

namespace
{
// A clip whose position curve on `path` holds x = value (two keys over (0, 1)).
AnimationClip* ConstantClip(const char* name, float value, const char* path = "")
{
    // Two keys are needed even for a constant, because a curve with a single key is bound but
    // never drives its target.
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName(name);
    Vector3Curve position;
    position.path = path;
    position.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(value, 0.0f, 0.0f)));
    position.curve.GetKeys().push_back(Vector3Keyframe(1.0f, Vector3f(value, 0.0f, 0.0f)));
    clip->GetPositionCurves().push_back(position);
    clip->ClipWasModified();
    return clip;
}

// The value is stored as given, without normalising, so tests can pass a negated or an all-zero
// quaternion.
AnimationClip* RotationClip(const char* name, const Quaternionf& value)
{
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName(name);
    QuaternionCurve rotation;
    rotation.curve.GetKeys().push_back(QuaternionKeyframe(0.0f, value));
    rotation.curve.GetKeys().push_back(QuaternionKeyframe(1.0f, value));
    clip->GetRotationCurves().push_back(rotation);
    clip->ClipWasModified();
    return clip;
}

// Sets the state up by hand, without Play, so no fade or queue touches the weight and a single
// Sample shows the blend of these exact values.
void Drive(AnimationState& state, int layer, float weight)
{
    state.SetLayer(layer);
    state.SetEnabledFlag(true);
    state.SetWeight(weight);
}

float RootX(Animation& animation)
{
    return animation.GetGameObject().QueryComponent<Transform>()->GetLocalPosition().x;
}
} // namespace

// Each layer normalises or limits its own weights and passes on the rest. In the second case a
// takes 0.7 and b gets 0.3, so x is 0.7 * 1 + 0.3 * 100 = 30.7. In the third the upper weights sum
// to 1.6 and are scaled to 0.5 each, so x is 0.5 + 50 = 50.5 and c adds nothing.
TEST_F(AnimationTest, LayersTakeWeightFirstAndLowerLayersShareWhatIsLeft)
{
    // Each state drives x with its own power of 100, so x shows every weight.
    struct Row
    {
        // The weight is what the test sets, and expected is the share of the final pose that the
        // state should end up with.
        const char* name;
        int layer;
        float weight;
        float expected;
    };
    struct Case
    {
        const char* what;
        std::vector<Row> rows;
    } cases[] = {
        {"one state is normalised to full weight", {{"a", 0, 0.5f, 1.0f}}},
        {"the upper layer takes 0.7", {{"a", 1, 0.7f, 0.7f}, {"b", 0, 1.0f, 0.3f}}},
        {"an upper layer above 1 is scaled down and leaves nothing",
         {{"a", 1, 0.8f, 0.5f}, {"b", 1, 0.8f, 0.5f}, {"c", 0, 1.0f, 0.0f}}},
        // Each state of another layer than the first is a group of its own.
        {"the first lower state takes what is left",
         {{"a", 1, 0.5f, 0.5f}, {"c", 0, 1.0f, 0.5f}, {"b", 0, 1.0f, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<AnimationClip*> clips;
        float scale = 1.0f;
        std::vector<float> scales;
        for (const Row& row : c.rows)
        {
            // The clips hold 1, 100 and 10000 in turn, so shares given to the wrong states cannot
            // add up to the same x.
            clips.push_back(ConstantClip(row.name, scale));
            scales.push_back(scale);
            scale *= 100.0f;
        }
        Animation* animation = MakeAnimation("blend", clips);
        float expected = 0.0f;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
        {
            Drive(*animation->GetState(c.rows[i].name), c.rows[i].layer, c.rows[i].weight);
            expected += c.rows[i].expected * scales[i];
        }
        animation->Sample();
        // The tolerance grows with the expected value, since float error does too; the small
        // constant keeps it above zero for small sums.
        EXPECT_NEAR(RootX(*animation), expected, expected * 1e-5f + 1e-5f);
        // The states are sorted: higher layers first, names descending.
        EXPECT_EQ(animation->GetStates().front()->GetName(), c.rows.front().name);
        DeleteGameObjectWithComponents(animation->GetGameObject());
    }
}

// A quaternion and its negative are the same rotation, but adding them plainly gives zero. The
// blend has to flip one of them first. The result may then be q or -q, which is why the absolute
// value of the dot product is compared.
TEST_F(AnimationTest, RotationsBlendOnTheShorterArc)
{
    const Quaternionf q = NormalizeQuaternion(Quaternionf(0.0f, 0.6f, 0.0f, 0.8f));
    Animation* animation = MakeAnimation("spin", {RotationClip("plus", q), RotationClip("minus", -q)});
    Drive(*animation->GetState("plus"), 0, 1.0f);
    Drive(*animation->GetState("minus"), 0, 1.0f);
    animation->Sample();
    const Quaternionf result = animation->GetGameObject().QueryComponent<Transform>()->GetLocalRotation();
    EXPECT_NEAR(std::fabs(Dot(result, q)), 1.0f, 1e-5f);

    // A blend of nothing is the identity.
    Animation* zero = MakeAnimation("zero", {RotationClip("none", Quaternionf(0.0f, 0.0f, 0.0f, 0.0f))});
    // The transform is turned away from the identity first, so finding the identity afterwards
    // proves that the sample wrote it.
    zero->GetGameObject().QueryComponent<Transform>()->SetLocalRotation(q);
    Drive(*zero->GetState("none"), 0, 1.0f);
    zero->Sample();
    EXPECT_EQ(zero->GetGameObject().QueryComponent<Transform>()->GetLocalRotation(), Quaternionf::identity);
}

// The offset clip starts at 0 and stands at 10 at time 1. Its weight of 2 counts as 1, so the sum
// is 1 + 10 = 11, where an unclamped weight would give 21.
TEST_F(AnimationTest, AdditiveStatesAddTheirOffsetWithTheWeightClampedToOne)
{
    auto* offset = CreateObjectFromCode<AnimationClip>();
    offset->SetName("offset");
    Vector3Curve position;
    position.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.GetKeys().push_back(Vector3Keyframe(1.0f, Vector3f(10.0f, 0.0f, 0.0f)));
    offset->GetPositionCurves().push_back(position);
    offset->ClipWasModified();
    Animation* animation = MakeAnimation("add", {ConstantClip("base", 1.0f), offset});
    Drive(*animation->GetState("base"), 0, 1.0f);
    AnimationState& additive = *animation->GetState("offset");
    Drive(additive, 0, 2.0f);
    additive.SetBlendMode(kBlendModeAdditive);
    additive.SetTime(1.0f);
    animation->Sample();
    EXPECT_NEAR(RootX(*animation), 11.0f, 1e-5f);

    // Alone, an additive state adds to what the last sample left.
    animation->GetState("base")->SetEnabledFlag(false);
    animation->Sample();
    EXPECT_NEAR(RootX(*animation), 21.0f, 1e-5f);
}

// 32 is the most states the list of active ones holds. With 33 that list stays at 0 and the blend
// is made from all the states, which must give the same pose: all the states hold 2, so any
// correct normalising gives 2.
TEST_F(AnimationTest, MoreStatesThanTheCacheHoldsTakeTheFullPass)
{
    for (int count : {32, 33})
    {
        std::vector<AnimationClip*> clips;
        // The two-digit names keep the states apart, since a state is found by its clip's name.
        for (int i = 0; i < count; ++i)
            clips.push_back(ConstantClip(Format("s%02d", i).c_str(), 2.0f));
        Animation* animation = MakeAnimation("crowd", clips);
        animation->GetStateCount();
        // The loop walks a copy of the list, so a state that changes the animation's own list
        // while its layer or flag is set cannot disturb the iteration.
        for (AnimationState* state : std::vector<AnimationState*>(animation->GetStates()))
            Drive(*state, 0, 1.0f);
        animation->Sample();
        EXPECT_EQ(animation->GetActiveStateCount(), count == 32 ? 32 : 0) << count;
        EXPECT_NEAR(RootX(*animation), 2.0f, 1e-5f) << count;
        DeleteGameObjectWithComponents(animation->GetGameObject());
    }
}

// An attribute reads as an optional index in brackets, a property, and an optional suffix that
// selects the kind and component. "[1]._Color.a" gives material 1, the property _Color and
// component 3. Without an index the material is 0, and without a suffix the property is a plain
// float. The dot after the bracket is required, so "[1]_Color" does not bind.
TEST_F(AnimationTest, MaterialAttributesBindToTheirKindPropertyAndComponent)
{
    struct Case
    {
        // Rows that do not bind leave the later fields out; the language sets them to zero or
        // null, and the loop moves on before it reads them.
        const char* attribute;
        bool binds;
        std::uint32_t kind;
        const char* property;
        std::uint32_t component;
        std::intptr_t materialIndex;
    } cases[] = {
        {"[1]._Color.a", true, Animation::kBindMaterialColor, "_Color", 3, 1},
        {"_MainTex.offset.y", true, Animation::kBindMaterialScaleOffset, "_MainTex", 3, 0},
        {"_MainTex.offset.x", true, Animation::kBindMaterialScaleOffset, "_MainTex", 2, 0},
        {"_MainTex.scale.x", true, Animation::kBindMaterialScaleOffset, "_MainTex", 0, 0},
        {"_MainTex.rotation", true, Animation::kBindMaterialTextureRotation, "_MainTex", 0, 0},
        {"_Color.r", true, Animation::kBindMaterialColor, "_Color", 0, 0},
        // Only a lone r is the red component.
        {"_Color.rgb", true, Animation::kBindMaterialTextureRotation, "_Color", 0, 0},
        {"_Color.z", true, Animation::kBindMaterialColor, "_Color", 2, 0},
        {"_Shininess", true, Animation::kBindMaterialFloat, "_Shininess", 0, 0},
        {"[12]._Shininess", true, Animation::kBindMaterialFloat, "_Shininess", 0, 12},
        {"[1]_Color", false},
        {"_Color.q", false},
    };
    Animation* animation = MakeAnimation("material", {});
    for (const Case& c : cases)
    {
        std::uint32_t type = 0;
        void* target = nullptr;
        const bool bound =
            AnimationBinding::BindCurve(ClassID_Material, *animation, c.attribute, type, target);
        EXPECT_EQ(bound, c.binds) << c.attribute;
        // Goes on only when a binding was both made and expected, as otherwise type and target, or
        // the row's own fields, hold nothing to compare.
        if (!bound || !c.binds)
            continue;
        // The type packs three values: the kind in bits 0 to 3, the property's index in bits 4 to
        // 23, and the component from bit 28 up. For material curves the target is not an address
        // but the material's index stored in a pointer, so it must never be dereferenced.
        EXPECT_EQ(type & 0xF, c.kind) << c.attribute;
        EXPECT_STREQ(FastPropertyName::GetName(static_cast<int>((type >> 4) & 0xFFFFF)), c.property)
            << c.attribute;
        EXPECT_EQ(type >> 28, c.component) << c.attribute;
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(target), c.materialIndex) << c.attribute;
    }
}

// A whole position, rotation or scale has a kind of its own, while one component, such as the y of
// the position, binds as a plain float at that component's address. An integer field like
// m_WrapMode does not bind, and neither does an unknown name.
TEST_F(AnimationTest, FieldsBindThroughTheTypeTree)
{
    Animation* animation = MakeAnimation("fields", {});
    Transform& transform = *animation->GetGameObject().QueryComponent<Transform>();
    struct Case
    {
        int classID;
        Object* component;
        const char* attribute;
        std::uint32_t type; // 0: does not bind
        const void* target;
    } cases[] = {
        {ClassID_Transform, &transform, "m_LocalPosition", Animation::kBindTransformPosition,
         &transform.GetLocalPosition()},
        {ClassID_Transform, &transform, "m_LocalRotation", Animation::kBindTransformRotation,
         &transform.GetLocalRotation()},
        {ClassID_Transform, &transform, "m_LocalScale", Animation::kBindTransformScale,
         &transform.GetLocalScale()},
        {ClassID_Transform, &transform, "m_LocalPosition.y", Animation::kBindFloat,
         &transform.GetLocalPosition().y},
        // A behaviour's enabled byte is a boolean.
        {ClassID_Animation, animation, "m_Enabled", Animation::kBindFloatToBool, nullptr},
        {ClassID_Animation, animation, "m_WrapMode", 0, nullptr},
        {ClassID_Transform, &transform, "m_Missing", 0, nullptr},
    };
    for (const Case& c : cases)
    {
        std::uint32_t type = 0;
        void* target = nullptr;
        EXPECT_EQ(AnimationBinding::BindCurve(c.classID, *c.component, c.attribute, type, target),
                  c.type != 0)
            << c.attribute;
        // Type starts at 0, so for a row that must fail this also checks that the failed attempt
        // left it alone.
        EXPECT_EQ(type, c.type) << c.attribute;
        // A null target in the table means that the address is not compared, not that it should be
        // null.
        if (c.target != nullptr)
        {
            EXPECT_EQ(target, c.target) << c.attribute;
        }
    }
}

// Four curves go in and three bindings come out: the root's position at 0, the arm's position at 1
// and the arm's scale at 2. Dropping "Missing" moves the arm's position down from 2 to 1, and the
// states' curve arrays have to follow the same numbering.
TEST_F(AnimationTest, CurvesOfAMissingPathAreDroppedAndTheRestRenumbered)
{
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName("paths");
    for (const char* path : {"", "Missing", "Arm"})
    {
        Vector3Curve position;
        position.path = path;
        position.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(3.0f, 0.0f, 0.0f)));
        position.curve.GetKeys().push_back(Vector3Keyframe(1.0f, Vector3f(3.0f, 0.0f, 0.0f)));
        clip->GetPositionCurves().push_back(position);
    }
    // One key: bound, never driven.
    Vector3Curve single;
    single.path = "Arm";
    single.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(5.0f, 5.0f, 5.0f)));
    clip->GetScaleCurves().push_back(single);
    clip->ClipWasModified();
    Animation* animation = MakeAnimation("body", {clip});
    // The arm is attached only after the animation has been made and awakened, and is still found,
    // so paths are resolved no earlier than this point.
    GameObject* arm = CreateGameObject("Arm", {ClassID_Transform});
    arm->QueryComponent<Transform>()->SetParentInternal(
        animation->GetGameObject().QueryComponent<Transform>());
    Drive(*animation->GetState("paths"), 0, 1.0f);
    animation->Sample();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(animation->GetBoundCurves().size(), 3u);
    EXPECT_EQ(animation->GetBoundCurves()[1].targetObject, arm->QueryComponent<Transform>());
    EXPECT_EQ(animation->GetBoundCurves()[2].type,
              static_cast<std::uint32_t>(Animation::kBindTransformScale));
    // The array has a slot for each binding, and null marks one that this state does not drive.
    // Code that walks the array has to skip such slots; here it leaves the arm's scale at 1.
    EXPECT_EQ(animation->GetState("paths")->GetCurves()[2], nullptr);
    EXPECT_EQ(arm->QueryComponent<Transform>()->GetLocalPosition().x, 3.0f);
    EXPECT_EQ(arm->QueryComponent<Transform>()->GetLocalScale(), Vector3f(1.0f, 1.0f, 1.0f));
    // The root is the one affected transform (the arm lies below it); the
    // mask has position and scale.
    EXPECT_EQ(animation->GetAffectedTransforms().size(), 1u);
    // The scale counts although no state drives it: the mask follows what is bound, not what is
    // written.
    EXPECT_EQ(animation->GetTransformChangeMask(), kPositionChanged | kScaleChanged);

    // Destroying a bound target clears the binding; the next sample rebinds.
    DeleteGameObjectWithComponents(*arm);
    // The list is emptied as a whole, not just of the arm's two entries. The rebind then finds
    // only the root, so one binding is left of the three.
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    animation->Sample();
    EXPECT_EQ(animation->GetBoundCurves().size(), 1u);
}

// A curve bound to a component's field, then the component destroyed (alone
// or with its game object): the binding goes with it and the next sample
// writes nowhere near the freed component.
TEST_F(AnimationTest, DestroyingABoundComponentClearsItsCurveBeforeTheNextSample)
{
    // An empty path puts the camera on the animation's own object. That object is not deleted as a
    // case of its own, since the animation would go with it and there would be nothing left to
    // sample.
    struct Case
    {
        const char* path;
        bool withGameObject;
    };
    const Case cases[] = {{"", false}, {"Lens", false}, {"Lens", true}};
    for (const Case& c : cases)
    {
        auto* clip = CreateObjectFromCode<AnimationClip>();
        clip->SetName("zoom");
        FloatCurve fov;
        fov.path = c.path;
        fov.attribute = "field of view";
        fov.classID = ClassID_Camera;
        // The constant 30 makes the check independent of the state's time.
        fov.curve = MakeCurve({{0.0f, 30.0f, 0.0f, 0.0f}, {1.0f, 30.0f, 0.0f, 0.0f}});
        clip->GetFloatCurves().push_back(fov);
        clip->ClipWasModified();
        Animation* animation = MakeAnimation("zoomed", {clip});
        GameObject* holder = &animation->GetGameObject();
        if (*c.path != '\0')
        {
            holder = CreateGameObject(c.path, {ClassID_Transform});
            holder->QueryComponent<Transform>()->SetParentInternal(
                animation->GetGameObject().QueryComponent<Transform>());
        }
        auto* camera = static_cast<Camera*>(AddComponent(*holder, ClassID_Camera));
        Drive(*animation->GetState("zoom"), 0, 1.0f);
        animation->Sample();
        ASSERT_EQ(animation->GetBoundCurves().size(), 1u) << c.path;
        // Shows that the curve really wrote to the camera before it is destroyed; without this,
        // the later checks could pass for a curve that never drove anything.
        EXPECT_EQ(camera->GetFov(), 30.0f) << c.path;

        if (c.withGameObject)
            DeleteGameObjectWithComponents(*holder);
        else
            DeleteObject(camera);
        // Checked before the next Sample, because the destruction itself has to clear the binding.
        // If it were left to the sample, the freed address would still be in the list in between.
        EXPECT_TRUE(animation->GetBoundCurves().empty()) << c.path;
        animation->Sample();
        EXPECT_TRUE(animation->GetBoundCurves().empty()) << "nothing left to bind to";
        DeleteGameObjectWithComponents(animation->GetGameObject());
    }
}

// Bindings are kept for each target, not for each clip, so both position curves on the root use
// slot 0. The states' arrays then point at different curves, and the weights of 0.5 blend them to
// 0.5 * 1 + 0.5 * 3 = 2.
TEST_F(AnimationTest, TwoClipsOnOneTargetShareItsBoundCurve)
{
    Animation* animation = MakeAnimation("shared", {ConstantClip("one", 1.0f), ConstantClip("two", 3.0f)});
    Drive(*animation->GetState("one"), 0, 0.5f);
    Drive(*animation->GetState("two"), 0, 0.5f);
    animation->Sample();
    ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
    AnimationState* one = animation->GetState("one");
    AnimationState* two = animation->GetState("two");
    // The slot points into the clip's own curve list and is no copy, so it is valid only as long
    // as that list keeps its storage.
    EXPECT_EQ(one->GetCurves()[0], &one->GetClip()->GetPositionCurves()[0].curve);
    EXPECT_EQ(two->GetCurves()[0], &two->GetClip()->GetPositionCurves()[0].curve);
    EXPECT_NEAR(RootX(*animation), 2.0f, 1e-5f);
}

TEST_F(AnimationTest, AQueuedCloneStillMovesItsTransformAfterARebind)
{
    // The run clip plays once so that it can end and let the queued one start, while walk loops so
    // that it is still playing when it is checked. The different constants tell from x which of
    // the two is driving.
    AnimationClip* run = ConstantClip("run", 1.0f);
    run->SetWrapMode(kWrapOnce);
    AnimationClip* walk = ConstantClip("walk", 7.0f);
    walk->SetWrapMode(kWrapLoop);
    Animation* animation = MakeAnimation("runner", {run, walk});
    animation->Play("run", Animation::kStopSameLayer);
    animation->Play("walk", Animation::kPlayQueued);
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(RootX(*animation), 1.0f);
    // Every state gets a new array.
    animation->ClearBoundCurves();
    animation->UpdateAnimation(0.7);
    // The clip is one second long, so by 1.5 the run is over and the queued clone takes its turn;
    // the update at 1.6 then has to show its 7. A clone still holding the array from before the
    // rebind could not do that.
    animation->UpdateAnimation(1.5);
    EXPECT_TRUE(animation->GetState("walk - Queued Clone")->GetEnabled());
    animation->UpdateAnimation(1.6);
    EXPECT_EQ(RootX(*animation), 7.0f);
}

// A queued play of a queued clone makes a clone of a clone; after a rebind it
// shares the array of the state at the start of the chain and still drives
// the transform.
TEST_F(AnimationTest, AQueuedCloneOfAQueuedCloneStillDrivesAfterARebind)
{
    AnimationClip* run = ConstantClip("run", 1.0f);
    AnimationClip* walk = ConstantClip("walk", 7.0f);
    walk->SetWrapMode(kWrapLoop);
    Animation* animation = MakeAnimation("runner", {run, walk});
    animation->Play("run", Animation::kStopSameLayer);
    // The clone gets a name of its own, made from its source's, and the second call takes that
    // clone as its source. Its parent is therefore the first clone and not "walk", so finding the
    // array's owner takes more than one step up the chain.
    AnimationState* first = animation->QueueCrossFade("walk", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(first, nullptr);
    AnimationState* second = animation->QueueCrossFade(*first, 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetParentName(), "walk - Queued Clone");
    // This first update makes the bindings, so the clearing that follows has something to throw
    // away.
    animation->UpdateAnimation(0.5);

    animation->ClearBoundCurves();
    animation->UpdateAnimation(0.6);
    const AnimationState* owner = animation->GetState("walk");
    // Needed before the comparisons, as three null arrays would compare equal too.
    ASSERT_NE(owner->GetCurves(), nullptr);
    EXPECT_EQ(first->GetCurves(), owner->GetCurves());
    EXPECT_EQ(second->GetCurves(), owner->GetCurves());

    // A fade of 0 seconds gives the second clone full weight at once and stops the rest of its
    // layer, so x must be exactly its 7.
    animation->CrossFade(*second, 0.0f, Animation::kStopSameLayer, false);
    animation->UpdateAnimation(0.7);
    EXPECT_EQ(RootX(*animation), 7.0f);
}

// The end of the clip falls between two updates, so the pose at time 1 has to be sampled when the
// state is stopped; otherwise x would keep the value of the update at 0.5. At the end the weight
// is 0 although x is 4, so the pose was written before the weight was lost.
TEST_F(AnimationTest, WhenTheOnlyPlayingStateStopsItsEndPoseIsSampled)
{
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName("once");
    clip->SetWrapMode(kWrapOnce);
    Vector3Curve position;
    position.curve.GetKeys().push_back(Vector3Keyframe(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.GetKeys().push_back(Vector3Keyframe(1.0f, Vector3f(4.0f, 0.0f, 0.0f)));
    clip->GetPositionCurves().push_back(position);
    clip->ClipWasModified();
    Animation* animation = MakeAnimation("mover", {clip});
    animation->Play("once", Animation::kStopSameLayer);
    animation->UpdateAnimation(0.5);
    animation->UpdateAnimation(1.5);
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_EQ(RootX(*animation), 4.0f);
    EXPECT_EQ(animation->GetState("once")->GetWeight(), 0.0f);
}

TEST_F(AnimationTest, ScriptFieldsAndEnabledBytesAreWrittenWhileTheirInstanceLives)
{
    // Built without MakeAnimation, because the script has to be on the object that the animation
    // is then added to. No default clip is set, and the state is found through the clip list.
    GameObject* go = CreateGameObject("fielded", {ClassID_Transform});
    MonoBehaviour* behaviour = AddScript(*go, "AnimatedFields");
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName("fields");
    struct Row
    {
        const char* attribute;
        // The three rows cover a script float, a script bool and the behaviour's native enabled
        // byte. They share one class, so the attribute alone tells them apart.
        float value;
    } rows[] = {{"speed", 2.5f}, {"lit", 1.0f}, {"m_Enabled", 0.0f}};
    for (const Row& row : rows)
    {
        FloatCurve curve;
        curve.attribute = row.attribute;
        curve.classID = ClassID_MonoBehaviour;
        // The class ID is the same for all script components, so the curve also names the script
        // whose fields it means.
        curve.script = PPtr<Object>(behaviour->GetScript());
        curve.curve.GetKeys().push_back(Keyframe(0.0f, row.value));
        curve.curve.GetKeys().push_back(Keyframe(1.0f, row.value));
        clip->GetFloatCurves().push_back(curve);
    }
    clip->ClipWasModified();
    auto* animation = static_cast<Animation*>(AddComponent(*go, ClassID_Animation));
    animation->SetPlayAutomatically(false);
    animation->GetAnimations().push_back(clip);
    AnimationState& state = *animation->GetState("fields");
    state.SetEnabledFlag(true);
    state.SetWeight(1.0f);
    // The behaviour has to be in the manager's lists beforehand, or the check after the sample
    // that it has left them would prove nothing.
    ASSERT_TRUE(behaviour->IsAddedToManager());
    animation->Sample();
    ASSERT_EQ(animation->GetBoundCurves().size(), 3u);
    MonoClassField* speed = mono_class_get_field_from_name(behaviour->GetClass(), "speed");
    float value = 0.0f;
    mono_field_get_value(behaviour->GetInstance(), speed, &value);
    EXPECT_EQ(value, 2.5f);
    MonoClassField* lit = mono_class_get_field_from_name(behaviour->GetClass(), "lit");
    // The runtime copies as many bytes as the field has, so the variable must match the field's
    // type: a MonoBoolean for the bool, a float for the speed.
    MonoBoolean on = 0;
    mono_field_get_value(behaviour->GetInstance(), lit, &on);
    EXPECT_EQ(on, 1) << "a script bool is bound as a boolean";
    // The enabled byte is written and the behaviour, awakened, leaves its lists.
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_FALSE(behaviour->IsAddedToManager());

    // A new instance is not written through the old one's address: the
    // binding is made again for it.
    behaviour->RebuildMonoInstance();
    // The field handles found earlier belong to the class and not to the old instance, so they can
    // be used to read the new one.
    MonoObject* rebuilt = behaviour->GetInstance();
    ASSERT_NE(rebuilt, nullptr);
    animation->Sample();
    animation->Sample();
    mono_field_get_value(rebuilt, speed, &value);
    EXPECT_EQ(value, 2.5f);
    mono_field_get_value(rebuilt, lit, &on);
    EXPECT_EQ(on, 1);
}
