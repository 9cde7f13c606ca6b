// The shader asset: parsing its text into the ShaderLab form, the shared
// default for text that gives no usable shader, the default shader object,
// its stored fields and the services it installs.

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderLabGlobals.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test registered classes and installed shader services, and hands out shaders made
// from text. Tests own the shaders they make and delete them before TearDown cleans up the shader
// system.
class ShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Classes are registered first, so that the initialization that follows has them to work
        // on.
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    // Registration installed the shader services and tests start the shader
    // system: both go back to how the process began.
    void TearDown() override
    {
        // Goes through the installed services, so it must run before the next line takes them out
        // of the slot.
        ServiceSlot<GraphicsServices>::Get().CleanupShaders();
        ServiceSlot<GraphicsServices>::Install(nullptr);
    }

    // A member of the fixture, so it is destroyed only after TearDown has run.
    ScopedClassRegistry m_ClassRegistry;

    // A shader made in code (not parsed yet) holding text.
    static Shader* MakeShader(const std::string& text)
    {
        // The caller owns the new object and must end it with DeleteObject.
        auto* shader = CreateObjectFromCode<Shader>();
        shader->SetScript(text);
        return shader;
    }
};

// One shader text and what parsing it should give. The name is expected even for an unsupported
// shader if the header was read that far: a closed name without a brace still gives "Named", while
// an unclosed name gives an empty one.
struct ParseCase
{
    const char* label;
    std::string text;
    bool supported;
    const char* name;
};

// GoogleTest finds this overload through the argument's namespace and prints the label for a
// failing case. Without it the parameter would be shown as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.label;
}

class ShaderParseTest : public ShaderTest, public ::testing::WithParamInterface<ParseCase>
{
};
} // namespace

TEST_P(ShaderParseTest, ReadsTheDeclaredNameOrFallsBackToTheSharedDefault)
{
    const ParseCase& c = GetParam();
    Shader* shader = MakeShader(c.text);
    // Set up before Parse, so that the "Unsupported" line is caught whichever of the two calls
    // prints it.
    ConsoleCapture console;
    // Setting the script only stores the text, so the test parses and then post-loads by hand, in
    // that order.
    shader->Parse(c.text.data(), c.text.size());
    shader->PostLoad();

    EXPECT_FALSE(shader->NeedsParsing());
    EXPECT_EQ(shader->IsSupported(), c.supported);
    EXPECT_EQ(shader->GetShaderName(), c.name);
    ASSERT_NE(shader->GetShaderLabShader(), nullptr) << "a shader always has something to draw with";
    EXPECT_TRUE(shader->GetShaderLabShader()->IsPostLoaded());
    // A supported shader has a form of its own that keeps the source text, and it prints nothing.
    // An unsupported one points to the shared default and prints one line with the name read so
    // far, so an empty name gives "Unsupported: " and a line break.
    if (c.supported)
    {
        EXPECT_NE(shader->GetShaderLabShader(), GetDefaultShaderLabShader());
        EXPECT_EQ(shader->GetShaderLabShader()->GetSource(), c.text);
        EXPECT_EQ(console.Text(), "");
    }
    else
    {
        EXPECT_EQ(shader->GetShaderLabShader(), GetDefaultShaderLabShader());
        EXPECT_EQ(console.Text(), std::string("Unsupported: ") + c.name + "\n");
    }
    DeleteObject(shader);
}

