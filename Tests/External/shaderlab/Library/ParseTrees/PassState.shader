// Every state command of a pass.
Shader "Test/PassState" {
SubShader {
    LOD 200
    Pass {
        Name "base"
        Blend SrcAlpha OneMinusSrcAlpha
        ZTest Always
        ColorMask RGB
        AlphaTest Greater [_Cutoff]
        Offset -1, -1.5
        Lighting On
        SeparateSpecular On
        AlphaToMask True
        ColorMaterial AmbientAndDiffuse
        Color [_Color]
        Material {
            Diffuse (1, 0, 0, 1)
            Ambient [_Color]
            Specular (1, 1, 1)
            Emission ([_Glow], 0, 0, 1)
            Shininess [_Shininess]
        }
        Fog { Mode Linear Color (0.5, 0.5, 0.5, 1) Density 0.01 Range 10, 100 }
        BindChannels {
            Bind "Vertex", vertex
            Bind "texcoord", texcoord0
            Bind "Color", color
            Bind "tangent", ATTR14
        }
    }
    Pass {
        Name "second"
        Blend One One, Zero One
        ZTest Off
        ColorMask 0
        AlphaTest Off
        Cull Off
        ZWrite Off
        Fog { Mode Off }
    }
    Pass {
        Blend DstColor Zero
        Blend Off
        ZTest True
        ColorMask Off
    }
}
}
