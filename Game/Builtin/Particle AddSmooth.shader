Shader "Particles/Add Smooth" {
	Properties {
		_TintColor ("Tint Color", Color) = (1,1,1,1)
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend One OneMinusSrcColor
			Cull Off
			Lighting Off
			ZWrite Off
			Fog { Color (0,0,0,0) }
			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}
			SetTexture [_MainTex] { combine texture * primary }
			SetTexture [_MainTex] { constantColor [_TintColor] combine previous * previous alpha, previous }
		}
	}
}