// Block comments nest: in AfterCommentsAndLineBreaks the inner close does not end the outer
// comment, and in UnclosedComment one close for two opens leaves the rest of the text inside the
// comment. NulBeforeHeader passes its length of 13 explicitly, because a string built from the
// bare literal would stop at the leading NUL and merely repeat the Empty case. The labels become
// part of the test names, so each must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shader, ShaderParseTest,
    ::testing::Values(
        ParseCase{"Plain", "Shader \"Diffuse\" { SubShader { Pass { } } }", true, "Diffuse"},
        ParseCase{"KeywordInAnyCase", "sHaDeR \"Hidden/Camera-DepthTexture\"{ SubShader { Pass { } } }", true,
                  "Hidden/Camera-DepthTexture"},
        ParseCase{"AfterCommentsAndLineBreaks",
                  "// head\r\n/* a /* nested */ comment */\n\tShader \"A\"\n{\nSubShader { Pass { } }\n}",
                  true, "A"},
        ParseCase{"NameWithLineBreak", "Shader \"Two\nLines\" { SubShader { Pass { } } }", true,
                  "Two\nLines"},
        ParseCase{"Empty", "", false, ""}, ParseCase{"OtherKeyword", "Shaders \"X\" {", false, ""},
        ParseCase{"UnclosedName", "Shader \"Open {", false, ""},
        ParseCase{"UnclosedComment", "/* /* */ Shader \"X\" {", false, ""},
        ParseCase{"NoBrace", "Shader \"Named\" Pass", false, "Named"},
        ParseCase{"Unclosed", "Shader \"Open\" { SubShader { Pass { } }", false, "Open"},
        ParseCase{"SyntaxErrorInAPass", "Shader \"Bad\" { SubShader { Pass { ZWrite Maybe } } }", false,
                  "Bad"},
        ParseCase{"ErrorDirective", "Shader \"E\" {\n#ERROR stop here\n}", false, "E"},
        ParseCase{"WarningDirective", "Shader \"W\" {\n#WARNING look here\nSubShader { Pass { } }\n}", true,
                  "W"},
        ParseCase{"TextAfterTheShader", "Shader \"T\" { } Pass", false, "T"},
        ParseCase{"NulBeforeHeader", std::string("\0Shader \"X\" {", 13), false, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

TEST_F(ShaderTest, NameComesFromTheTextAndSettingTextReportsSupport)
{
    Shader* shader = CreateObjectFromCode<Shader>();
    EXPECT_TRUE(shader->NeedsParsing()) << "made in code: nothing parsed yet";
    EXPECT_FALSE(shader->IsSupported());
    // This name does not last: the one declared in the text replaces it on the next call.
    shader->SetName("asset name");

    // Stores the text and parses it in one step, unlike SetScript, and answers whether the result
    // is a usable shader.
    EXPECT_TRUE(shader->SetScriptAndApply("Shader \"Diffuse\" { SubShader { Pass { } } }"));
    EXPECT_STREQ(shader->GetName(), "Diffuse");
    EXPECT_EQ(shader->GetScriptClassName(), "Diffuse");
    EXPECT_TRUE(shader->IsDirty());

    ConsoleCapture quiet;
    EXPECT_FALSE(shader->SetScriptAndApply("not a shader"));
    // Text without a readable header clears the name; "Diffuse" from the previous text is not
    // kept.
    EXPECT_STREQ(shader->GetName(), "");
    EXPECT_EQ(shader->GetShaderLabShader(), GetDefaultShaderLabShader());
    DeleteObject(shader);
}

TEST_F(ShaderTest, FailingShadersShareTheDefaultAndDestroyingOneKeepsIt)
{
    ConsoleCapture quiet;
    Shader* a = MakeShader("");
    Shader* b = MakeShader("junk");
    // The two texts fail in different ways, one empty and one without a header, yet both shaders
    // must end up with the same pointer.
    a->Parse("", 0);
    b->Parse("junk", 4);
    ShaderLab::IntShader* shared = GetDefaultShaderLabShader();
    EXPECT_EQ(a->GetShaderLabShader(), shared);
    EXPECT_EQ(b->GetShaderLabShader(), shared);
    // The shader does not own the form it points to, so deleting it must leave the pointer held by
    // the other shader valid.
    DeleteObject(a);
    EXPECT_EQ(b->GetShaderLabShader(), shared);
    EXPECT_EQ(shared->GetName(), "Default") << "still intact";

    // Parsing again replaces an owned form and falls back without freeing the shared one.
    const std::string text = "Shader \"B\" { SubShader { Pass { } } }";
    b->Parse(text.data(), text.size());
    EXPECT_TRUE(b->IsSupported());
    b->Parse("", 0);
    EXPECT_EQ(b->GetShaderLabShader(), shared);
    // Deleted while it points to the shared form again, after having owned one in between. The
    // shared form must survive this too.
    DeleteObject(b);
    EXPECT_EQ(GetDefaultShaderLabShader(), shared);
}

TEST_F(ShaderTest, DefaultShaderIsOneBuiltinObjectMadeAgainWhenDestroyed)
{
    Shader* first = Shader::GetDefault();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Shader::GetDefault(), first);
    EXPECT_EQ(first->GetObjectFlags(), 13);
    EXPECT_STREQ(first->GetName(), "Default");
    EXPECT_EQ(first->GetShaderLabShader(), GetDefaultShaderLabShader());
    EXPECT_FALSE(first->NeedsParsing());
    // It draws with the shared fallback form, and a shader using that form does not count as
    // supported, even though it can be drawn with.
    EXPECT_FALSE(first->IsSupported());

    // Read before the object is deleted. The IDs are compared, not the pointers, because the new
    // object may be given the address of the old one.
    const int firstID = first->GetInstanceID();
    DeleteObject(first);
    Shader* second = Shader::GetDefault();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetInstanceID(), firstID);
    DeleteObject(second);
}

