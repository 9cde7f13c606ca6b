// Program blocks: every sub-program is kept on this device.
Shader "Test/Programs" {
SubShader {
    Pass {
        Program "vp" {
            SubProgram "gles " {
                Keywords { "LIGHTMAP_ON" "SHADOWS_OFF" }
                Bind "vertex" Vertex
                Bind "normal" Normal
                Vector 4 [_MainTex_ST]
                Float 5 [_Scale]
                Matrix 0 [_Object2World]
                Matrix 8 [_Texture] 2
                "!!GLES vertex"
                SetTexture 0 [_MainTex] 2D
                SetTexture [_Detail] 2D
            }
            SubProgram "d3d9 " { "vs_2_0" }
            SubProgram { "any" }
        }
        Program "fp" { }
    }
}
}
