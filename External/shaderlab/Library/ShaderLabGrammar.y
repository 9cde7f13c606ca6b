/* The ShaderLab grammar (bison, LALR(1)). No error recovery: the first
 * syntax error ends the parse. The parser's stacks start at 200 entries and
 * double up to 10000; past that the parse fails with "memory exhausted".
 * The actions fill the parse context (ShaderParserInternal.h): the tree, and
 * the stack of render states that Category, SubShader and Pass blocks push a
 * copy onto and pop at their closing brace. Strings and colours arrive owned
 * and are handed on or freed; on failure bison frees what its stack holds.
 */

%define api.prefix {shaderlab_yy}
%expect 0
%token-table

%code requires {
#include "External/shaderlab/Library/ShaderParserTree.h"

#include <cstdint>
#include <string>
}

%code {
#include "External/shaderlab/Library/ShaderParserInternal.h"

#include "Runtime/Utilities/LogAssert.h"

#include <memory>

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

int shaderlab_yylex();
void shaderlab_yyerror(const char* message);

namespace
{
ShaderLab::ShaderParserContext& Parser()
{
    return *ShaderLab::gShaderParser;
}

// A source byte with its alpha bit.
uint32_t WithAlpha(uint32_t word)
{
    return word | (ShaderLab::kParserCombinerSourceAlpha << 16) | ShaderLab::kParserCombinerSourceAlpha;
}

uint32_t Combiner(uint32_t first, uint32_t operation, uint32_t second)
{
    return (first << 16) | (operation << 8) | second;
}

ShaderLab::ParserColorVal* Colour(ShaderLab::ParserFloatVal r, ShaderLab::ParserFloatVal g,
                                  ShaderLab::ParserFloatVal b, ShaderLab::ParserFloatVal a)
{
    return new ShaderLab::ParserColorVal(ShaderLab::ParserColorVal::Values(r, g, b, a));
}

void SetColour(ShaderLab::ParserColorVal& target, ShaderLab::ParserColorVal* value)
{
    std::unique_ptr<ShaderLab::ParserColorVal> owned(value);
    target = *owned;
}
} // namespace
}

%union {
    int intValue;
    float floatValue;
    uint32_t word;
    std::string* text;
    ShaderLab::ParserColorVal* color;
    ShaderLab::ParserFloatVal floatVal;
}

%destructor { delete $$; } <text> <color>

%token SHADER PROPERTIES SUBSHADER CATEGORY FALLBACK DEPENDENCY PASS USEPASS GRABPASS TAGS NAME LOD
%token FLOAT RANGE VECTOR COLOR ON OFF
%token LIGHTING SEPARATESPECULAR MATERIAL AMBIENT DIFFUSE SPECULAR EMISSION SHININESS
%token COLORMATERIAL FOG ZWRITE ALPHATOMASK CULL BLEND OFFSET BINDCHANNELS MATRIX ZTEST ALPHATEST
%token COLORMASK BIND SETTEXTURE PROGRAM SUBPROGRAM KEYWORDS
%token CONSTANTCOLOR COMBINE LIGHTMAPMODE ONE DOUBLE QUAD LERP DOT3 DOT3RGBA TEXGEN MODE DENSITY
%token <intValue> TEXDIM CULLMODE BLENDFACTOR CHANNEL TEXGENMODE CMPFUNC MASK COMBSRC FOGMODE
%token <intValue> COLORMATERIALMODE
%token <text> IDENTIFIER STRING BRACKETNAME
%token <floatValue> NUMBER
%token STRAY /* a zero byte inside the text: no rule takes it */

%type <intValue> onoff
%type <floatVal> float_value
%type <color> color_value
%type <word> combiner combiner_expr combiner_source scale

%%

shader:
    SHADER STRING { Parser().SetShaderName($2); $2 = nullptr; } '{' properties_block items '}'
;

/* Properties */

properties_block:
    %empty
  | PROPERTIES '{' properties '}'
;

properties:
    %empty
  | properties property
;

property:
    IDENTIFIER '(' STRING ',' { Parser().BeginProperty($1, $3); $1 = $3 = nullptr; } property_kind
;