TEST_F(ShaderTest, RegistrationInstallsTheShaderServices)
{
    EXPECT_EQ(Object::StringToClassID("Shader"), 48);
    EXPECT_TRUE(Object::IsDerivedFromClassID(ClassID_Shader, ClassID_TextAsset));

    GraphicsServices& services = ServiceSlot<GraphicsServices>::Get();
    EXPECT_FALSE(ShaderLab::IsShaderLabInitialized());
    // The second call checks that repeating the initialization does no harm.
    services.InitializeShaderLab(nullptr);
    services.InitializeShaderLab(nullptr);
    EXPECT_TRUE(ShaderLab::IsShaderLabInitialized());

    Object* byService = services.GetDefaultShader();
    EXPECT_EQ(byService, Shader::GetDefault());

    // The text is never closed, so the shader falls back to the shared default, but its header is
    // complete enough to give the name "S".
    Shader* shader = MakeShader("Shader \"S\" {");
    // A reference into the shader's own text, valid only while the shader lives and its script is
    // not replaced.
    const std::string& text = shader->GetScript();
    services.ParseShader(shader, text.data(), text.size());
    services.PostLoadShader(shader);
    EXPECT_EQ(shader->GetShaderName(), "S");
    EXPECT_TRUE(shader->GetShaderLabShader()->IsPostLoaded());
    Object* plainText = CreateObjectFromCode<TextAsset>();
    services.ParseShader(plainText, "x", 1); // not a shader: ignored
    services.ParseShader(nullptr, "x", 1);
    DeleteObject(plainText);

    // Both objects point to the shared default form, so they are deleted before the clean-up lets
    // go of it.
    DeleteObject(shader);
    DeleteObject(byService);
    services.CleanupShaders();
    EXPECT_FALSE(ShaderLab::IsShaderLabInitialized());
    EXPECT_NE(GetDefaultShaderLabShader(), nullptr) << "made again on demand";
    // The check above made a new shared form, which has to be cleaned up in turn.
    CleanupShaders();
}

