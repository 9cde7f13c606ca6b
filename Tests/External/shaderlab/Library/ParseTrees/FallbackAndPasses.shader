// Fallbacks, dependencies, and passes taken from other shaders.
Shader "Test/Fallback" {
SubShader {
    UsePass "Diffuse/BASE"
    GrabPass { }
    Pass { }
}
Fallback "VertexLit", 5
Dependency "BaseMapShader" = "Diffuse"
Dependency "AddPassShader" = "Hidden/Add"
}