property_kind:
    COLOR ')' '=' vector_default { Parser().EndProperty(ShaderLab::kParserPropertyColor); }
  | VECTOR ')' '=' vector_default { Parser().EndProperty(ShaderLab::kParserPropertyVector); }
  | FLOAT ')' '=' vector_default { Parser().EndProperty(ShaderLab::kParserPropertyVector); }
  | FLOAT ')' '=' NUMBER
        {
            Parser().SetPropertyValues($4, 0, 0, 0);
            Parser().EndProperty(ShaderLab::kParserPropertyFloat);
        }
  | RANGE '(' NUMBER ',' NUMBER ')' ')' '=' NUMBER
        {
            Parser().SetPropertyValues($9, $3, $5, 0);
            Parser().EndProperty(ShaderLab::kParserPropertyRange);
        }
  | TEXDIM ')' '=' STRING 
        {
            Parser().Property().textureDimension = $1;
            Parser().Property().defaultTextureName = *$4;
            delete $4;
            $4 = nullptr;
        }
        texture_options
        { Parser().EndProperty(ShaderLab::kParserPropertyTexture); }
;

vector_default:
    '(' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ')' { Parser().SetPropertyValues($2, $4, $6, $8); }
  | '(' NUMBER ',' NUMBER ',' NUMBER ')' { Parser().SetPropertyValues($2, $4, $6, 1); }
;

texture_options:
    %empty
  | '{' texture_option_list '}'
;

texture_option_list:
    %empty
  | texture_option_list texture_option
;

texture_option:
    TEXDIM { Parser().Property().textureDimension = $1; }
  | TEXGEN TEXGENMODE { Parser().Property().texGenMode = $2; }
  | MATRIX BRACKETNAME { Parser().Property().textureMatrixName = *$2; delete $2; }
  | LIGHTMAPMODE
;

/* Categories, subshaders, fallbacks */

items:
    %empty
  | items item
;

item:
    category
  | subshader
  | FALLBACK STRING { Parser().SetFallback($2); }
  | FALLBACK STRING ',' NUMBER { Parser().SetFallback($2); }
  | FALLBACK OFF { Parser().SetFallbackOff(); }
  | DEPENDENCY STRING '=' STRING { Parser().AddDependency($2, $4); }
;

category:
    CATEGORY '{' { Parser().PushState(); } state_commands items '}' { Parser().PopState(); }
;

subshader:
    SUBSHADER '{' { Parser().BeginSubShader(); } subshader_passes '}' { Parser().EndSubShader(); }
;

subshader_passes:
    state_commands pass
  | subshader_passes state_commands pass
;

pass:
    PASS '{' { Parser().BeginPass(); } state_commands texture_stages '}' { Parser().EndPass(); }
  | USEPASS STRING { Parser().AddUsePass($2); }
  | GRABPASS '{' { Parser().BeginGrabPass(); } grab_items '}' { Parser().EndGrabPass(); }
;

grab_items:
    %empty
  | grab_items tags_block { Parser().MergeTagsIntoGrabPass(); }
  | grab_items NAME STRING { Parser().SetGrabPassName($3); }
;

/* State commands */

state_commands:
    %empty
  | state_commands state_command
;

state_command:
    LOD NUMBER { Parser().SetLOD($2); }
  | NAME STRING { Parser().SetName($2); }
  | tags_block { Parser().MergeTagsIntoState(); }
  | BINDCHANNELS '{' { Parser().BeginBindings(); } bindings '}' { Parser().EndBindings(); }
  | MATERIAL '{' material_items '}'
  | FOG '{' fog_items '}'
  | COLOR color_value { SetColour(Parser().State().color, $2); }
  | LIGHTING onoff { Parser().State().lighting = $2 != 0; }
  | ALPHATOMASK onoff { Parser().State().blend.alphaToMask = $2 != 0; }
  | ZWRITE onoff { Parser().State().depth.depthWrite = $2 != 0; }
  | SEPARATESPECULAR onoff { Parser().State().separateSpecular = $2 != 0; }
  | ZTEST CMPFUNC { Parser().State().depth.depthFunc = $2; }
  | ZTEST OFF { Parser().State().depth.depthFunc = kFuncDisabled; }
  | COLORMATERIAL COLORMATERIALMODE { Parser().State().colorMaterial = $2; }
  | COLORMASK MASK { Parser().State().blend.renderTargetWriteMask = $2; }
  | COLORMASK OFF { Parser().State().blend.renderTargetWriteMask = 0; }
  | ALPHATEST CMPFUNC float_value
        {
            Parser().State().blend.alphaTest = $2;
            Parser().State().alphaTestRef = $3;
        }
  | ALPHATEST OFF { Parser().State().blend.alphaTest = kFuncDisabled; }
  | CULL CULLMODE { Parser().State().culling = $2; }
  | CULL OFF { Parser().State().culling = kCullOff; }
  | BLEND BLENDFACTOR BLENDFACTOR
        {
            GfxBlendStateDesc& blend = Parser().State().blend;
            blend.srcBlend = blend.srcBlendAlpha = $2;
            blend.dstBlend = blend.dstBlendAlpha = $3;
        }
  | BLEND BLENDFACTOR BLENDFACTOR ',' BLENDFACTOR BLENDFACTOR
        {
            GfxBlendStateDesc& blend = Parser().State().blend;
            blend.srcBlend = $2;
            blend.dstBlend = $3;
            blend.srcBlendAlpha = $5;
            blend.dstBlendAlpha = $6;
        }
  | BLEND OFF
        {
            GfxBlendStateDesc& blend = Parser().State().blend;
            blend.srcBlend = blend.srcBlendAlpha = kBlendOne;
            blend.dstBlend = blend.dstBlendAlpha = kBlendZero;
        }
  | OFFSET NUMBER ',' NUMBER
        {
            Parser().State().offsetFactor = $2;
            Parser().State().offsetUnits = $4;
        }
  | PROGRAM STRING '{' { Parser().BeginProgram($2); $2 = nullptr; } sub_programs '}' { Parser().EndProgram(); }
