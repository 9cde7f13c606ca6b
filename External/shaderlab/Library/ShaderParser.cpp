/*
 * Builds the parse tree of a shader text from the calls the grammar's actions make.
 * ParseShaderText sets up a context, runs the grammar over the scanner and hands the finished tree
 * to the caller. Between a Begin and its End, a block gathers in a member record; the End call
 * moves or copies it into the enclosing block, so the calls must nest as the text does. Render
 * state lives on a stack whose top is the current block's copy. Strings from the grammar are owned
 * here and go through Take, which frees them even when their content is dropped.
 */
#include "External/shaderlab/Library/ShaderParser.h"

#include "External/shaderlab/Library/ShaderParserInternal.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <climits>
#include <cmath>

namespace ShaderLab
{
ShaderParserContext* gShaderParser = nullptr;

namespace
{
// Outlives the parse: it holds the last name read until the next ParseShaderText clears it.
std::string gCurrentShaderName;

// Takes ownership of a string the grammar hands over.
std::string Take(std::string* text)
{
    std::unique_ptr<std::string> owned(text);
    return owned ? std::move(*owned) : std::string();
}

bool IsTexCoordTarget(int target)
{
    // Plain TexCoord (4) and the numbered units TexCoord0..7 (5..12) both count.
    return target == 4 || (target >= kVertexCompTexCoord0 && target <= kVertexCompTexCoord7);
}

// Channel words: 1 Vertex, 2 Color, 3 Normal, 4 TexCoord, 5..12 TexCoord0..7,
// 13..28 ATTR0..15. Any source may feed a generic attribute; the others take
// their own kind of source.
bool IsValidBinding(int source, int target)
{
    // Tested before the generic attributes, which would otherwise accept a negative source as
    // well.
    if (source < 0)
        return false;
    if (target >= 13 && target <= 28)
        return true;
    switch (source)
    {
    case kShaderChannelVertex:
        return target == kVertexCompVertex;
    case kShaderChannelNormal:
        return target == kVertexCompNormal;
    case kShaderChannelColor:
        return target == kVertexCompColor;
    case kShaderChannelTexCoord0:
    case kShaderChannelTexCoord1:
    case kShaderChannelTangent:
        return IsTexCoordTarget(target);
    default:
        return false;
    }
}
} // namespace

int InternPropertyName(const std::string& name)
{
    return FastPropertyName::InternName(name.c_str());
}

// The range checks come before the cast because converting a NaN or an out-of-range float to int
// is undefined in C++. 2.9 gives 2 and -2.9 gives -2.
int TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this constant rounds up to 2147483648, the first value that no longer fits an
    // int, so every float below it can be cast.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

ParserColorVal ParserColorVal::Values(ParserFloatVal r, ParserFloatVal g, ParserFloatVal b, ParserFloatVal a)
{
    // isProperty stays false here even when single components are float properties; each component
    // carries its own flag.
    ParserColorVal color;
    color.components[0] = r;
    color.components[1] = g;
    color.components[2] = b;
    color.components[3] = a;
    return color;
}

// Refers to one property for the whole colour. The components keep their defaults, and readers are
// expected to test isProperty first.
ParserColorVal ParserColorVal::Property(const std::string& name)
{
    ParserColorVal color;
    color.bracketedName = name;
    color.colorName = InternPropertyName(name);
    color.isProperty = true;
    return color;
}

// Fog values start out as references to named properties rather than numbers, so a state that sets
// no fog values of its own takes them from the property sheet when it is applied.
ParserState::ParserState()
    : fogStart(ParserFloatVal::Property(InternPropertyName("quelt_FogStart"))),
      fogEnd(ParserFloatVal::Property(InternPropertyName("quelt_FogEnd"))),
      fogDensity(ParserFloatVal::Property(InternPropertyName("quelt_FogDensity"))),
      fogColor(ParserColorVal::Property("quelt_FogColor"))
{
}

ShaderParserContext::ShaderParserContext(int rendererKind, ShaderErrors& errors)
    : m_Errors(errors), m_RendererKind(rendererKind), m_Shader(new ParserShader())
{
    // State() reads the top of the stack without a check, so this bottom entry has to exist from
    // the start. PopState and UnwindStates leave it in place.
    m_States.emplace_back();
}

ShaderParserContext::~ShaderParserContext() = default;

void ShaderParserContext::SetShaderName(std::string* name)
{
    m_Shader->name = Take(name);
    gCurrentShaderName = m_Shader->name;
}

void ShaderParserContext::BeginProperty(std::string* name, std::string* description)
{
    m_Property = ParserProperty();
    m_Property.name = Take(name);
    m_Property.description = Take(description);
}

void ShaderParserContext::SetPropertyValues(float x, float y, float z, float w)
{
    m_Property.values[0] = x;
    m_Property.values[1] = y;
    m_Property.values[2] = z;
    m_Property.values[3] = w;
}

void ShaderParserContext::EndProperty(int kind)
{
    m_Property.kind = kind;
    // The record is moved out, then replaced by a fresh one so that nothing of it leaks into the
    // next property.
    m_Shader->properties.push_back(std::move(m_Property));
    m_Property = ParserProperty();
}

void ShaderParserContext::SetFallback(std::string* name)
{
    m_Shader->fallbackName = Take(name);
}

void ShaderParserContext::SetFallbackOff()
{
    m_Shader->fallbackOff = true;
}

void ShaderParserContext::AddDependency(std::string* name, std::string* shaderName)
{
    std::string first = Take(name);
    m_Shader->dependencies.emplace_back(std::move(first), Take(shaderName));
}

// The new level starts as a full copy of the one around it. Changes made inside a block therefore
// start from the outer settings and vanish with PopState.
void ShaderParserContext::PushState()
{
    ParserState copy = m_States.back();
    m_States.push_back(std::move(copy));
}

void ShaderParserContext::PopState()
{
    if (m_States.size() > 1)
        m_States.pop_back();
}

void ShaderParserContext::UnwindStates()
{
    while (m_States.size() > 1)
        m_States.pop_back();
}

void ShaderParserContext::BeginSubShader()
{
    // Tags and LOD set in the subshader go into this pushed state first; EndSubShader copies them
    // out. Passes opened inside inherit them through their own copy.
    PushState();
    m_SubShader.reset(new ParserSubShader());
}

void ShaderParserContext::EndSubShader()
{
    // Has to happen before PopState, which discards the level holding these values.
    m_SubShader->tags = State().tags;
    m_SubShader->lod = State().lod;
    m_Shader->subShaders.push_back(std::move(m_SubShader));
    PopState();
}

void ShaderParserContext::BeginPass()
{
    // Programs and texture stages are not part of the state stack, so they are emptied here by
    // hand to keep one pass from picking up those of another.
    PushState();
    for (std::unique_ptr<ParserProgram>& program : m_Programs)
        program.reset();
    m_TextureStages.clear();
}

void ShaderParserContext::EndPass()
{
    std::unique_ptr<ParserPass> pass(new ParserPass());
    pass->state = State();
    pass->textureStages = std::move(m_TextureStages);
    // A moved-from vector has unspecified content, so it is cleared explicitly before reuse.
    m_TextureStages.clear();
    for (int slot = 0; slot < kParserProgramSlotCount; ++slot)
        pass->programs[slot] = std::move(m_Programs[slot]);
    // Passes, use passes and grab passes share this list and keep the order of the text.
    m_SubShader->passes.push_back(std::move(pass));
    PopState();
}

void ShaderParserContext::AddUsePass(std::string* name)
{
    m_SubShader->passes.emplace_back(new ParserUsePass(Take(name)));
}

void ShaderParserContext::BeginGrabPass()
{
    m_GrabPass.reset(new ParserGrabPass());
}

void ShaderParserContext::SetGrabPassName(std::string* name)
{
    m_GrabPass->name = ToUpperString(Take(name));
}

void ShaderParserContext::MergeTagsIntoGrabPass()
{
    // insert leaves existing keys alone, so when several tag blocks name the same key, the first
    // block wins.
    m_GrabPass->tags.insert(m_TagBlock.begin(), m_TagBlock.end());
}

void ShaderParserContext::EndGrabPass()
{
    m_SubShader->passes.push_back(std::move(m_GrabPass));
}

void ShaderParserContext::BeginTags()
{
    m_TagBlock.clear();
}

void ShaderParserContext::AddTag(std::string* key, std::string* value)
{
    const int keyID = GetTagID(Take(key));
    m_TagBlock[keyID] = GetTagID(Take(value)); // within a block the later value wins
}

void ShaderParserContext::MergeTagsIntoState()
{
    // Keys already set (here or by an outer block) keep their value.
    State().tags.insert(m_TagBlock.begin(), m_TagBlock.end());
}

void ShaderParserContext::SetName(std::string* name)
{
    State().name = ToUpperString(Take(name));
}

void ShaderParserContext::SetLOD(float lod)
{
    // The fraction is dropped: 200.7 becomes 200.
    State().lod = TruncateToInt(lod);
}

void ShaderParserContext::BeginBindings()
{
    m_Bindings = VertexChannelBindings();
}

void ShaderParserContext::AddBinding(std::string* sourceName, int target)
{
    // Bindings gather in m_Bindings and reach the current state only when EndBindings merges them.
    const int source = VertexChannelBindings::SourceChannelFromName(Take(sourceName).c_str());
    if (!IsValidBinding(source, target))
    {
        m_Errors.AddShaderError(Format("Invalid channel binding (%d to %d)", source, target), 0, false);
        return;
    }
    m_Bindings.Bind(source, target);
}

void ShaderParserContext::EndBindings()
{
    State().channels.MergeFrom(m_Bindings);
}

void ShaderParserContext::BeginTextureStage(std::string* textureName)
{
    // Starts from the default combiners, no matrix and no constant colour, so a stage only has to
    // set what differs.
    m_TextureStage = ParserTextureStage();
    m_TextureStage.name = InternPropertyName(Take(textureName));
}

void ShaderParserContext::SetStageCombiners(uint32_t color, uint32_t alpha)
{
    m_TextureStage.colorCombiner = color;
    m_TextureStage.alphaCombiner = alpha;
}

void ShaderParserContext::SetStageMatrix(std::string* matrixName)
{
    m_TextureStage.matrixName = InternPropertyName(Take(matrixName));
}

void ShaderParserContext::SetStageConstantColor(ParserColorVal* color)
{
    // Takes ownership of the colour, which must not be null: it is copied into the stage and then
    // freed.
    std::unique_ptr<ParserColorVal> owned(color);
    m_TextureStage.constantColor = *owned;
    m_TextureStage.hasConstantColor = true;
}

void ShaderParserContext::EndTextureStage()
{
    m_TextureStages.push_back(m_TextureStage);
}

// Chooses the slot that EndProgram will fill: "vp" for vertex, "fp" for fragment.
void ShaderParserContext::BeginProgram(std::string* kind)
{
    const std::string name = Take(kind);
    m_Program.reset(new ParserProgram());
    if (name == "vp")
        m_ProgramSlot = kParserProgramSlotVertex;
    else if (name == "fp")
        m_ProgramSlot = kParserProgramSlotFragment;
    else
    {
        // The block is still read, since its sub-programs need somewhere to go, but EndProgram
        // sees -1 and throws it away.
        m_ProgramSlot = -1;
        m_Errors.AddShaderError("Shader program had errors", GetScanLine(), false);
        return;
    }
    if (m_Programs[m_ProgramSlot])
    {
        // The error is recorded and the earlier block dropped, so the later one takes the slot at
        // EndProgram.
        m_Errors.AddShaderError(Format("Shader program of type '%s' already exists", name.c_str()),
                                GetScanLine(), false);
        m_Programs[m_ProgramSlot].reset();
    }
}

void ShaderParserContext::EndProgram()
{
    // The check also keeps -1 from being used as an array index.
    if (m_ProgramSlot >= 0)
        m_Programs[m_ProgramSlot] = std::move(m_Program);
    m_Program.reset();
    m_ProgramSlot = -1;
}

// Looks for the renderer's word anywhere in the platform text, so "d3d9 d3d11" is kept for both of
// those renderers. Two renderer kinds keep everything, and an unlisted kind keeps nothing.
bool ShaderParserContext::KeepsSubPrograms(const std::string& platform) const
{
    const char* word = nullptr;
    switch (m_RendererKind)
    {
    case kShaderRendererOpenGL:
        word = "opengl";
        break;
    case kShaderRendererD3D9:
        word = "d3d9";
        break;
    case kShaderRendererD3D11:
        word = "d3d11";
        break;
    case kShaderRendererPS3:
        word = "ps3";
        break;
    case kShaderRendererXbox360:
        word = "xbox360";
        break;
    case kShaderRendererGLES:
        word = "gles";
        break;
    case kShaderRendererKeepAll:
    case kShaderRendererGLES11:
        return true;
    default:
        return false;
    }
    return platform.find(word) != std::string::npos;
}

void ShaderParserContext::BeginSubProgram(std::string* platform)
{
    m_SubProgram = ParserSubProgram();
    // A sub-program without a platform is kept for every renderer. A skipped one is still parsed
    // in full and dropped in EndSubProgram.
    m_SkipSubProgram = platform != nullptr && !KeepsSubPrograms(Take(platform));
}

void ShaderParserContext::SetSubProgramText(std::string* text)
{
    m_SubProgram.programText = Take(text);
}

void ShaderParserContext::AddSubProgramBinding(std::string* sourceName, int target)
{
    // Not checked against the target: programs bind what they need.
    const int source = VertexChannelBindings::SourceChannelFromName(Take(sourceName).c_str());
    // A negative source is ignored without an error, unlike in AddBinding.
    if (source >= 0 && !m_SkipSubProgram)
        m_SubProgram.channels.Bind(source, target);
}

void ShaderParserContext::AddSubProgramVector(float index, std::string* name, int dimension)
{
    // The index arrives as a float and is truncated, so 3.0 becomes 3.
    m_SubProgram.vectorParams.push_back({Take(name), TruncateToInt(index), dimension});
}

void ShaderParserContext::AddSubProgramMatrix(float index, std::string* name, float rowCount)
{
    m_SubProgram.matrixParams.push_back({Take(name), TruncateToInt(index), TruncateToInt(rowCount)});
}

void ShaderParserContext::AddSubProgramTexture(float unit, std::string* name, int dimension)
{
    m_SubProgram.textureParams.push_back({Take(name), TruncateToInt(unit), dimension});
}

void ShaderParserContext::AddSubProgramTexture(std::string* name, int dimension)
{
    // Without an explicit unit, the texture takes its position in the list: the third one gets
    // unit 2. Textures with explicit units count towards that position too.
    const int unit = static_cast<int>(m_SubProgram.textureParams.size());
    m_SubProgram.textureParams.push_back({Take(name), unit, dimension});
}

void ShaderParserContext::AddSubProgramKeyword(std::string* keyword)
{
    const std::string name = Take(keyword);
    // Returns before Create, so keywords found only in skipped sub-programs are not registered.
    if (m_SkipSubProgram)
        return;
    const int index = ShaderKeywordMap::Create(name);
    // Each keyword is one bit, so index 3 sets the value 8. An index at or past the limit leaves
    // the mask unchanged.
    if (index < ShaderKeywordMap::kMaxKeywords)
        m_SubProgram.keywordMask |= 1u << index;
}

void ShaderParserContext::EndSubProgram()
{
    // m_Program is null outside a Program block, in which case the sub-program is dropped.
    if (!m_SkipSubProgram && m_Program)
        m_Program->push_back(std::move(m_SubProgram));
    m_SubProgram = ParserSubProgram();
    m_SkipSubProgram = false;
}

ParserShader* ParseShaderText(const char* text, std::size_t length, int rendererKind, ShaderErrors& errors)
{
    gCurrentShaderName.clear();
    ShaderParserContext context(rendererKind, errors);
    gShaderParser = &context;
    // Starts as failure, so a scan that cannot begin returns null like a syntax error does.
    int result = 1;
    if (BeginScan(text, length, errors))
        result = RunShaderGrammar();
    EndScan();
    // The context is a local object, so the global pointer must not outlive this call.
    gShaderParser = nullptr;
    context.UnwindStates();
    if (result != 0)
        return nullptr;
    // The caller owns the returned tree; on failure it dies with the context. Errors such as a bad
    // binding can be recorded even when a tree is returned.
    return context.TakeShader();
}

const std::string& GetCurrentShaderName()
{
    return gCurrentShaderName;
}

// Runs the scanner without the grammar and returns the number of tokens, 0 if scanning could not
// start.
int ScanShaderTokens(const char* text, std::size_t length, ShaderErrors& errors,
                     std::vector<ScannedShaderToken>* tokens, int* finalLine)
{
    int count = 0;
    if (BeginScan(text, length, errors))
    {
        for (int token = shaderlab_yylex(); token != 0; token = shaderlab_yylex())
        {
            ++count;
            // Either branch frees the token's text, which no grammar action is there to take.
            if (tokens != nullptr)
                tokens->push_back(ScannedShaderToken{DescribeShaderToken(token), GetScanLine()});
            else
                FreeShaderTokenValue(token);
        }
    }
    if (finalLine != nullptr)
        *finalLine = GetScanLine();
    EndScan();
    return count;
}
} // namespace ShaderLab
