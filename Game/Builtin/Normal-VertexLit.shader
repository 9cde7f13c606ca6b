Shader "VertexLit" {
	Properties {
		_Color ("Main Color", Color) = (1,1,1,1)
		_MainTex ("Base (RGB)", 2D) = "white" {}
	}
	SubShader {
		Pass {
			Material { Diffuse [_Color] Ambient [_Color] }
			Lighting On
			SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary }
		}
	}
}