TEST_F(ShaderTest, StoredFieldsRoundTripAndParseWhenLoaded)
{
    Shader* source = MakeShader("Shader \"Stored\" { SubShader { Pass { } } }");
    // Differs from the name declared in the text, so the checks after loading can tell which of
    // the two wins.
    source->SetName("stored asset");
    source->SetPathName("Assets/Stored.shader");
    QueltPropertySheet& props = source->GetDefaultProperties();
    QueltTexEnv env;
    // The checks below compare the scale and offset of this entry, not its texture reference.
    env.m_Texture.instanceID = 0;
    env.m_Scale = Vector2f(2.0f, 3.0f);
    env.m_Offset = Vector2f(0.5f, 0.25f);
    props.m_TexEnvs[FastPropertyName("_MainTex")] = env;
    props.m_Floats[FastPropertyName("_Shininess")] = 0.75f;
    props.m_Colors[FastPropertyName("_Color")] = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);

    // The source has not been parsed at this point. What gets written is its text, names and
    // default properties, and the parsed form is built again from the text after reading.
    Bytes bytes = WriteObjectBytes(*source);
    auto* read =
        static_cast<Shader*>(Object::CreateByClassID(ClassID_Shader, 0, nullptr, kCreateObjectDefault));
    ByteStream stream(bytes);
    // Starts as true, so that finding false afterwards proves the read has set it.
    bool error = true;
    // Using up exactly the whole stream shows that reading and writing agree on the layout.
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), stream.Size());
    EXPECT_FALSE(error);
    EXPECT_TRUE(read->NeedsParsing()) << "read, not yet awakened";
    // This step parses the text that was read, which also replaces the stored asset name with the
    // declared "Stored".
    read->Awaken(kAwakenLoadedFromFile);

    EXPECT_EQ(read->GetScript(), source->GetScript());
    EXPECT_EQ(read->GetPathName(), "Assets/Stored.shader");
    EXPECT_STREQ(read->GetName(), "Stored");
    EXPECT_TRUE(read->IsSupported());
    // The text declares no properties, so these checks also show that parsing leaves the stored
    // defaults alone.
    const QueltPropertySheet& back = read->GetDefaultProperties();
    ASSERT_EQ(back.m_TexEnvs.size(), 1u);
    EXPECT_STREQ(back.m_TexEnvs.begin()->first.GetName(), "_MainTex");
    EXPECT_EQ(back.m_TexEnvs.begin()->second.m_Scale.y, 3.0f);
    EXPECT_EQ(back.m_TexEnvs.begin()->second.m_Offset.x, 0.5f);
    ASSERT_EQ(back.m_Floats.size(), 1u);
    EXPECT_EQ(back.m_Floats.begin()->second, 0.75f);
    ASSERT_EQ(back.m_Colors.size(), 1u);
    EXPECT_EQ(back.m_Colors.begin()->second.g, 0.5f);

    DeleteObject(source);
    DeleteObject(read);
}

TEST_F(ShaderTest, TypeTreeFollowsTheTextAssetFieldsWithTheDefaultProperties)
{
    Shader* shader = MakeShader("");
    TypeTree tree;
    GenerateTypeTree(*shader, tree, 0);
    std::string fields;
    // Joins the top-level fields into one string, so that a single comparison covers their types,
    // names, number and order.
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Type + " " + child.m_Name + ";";
    EXPECT_EQ(fields,
              "string m_Name;string m_Script;string m_PathName;QueltPropertySheet m_DefaultProperties;");
    // The nested fields are only searched for in the dump, so their order and depth are not
    // checked.
    const std::string dump = tree.DebugString();
    for (const char* expected : {"map m_TexEnvs", "map m_Floats", "map m_Colors", "FastPropertyName first",
                                 "string name", "QueltTexEnv second", "PPtr<Texture> m_Texture",
                                 "Vector2f m_Scale", "Vector2f m_Offset", "ColorRGBA second"})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    DeleteObject(shader);
}

