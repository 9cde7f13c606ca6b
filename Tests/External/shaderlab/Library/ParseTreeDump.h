#pragma once
// A parse tree as text, for the golden files under ParseTrees/: the shader's
// name, fallback, dependencies and properties, then each subshader with its
// tags and passes. A pass lists only the state that differs from the initial
// state, then its texture stages and programs. Names are printed, not their
// interned numbers, so a dump does not depend on what was interned before.

#include "External/shaderlab/Library/ShaderErrors.h"
#include "External/shaderlab/Library/ShaderParserTree.h"

#include <string>

std::string DumpParseTree(const ShaderLab::ParserShader& shader);
// One line per entry: "error 3: Parse error: syntax error".
std::string DumpShaderErrors(const ShaderErrors& errors);
