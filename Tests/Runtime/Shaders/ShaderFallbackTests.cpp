// Shaders that reach other shaders by name through the script mapper:
// fallbacks (also to shaders not parsed yet, and in cycles), UsePass and
// dependencies.

#include "External/shaderlab/Library/IntShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Serialize/GenerateIDFunctor.h"
#include "Runtime/Serialize/PPtrRemapTransfer.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The tests count on this blend being refused, which leaves a shader without a subshader of its
// own and sends it to its fallback. The space at the end is needed because more text is joined on
// behind it.
const char kUnsupported[] = "SubShader { Pass { Blend ConstantColor Zero } } ";

class ShaderFallbackTest : public ::testing::Test
{
protected:
    ScopedClassRegistry m_ClassRegistry;
    LoadedObjectsScope m_Objects;

    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        ManagerTable::InitializeClassIDs();
        mapper = CreateObjectFromCode<ScriptMapper>();
        // Fallbacks, UsePass and dependencies look up names in the script mapper, which is reached
        // through the manager table. It has to be there before any shader is parsed.
        SetManagerPtrInTable(kManagerScriptMapper, mapper);
    }
    void TearDown() override
    {
        // The shaders go first. The table entry is then emptied before the mapper is deleted, so a
        // lookup cannot reach a mapper that is gone.
        for (Object* object : created)
            DeleteObject(object);
        SetManagerPtrInTable(kManagerScriptMapper, nullptr);
        DeleteObject(mapper);
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
    }

    // A shader known to the script mapper by name, holding text, not parsed.
    Shader* Add(const std::string& name, const std::string& body)
    {
        auto* shader = CreateObjectFromCode<Shader>();
        // SetScript only stores the text, where SetScriptAndApply would parse it at once. The
        // tests need shaders that are known by name but not parsed yet.
        shader->SetScript("Shader \"" + name + "\" { " + body + "}");
        mapper->AddShader(shader->GetInstanceID(), name);
        created.push_back(shader);
        return shader;
    }
    static void ParseNow(Shader* shader)
    {
        shader->Parse(shader->GetScript().data(), shader->GetScript().size());
        shader->PostLoad();
    }
    // Tells whether the first shader, once parsed, lists the second among the shaders it has taken
    // something from.
    static bool Loaded(Shader* by, Shader* what)
    {
        const std::vector<int>& ids = by->GetShaderLabShader()->GetLoadedShaders();
        return std::find(ids.begin(), ids.end(), what->GetInstanceID()) != ids.end();
    }

    ScriptMapper* mapper = nullptr;
    std::vector<Object*> created;
};
} // namespace

TEST_F(ShaderFallbackTest, AFallbackNotParsedYetIsParsedThenWhateverTheLoadOrder)
{
    Shader* user = Add("User", std::string(kUnsupported) + "Fallback \"Base\" ");
    Shader* base = Add("Base", "SubShader { Pass { Name \"ONE\" } } ");
    // Makes sure that the test begins with an unparsed fallback; otherwise the check after
    // ParseNow would prove nothing.
    ASSERT_TRUE(base->NeedsParsing());
    ConsoleCapture console;
    ParseNow(user);
    // Base was not passed to ParseNow. Looking it up as the fallback of User is what had it
    // parsed.
    EXPECT_FALSE(base->NeedsParsing());
    ASSERT_TRUE(user->IsSupported());
    ShaderLab::IntShader* parsed = user->GetShaderLabShader();
    // The shader's own subshader was refused, so the single one here is the one from Base, as its
    // pass name ONE confirms.
    ASSERT_EQ(parsed->GetSubShaderCount(), 1);
    EXPECT_EQ(parsed->GetSubShader(0).GetPass(0)->GetName(), "ONE");
    // The pass is shared with the fallback, not copied.
    EXPECT_EQ(parsed->GetSubShader(0).GetPass(0), base->GetShaderLabShader()->GetSubShader(0).GetPass(0));
    EXPECT_TRUE(Loaded(user, base));
    EXPECT_EQ(console.Text(), "");
}

TEST_F(ShaderFallbackTest, FallbackCyclesEnd)
{
    // The names lead from A to B and back to A. The chain ends because a shader that is still
    // being parsed counts as not found; otherwise the two would go on parsing each other.
    Shader* a = Add("A", std::string(kUnsupported) + "Fallback \"B\" ");
    Shader* b = Add("B", std::string(kUnsupported) + "Fallback \"A\" ");
    ConsoleCapture console;
    ParseNow(a);
    // B could not fall back to A (being parsed) and is magenta; A takes the
    // magenta default's subshader from B.
    EXPECT_FALSE(b->IsSupported());
    EXPECT_TRUE(console.Contains("Shader 'B': fallback shader 'A' not found\n"));
    EXPECT_TRUE(console.Contains("Unsupported: B\n"));
    // A got a subshader from its fallback and so counts as supported, even though that subshader
    // draws magenta. Only B, which found nothing to take, is reported as unsupported.
    ASSERT_TRUE(a->IsSupported());
    EXPECT_EQ(a->GetShaderLabShader()->GetSubShaderCount(), 1);
    EXPECT_EQ(a->GetShaderLabShader()->GetSubShader(0).GetPass(0),
              GetDefaultShaderLabShader()->GetSubShader(0).GetPass(0));
}