TEST_F(ShaderTest, DuplicatePropertyNamesInDataKeepTheFirst)
{
    // No texture slots, then two floats under the same name, then no colours.
    QueltPropertySheet sheet;
    // Zero texture slots, two floats, then 4 as the length of the first name. The four characters
    // of "_Amt" follow, then the raw bytes of its value.
    Bytes bytes = Ints({0, 2, 4});
    for (char c : std::string("_Amt"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    float first = 1.5f, second = 9.0f;
    bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(&first),
                 reinterpret_cast<std::uint8_t*>(&first) + 4);
    // The length of the second name, which starts the second of the two entries.
    AppendInt(bytes, 4);
    for (char c : std::string("_Amt"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.insert(bytes.end(), reinterpret_cast<std::uint8_t*>(&second),
                 reinterpret_cast<std::uint8_t*>(&second) + 4);
    AppendInt(bytes, 0);
    ByteStream stream(bytes);
    bool error = true;
    stream.ReadField(sheet, 0, &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(sheet.m_Floats.size(), 1u);
    // The second entry is read in full, so that the colour count after it is found in the right
    // place, but its 9.0 is dropped.
    EXPECT_EQ(sheet.m_Floats.begin()->second, 1.5f);
}

TEST_F(ShaderTest, SubShadersAreFoundByTagValue)
{
    // The second and third subshaders carry the same RenderType, so a search for it has two
    // candidates.
    Shader* shader =
        MakeShader("Shader \"Tagged\" {\n"
                   " SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { } }\n"
                   " SubShader { Tags { \"RenderType\" = \"Transparent\" \"Extra\" = \"1\" } Pass { } }\n"
                   " SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { } } }");
    shader->Parse(shader->GetScript().data(), shader->GetScript().size());
    shader->PostLoad();
    ASSERT_EQ(shader->GetShaderLabShader()->GetSubShaderCount(), 3);
    using ShaderLab::GetTagID;
    // "TRANSPARENT" gives 1, the first of the two matches, and shows that case is ignored in both
    // tag and value. "Overlay" appears in no subshader, and "Opaque" appears only under a
    // different tag than "Queue", so both give -1.
    const struct
    {
        const char *tag, *value;
        int index;
    } cases[] = {{"RenderType", "Opaque", 0},
                 {"rendertype", "TRANSPARENT", 1},
                 {"Extra", "1", 1},
                 {"RenderType", "Overlay", -1},
                 {"Queue", "Opaque", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(shader->FindSubShaderWithTagValue(GetTagID(c.tag), GetTagID(c.value)), c.index)
            << c.tag << "=" << c.value;
    DeleteObject(shader);
}

TEST_F(ShaderTest, WithoutFixedFunctionAShadowOnlyFirstSubShaderDrawsTheDefaultPassFirst)
{
    // Neither pass has programs, so neither runs without the fixed-function
    // pipeline: the plain pass goes, the caster stays uncounted.
    const std::string text = "Shader \"Shadowy\" { SubShader { Pass { } "
                             "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }";
    Shader* shader = MakeShader(text); // the shared default is made on this device
    // The capabilities are global, so they are copied here and put back by hand. A check that
    // returns early must not be placed before that, or later tests would run with the changed
    // setting.
    const GfxCapabilities saved = gGraphicsCaps;
    gGraphicsCaps.fixedFunctionPipeline = false;
    ConsoleCapture console;
    shader->Parse(text.data(), text.size());
    shader->PostLoad();
    gGraphicsCaps = saved;

    // The text's own plain pass is reported as unsupported, yet the shader as a whole counts as
    // supported, because its first subshader has a pass to draw with.
    EXPECT_EQ(console.Text(), "Unsupported: Shadowy\n");
    ASSERT_TRUE(shader->IsSupported());
    ShaderLab::SubShader& first = shader->GetShaderLabShader()->GetSubShader(0);
    ASSERT_EQ(first.GetPassCount(), 1);
    EXPECT_EQ(first.GetPass(0), GetDefaultShaderLabShader()->GetSubShader(0).GetPass(0));
    // One reference belongs to the default shader and one to this subshader, so neither may free
    // the pass while the other uses it.
    EXPECT_EQ(first.GetPass(0)->GetRefCount(), 2) << "shared with the default shader";
    // The caster is kept apart from the counted passes: GetPassCount gives 1, and the caster is
    // reached only through its own getter.
    ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
    EXPECT_NE(shader->GetShadowCasterPass(), first.GetPass(0));

    // The same text on the fixed-function device keeps its own plain pass.
    ConsoleCapture quiet;
    // The capabilities are already restored here, so the difference in result comes from the
    // device setting and not from the text.
    shader->Parse(text.data(), text.size());
    shader->PostLoad();
    EXPECT_EQ(quiet.Text(), "");
    EXPECT_NE(shader->GetShaderLabShader()->GetSubShader(0).GetPass(0),
              GetDefaultShaderLabShader()->GetSubShader(0).GetPass(0));
    DeleteObject(shader);
}
