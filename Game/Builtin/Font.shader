Shader "GUI/Text Shader" {
	Properties {
		_MainTex ("Font Texture", 2D) = "white" {}
		_Color ("Text Color", Color) = (1, 1, 1, 1)
	}
	SubShader {
		Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
		Pass {
			Lighting Off
			Cull Off
			ZWrite Off
			ZTest Always
			Fog { Mode Off }
			Blend SrcAlpha OneMinusSrcAlpha
			BindChannels { Bind "vertex", vertex Bind "texcoord", texcoord0 }
			SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha }
		}
	}
}
