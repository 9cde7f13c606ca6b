Shader "Hidden/Internal-Flare" {
	Properties {
		_FlareTexture ("", 2D) = "black" {}
	}
	SubShader {
		Tags { "RenderType"="Overlay" }
		ZWrite Off
		ZTest Always
		Cull Off
		Fog { Mode Off }
		Blend One One
		ColorMask RGB
		Pass {
			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}
			SetTexture [_FlareTexture] { combine texture * primary }
		}
	}
}
