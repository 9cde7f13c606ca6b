Shader "Particles/VertexLit Blended" {
	Properties {
		_EmisColor ("Emissive Color", Color) = (0.2,0.2,0.2,0)
		_MainTex ("Particle Texture", 2D) = "white" {}
	}
	SubShader {
		Tags { "Queue"="Transparent" }
		Pass {
			Blend SrcAlpha OneMinusSrcAlpha
			Cull Off
			ZWrite Off
			Material { Emission [_EmisColor] }
			ColorMaterial AmbientAndDiffuse
			Lighting On
			SetTexture [_MainTex] { combine primary * texture }
		}
	}
}
