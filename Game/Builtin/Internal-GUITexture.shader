Shader "Hidden/Internal-GUITexture" {
	Properties { _MainTex ("Texture", 2D) = "white" {} }
	SubShader {
		Pass {
			Lighting Off
			Cull Off
			ZWrite Off
			ZTest Always
			Fog { Mode Off }
			Blend SrcAlpha OneMinusSrcAlpha
			BindChannels { Bind "vertex", vertex Bind "color", color Bind "texcoord", texcoord0 }
			SetTexture [_MainTex] { combine primary * texture }
		}
	}
}
