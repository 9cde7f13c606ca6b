Shader "Particles/Multiply" {
	Properties {
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend Zero SrcColor
			Cull Off
			Lighting Off
			ZWrite Off
			Fog { Color (1,1,1,1) }
			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}
			SetTexture [_MainTex] { combine texture * primary }
			SetTexture [_MainTex] { constantColor (1,1,1,1) combine previous lerp(previous alpha) constant, previous }
		}
	}
}
