Shader "Particles/Add Multiply" {
	Properties {
		_TintColor ("Tint Color", Color) = (0.5,0.5,0.5,0.5)
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend One OneMinusSrcAlpha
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
			SetTexture [_MainTex] { constantColor [_TintColor] combine previous * constant DOUBLE, previous * constant }
		}
	}
}
