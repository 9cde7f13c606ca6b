/*
 * Examines the program texts of shader passes and keeps the parameter lists that go with them.
 * ProgramParamList::Init takes its text to the shared cache, which reports a bad text on first
 * sight and stores null for it. Parameters have to be added after Init, because Init empties the
 * lists. SubProgramSet::AddProgram then takes the list over, and with kDeviceRunsPrograms false it
 * frees the list and marks the set unsupported.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderErrors.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <iterator>
#include <map>

namespace
{
const char* const kKnownPrefixes[] = {
    "!!ARBvp1.0", "3.0-!!ARBvp1.0", "!!ARBfp1.0", "3.0-!!ARBfp1.0", "!!GLSL",     "!!GLES",
    "!!ATIfs1.0", "vs_1_1",         "vs_2_0",     "vs_3_0",         "ps_2_0",     "ps_3_0",
    "vs_dx11",    "ps_dx11",        "vs_360",     "ps_360",         "sce_vp_rsx", "sce_fp_rsx",
};
const char kATIPrefix[] = "!!ATIfs1.0";
const char kErrorText[] = "!!error";

// This device has no programmable pipeline.
const bool kDeviceRunsPrograms = false;

// The map is allocated once and never freed, so a list destroyed while the process shuts down can
// still release its program.
std::map<std::string, GpuProgram*>& Cache()
{
    static auto* s_Cache = new std::map<std::string, GpuProgram*>();
    return *s_Cache;
}

// A property without a texture environment in either sheet.
const int kTexGenMissing = -1;
} // namespace

bool IsUnknownProgramKind(const std::string& text)
{
    for (const char* prefix : kKnownPrefixes)
    {
        // Only the start of the text has to match: "vs_2_0" followed by code is known, while
        // "vs_2_x" differs in its sixth character and goes on to the next prefix. A text shorter
        // than the prefix does not match.
        if (text.compare(0, std::strlen(prefix), prefix) != 0)
            continue;
        // Compared by content, since the table's literal and kATIPrefix may have different
        // addresses. The text still counts as known, so the caller adds no error for it.
        if (std::strcmp(prefix, kATIPrefix) == 0)
            ConsolePrintf("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
        return false;
    }
    return true;
}

GpuProgram* GpuProgramCache::Acquire(const std::string& text, ShaderErrors& errors)
{
    std::map<std::string, GpuProgram*>& cache = Cache();
    auto found = cache.find(text);
    if (found != cache.end())
    {
        // A null entry means the text was examined before, so it returns null again without a
        // second report.
        if (found->second != nullptr)
            ++found->second->m_RefCount;
        return found->second;
    }
    // Tested first because this text has no known prefix and would otherwise be added to errors as
    // unrecognized; here it is printed only.
    if (text == kErrorText)
        ConsolePrintf("Shader had programs with errors, disabling subshader\n");
    else if (text.empty())
        errors.AddShaderError("Empty program string", 0, false);
    else if (IsUnknownProgramKind(text))
        errors.AddShaderError("Unrecognized program string: " + text.substr(0, 10) + " ...", 0, false);
    // Texts of a known kind are stored as null too, so Contains tells that a text was seen, not
    // that it has a program.
    cache.emplace(text, nullptr);
    return nullptr;
}

void GpuProgramCache::Release(GpuProgram* program)
{
    if (program == nullptr || --program->m_RefCount > 0)
        return;
    // The entry is found through the program's own text, so it must go before the program is
    // deleted.
    Cache().erase(program->m_Text);
    delete program;
}

bool GpuProgramCache::Contains(const std::string& text)
{
    return Cache().count(text) != 0;
}

void GpuProgramCache::Cleanup()
{
    std::map<std::string, GpuProgram*>& cache = Cache();
    // Erasing invalidates the iterator, so the loop continues from the one erase returns. Entries
    // with a program stay, as lists may still hold references to them.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second == nullptr ? cache.erase(it) : std::next(it);
}

ProgramParamList::~ProgramParamList()
{
    GpuProgramCache::Release(m_Program);
}

void ProgramParamList::Init(const std::string& text, ShaderErrors& errors)
{
    m_Vectors.clear();
    m_Matrices.clear();
    m_Textures.clear();
    ResetBuiltinParams(m_Builtins);
    m_Channels = VertexChannelBindings();
    m_KeywordMask = 0;
    // The list owns one reference, which has to be dropped before the pointer is overwritten. On a
    // first Init it is null and ignored.
    GpuProgramCache::Release(m_Program);
    m_Program = GpuProgramCache::Acquire(text, errors);
}

void ProgramParamList::AddVectorParam(int index, int dimension, const char* name)
{
    const int property = FastPropertyName::InternName(name);
    if (BindBuiltinVectorParam(m_Builtins, property, index, dimension))
        return;
    int texture = -1;
    const std::size_t length = std::strlen(name);
    // The length test keeps a bare "_ST" from naming an empty texture. With four components,
    // "_MainTex_ST" gives the property "_MainTex"; with two it stays a plain vector.
    if (dimension == 4 && length > 3 && std::strcmp(name + length - 3, "_ST") == 0)
        texture = FastPropertyName::InternName(std::string(name, length - 3).c_str());
    m_Vectors.push_back({index, property, dimension, texture});
}

void ProgramParamList::AddMatrixParam(int index, const char* name, int rows, int columns)
{
    const int property = FastPropertyName::InternName(name);
    if (BindBuiltinMatrixParam(m_Builtins, property, index, rows, columns))
        return;
    m_Matrices.push_back({index, property, rows, columns});
}

void ProgramParamList::AddTextureParam(int index, const char* name, int dimension)
{
    m_Textures.push_back({index, FastPropertyName::InternName(name), dimension});
}

void ProgramParamList::BindTextureChannels(VertexChannelBindings& bindings,
                                           const ShaderLab::PropertySheet& sheet) const
{
    for (std::size_t i = 0; i < m_Textures.size(); ++i)
    {
        // The target follows the texture's position in the list, not its index field: the third
        // one added gets kVertexCompTexCoord0 + 2.
        const int target = kVertexCompTexCoord0 + static_cast<int>(i);
        switch (sheet.GetTexEnvTexGen(m_Textures[i].name))
        {
        case kTexGenObject:
            break;
        case kTexGenSphereMap:
        case kTexGenCubeReflect:
        case kTexGenCubeNormal:
            bindings.Bind(kShaderChannelNormal, kVertexCompNormal);
            break;
        case kTexGenMissing:
        case kTexGenNone:
        case kTexGenEyeLinear:
        default:
            // Textures beyond the last coordinate target get no binding, which keeps the target
            // from running into other vertex components.
            if (target <= kVertexCompTexCoord7)
                bindings.Bind(kShaderChannelTexCoord0, target);
            break;
        }
    }
}

SubProgramSet::~SubProgramSet()
{
    for (ProgramParamList* list : m_Lists)
        delete list;
}

void SubProgramSet::AddProgram(ProgramParamList* list)
{
    if (list == nullptr)
        return;
    // Set before the program is checked, so a refused list also counts as an attempt.
    m_Tried = true;
    if (list->GetProgram() != nullptr && kDeviceRunsPrograms)
    {
        m_Lists.push_back(list);
        return;
    }
    // One refusal is enough: nothing in this class clears the flag, so lists kept before or after
    // do not make the set supported. The list is freed here, so the caller must not use it after
    // the call.
    m_Unsupported = true;
    delete list;
}

void SubProgramSet::Release()
{
    // The count starts at 1 for the creator, and the private destructor makes this the way to free
    // a set. The caller must not touch the set after its last release.
    if (--m_RefCount == 0)
        delete this;
}

void SubProgramSet::UpdateShadowKeywordUse()
{
    // Each keyword's number serves as a bit position in the mask. The static is built on the first
    // call, so the keywords are created once.
    static const uint32_t s_ShadowMask = (1u << ShaderKeywordMap::Create("SHADOWS_DEPTH")) |
                                         (1u << ShaderKeywordMap::Create("SHADOWS_CUBE")) |
                                         (1u << ShaderKeywordMap::Create("SHADOWS_SCREEN"));
    // Cleared first, so the answer follows the current masks of the lists and does not keep an
    // earlier true.
    m_UsesShadowKeywords = false;
    for (const ProgramParamList* list : m_Lists)
        if (list->GetKeywordMask() & s_ShadowMask)
            m_UsesShadowKeywords = true;
}

void SubProgramSet::ApplyChannels(VertexChannelBindings& passBindings)
{
    UpdateShadowKeywordUse();
    for (ProgramParamList* list : m_Lists)
    {
        if (const VertexChannelBindings* own =
                list->GetProgram() ? list->GetProgram()->GetChannels() : nullptr)
        {
            // The program's own channels stay in the list after the call, so HasChannels and later
            // readers of the list see them too.
            list->GetChannels().MergeFrom(*own);
            passBindings.MergeFrom(*own);
        }
        passBindings.MergeFrom(list->GetChannels());
    }
}
