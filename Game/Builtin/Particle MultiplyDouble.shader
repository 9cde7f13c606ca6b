Shader "Particles/Multiply Double" {
	Properties {
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend DstColor SrcColor
			Cull Off
			Lighting Off
			ZWrite Off
			Fog { Color (0.5,0.5,0.5,0.5) }
			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}
			SetTexture [_MainTex] { combine texture * primary }
			SetTexture [_MainTex] { constantColor (0.5,0.5,0.5,0.5) combine previous lerp(previous alpha) constant, previous }
		}
	}
}
