// Texture stages and the combiner words they build.
Shader "Test/Combiners" {
SubShader {
    Pass {
        SetTexture [_MainTex] { combine texture * primary Double }
        SetTexture [_MainTex] { combine texture * primary, texture }
        SetTexture [_Detail] { constantColor (1, 0, 1, 1) combine constant lerp (texture) previous Quad }
        SetTexture [_Mask] { ConstantColor [_Tint] combine one - texture + previous alpha, texture alpha - primary Matrix [_MaskMatrix] }
        SetTexture [_Bump] { combine texture dot3 primary }
        SetTexture [_Bump] { combine texture DOT3RGBA previous }
        SetTexture [_A] { combine previous +- texture }
        SetTexture [_B] { combine texture * primary + previous }
        SetTexture [_B] { combine texture * primary +- previous }
        SetTexture [_B] { combine texture * primary - previous }
        SetTexture [_Plain]
    }
}
}
