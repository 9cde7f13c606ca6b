Shader "Particles/Premultiply Blend" {
	Properties {
		_TintColor ("Tint Color", Color) = (1,1,1,1)
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend One OneMinusSrcAlpha
			Cull Off
			Lighting Off
			ZWrite Off
			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}
			SetTexture [_MainTex] { combine texture * primary }
			SetTexture [_MainTex] { constantColor [_TintColor] combine previous * constant }
		}
	}
}
