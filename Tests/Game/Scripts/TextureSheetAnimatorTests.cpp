// The texture sheet animator: its start scales the material's texture to
// one cell and draws a random start offset; each update shows the cell of
// the frame reached, left to right from the top row down, at the sheet's
// rate and around its cycle.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Game/Scripts/GameScriptTest.h"

namespace
{
class TextureSheetAnimatorTest : public GameScriptTest
{
protected:
    void SetUp() override
    {
        GameScriptTest::SetUp();
        m_Shader = CreateObjectFromCode<Shader>();
        ASSERT_TRUE(m_Shader->SetScriptAndApply(
            "Shader \"Test/Sheet\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
            "SubShader { Pass { SetTexture [_MainTex] } } }"));
        m_Material = Material::CreateMaterial(*m_Shader, 0);
    }

    // A sheet animator on an object drawn with the shared material; the
    // sheet's settings are given before it starts.
    MonoObject* MakeAnimator(int columns, int rows, float framesPerSecond)
    {
        MonoBehaviour* behaviour =
            MakeBehaviour("TextureSheetAnimator", {ClassID_Transform, ClassID_MeshRenderer});
        m_Renderer = behaviour->GetGameObject().QueryComponent<Renderer>();
        m_Renderer->SetMaterialCount(1);
        m_Renderer->SetMaterial(m_Material, 0);
        MonoObject* animator = behaviour->GetInstance();
        ManagedValues::SetField(animator, "columns", columns);
        ManagedValues::SetField(animator, "rows", rows);
        ManagedValues::SetField(animator, "framesPerSecond", framesPerSecond);
        return animator;
    }

    // The sheet's texture in the renderer's own copy of the material, which
    // the script changes (the objects go with the test's scope).
    const QueltTexEnv* SheetTexture()
    {
        Material* own = m_Renderer->GetMaterial(0);
        if (own == nullptr || own == m_Material)
            return nullptr;
        const auto& envs = own->GetSavedProperties().m_TexEnvs;
        const auto found = envs.find(FastPropertyName("_MainTex"));
        return found != envs.end() ? &found->second : nullptr;
    }

    // Puts the cycle at the given time: the script adds its offset to the
    // engine's time.
    static void SetCycleTime(MonoObject* animator, double seconds)
    {
        const TimeManager* time = GetTimeManagerPtr();
        const double now = time != nullptr ? time->GetCurTime() : 0.0;
        ManagedValues::SetField(animator, "timeOffset", static_cast<float>(seconds - now));
    }

    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
    Renderer* m_Renderer = nullptr;
};

TEST_F(TextureSheetAnimatorTest, FramesRunLeftToRightFromTheTopRowAroundTheCycle)
{
    MonoObject* animator = MakeAnimator(10, 2, 15.0f);
    Frame();
    const QueltTexEnv* sheet = SheetTexture();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->m_Scale, Vector2f(0.1f, 0.5f));
    const float start = GetField<float>(animator, "timeOffset");
    EXPECT_GE(start, 0.0f);
    EXPECT_LT(start, 2.0f);

    struct Case
    {
        double frames; // into the cycle, at 15 a second
        int frame, column, row;
        Vector2f offset;
    };
    const Case cases[] = {
        {0.5, 0, 0, 0, {0.0f, 0.5f}},   {12.5, 12, 2, 1, {0.2f, 0.0f}}, {9.5, 9, 9, 0, {0.9f, 0.5f}},
        {10.5, 10, 0, 1, {0.0f, 0.0f}}, {19.5, 19, 9, 1, {0.9f, 0.0f}}, {20.5, 0, 0, 0, {0.0f, 0.5f}},
        {45.5, 5, 5, 0, {0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        SetCycleTime(animator, c.frames / 15.0);
        Frame();
        EXPECT_EQ(GetField<int>(animator, "frameIndex"), c.frame);
        EXPECT_EQ(GetField<int>(animator, "column"), c.column);
        EXPECT_EQ(GetField<int>(animator, "row"), c.row);
        sheet = SheetTexture();
        ASSERT_NE(sheet, nullptr);
        EXPECT_NEAR(sheet->m_Offset.x, c.offset.x, 1e-6f);
        EXPECT_NEAR(sheet->m_Offset.y, c.offset.y, 1e-6f);
    }
}

// A level's own sheet: other cells, another rate, a rate running backwards,
// and a sheet without cells, which plays as one cell instead of failing at
// every frame.
TEST_F(TextureSheetAnimatorTest, SheetsALevelSetsUp)
{
    struct Case
    {
        int columns, rows;
        float framesPerSecond;
        double seconds;
        Vector2f scale, offset;
        bool warned;
    };
    const Case cases[] = {
        {4, 3, 10.0f, 0.55, {0.25f, 1.0f / 3.0f}, {0.25f, 1.0f / 3.0f}, false},
        {4, 3, -10.0f, 0.15, {0.25f, 1.0f / 3.0f}, {0.75f, 0.0f}, false},
        {0, 2, 15.0f, 0.9, {1.0f, 0.5f}, {0.0f, 0.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " at " << c.framesPerSecond);
        LogEntryCapture log;
        MonoObject* animator = MakeAnimator(c.columns, c.rows, c.framesPerSecond);
        Frame();
        SetCycleTime(animator, c.seconds);
        Frame();
        const QueltTexEnv* sheet = SheetTexture();
        ASSERT_NE(sheet, nullptr);
        EXPECT_NEAR(sheet->m_Scale.x, c.scale.x, 1e-6f);
        EXPECT_NEAR(sheet->m_Scale.y, c.scale.y, 1e-6f);
        EXPECT_NEAR(sheet->m_Offset.x, c.offset.x, 1e-6f);
        EXPECT_NEAR(sheet->m_Offset.y, c.offset.y, 1e-6f);
        EXPECT_EQ(log.Find("plays as one cell") != nullptr, c.warned);
    }
}

// Each object draws its own start, so two started together do not run in step.
TEST_F(TextureSheetAnimatorTest, ObjectsStartedTogetherDrawTheirOwnOffsets)
{
    MonoObject* first = MakeAnimator(10, 2, 15.0f);
    MonoObject* second = MakeAnimator(10, 2, 15.0f);
    Frame();
    EXPECT_NE(GetField<float>(first, "timeOffset"), GetField<float>(second, "timeOffset"));
}
} // namespace