TEST_F(ShaderFallbackTest, MissingFallbacksAndDependenciesArePrinted)
{
    Shader* shader =
        Add("Lonely", "SubShader { Pass { } } Dependency \"Detail\" = \"Nowhere\" Fallback \"Gone\" ");
    ConsoleCapture console;
    ParseNow(shader);
    EXPECT_TRUE(shader->IsSupported());
    // The exact text also fixes the order: the fallback is reported before the dependency,
    // although the dependency comes first in the shader. Neither of them makes the shader
    // unsupported, since its own subshader works.
    EXPECT_EQ(console.Text(), "Shader 'Lonely': fallback shader 'Gone' not found\n"
                              "Shader 'Lonely': dependency 'Detail' shader 'Nowhere' not found\n");
}

TEST_F(ShaderFallbackTest, UsePassTakesTheNamedPassesOfTheFirstSubshader)
{
    // Two passes are called BASE, with another one between them, so a reference by name has to
    // take both and leave out OTHER.
    Add("VertexLit",
        "SubShader { Pass { Name \"BASE\" } Pass { Name \"OTHER\" } Pass { Name \"BASE\" Lighting "
        "On } } ");
    // A name of 300 characters has to be found in full, neither cut short nor refused for its
    // length.
    const std::string longName(300, 'N');
    Add(longName, "SubShader { Pass { Name \"BASE\" } } ");
    // A reference is the shader's name, a slash and the pass's name. Upper and lower case count,
    // so "VertexLit/base" finds nothing, and an unknown shader is treated in the same way as an
    // unknown pass.
    struct Case
    {
        std::string reference;
        int passes; // -1: the subshader is dropped
    } cases[] = {
        {"VertexLit/BASE", 2},
        {"VertexLit/base", -1},
        {"Nowhere/BASE", -1},
        {longName + "/BASE", 1},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference.substr(0, 20));
        // The counter gives each shader a name of its own, because the mapper finds shaders by
        // name.
        Shader* user = Add("UsePassUser" + std::to_string(index++),
                           "SubShader { UsePass \"" + c.reference + "\" Pass { Name \"OWN\" } } ");
        ConsoleCapture console;
        ParseNow(user);
        if (c.passes < 0)
        {
            // The subshader also has a working pass, OWN, but one failed UsePass drops the whole
            // subshader, and there is no other to use.
            EXPECT_FALSE(user->IsSupported());
            continue;
        }
        ASSERT_TRUE(user->IsSupported());
        const ShaderLab::SubShader& sub = user->GetShaderLabShader()->GetSubShader(0);
        // The passes taken stand where the UsePass was written, in front of OWN. For
        // "VertexLit/BASE" that makes 2 + 1 = 3 passes: BASE at 0 and 1, and OWN at 2.
        ASSERT_EQ(sub.GetPassCount(), c.passes + 1);
        for (int i = 0; i < c.passes; ++i)
            EXPECT_EQ(sub.GetPass(i)->GetName(), "BASE");
        EXPECT_EQ(sub.GetPass(c.passes)->GetName(), "OWN");
    }
}

namespace
{
struct SeenReferences : GenerateIDFunctor
{
    std::vector<int> seen;
    int VisitReference(int instanceID, TransferMetaFlags) override
    {
        seen.push_back(instanceID);
        // The ID goes back unchanged, so the walk records the references without changing them.
        return instanceID;
    }
};
} // namespace

TEST_F(ShaderFallbackTest, TheReferenceWalkKeepsTheShadersTakenFromAndTheFallback)
{
    Shader* base = Add("WalkBase", "SubShader { Pass { Name \"BASE\" } } ");
    Shader* user =
        Add("WalkUser", std::string("SubShader { UsePass \"WalkBase/BASE\" } ") + "Fallback \"WalkBase\" ");
    // The list of shaders taken from is filled by parsing, so this has to come before the walk.
    ParseNow(user);
    SeenReferences visitor;
    PPtrRemapTransfer walker(0, false);
    walker.SetGenerateIDFunctor(&visitor);
    user->TransferRemapPPtrs(walker);
    // Taken from twice (fallback and UsePass), then the fallback itself.
    EXPECT_EQ(visitor.seen,
              (std::vector<int>{base->GetInstanceID(), base->GetInstanceID(), base->GetInstanceID()}));
}
