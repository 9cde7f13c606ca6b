/*
 * Turns a parsed shader tree, and the messages of a parse, into plain text that can be compared
 * character by character. DumpParseTree writes the shader's header lines and properties, then
 * walks the subshaders and hands each pass to DumpPass, which gathers the text of its state,
 * texture stages and programs. The small helpers at the top turn one value into text and return it
 * for the caller to append. Nothing is kept between calls, so the result depends on the tree and
 * the name tables alone. The order of the appends is the format: moving one changes the stored
 * dumps.
 */
#include "Tests/External/shaderlab/Library/ParseTreeDump.h"

#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

#include <map>

namespace
{
using namespace ShaderLab;

// %g keeps six significant digits and drops trailing zeros, so 1.0f prints as "1" and 0.1f as
// "0.1".
std::string Number(float value)
{
    return Format("%g", value);
}

// A negative number means that no property is named and prints as "none". The brackets keep a
// property reference apart from a literal: "[_Shine]" against "0.5".
std::string PropertyName(int name)
{
    return name < 0 ? std::string("none") : Format("[%s]", FastPropertyName::GetName(name));
}

// A value is either a property reference or a literal, and just the half in use is printed.
std::string Float(const ParserFloatVal& value)
{
    return value.isProperty ? PropertyName(value.name) : Number(value.val);
}

std::string Color(const ParserColorVal& color)
{
    // A colour can be one property as a whole. Otherwise each component decides for itself, so
    // "(1, [_G], 0, 1)" is a possible result.
    if (color.isProperty)
        return PropertyName(color.colorName);
    return "(" + Float(color.components[0]) + ", " + Float(color.components[1]) + ", " +
           Float(color.components[2]) + ", " + Float(color.components[3]) + ")";
}

// Compares just the half in use, so a leftover val behind a property reference does not count as a
// difference.
bool SameFloat(const ParserFloatVal& a, const ParserFloatVal& b)
{
    return a.isProperty == b.isProperty && (a.isProperty ? a.name == b.name : a.val == b.val);
}

bool SameColor(const ParserColorVal& a, const ParserColorVal& b)
{
    // Compares the printed forms, which covers the whole-colour and per-component references at
    // once. Literals that agree to six significant digits count as equal here, whereas SameFloat
    // compares them exactly.
    return Color(a) == Color(b);
}

// Sorted by key, as tag numbers depend on what was interned before.
std::string Tags(const ParserTags& tags)
{
    std::map<std::string, std::string> sorted;
    for (const auto& tag : tags)
        sorted[GetTagString(tag.first)] = GetTagString(tag.second);
    std::string text = "{";
    for (const auto& tag : sorted)
    {
        // More than the opening brace means an entry is already there, so the separator goes
        // before each entry but the first. No tags gives "{}".
        if (text.size() > 1)
            text += ", ";
        text += tag.first + "=" + tag.second;
    }
    return text + "}";
}

// Walks the targets in ascending order, so the text does not depend on the order in which the
// channels were bound. A target without a source gives a negative number and is skipped. Source 3
// bound to target 6 prints "3->6"; no bindings at all give an empty string, which the callers use
// to leave the field out.
std::string Bindings(const VertexChannelBindings& bindings)
{
    std::string text;
    for (int target = 0; target < kVertexCompCount; ++target)
    {
        const int source = bindings.GetSourceForTarget(target);
        if (source >= 0)
            text += Format("%s%d->%d", text.empty() ? "" : " ", source, target);
    }
    return text;
}

// The fields of state that differ from the initial state, "name=value" each.
std::string StateDifferences(const ParserState& state, const char* indent)
{
    // The baseline is a default-constructed ParserState. Changing a default there changes which
    // lines appear in the dumps of passes that never mention the field.
    const ParserState initial;
    std::string text;
    // The helpers below append to text through this one, so the order of the calls is the order of
    // the lines in a dump.
    auto line = [&](const char* field, const std::string& value)
    { text += Format("%s%s=%s\n", indent, field, value.c_str()); };
    // Prints the bare number. Flags pass through as integers too, so a depth write that is
    // switched off appears as "zWrite=0".
    auto integer = [&](const char* field, int value, int initialValue)
    {
        if (value != initialValue)
            line(field, Format("%d", value));
    };
    auto floatField = [&](const char* field, const ParserFloatVal& value, const ParserFloatVal& initialValue)
    {
        if (!SameFloat(value, initialValue))
            line(field, Float(value));
    };
    auto colorField = [&](const char* field, const ParserColorVal& value, const ParserColorVal& initialValue)
    {
        if (!SameColor(value, initialValue))
            line(field, Color(value));
    };
    if (state.name != initial.name)
        line("name", "\"" + state.name + "\"");
    integer("zTest", state.depth.depthFunc, initial.depth.depthFunc);
    integer("alphaTest", state.blend.alphaTest, initial.blend.alphaTest);
    floatField("alphaTestRef", state.alphaTestRef, initial.alphaTestRef);
    floatField("shininess", state.shininess, initial.shininess);
    integer("culling", state.culling, initial.culling);
    integer("zWrite", state.depth.depthWrite, initial.depth.depthWrite);
    integer("lighting", state.lighting, initial.lighting);
    integer("alphaToMask", state.blend.alphaToMask, initial.blend.alphaToMask);
    const GfxBlendStateDesc& blend = state.blend;
    // The four factors are printed together as soon as one differs, colour pair first and alpha
    // pair second. From the initial 1 0, 1 0, a change of dstBlend alone to 1 gives "blend=1 1, 1
    // 0".
    if (blend.srcBlend != initial.blend.srcBlend || blend.dstBlend != initial.blend.dstBlend ||
        blend.srcBlendAlpha != initial.blend.srcBlendAlpha ||
        blend.dstBlendAlpha != initial.blend.dstBlendAlpha)
        line("blend", Format("%d %d, %d %d", blend.srcBlend, blend.dstBlend, blend.srcBlendAlpha,
                             blend.dstBlendAlpha));
    integer("colorMask", blend.renderTargetWriteMask, initial.blend.renderTargetWriteMask);
    colorField("color", state.color, initial.color);
    colorField("diffuse", state.matDiffuse, initial.matDiffuse);
    colorField("ambient", state.matAmbient, initial.matAmbient);
    colorField("specular", state.matSpecular, initial.matSpecular);
    colorField("emission", state.matEmissive, initial.matEmissive);
    integer("separateSpecular", state.separateSpecular, initial.separateSpecular);
    floatField("fogStart", state.fogStart, initial.fogStart);
    floatField("fogEnd", state.fogEnd, initial.fogEnd);
    floatField("fogDensity", state.fogDensity, initial.fogDensity);
    colorField("fogColor", state.fogColor, initial.fogColor);
    integer("fogMode", state.fogMode, initial.fogMode);
    if (state.offsetFactor != initial.offsetFactor || state.offsetUnits != initial.offsetUnits)
        line("offset", Number(state.offsetFactor) + ", " + Number(state.offsetUnits));
    integer("colorMaterial", state.colorMaterial, initial.colorMaterial);
    // The initial state has no bindings, so testing for empty text does the work of a comparison.
    if (!Bindings(state.channels).empty())
        line("bindings", Bindings(state.channels));
    if (!state.tags.empty())
        line("tags", Tags(state.tags));
    integer("lod", state.lod, initial.lod);
    return text;
}

std::string Stage(const ParserTextureStage& stage)
{
    // The combiners are printed as eight hex digits so that their bytes can be read off: 16842752
    // appears as 0x01010000.
    std::string text = Format("    SetTexture %s color=0x%08x alpha=0x%08x", PropertyName(stage.name).c_str(),
                              stage.colorCombiner, stage.alphaCombiner);
    if (stage.matrixName >= 0)
        text += " matrix=" + PropertyName(stage.matrixName);
    if (stage.hasConstantColor)
        text += " constant=" + Color(stage.constantColor);
    return text + "\n";
}

std::string SubProgram(const ParserSubProgram& program)
{
    // The program text is joined on rather than passed through Format, so percent signs in it stay
    // as they are. Its line breaks are kept as well, so one program may span several lines of the
    // dump.
    std::string text = "      SubProgram text=\"" + program.programText + "\"";
    if (program.keywordMask != 0)
        text += Format(" keywords=0x%x", program.keywordMask);
    if (!Bindings(program.channels).empty())
        text += " bindings=" + Bindings(program.channels);
    text += "\n";
    // Parameters appear in the order in which the tree holds them; unlike tags they are not
    // sorted.
    for (const auto& param : program.vectorParams)
        text += Format("        vector %s register=%d components=%d\n", param.name.c_str(), param.index,
                       param.dimension);
    for (const auto& param : program.matrixParams)
        text += Format("        matrix %s register=%d rows=%d\n", param.name.c_str(), param.index,
                       param.rowCount);
    for (const auto& param : program.textureParams)
        text += Format("        texture %s unit=%d dimension=%d\n", param.name.c_str(), param.unit,
                       param.dimension);
    return text;
}

std::string DumpPass(const ParserBasePass& base)
{
    // The kind is what makes the static casts valid, so it has to match the real type of the pass.
    // The two simple kinds return here; an ordinary pass goes on below.
    switch (base.GetKind())
    {
    case ParserBasePass::kUsePass:
        return "  UsePass \"" + static_cast<const ParserUsePass&>(base).name + "\"\n";
    case ParserBasePass::kGrabPass:
    {
        const auto& grab = static_cast<const ParserGrabPass&>(base);
        return "  GrabPass name=\"" + grab.name + "\" tags=" + Tags(grab.tags) + "\n";
    }
    case ParserBasePass::kPass:
        break;
    }
    const auto& pass = static_cast<const ParserPass&>(base);
    std::string text = "  Pass\n" + StateDifferences(pass.state, "    ");
    for (const ParserTextureStage& stage : pass.textureStages)
        text += Stage(stage);
    // Indexed by slot number, so the names must stay in the order of the slot constants.
    static const char* const kSlotNames[kParserProgramSlotCount] = {"unused", "vertex", "fragment"};
    for (int slot = 0; slot < kParserProgramSlotCount; ++slot)
    {
        // An empty slot prints nothing, while a program whose list is empty still gets its line,
        // with "(0 kept)".
        if (!pass.programs[slot])
            continue;
        text += Format("    Program %s (%d kept)\n", kSlotNames[slot],
                       static_cast<int>(pass.programs[slot]->size()));
        for (const ParserSubProgram& program : *pass.programs[slot])
            text += SubProgram(program);
    }
    return text;
}

// Indexed by property.kind, so the order must match the property kind constants.
const char* const kKindNames[] = {"Color", "Vector", "Float", "Range", "Texture"};
} // namespace