;

onoff:
    ON { $$ = 1; }
  | OFF { $$ = 0; }
;

float_value:
    NUMBER { $$ = ShaderLab::ParserFloatVal::Number($1); }
  | BRACKETNAME { $$ = ShaderLab::ParserFloatVal::Property(ShaderLab::InternPropertyName(*$1)); delete $1; }
;

color_value:
    '(' float_value ',' float_value ',' float_value ',' float_value ')' { $$ = Colour($2, $4, $6, $8); }
  | '(' float_value ',' float_value ',' float_value ')'
        { $$ = Colour($2, $4, $6, ShaderLab::ParserFloatVal::Number(1)); }
  | BRACKETNAME
        {
            $$ = new ShaderLab::ParserColorVal(ShaderLab::ParserColorVal::Property(*$1));
            delete $1;
        }
;

tags_block:
    TAGS '{' { Parser().BeginTags(); } tags '}'
;

tags:
    %empty
  | tags IDENTIFIER '=' IDENTIFIER { Parser().AddTag($2, $4); }
  | tags STRING '=' STRING { Parser().AddTag($2, $4); }
;

bindings:
    binding
  | bindings binding
;

binding:
    BIND STRING ',' CHANNEL { Parser().AddBinding($2, $4); }
;

material_items:
    %empty
  | material_items AMBIENT color_value { SetColour(Parser().State().matAmbient, $3); }
  | material_items DIFFUSE color_value { SetColour(Parser().State().matDiffuse, $3); }
  | material_items SPECULAR color_value { SetColour(Parser().State().matSpecular, $3); }
  | material_items EMISSION color_value { SetColour(Parser().State().matEmissive, $3); }
  | material_items SHININESS float_value { Parser().State().shininess = $3; }
;

fog_items:
    %empty
  | fog_items COLOR color_value { SetColour(Parser().State().fogColor, $3); }
  | fog_items MODE FOGMODE { Parser().State().fogMode = $3; }
  | fog_items DENSITY float_value { Parser().State().fogDensity = $3; }
  | fog_items RANGE float_value ',' float_value
        {
            Parser().State().fogStart = $3;
            Parser().State().fogEnd = $5;
        }
;

/* Programs */

sub_programs:
    %empty
  | sub_programs sub_program
;

sub_program:
    SUBPROGRAM STRING '{' { Parser().BeginSubProgram($2); $2 = nullptr; } sub_program_body '}' { Parser().EndSubProgram(); }
  | SUBPROGRAM '{' { Parser().BeginSubProgram(nullptr); } sub_program_body '}' { Parser().EndSubProgram(); }
;

sub_program_body:
    %empty
  | sub_program_body sub_program_item
;

sub_program_item:
    STRING { Parser().SetSubProgramText($1); }
  | BIND STRING CHANNEL { Parser().AddSubProgramBinding($2, $3); }
  | FLOAT NUMBER BRACKETNAME { Parser().AddSubProgramVector($2, $3, 1); }
  | VECTOR NUMBER BRACKETNAME { Parser().AddSubProgramVector($2, $3, 4); }
  | MATRIX NUMBER BRACKETNAME { Parser().AddSubProgramMatrix($2, $3, 4); }
  | MATRIX NUMBER BRACKETNAME NUMBER { Parser().AddSubProgramMatrix($2, $3, $4); }
  | SETTEXTURE NUMBER BRACKETNAME TEXDIM { Parser().AddSubProgramTexture($2, $3, $4); }
  | SETTEXTURE BRACKETNAME TEXDIM { Parser().AddSubProgramTexture($2, $3); }
  | KEYWORDS '{' keyword_strings '}'
