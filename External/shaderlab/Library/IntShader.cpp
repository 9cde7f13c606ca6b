/*
 * Builds a run-time shader from a parse tree, links it to other shaders and works out what
 * renderers read from it. ParseShader drives the load: it parses the text, has BuildShader copy
 * the tree, then has ResolveFallbackAndDependencies append the fallback's subshaders, expand
 * UsePass references and drop what the device cannot run. PostLoad belongs after that, since the
 * subshader indices it stores refer to the list as it then stands. Other shaders are found by name
 * through the script mapper, and their instance IDs gather in the shader's list of loaded shaders.
 */
#include "External/shaderlab/Library/IntShader.h"

#include "External/shaderlab/Library/ShaderParser.h"
#include "External/shaderlab/Library/ShaderParserTree.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ShaderLab
{
namespace
{
// Starts at the largest int, so no subshader is passed over for its LOD until a lower limit is
// set.
int gGlobalMaxLOD = INT_MAX;

// The parsed form of the shader the script mapper knows by that name, parsed
// now when it was not yet (a shader being parsed counts as not found, so
// fallback and UsePass cycles end). Null when there is none.
IntShader* FindShaderByName(const std::string& name, int& instanceID)
{
    instanceID = 0;
    ScriptMapper* mapper = GetScriptMapperPtr();
    return mapper != nullptr ? mapper->FindAndLoadShader(name, &instanceID) : nullptr;
}

// Zero is what FindShaderByName starts from and stands for no ID. Duplicates are not filtered: a
// shader that serves as fallback and as UsePass source can be listed twice.
void AddLoaded(std::vector<int>& loaded, int instanceID)
{
    if (instanceID != 0)
        loaded.push_back(instanceID);
}

PropertyDeclaration MakeDeclaration(const ParserProperty& parsed)
{
    PropertyDeclaration declaration;
    declaration.name = FastPropertyName::InternName(parsed.name.c_str());
    declaration.description = parsed.description;
    declaration.type = parsed.kind;
    std::copy(parsed.values, parsed.values + 4, declaration.values);
    if (parsed.kind == kParserPropertyTexture)
    {
        TexEnvDeclaration& env = declaration.texEnv;
        // -1 marks a texture declared without a matrix name.
        env.matrixName = parsed.textureMatrixName.empty()
                             ? -1
                             : FastPropertyName::InternName(parsed.textureMatrixName.c_str());
        env.defaultTextureName = FastPropertyName::InternName(parsed.defaultTextureName.c_str());
        env.propertyDimension = env.boundDimension = parsed.textureDimension;
        env.texGen = parsed.texGenMode;
        env.hasOwnMatrix = false;
    }
    return declaration;
}

// The caller gets the set with a reference it must release. A set comes back even when every
// subprogram was skipped, so the pass then receives an empty one for that slot.
SubProgramSet* BuildProgram(const ParserProgram& program, ShaderErrors& errors)
{
    auto* set = new SubProgramSet();
    for (const ParserSubProgram& sub : program)
    {
        // A program of a kind this device knows needs no parameter list: no
        // program object is made for it here.
        if (!IsUnknownProgramKind(sub.programText))
            continue;
        auto* list = new ProgramParamList();
        list->Init(sub.programText, errors);
        list->SetKeywordMask(sub.keywordMask);
        // The parsed channels are a substitute for a list that has none after Init; bindings it
        // already holds are not overwritten.
        if (!list->HasChannels())
            list->GetChannels() = sub.channels;
        for (const ParserSubProgram::TextureParam& p : sub.textureParams)
            list->AddTextureParam(p.unit, p.name.c_str(), p.dimension);
        for (const ParserSubProgram::VectorParam& p : sub.vectorParams)
            list->AddVectorParam(p.index, p.dimension, p.name.c_str());
        for (const ParserSubProgram::MatrixParam& p : sub.matrixParams)
            list->AddMatrixParam(p.index, p.name.c_str(), p.rowCount, 4);
        set->AddProgram(list);
    }
    return set;
}

Pass* BuildPass(const ParserPass& parsed, ShaderErrors& errors, GfxDeviceGLES* device)
{
    auto* pass = new Pass(Pass::kPassNormal);
    BuildShaderState(*pass, parsed.state, device);
    for (int slot = 0; slot < kParserProgramSlotCount; ++slot)
    {
        if (!parsed.programs[slot])
            continue;
        SubProgramSet* set = BuildProgram(*parsed.programs[slot], errors);
        pass->SetProgram(slot, set);
        // Gives up the reference held since BuildProgram made the set, now that the pass has it.
        set->Release();
    }
    for (const ParserTextureStage& parsedStage : parsed.textureStages)
    {
        TextureStage stage;
        stage.texturePropertyName = parsedStage.name;
        stage.matrixPropertyName = parsedStage.matrixName;
        stage.colorCombiner = parsedStage.colorCombiner;
        stage.alphaCombiner = parsedStage.alphaCombiner;
        stage.hasConstantColor = parsedStage.hasConstantColor;
        // Either the property name or the four literal components are filled in; the other keeps
        // its default.
        if (parsedStage.hasConstantColor)
        {
            const ParserColorVal& color = parsedStage.constantColor;
            if (color.isProperty)
                stage.constantColorPropertyName = color.colorName;
            else
                for (int i = 0; i < 4; ++i)
                    stage.constantColor[i] = color.components[i].val;
        }
        pass->m_Stages.push_back(stage);
    }
    return pass;
}

SubShader* BuildSubShader(const ParserSubShader& parsed, ShaderErrors& errors, GfxDeviceGLES* device)
{
    auto* sub = new SubShader();
    for (const std::unique_ptr<ParserBasePass>& parsedPass : parsed.passes)
    {
        // The kind decides which static_cast is valid. A new kind of parsed pass needs its own
        // case, because the default treats it as a ParserPass.
        switch (parsedPass->GetKind())
        {
        case ParserBasePass::kUsePass:
            sub->AddPass(new UsePass(static_cast<const ParserUsePass&>(*parsedPass).name));
            break;
        case ParserBasePass::kGrabPass:
        {
            const auto& grab = static_cast<const ParserGrabPass&>(*parsedPass);
            auto* pass = new Pass(Pass::kPassGrab);
            pass->m_Name = grab.name;
            pass->m_Tags = grab.tags;
            sub->AddPass(pass);
            break;
        }
        default:
            sub->AddPass(BuildPass(static_cast<const ParserPass&>(*parsedPass), errors, device));
            break;
        }
    }
    sub->m_Tags = parsed.tags;
    sub->m_LOD = parsed.lod;
    return sub;
}

// Key and value are both turned into tag numbers, so the test compares integers; a missing key
// counts as no match.
bool TagIs(const std::map<int, int>& tags, const char* key, const char* value)
{
    auto found = tags.find(GetTagID(key));
    return found != tags.end() && found->second == GetTagID(value);
}
} // namespace

int GetGlobalMaxLOD()
{
    return gGlobalMaxLOD;
}

// Does not touch shaders whose paths are already chosen: PostLoad reads the limit when it runs, so
// it has to run again for a new value to count.
void SetGlobalMaxLOD(int lod)
{
    gGlobalMaxLOD = lod;
}

IntShader::IntShader(std::string name, std::string source)
    : m_Name(std::move(name)), m_Source(std::move(source)),
      m_DefaultProperties(std::make_unique<PropertySheet>())
{
}

// The subshaders are owned here, including the copies made of a fallback's. One handed to
// InsertSubShader must therefore come from new and have no other owner.
IntShader::~IntShader()
{
    for (SubShader* sub : m_SubShaders)
        delete sub;
}

// The source text stays empty here; ParseShader fills it in afterwards. The caller owns the
// result.
IntShader* BuildShader(const ParserShader& tree, ShaderErrors& errors)
{
    auto* shader = new IntShader(tree.name, std::string());
    // A shader that names itself keeps an empty fallback name, which makes
    // ResolveFallbackAndDependencies skip the look-up. ParseShader tests for errors before it
    // calls here, so the message does not stop the load.
    if (tree.fallbackName != tree.name)
        shader->m_FallbackName = tree.fallbackName;
    else
        errors.AddShaderError(Format("can't fallback to the same shader name '%s'", tree.name.c_str()), 0,
                              true);
    shader->m_Dependencies = tree.dependencies;
    shader->m_FallbackOff = tree.fallbackOff;
    for (const ParserProperty& property : tree.properties)
        shader->m_Properties.push_back(MakeDeclaration(property));
    shader->m_DefaultProperties = std::make_unique<PropertySheet>(shader->m_Properties);
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    for (const std::unique_ptr<ParserSubShader>& sub : tree.subShaders)
        shader->m_SubShaders.push_back(BuildSubShader(*sub, errors, device));
    return shader;
}

// Meant to run once for a shader, since a second call would append the fallback's subshaders
// again. A fallback or dependency that is not found is only reported on the console, and the
// result is still true.
bool IntShader::ResolveFallbackAndDependencies(ShaderErrors& errors)
{
    if (!m_FallbackName.empty())
    {
        int instanceID = 0;
        if (IntShader* fallback = FindShaderByName(m_FallbackName, instanceID))
        {
            // Copied rather than shared, because each shader deletes its own subshaders. Appending
            // keeps this shader's own ones ahead in preference.
            for (SubShader* sub : fallback->m_SubShaders)
                m_SubShaders.push_back(new SubShader(*sub));
            AddLoaded(m_LoadedShaders, instanceID);
        }
        else
            ConsolePrintf("Shader '%s': fallback shader '%s' not found\n", m_Name.c_str(),
                          m_FallbackName.c_str());
    }
    // Runs after the fallback's subshaders have joined, so that references left in those are
    // expanded too, and before the support test, which then sees the passes that were brought in.
    for (SubShader* sub : m_SubShaders)
        ExpandUsePasses(*sub, m_LoadedShaders, errors);
    for (const auto& [name, shaderName] : m_Dependencies)
    {
        int instanceID = 0;
        if (FindShaderByName(shaderName, instanceID) != nullptr)
            AddLoaded(m_LoadedShaders, instanceID);
        else
            ConsolePrintf("Shader '%s': dependency '%s' shader '%s' not found\n", m_Name.c_str(),
                          name.c_str(), shaderName.c_str());
    }
    m_DefaultProperties = std::make_unique<PropertySheet>(m_Properties);

    GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Goes from the back so that an erase does not shift an index still to be visited: with three
    // subshaders and number 1 unsupported, number 2 has been tested by the time it moves down to
    // 1.
    for (std::size_t i = m_SubShaders.size(); i-- > 0;)
    {
        if (m_SubShaders[i]->IsSupported(device, *m_DefaultProperties))
            continue;
        delete m_SubShaders[i];
        m_SubShaders.erase(m_SubShaders.begin() + static_cast<long>(i));
    }
    // Merged only now, so that dropped subshaders add no channels.
    m_Channels = VertexChannelBindings();
    for (SubShader* sub : m_SubShaders)
        sub->MergeChannelBindings(m_Channels, *m_DefaultProperties);
    return true;
}

void IntShader::PostLoad()
{
    m_PostLoaded = true;
    // The subshaders finish their own loading first, since the choice below asks them for their
    // path flags.
    for (SubShader* sub : m_SubShaders)
        sub->PostLoad();
    // -1 means no limit of its own; any other value replaces the global limit, even when it is
    // higher.
    const int maxLOD = m_MaxLOD == -1 ? gGlobalMaxLOD : m_MaxLOD;
    for (int path = 0; path < kPathCount; ++path)
    {
        m_PathSubShader[path] = -1;
        // The first subshader that fits wins. With LODs 400 and 200 and a limit of 300, index 0 is
        // passed over and index 1 is taken if it has this path's flag.
        for (std::size_t i = 0; i < m_SubShaders.size(); ++i)
            if (m_SubShaders[i]->m_LOD <= maxLOD && (m_SubShaders[i]->GetPathFlags() & (1 << path)) != 0)
            {
                m_PathSubShader[path] = static_cast<int>(i);
                break;
            }
        // Path 1 keeps what it found without the comparison below, though its choice still counts
        // against paths 2 and 3.
        if (path == 1 || m_PathSubShader[path] < 0)
            continue;
        // A path gives up its subshader when an earlier path chose one nearer the front. If path 0
        // has index 0 and path 2 found index 1, path 2 becomes -1; had path 0 taken 1 and path 2
        // found 0, both would stay.
        for (int earlier = 0; earlier < path; ++earlier)
            if (m_PathSubShader[earlier] >= 0 && m_PathSubShader[earlier] < m_PathSubShader[path])
            {
                m_PathSubShader[path] = -1;
                break;
            }
    }

    // Set before the early return, so a shader without subshaders has these defaults and a
    // repeated call keeps nothing from the last one.
    m_RenderQueue = kQueueGeometry;
    m_IgnoreProjector = false;
    if (m_SubShaders.empty())
        return;
    // Only the front subshader's tags count. Unsupported ones are gone after resolving, so this
    // may be a later one from the text or one of the fallback's.
    const std::map<int, int>& tags = m_SubShaders.front()->m_Tags;
    auto queue = tags.find(GetTagID("QUEUE"));
    if (queue != tags.end())
    {
        const std::string& value = GetTagString(queue->second);
        if (!ParseRenderQueue(value, m_RenderQueue))
        {
            ErrorString("Undefined Queue: '" + value + "'");
            m_RenderQueue = kQueueGeometry;
        }
    }
    m_IgnoreProjector = TagIs(tags, "IGNOREPROJECTOR", "true");
}

int IntShader::GetTag(int tag, bool firstSubShaderOnly) const
{
    for (const SubShader* sub : m_SubShaders)
    {
        auto found = sub->m_Tags.find(tag);
        if (found != sub->m_Tags.end())
            return found->second;
        // Reached when this subshader lacks the tag, so with the flag set a tag that only the
        // second one has gives -1.
        if (firstSubShaderOnly)
            break;
    }
    return -1;
}

bool ParseRenderQueue(const std::string& value, int& queue)
{
    static const struct
    {
        const char* prefix;
        int queue;
    } kQueues[] = {{"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};
    std::string upper = value;
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // No queue name here is the start of another, so the order of the rows does not affect the
    // match.
    for (const auto& row : kQueues)
    {
        const std::size_t length = std::strlen(row.prefix);
        if (upper.compare(0, length, row.prefix) != 0)
            continue;
        if (upper.size() == length)
        {
            queue = row.queue;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        errno = 0;
        // strtol skips leading spaces and accepts a sign, so " 10" and "-1" both work; text after
        // the number is ignored, and "GEOMETRY+5X" gives 2005. With no digits, as in "GEOMETRYX",
        // end stays at rest, no other row matches and queue is left unchanged.
        const long offset = std::strtol(rest, &end, 10);
        if (end == rest)
            continue;
        // Held inside the int range rather than wrapping.
        const long long sum =
            static_cast<long long>(row.queue) + std::clamp<long long>(offset, INT_MIN, INT_MAX);
        queue = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
        return true;
    }
    return false;
}

bool UsePass::ResolveUsePass(std::vector<Pass*>& out, std::vector<int>& loadedShaders, ShaderErrors& errors)
{
    // Split at the last slash, because shader names may contain slashes themselves:
    // "Custom/Glow/BASE" is pass "BASE" of shader "Custom/Glow". A slash at position 0 would leave
    // no shader name.
    const std::size_t slash = m_Reference.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        errors.AddShaderError("UsePass: unable to separate shader/passname part in '" + m_Reference + "'", -1,
                              false);
        return false;
    }
    // The shader name is looked up as written, whatever its length.
    const std::string shaderName = m_Reference.substr(0, slash);
    const std::string passName = m_Reference.substr(slash + 1);
    int instanceID = 0;
    IntShader* shader = FindShaderByName(shaderName, instanceID);
    if (shader == nullptr)
        return false;
    AddLoaded(loadedShaders, instanceID);
    out.clear();
    // Only the first subshader is searched. When there is none, or it has no pass of that name,
    // the result is true with out empty, which is why ExpandUsePasses tests for both.
    if (shader->GetSubShaderCount() > 0)
        shader->GetSubShader(0).FindPassesByName(passName, out);
    return true;
}

void ExpandUsePasses(SubShader& subShader, std::vector<int>& loadedShaders, ShaderErrors& errors)
{
    std::vector<Pass*> found;
    // The size is read anew each round because ReplacePass changes it. A reference that fails to
    // resolve, or finds no passes, stays in the list.
    for (std::size_t i = 0; i < subShader.GetPasses().size(); ++i)
    {
        found.clear();
        if (!subShader.GetPasses()[i]->ResolveUsePass(found, loadedShaders, errors) || found.empty())
            continue;
        subShader.ReplacePass(i, found);
        // Steps over the passes just put in, so they are not examined again: three passes placed
        // at index 1 take i to 3, and the loop goes on at 4.
        i += found.size() - 1;
    }
}

IntShader* ParseShader(const char* text, std::size_t length, ShaderErrors& errors, std::string& name)
{
    errors.ClearNonKept();
    std::unique_ptr<ParserShader> tree(ParseShaderText(text, length, kShaderRendererGLES11, errors));
    // Taken before the error return, so the caller learns the name even of a shader that failed to
    // parse.
    name = GetCurrentShaderName();
    if (!tree || errors.HasErrors())
        return nullptr;
    IntShader* shader = BuildShader(*tree, errors);
    shader->m_Source.assign(text, length);
    shader->ResolveFallbackAndDependencies(errors);
    // Judged only after resolving, since a shader with no usable subshader of its own can still
    // run on its fallback's.
    if (shader->GetSubShaderCount() == 0)
    {
        if (!shader->IsFallbackOff())
            errors.AddShaderError("No subshaders can run on this graphics card", -1, true);
        delete shader;
        return nullptr;
    }
    return shader;
}
} // namespace ShaderLab