std::string DumpParseTree(const ParserShader& shader)
{
    std::string text = "Shader \"" + shader.name + "\"\n";
    if (!shader.fallbackName.empty())
        text += "Fallback \"" + shader.fallbackName + "\"\n";
    if (shader.fallbackOff)
        text += "Fallback Off\n";
    for (const auto& dependency : shader.dependencies)
        text += "Dependency \"" + dependency.first + "\" = \"" + dependency.second + "\"\n";
    for (const ParserProperty& property : shader.properties)
    {
        // A kind outside 0 to 4 prints "?" instead of reading past the table, and the switch below
        // then adds no value.
        text += Format("Property %s \"%s\" %s", property.name.c_str(), property.description.c_str(),
                       property.kind >= 0 && property.kind <= 4 ? kKindNames[property.kind] : "?");
        switch (property.kind)
        {
        case kParserPropertyColor:
        case kParserPropertyVector:
            text += " (" + Number(property.values[0]) + ", " + Number(property.values[1]) + ", " +
                    Number(property.values[2]) + ", " + Number(property.values[3]) + ")";
            break;
        case kParserPropertyFloat:
            text += " " + Number(property.values[0]);
            break;
        case kParserPropertyRange:
            // The first value is the property's own and the other two are its limits, as in "0.5
            // in 0..1".
            text += " " + Number(property.values[0]) + " in " + Number(property.values[1]) + ".." +
                    Number(property.values[2]);
            break;
        case kParserPropertyTexture:
            text += Format(" \"%s\" dimension=%d texgen=%d", property.defaultTextureName.c_str(),
                           property.textureDimension, property.texGenMode);
            if (!property.textureMatrixName.empty())
                text += " matrix=" + property.textureMatrixName;
            break;
        default:
            break;
        }
        text += "\n";
    }
    for (const auto& subShader : shader.subShaders)
    {
        // Subshader tags are printed even when there are none, as "{}", while a pass leaves its
        // tags line out.
        text += Format("SubShader lod=%d tags=%s\n", subShader->lod, Tags(subShader->tags).c_str());
        for (const auto& pass : subShader->passes)
            text += DumpPass(*pass);
    }
    return text;
}

// Keeps the order in which the list hands out its entries. No messages give an empty string.
std::string DumpShaderErrors(const ShaderErrors& errors)
{
    std::string text;
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
        text += Format("%s %d: %s\n", error.warning ? "warning" : "error", error.line, error.message.c_str());
    return text;
}