;

keyword_strings:
    %empty
  | keyword_strings STRING { Parser().AddSubProgramKeyword($2); }
;

/* Texture stages */

texture_stages:
    %empty
  | texture_stages texture_stage
;

texture_stage:
    SETTEXTURE BRACKETNAME { Parser().BeginTextureStage($2); $2 = nullptr; } stage_block { Parser().EndTextureStage(); }
;

stage_block:
    %empty
  | '{' stage_items '}'
;

stage_items:
    %empty
  | stage_items stage_item
;

stage_item:
    CONSTANTCOLOR color_value { Parser().SetStageConstantColor($2); }
  | COMBINE combiner { Parser().SetStageCombiners($2, $2); }
  | COMBINE combiner ',' combiner { Parser().SetStageCombiners($2, WithAlpha($4)); }
  | MATRIX BRACKETNAME { Parser().SetStageMatrix($2); }
;

combiner:
    combiner_expr scale { $$ = $1 | ($2 << 24); }
;

scale:
    %empty { $$ = 1; }
  | DOUBLE { $$ = 2; }
  | QUAD { $$ = 4; }
;

combiner_expr:
    combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerReplace, 0); }
  | combiner_source '*' combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerModulate, $3); }
  | combiner_source '+' combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerAdd, $3); }
  | combiner_source '+' '-' combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerAddSigned, $4); }
  | combiner_source '-' combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerSubtract, $3); }
  | combiner_source DOT3 combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerDot3, $3); }
  | combiner_source DOT3RGBA combiner_source { $$ = Combiner($1, ShaderLab::kParserCombinerDot3RGBA, $3); }
  | combiner_source LERP '(' combiner_source ')' combiner_source
        { $$ = Combiner($1, ShaderLab::kParserCombinerLerp + $4, $6); }
  | combiner_source '*' combiner_source '+' combiner_source
        { $$ = Combiner($1, ShaderLab::kParserCombinerMulAdd + $3, $5); }
  | combiner_source '*' combiner_source '+' '-' combiner_source
        { $$ = Combiner($1, ShaderLab::kParserCombinerMulAddSigned + $3, $6); }
  | combiner_source '*' combiner_source '-' combiner_source
        { $$ = Combiner($1, ShaderLab::kParserCombinerMulSub + $3, $5); }
;

combiner_source:
    COMBSRC { $$ = static_cast<uint32_t>($1); }
  | ONE '-' COMBSRC { $$ = static_cast<uint32_t>($3) + ShaderLab::kParserCombinerSourceOneMinus; }
;

%%

void shaderlab_yyerror(const char* message)
{
    ShaderLab::AddParseError(message);
}

namespace ShaderLab
{
int RunShaderGrammar()
{
    return shaderlab_yyparse();
}

std::string DescribeShaderToken(int token)
{
    std::string description;
    if (token > 0 && token < 256)
        description = token >= 0x21 && token < 0x7f ? Format("'%c'", token) : Format("char(%d)", token);
    else
        description = yytname[YYTRANSLATE(token)];
    switch (token)
    {
    case TEXDIM: case CULLMODE: case BLENDFACTOR: case CHANNEL: case TEXGENMODE: case CMPFUNC: case MASK:
    case COMBSRC: case FOGMODE: case COLORMATERIALMODE:
        description += Format("(%d)", shaderlab_yylval.intValue);
        break;
    case NUMBER:
        description += Format("(%g)", shaderlab_yylval.floatValue);
        break;
    case IDENTIFIER: case STRING: case BRACKETNAME:
        description += "(" + *shaderlab_yylval.text + ")";
        delete shaderlab_yylval.text;
        shaderlab_yylval.text = nullptr;
        break;
    default:
        break;
    }
    return description;
}

void FreeShaderTokenValue(int token)
{
    if (token == IDENTIFIER || token == STRING || token == BRACKETNAME)
    {
        delete shaderlab_yylval.text;
        shaderlab_yylval.text = nullptr;
    }
}
} // namespace ShaderLab
