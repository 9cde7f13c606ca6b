#pragma once
// What the generated scanner and grammar share with ShaderParser.cpp: the
// scanner's entry points and the context the grammar's actions fill.

#include "External/shaderlab/Library/ShaderErrors.h"
#include "External/shaderlab/Library/ShaderParserTree.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

// The scanner's next token for the grammar (0 at the end of the text).
int shaderlab_yylex();

namespace ShaderLab
{
// The scanner, one per process. BeginScan starts scanning a copy of length
// bytes of text at line 1 in the initial state; messages go to errors. False
// (with "Parse error: memory exhausted" added) when the copy or the
// scanner's buffer cannot be allocated.
bool BeginScan(const char* text, std::size_t length, ShaderErrors& errors);
// Frees the copy and the scanner's buffer; safe to call after a failed
// BeginScan.
void EndScan();
// The current line (kept after EndScan until the next BeginScan).
int GetScanLine();
// Adds "Parse error: <message>" at the current line.
void AddParseError(const char* message);
// The scanner's memory (ShaderParser.h's allocator, or malloc).
void* ScannerAllocate(std::size_t size);
void* ScannerReallocate(void* memory, std::size_t size);
void ScannerFree(void* memory);

// The parse in progress: the tree being built, the stack of render states
// and the records that blocks fill before they are complete.
class ShaderParserContext
{
public:
    ShaderParserContext(int rendererKind, ShaderErrors& errors);
    ~ShaderParserContext();

    ShaderErrors& Errors() { return m_Errors; }
    ParserShader* TakeShader() { return m_Shader.release(); }
    ParserState& State() { return m_States.back(); }

    // Each takes ownership of the strings it is handed.
    void SetShaderName(std::string* name);
    void BeginProperty(std::string* name, std::string* description);
    ParserProperty& Property() { return m_Property; }
    void EndProperty(int kind);
    void SetPropertyValues(float x, float y, float z, float w);

    void SetFallback(std::string* name);
    void SetFallbackOff();
    void AddDependency(std::string* name, std::string* shaderName);

    void PushState();
    void PopState();
    void BeginSubShader();
    void EndSubShader();
    void BeginPass();
    void EndPass();
    void AddUsePass(std::string* name);
    void BeginGrabPass();
    void SetGrabPassName(std::string* name);
    void MergeTagsIntoGrabPass();
    void EndGrabPass();

    void BeginTags();
    void AddTag(std::string* key, std::string* value);
    void MergeTagsIntoState();

    void SetName(std::string* name);
    void SetLOD(float lod);
    void BeginBindings();
    void AddBinding(std::string* source, int target);
    void EndBindings();

    void BeginTextureStage(std::string* textureName);
    ParserTextureStage& TextureStage() { return m_TextureStage; }
    void SetStageCombiners(uint32_t color, uint32_t alpha);
    void SetStageMatrix(std::string* matrixName);
    void SetStageConstantColor(ParserColorVal* color);
    void EndTextureStage();

    void BeginProgram(std::string* kind);
    void EndProgram();
    void BeginSubProgram(std::string* platform);
    void SetSubProgramText(std::string* text);
    void AddSubProgramBinding(std::string* source, int target);
    void AddSubProgramVector(float index, std::string* name, int dimension);
    void AddSubProgramMatrix(float index, std::string* name, float rowCount);
    void AddSubProgramTexture(float unit, std::string* name, int dimension);
    void AddSubProgramTexture(std::string* name, int dimension);
    void AddSubProgramKeyword(std::string* keyword);
    void EndSubProgram();

    // Drops every state above the initial one (after a failed parse).
    void UnwindStates();

private:
    bool KeepsSubPrograms(const std::string& platform) const;

    ShaderErrors& m_Errors;
    int m_RendererKind;
    std::unique_ptr<ParserShader> m_Shader;
    std::deque<ParserState> m_States; // the initial state at the bottom
    ParserProperty m_Property;
    std::unique_ptr<ParserSubShader> m_SubShader;
    std::unique_ptr<ParserGrabPass> m_GrabPass;
    ParserTags m_TagBlock;
    VertexChannelBindings m_Bindings;
    ParserTextureStage m_TextureStage;
    std::vector<ParserTextureStage> m_TextureStages;
    std::unique_ptr<ParserProgram> m_Programs[kParserProgramSlotCount];
    std::unique_ptr<ParserProgram> m_Program; // the Program block being read
    int m_ProgramSlot = -1;                   // -1: the block is discarded
    ParserSubProgram m_SubProgram;
    bool m_SkipSubProgram = false;
};

// The generated grammar over the generated scanner: 0 when the text parsed,
// else 1 (syntax error) or 2 (memory exhausted).
int RunShaderGrammar();
// The token's name and value ("MASK(14)"); frees the token's text.
std::string DescribeShaderToken(int token);
// Frees the text of a token nothing took.
void FreeShaderTokenValue(int token);

// The context of the parse in progress (null between parses).
extern ShaderParserContext* gShaderParser;

// Interned property name of a bracketed name or identifier.
int InternPropertyName(const std::string& name);
// A float truncated toward zero, clamped to the int range (0 for NaN).
int TruncateToInt(float value);
} // namespace ShaderLab
